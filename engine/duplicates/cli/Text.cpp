#include "engine/duplicates/cli/Text.h"

#include <vector>

namespace tovra::duplicates {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t sequence(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && b(1) < 0xA0)
            return 0;
        if (c == 0xED && b(1) >= 0xA0)
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && b(1) < 0x90)
            return 0;
        if (c == 0xF4 && b(1) >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

}  // namespace

bool isUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = sequence(bytes.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string lossyUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = sequence(bytes.substr(i));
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
