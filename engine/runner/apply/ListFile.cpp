/*
 * Reads a text of one entry per line into a ListFile and words what was wrong with it. A missing
 * file stays apart from an unreadable one and simply gives no entries. readListFile notes the bad
 * lines without judging them; whether one spoils the whole list is up to the caller, who asks
 * wholeListProblem when it does.
 */
#include "engine/runner/apply/ListFile.h"

#include <cerrno>

#include "base/AtomicFile.h"
#include "base/Utf8.h"

namespace tovra::engine {

ListFile readListFile(const std::filesystem::path& file) {
    ListFile out;
    auto text = base::readRegularFile(file, kMaxListBytes);
    if (!text) {
        const std::error_code code = text.error().code;
        if (code == std::errc::no_such_file_or_directory)
            return out;
        out.state = ListFile::State::unreadable;
        out.problem = code == std::errc::file_too_large                  ? "it is larger than 1 MB"
                      : code == std::errc::too_many_symbolic_link_levels ? "it is a symbolic link"
                                                                         : code.message();
        return out;
    }
    out.state = ListFile::State::readable;
    const std::string& t = text.value();
    std::size_t number = 0;
    // A closing line break makes no extra line: for a letter and a line break, start becomes 2,
    // which is the size, and the loop ends.
    for (std::size_t start = 0; start < t.size();) {
        std::size_t end = t.find('\n', start);
        if (end == std::string::npos)
            end = t.size();
        std::string line = t.substr(start, end - start);
        start = end + 1;
        ++number;
        // Stored before the check and the trimming, so bad lines and comments are kept as they
        // stand.
        out.lines.push_back(line);
        if (!base::isValidUtf8(line)) {
            out.badLines.push_back(number);
            continue;
        }
        // A line of blanks alone is emptied by the first erase; the second search then gives npos,
        // whose + 1 wraps to 0, and erases nothing.
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty() && line[0] != '#')
            out.entries.push_back(std::move(line));
    }
    return out;
}

std::string badLinesText(const std::vector<std::size_t>& lines) {
    if (lines.empty())
        return {};
    std::string numbers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            numbers += i + 1 == lines.size() ? " and " : ", ";
        numbers += std::to_string(lines[i]);
    }
    return (lines.size() == 1 ? "line " : "lines ") + numbers +
           (lines.size() == 1 ? " is" : " are") + " not UTF-8 text";
}

std::string wholeListProblem(const ListFile& list) {
    if (list.state == ListFile::State::unreadable)
        return list.problem;
    return badLinesText(list.badLines);
}

}  // namespace tovra::engine
