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
    std::array<bool, 256> t{};
    for (unsigned c = 0x20; c < 0x80; ++c)
        t[c] = c != '"' && c != '\\';
    if (escaping == JsonEscaping::slashEscaped)
        t['/'] = false;
    if (escaping == JsonEscaping::htmlSafe)
        t['<'] = t['>'] = t['&'] = false;
    return t;
}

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

void appendJsonString(std::string& out, std::string_view s, JsonEscaping escaping) {
    const bool html = escaping == JsonEscaping::htmlSafe;
    const bool slash = escaping == JsonEscaping::slashEscaped;
    const auto& plain = plainBytesOf(escaping);
    out += '"';
    std::size_t i = 0;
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
            if (len == 0) {
                if (html)
                    out += "\\ufffd";
                else
                    out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            // U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
            if (html && len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
                appendUnicodeEscape(out, 0x2028u + (static_cast<unsigned char>(s[i + 2]) - 0xA8));
            } else {
                out.append(s.substr(i, len));
            }
            i += len;
            continue;
        }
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
                if (c < 0x20)
                    appendUnicodeEscape(out, c);
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

void appendJson(std::string& out, const nlohmann::ordered_json& value, JsonEscaping escaping) {
    using T = nlohmann::ordered_json::value_t;
    char buf[64];
    switch (value.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            return;
        case T::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case T::number_integer: {
            auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::int64_t>());
            out.append(buf, r.ptr);
            return;
        }
        case T::number_unsigned: {
            auto r = std::to_chars(buf, buf + sizeof buf, value.get<std::uint64_t>());
            out.append(buf, r.ptr);
            return;
        }
        case T::number_float: {
            double d = value.get<double>();
            if (!std::isfinite(d)) {
                out += "null";
                return;
            }
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, r.ptr);
            return;
        }
        case T::string:
            appendJsonString(out, value.get_ref<const std::string&>(), escaping);
            return;
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& v : value) {
                if (!first)
                    out += ',';
                first = false;
                appendJson(out, v, escaping);
            }
            out += ']';
            return;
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
                appendJson(out, v, escaping);
            }
            out += '}';
            return;
        }
        case T::binary:
            out += "null";
            return;
    }
}

}  // namespace tovra::base
