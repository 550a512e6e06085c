/*
 * Turns nlohmann JSON values into compact text by hand, so that the escaping is exact, and reads
 * the base64 twins back. appendJson walks a value recursively and sends object members through
 * appendJsonMemberValue, which decides whether a twin has to follow. Strings and keys go through
 * appendJsonString, whose true result reports a repair and is what triggers a twin for a text
 * member. exactText and exactTexts are the way back: they look the twin up under exactKey and
 * decode it with fromBase64. The writers only append to `out`, so the caller may build a line
 * piece by piece.
 */
#include "base/JsonText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/Utf8.h"

namespace tovra::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 0xf];
}

// Per policy, the bytes written as they are: copied a run at a time, not one by one.
constexpr std::array<bool, 256> plainBytes(JsonEscaping escaping) {
    // Entries start false, so control bytes and bytes from 0x80 up are never copied in a run; the
    // latter have to pass the UTF-8 check first.
    std::array<bool, 256> t{};
    for (unsigned c = 0x20; c < 0x80; ++c)
        t[c] = c != '"' && c != '\\';
    if (escaping == JsonEscaping::slashEscaped)
        t['/'] = false;
    if (escaping == JsonEscaping::htmlSafe)
        t['<'] = t['>'] = t['&'] = false;
    return t;
}

// The tables are built at compile time, so a call costs one lookup. Returning `standard` after the
// switch also gives a result for a value outside the enumerators.
const std::array<bool, 256>& plainBytesOf(JsonEscaping escaping) {
    static constexpr auto standard = plainBytes(JsonEscaping::standard);
    static constexpr auto slash = plainBytes(JsonEscaping::slashEscaped);
    static constexpr auto html = plainBytes(JsonEscaping::htmlSafe);
    switch (escaping) {
        case JsonEscaping::slashEscaped:
            return slash;
        case JsonEscaping::htmlSafe:
            return html;
        case JsonEscaping::standard:
            break;
    }
    return standard;
}

}  // namespace

bool appendJsonString(std::string& out, std::string_view s, JsonEscaping escaping) {
    bool repaired = false;
    const bool html = escaping == JsonEscaping::htmlSafe;
    const bool slash = escaping == JsonEscaping::slashEscaped;
    const auto& plain = plainBytesOf(escaping);
    out += '"';
    std::size_t i = 0;
    // Each pass copies the longest run of plain bytes, then deals with the single byte or UTF-8
    // sequence that stopped it.
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size() && plain[static_cast<unsigned char>(s[run])])
            ++run;
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            if (i == s.size())
                break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t len = utf8SequenceAt(s, i);
            // Length 0 marks a byte that starts no valid sequence. Only that byte is skipped, so
            // decoding can pick up again at the next one; two stray bytes give two replacement
            // characters.
            if (len == 0) {
                if (html)
                    out += "\\ufffd";
                else
                    out += "\xEF\xBF\xBD";
                repaired = true;
                ++i;
                continue;
            }
            // U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
            if (html && len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
                // The mask 0xFE lets both A8 and A9 through; the difference from A8 is 0 or 1 and
                // selects U+2028 or U+2029.
                appendUnicodeEscape(out, 0x2028u + (static_cast<unsigned char>(s[i + 2]) - 0xA8));
            } else {
                out.append(s.substr(i, len));
            }
            i += len;
            continue;
        }
        // Only ASCII bytes that the policy's table holds back arrive here, and each is consumed by
        // the single step after the switch.
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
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
            case '\b':
                if (html)
                    appendUnicodeEscape(out, c);
                else
                    out += "\\b";
                break;
            case '\f':
                if (html)
                    appendUnicodeEscape(out, c);
                else
                    out += "\\f";
                break;
            case '/':
                if (slash)
                    out += '\\';
                out += '/';
                break;
            case '<':
            case '>':
            case '&':
                if (html)
                    appendUnicodeEscape(out, c);
                else
                    out += static_cast<char>(c);
                break;
            default:
                // Control bytes without a short form must still be escaped, since JSON forbids
                // them raw inside a string.
                if (c < 0x20)
                    appendUnicodeEscape(out, c);
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return repaired;
}

std::string exactKey(std::string_view key) {
    std::string k(key);
    k += kExactSuffix;
    return k;
}

std::string toBase64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form one 24-bit number that is read back as four 6-bit digits: "Man" is
        // 0x4D616E, digits 19, 22, 5, 46, so "TWFu".
        const unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(n >> shift) & 63];
    }
    // One or two bytes are left over. Absent bytes count as zero bits, which is the form
    // fromBase64 insists on: "M" is 0x4D0000, digits 19 and 16, so "TQ==".
    if (const std::size_t rest = bytes.size() - i) {
        const unsigned n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0u);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
    // Unpadded text is refused here. Empty text passes and decodes to an empty string, not to
    // nothing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Gives -1 for whatever is outside the alphabet, "=" included, so padding anywhere but at the
    // end is rejected by the digit loop.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group. A count of 1 must come from the final character,
        // so a group such as "ab=c" is refused.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=')
            return std::nullopt;
        unsigned n = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            const int v = value(text[i + static_cast<std::size_t>(k)]);
            if (v < 0)
                return std::nullopt;
            n = n << 6 | static_cast<unsigned>(v);
        }
        // Moves the digits to the top of the 24 bits, as if the padding were zero digits. "TQ=="
        // gives 0x4D0, shifted by 12 to 0x4D0000, hence "M"; "TR==" gives 0x4D1000 and fails the
        // check below.
        n <<= 6 * pad;
        // Bits past the last byte must be zero, so one byte string has one form.
        if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff)))
            return std::nullopt;
        out += static_cast<char>(n >> 16);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1)
            out += static_cast<char>(n & 0xff);
    }
    return out;
}

