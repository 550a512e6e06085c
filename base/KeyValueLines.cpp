/*
 * Cuts key=value text into pairs without copying it. keyValueLines drops a byte-order mark, has
 * lines() split the rest, cuts each line at its "=" and trims both halves. The views returned
 * point into the caller's text, which must outlive them.
 */
#include "base/KeyValueLines.h"

namespace tovra::base {
namespace {

// Every line-breaking character splits: LF, CR, VT, FF, NEL, LS, PS.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    // Ends the line at `end` and resumes at `next`. Empty lines are dropped, which is why CR LF
    // needs no case of its own: the LF only closes an empty line.
    auto cut = [&](std::size_t end, std::size_t next) {
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = i = next;
    };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            cut(i, i + 1);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, i + 2);
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, i + 3);
        } else {
            ++i;
        }
    }
    // The last line may have no line break after it.
    cut(text.size(), text.size());
    return out;
}

// Tabs and the Unicode space characters (ASCII space, NBSP, U+2000–U+200A, U+202F, U+205F,
// U+3000, U+1680) at either end.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    // Gives the byte width of the space that starts at `i`, or 0; `i` must be inside `s`. A
    // sequence cut short by the end is no space.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (s[i] == ' ' || s[i] == '\t')
        return 1;
    if (b(i) == 0xC2 && i + 1 < s.size() && b(i + 1) == 0xA0)
        return 2;
    if (b(i) == 0xE1 && i + 2 < s.size() && b(i + 1) == 0x9A && b(i + 2) == 0x80)
        return 3;
    if (b(i) == 0xE2 && i + 2 < s.size() && b(i + 1) == 0x80 &&
        (b(i + 2) <= 0x8A || b(i + 2) == 0xAF))
        return 3;
    if (b(i) == 0xE2 && i + 2 < s.size() && b(i + 1) == 0x81 && b(i + 2) == 0x9F)
        return 3;
    if (b(i) == 0xE3 && i + 2 < s.size() && b(i + 1) == 0x80 && b(i + 2) == 0x80)
        return 3;
    return 0;
}

std::string_view trim(std::string_view s) {
    for (std::size_t n; !s.empty() && (n = spaceAt(s, 0)) > 0;)
        s.remove_prefix(n);
    // Trailing: try each possible width from the end.
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        // The width must match exactly, so the removed bytes are one whole character. For a
        // trailing C2 A0, width 1 sees only A0 and fails, and width 2 matches.
        for (std::size_t w : {1u, 2u, 3u}) {
            if (s.size() >= w && spaceAt(s, s.size() - w) == w) {
                s.remove_suffix(w);
                changed = true;
                break;
            }
        }
    }
    return s;
}

}  // namespace

std::vector<KeyValue> keyValueLines(std::string_view utf8) {
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF")
        utf8.remove_prefix(3);
    std::vector<KeyValue> out;
    for (std::string_view line : lines(utf8)) {
        // Leading "=" signs are skipped, so "==a=b" gives a and b.
        const std::size_t from = line.find_first_not_of('=');
        if (from == std::string_view::npos)
            continue;
        line.remove_prefix(from);
        const std::size_t eq = line.find('=');
        // Tested before trimming: "a=" gives no pair, while "a= " gives a pair with an empty
        // value.
        if (eq == std::string_view::npos || eq + 1 == line.size())
            continue;
        out.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    return out;
}

}  // namespace tovra::base
