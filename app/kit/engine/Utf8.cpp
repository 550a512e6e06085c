#include "app/kit/engine/Utf8.h"

#include <cstdint>

namespace tovra::kit::utf8 {
namespace {

// Length of the valid sequence at `i`, or 0 when it is invalid. `maximal` receives how many
// bytes form the longest prefix that could still have become valid (at least 1).
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& maximal) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    maximal = 1;
    if (c < 0x80)
        return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        std::uint8_t d = b(i + k);
        if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF))
            return 0;
        maximal = k + 1;
    }
    return need + 1;
}

}  // namespace

bool isValid(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Runs of ASCII are the common case; take them eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            __builtin_memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t maximal;
        std::size_t len = sequenceAt(s, i, maximal);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string repaired(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t maximal;
        std::size_t len = sequenceAt(s, i, maximal);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += maximal;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::size_t incompleteTail(std::string_view s) {
    // A character has at most four bytes, so only the last three can start an unfinished one.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        std::size_t i = s.size() - back;
        auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80)
            return 0;
        if (c >= 0xC0) {
            if (c < 0xC2 || c > 0xF4)
                return 0;
            std::size_t maximal;
            // Valid so far, but cut short by the end of the bytes.
            if (sequenceAt(s, i, maximal) == 0 && maximal == back)
                return back;
            return 0;
        }
    }
    return 0;
}

void appendJsonString(std::string& out, std::string_view s, bool escapeSlash) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '/':
                if (escapeSlash)
                    out += '\\';
                out += '/';
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace tovra::kit::utf8
