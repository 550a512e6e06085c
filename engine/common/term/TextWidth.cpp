/*
 * Measures, cuts and cleans UTF-8 text for a terminal. Measuring and cutting step through the text
 * with one helper that tells how many bytes to advance and how many columns they take, so they
 * agree on where a unit ends. Cleaning decodes on its own, since there an escape byte is replaced
 * and not skipped as part of a sequence.
 */
#include "engine/common/term/TextWidth.h"

#include <utf8proc.h>

namespace tovra::term {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of an escape sequence starting at text[i] (text[i] == ESC), 1 for a lone ESC.
std::size_t escapeLength(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size())
        return 1;
    char kind = text[i + 1];
    if (kind == '[') {
        std::size_t j = i + 2;
        while (j < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[j]);
            // In ESC [0;31m the digits and the semicolon lie below 0x40 and the m ends the
            // sequence, 7 bytes long.
            if (c >= 0x40 && c <= 0x7e)
                return j - i + 1;
            ++j;
        }
        return text.size() - i;
    }
    if (kind == ']') {
        std::size_t j = i + 2;
        while (j < text.size()) {
            if (text[j] == '\a')
                return j - i + 1;
            if (text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')
                return j - i + 2;
            ++j;
        }
        return text.size() - i;
    }
    return 2;
}

struct Glyph {
    std::size_t bytes;
    std::size_t columns;
};

// The next visible unit at text[i]: an escape sequence (0 columns) or one code point.
Glyph next(std::string_view text, std::size_t i) {
    if (text[i] == '\x1b')
        return {escapeLength(text, i), 0};
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // An invalid byte still advances by one, so the callers' loops go on.
    if (n <= 0)
        return {1, 1};
    int w = utf8proc_charwidth(cp);
    return {static_cast<std::size_t>(n), w < 0 ? 0u : static_cast<std::size_t>(w)};
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        Glyph g = next(text, i);
        width += g.columns;
        i += g.bytes;
    }
    return width;
}

std::string cutToWidth(std::string_view text, std::size_t columns) {
    std::size_t width = 0, i = 0;
    while (i < text.size()) {
        Glyph g = next(text, i);
        // With 3 columns 日本語 stops after 日, as a second wide character would make 4. Units of no
        // columns pass even when the width is used up, so combining marks stay with their letter.
        if (width + g.columns > columns)
            break;
        width += g.columns;
        i += g.bytes;
    }
    return std::string(text.substr(0, i));
}

std::string dropColumns(std::string_view text, std::size_t columns) {
    std::size_t dropped = 0, i = 0;
    // A wide character across the limit goes whole: dropping 1 column of 日本語 removes 2.
    while (i < text.size() && dropped < columns) {
        Glyph g = next(text, i);
        dropped += g.columns;
        i += g.bytes;
    }
    // Marks that combine with what was dropped go with it.
    while (i < text.size() && text[i] != '\x1b') {
        Glyph g = next(text, i);
        if (g.columns != 0)
            break;
        i += g.bytes;
    }
    return std::string(text.substr(i));
}

std::string sanitizeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                  static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            out += kReplacement;
            i += 1;
            continue;
        }
        // Tests the decoded code point, not the bytes: C2 9B is the control U+009B, while a 9B
        // byte inside another character does no harm to it. Newline and tab are replaced too.
        bool control = cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f);
        if (control) {
            out += kReplacement;
        } else {
            out.append(text.substr(i, static_cast<std::size_t>(n)));
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace tovra::term
