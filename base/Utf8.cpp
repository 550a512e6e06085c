/*
 * Checks, repairs and cuts UTF-8 text. utf8SequenceAt() judges one position and the other UTF-8
 * functions build on it: where it returns 0, validation stops, while repair and prefix cutting
 * step over the span it reports as `maximal`. asciiLower() stands apart and works on single bytes.
 */
#include "base/Utf8.h"

#include <cstdint>
#include <cstring>

namespace tovra::base {

// The lead byte fixes how many bytes follow and may narrow the range of the first of them. `i`
// must be below s.size(), as b(i) is read unchecked.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i, std::size_t* maximal) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::size_t seen = 1;
    auto result = [&](std::size_t len) {
        if (maximal)
            *maximal = seen;
        return len;
    };
    std::uint8_t c = b(i);
    if (c < 0x80)
        return result(1);
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // E0 80 80 would be an overlong form, hence A0 as the lowest second byte; F0 needs 90
        // likewise, and F4 ends at 8F because U+10FFFF is the last code point.
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return result(0);
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return result(0);
        std::uint8_t d = b(i + k);
        if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF))
            return result(0);
        // For E2 82 at the end of `s`, this reaches 2 before the next round returns 0.
        seen = k + 1;
    }
    return result(need + 1);
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Runs of ASCII are the common case; take them eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // A set top bit means a non-ASCII byte among the eight, whatever the byte order.
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        std::size_t len = utf8SequenceAt(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string repairedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t maximal = 1;
        std::size_t len = utf8SequenceAt(s, i, &maximal);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // At least 1, so the loop moves on.
            i += maximal;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::size_t incompleteUtf8Tail(std::string_view s) {
    // A character has at most four bytes, so only the last three can start an unfinished one.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        std::size_t i = s.size() - back;
        auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80)
            return 0;
        if (c >= 0xC0) {
            if (c < 0xC2 || c > 0xF4)
                return 0;
            // E2 82 at the end gives maximal 2 at back 2, so 2 bytes are kept; E0 80 gives maximal
            // 1 there and can never be completed, so 0.
            std::size_t maximal = 1;
            // Valid so far, but cut short by the end of the bytes.
            if (utf8SequenceAt(s, i, &maximal) == 0 && maximal == back)
                return back;
            return 0;
        }
    }
    return 0;
}

std::string_view utf8Prefix(std::string_view s, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < characters; ++n) {
        std::size_t maximal = 1;
        const std::size_t len = utf8SequenceAt(s, i, &maximal);
        i += len ? len : maximal;
    }
    return s.substr(0, i);
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace tovra::base
