/*
 * Joins strings into NUL-ended fields on a descriptor, and parses such a stream back into records.
 * Nothing in the stream separates records: the letter alone says how many fields follow, so writer
 * and reader must agree on the counts. Parsing is all or nothing.
 */
#include "engine/privacy/privacy/Records.h"

#include "base/Fd.h"

namespace tovra::privacy {

// The letter must be the first string. A NUL inside a string would read back as two fields and
// shift what follows.
void Records::put(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += f;
        out += '\0';
    }
    (void)base::writeAll(fd_, out);
}

std::optional<std::size_t> recordFieldCount(char letter) {
    switch (letter) {
        case 'S':
            return 4;
        case 'B':
            return 1;
        case 'E':
            return 3;
        case 'D':
            return 3;
        default:
            return std::nullopt;
    }
}

base::Expected<std::vector<Record>, std::string> readRecords(std::string_view stream) {
    std::vector<Record> out;
    std::size_t at = 0;
    // Moves past the NUL on success; with none left it fails and leaves the position alone.
    auto field = [&](std::string& into) {
        const auto nul = stream.find('\0', at);
        if (nul == std::string_view::npos)
            return false;
        into.assign(stream.substr(at, nul - at));
        at = nul + 1;
        return true;
    };
    while (at < stream.size()) {
        const std::string where = "record " + std::to_string(out.size() + 1);
        std::string letter;
        if (!field(letter))
            return base::unexpected(where + " is cut short");
        const auto n = letter.size() == 1 ? recordFieldCount(letter[0]) : std::nullopt;
        if (!n)
            return base::unexpected(where + " has an unknown kind");
        Record r;
        r.letter = letter[0];
        r.fields.resize(*n);
        for (auto& f : r.fields)
            if (!field(f))
                return base::unexpected(where + " is cut short");
        if (r.letter == 'E' || r.letter == 'D') {
            const std::string& number = r.fields[2];
            // Eighteen digits always fit a signed 64-bit integer, so a later conversion cannot
            // overflow.
            if (number.empty() || number.size() > 18 ||
                number.find_first_not_of("0123456789") != std::string::npos)
                return base::unexpected(where + " has a bad number");
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Each line break character becomes one space, so "\r\n" gives two. The limit counts bytes.
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (out.size() > 200)
        out.resize(200);
    return out;
}

}  // namespace tovra::privacy