// Starts with a comma, so it must directly follow a member's value while the object is still open.
// The base64 text needs no escaping: its alphabet has no quotation mark, backslash or control
// character.
void appendExactTwin(std::string& out, std::string_view key, std::string_view s,
                     JsonEscaping escaping) {
    out += ',';
    appendJsonString(out, exactKey(key), escaping);
    out += ":\"";
    out += toBase64(s);
    out += '"';
}

namespace {

// An empty array is not taken as a text array; appendJson then writes it as [] and no twin arises.
bool isTextArray(const nlohmann::ordered_json& value) {
    if (!value.is_array() || value.empty())
        return false;
    for (const auto& v : value)
        if (!v.is_string())
            return false;
    return true;
}

// The texts that are valid UTF-8, then the twin with the others.
void appendTextArray(std::string& out, std::string_view key, const nlohmann::ordered_json& value,
                     JsonEscaping escaping) {
    out += '[';
    // Collects the quoted base64 items, so it is non-empty as soon as one text was invalid, even
    // an empty-looking one. For key "k", the texts "a" and the byte FF give ["a"],"kB64":["/w=="].
    // The position of a moved text within the original array is not kept.
    std::string twin;
    bool first = true;
    for (const auto& v : value) {
        const auto& s = v.get_ref<const std::string&>();
        if (!isValidUtf8(s)) {
            twin += twin.empty() ? "" : ",";
            twin += '"' + toBase64(s) + '"';
            continue;
        }
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, s, escaping);
    }
    out += ']';
    if (!twin.empty()) {
        out += ',';
        appendJsonString(out, exactKey(key), escaping);
        out += ":[" + twin + "]";
    }
}

}  // namespace

// appendJson returns true only for a value that is itself a string, which is what makes the
// get_ref call here valid. Arrays holding anything besides texts take the appendJson path too.
void appendJsonMemberValue(std::string& out, std::string_view key,
                           const nlohmann::ordered_json& value, JsonEscaping escaping) {
    if (isTextArray(value))
        appendTextArray(out, key, value, escaping);
    else if (appendJson(out, value, escaping))
        appendExactTwin(out, key, value.get_ref<const std::string&>(), escaping);
}

bool appendJson(std::string& out, const nlohmann::ordered_json& value, JsonEscaping escaping) {
    using T = nlohmann::ordered_json::value_t;
    // Large enough for a 64-bit integer (at most 20 characters) and for the shortest form of a
    // double, so the to_chars results below are used without an error check.
    char buf[64];
    switch (value.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            return false;
        case T::boolean:
            out += value.get<bool>() ? "true" : "false";
            return false;
        case T::number_integer: {
            auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::int64_t>());
            out.append(buf, r.ptr);
            return false;
        }
        case T::number_unsigned: {
            auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::uint64_t>());
            out.append(buf, r.ptr);
            return false;
        }
        case T::number_float: {
            double d = value.get<double>();
            // JSON has no notation for infinity or NaN, so they become null.
            if (!std::isfinite(d)) {
                out += "null";
                return false;
            }
            // Without a precision, to_chars gives the shortest text that reads back as the same
            // double. A whole number loses its fraction: 1.0 is written as 1.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            return false;
        }
        case T::string:
            return appendJsonString(out, value.get_ref<const std::string&>(), escaping);
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& v : value) {
                if (!first)
                    out += ',';
                first = false;
                // The result is dropped because an element has no key to name a twin: a text in a
                // mixed or nested array is written repaired only.
                appendJson(out, v, escaping);
            }
            out += ']';
            return false;
        }
        case T::object: {
            out += '{';
            bool first = true;
            for (const auto& [k, v] : value.items()) {
                if (!first)
                    out += ',';
                first = false;
                appendJsonString(out, k, escaping);
                out += ':';
                // The twin, if one is needed, lands in this same object right after the member,
                // and the next pass adds its comma as usual.
                appendJsonMemberValue(out, k, v, escaping);
            }
            out += '}';
            return false;
        }
        case T::binary:
            out += "null";
            return false;
    }
    return false;
}

// A twin that is present but not a string, or not valid base64, gives nothing rather than the
// repaired text, so a caller never acts on a name that may be wrong.
std::optional<std::string> exactText(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const auto twin = object.find(exactKey(key));
    if (twin == object.end())
        return it->get<std::string>();
    return twin->is_string() ? fromBase64(twin->get_ref<const std::string&>()) : std::nullopt;
}

std::optional<std::vector<std::string>> exactTexts(const nlohmann::json& object,
                                                   std::string_view key) {
    std::vector<std::string> out;
    if (!object.is_object())
        return std::nullopt;
    // The readable array comes first and the twin's texts are added after it, so the result need
    // not be in the order the writer was given. When both members are absent the result is an
    // empty vector, not nothing.
    for (const bool twin : {false, true}) {
        const auto it = object.find(twin ? exactKey(key) : std::string(key));
        if (it == object.end())
            continue;
        if (!it->is_array())
            return std::nullopt;
        for (const auto& v : *it) {
            if (!v.is_string())
                return std::nullopt;
            if (!twin) {
                out.push_back(v.get<std::string>());
            } else if (auto exact = fromBase64(v.get_ref<const std::string&>())) {
                out.push_back(std::move(*exact));
            } else {
                return std::nullopt;
            }
        }
    }
    return out;
}

}  // namespace tovra::base
