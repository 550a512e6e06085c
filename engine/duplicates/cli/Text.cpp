/*
 * Makes file names and messages fit to print and compares paths by their components. The path
 * functions all read through one cursor, so they agree that repeated and trailing slashes do not
 * count. They work on the bytes alone and never ask the file system, so links and ".." are not
 * resolved.
 */
#include "engine/duplicates/cli/Text.h"

#include <vector>

#include "base/Utf8.h"

namespace tovra::duplicates {

bool isUtf8(std::string_view bytes) {
    return base::isValidUtf8(bytes);
}

// A byte that starts no valid sequence becomes one U+FFFD, and reading resumes at the very next
// byte, so valid text after it survives: a, 0xFF, b gives a, U+FFFD, b.
std::string lossyUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = base::utf8SequenceAt(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// "/a//b/./c/" gives "/", "a", "b", "c", and "./a" gives ".", "a". The parts are views into the
// path, which must outlive them.
std::optional<std::string_view> ComponentCursor::next() {
    if (!started_) {
        started_ = true;
        if (!path_.empty() && path_.front() == '/') {
            any_ = true;
            return path_.substr(0, 1);
        }
    }
    while (pos_ < path_.size()) {
        std::size_t end = path_.find('/', pos_);
        if (end == std::string_view::npos)
            end = path_.size();
        std::string_view part = path_.substr(pos_, end - pos_);
        pos_ = end + 1;
        // A leading "." of a relative path is a component; later ones are not.
        if (part.empty() || (part == "." && any_))
            continue;
        any_ = true;
        return part;
    }
    return std::nullopt;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below, and
        // UTF-8 names would be escaped.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::string withoutIsolates(std::string_view message) {
    static constexpr std::string_view fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
    std::string out;
    out.reserve(message.size());
    while (!message.empty()) {
        if (message.starts_with(fsi) || message.starts_with(pdi)) {
            // Both marks are three bytes long, so one size serves for either.
            message.remove_prefix(fsi.size());
            continue;
        }
        out += message.front();
        message.remove_prefix(1);
    }
    return out;
}

std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    ComponentCursor cursor(path);
    while (auto part = cursor.next())
        parts.push_back(*part);
    return parts;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    ComponentCursor x(a.native()), y(b.native());
    for (;;) {
        auto p = x.next(), q = y.next();
        if (p != q)
            return false;
        if (!p)
            return true;
    }
}

// An empty prefix matches every path, and a path shorter than the prefix does not match.
bool pathStartsWith(const std::filesystem::path& path, const std::filesystem::path& prefix) {
    ComponentCursor x(path.native()), y(prefix.native());
    for (;;) {
        auto q = y.next();
        if (!q)
            return true;
        if (x.next() != q)
            return false;
    }
}

// Ordering by component keeps a folder's contents together: "/a/b" comes before "/a-b", though
// plain bytes would put "-" before "/". A path that is the start of another comes first.
int comparePaths(std::string_view a, std::string_view b) {
    ComponentCursor x(a), y(b);
    for (;;) {
        auto p = x.next(), q = y.next();
        if (!p || !q)
            return p ? 1 : q ? -1 : 0;
        if (int c = p->compare(*q))
            return c < 0 ? -1 : 1;
    }
}

}  // namespace tovra::duplicates
