/*
 * Turns JSON text into JsonValue trees, writes them back on one line, and reads typed fields from
 * objects. Parsing runs on nlohmann's event reader: Builder keeps a stack of the containers still
 * open and moves each finished one into its parent, until the outermost becomes the root. Objects
 * are lists of pairs, so field order and repeated keys survive, and a lookup finds the first of
 * them. The typed readers share one contract: an absent or null field gives nullopt, a value of
 * the wrong type throws JsonError.
 */
#include "engine/store/core/Json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/Utf8.h"

namespace tovra::store {
namespace {

// Counts containers open at once: the 512th is accepted, the 513th refused.
constexpr std::size_t kMaxDepth = 512;

// Builds values straight from the reader's events, so a repeated key stays a field of its own.
class Builder : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return put(nullptr); }
    bool boolean(bool b) override { return put(b); }
    // The reader reports negative integers here and the others as unsigned, so 5 is stored as
    // uint64 and -5 as int64; integers beyond 64 bits arrive as doubles. That is why the number
    // readers below try several types.
    bool number_integer(number_integer_t i) override { return put(static_cast<std::int64_t>(i)); }
    bool number_unsigned(number_unsigned_t u) override {
        return put(static_cast<std::uint64_t>(u));
    }
    bool number_float(number_float_t d, const string_t&) override { return put(d); }
    bool string(string_t& s) override { return put(std::move(s)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonObject{}); }
    // Kept until the field's value arrives, when put() or open() takes it.
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonArray{}); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    JsonValue root;
    std::string error_;

  private:
    struct Frame {
        JsonValue value;
        std::string key;  // under which it goes into its parent object
    };
    // Places a finished value: as the root when nothing is open, else in the innermost container.
    // Returning false from an event stops the parse.
    bool put(JsonValue v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        JsonValue& top = stack_.back().value;
        if (auto* o = std::get_if<JsonObject>(&top.v))
            o->emplace_back(std::move(key_), std::move(v));
        else
            std::get<JsonArray>(top.v).push_back(std::move(v));
        return true;
    }
    bool open(JsonValue v) {
        // Values are freed and written by recursion: a hostile answer nested a million deep
        // would overflow the stack there, long after it was read.
        if (stack_.size() >= kMaxDepth) {
            error_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        // The key must be saved with the frame, since the fields inside the new container
        // overwrite key_.
        stack_.push_back({std::move(v), std::move(key_)});
        return true;
    }
    // Restores the container's own key before storing it. In {"a":{"b":1}}, opening the inner
    // object saves "a", "b" takes 1, and closing brings "a" back so the object lands under it.
    bool close() {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        key_ = std::move(f.key);
        return put(std::move(f.value));
    }
    std::vector<Frame> stack_;
    std::string key_;
};

// Seven short escapes (five without `quoting`: the quotation mark and backslash stay as they
// are), \u00XX (upper-case) for the other control characters, everything else as it is; bytes
// that are not UTF-8 become U+FFFD so a line stays valid JSON.
void escapeJsonText(std::string& out, std::string_view s, bool quoting) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A length of 0 marks an invalid sequence. Just one byte is replaced and skipped, so
            // reading resumes at the next byte and the valid text after it is kept.
            const std::size_t len = base::utf8SequenceAt(s, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s.substr(i, len));
                i += len;
            }
            continue;
        }
        ++i;
        if (!quoting && (c == '"' || c == '\\')) {
            out += static_cast<char>(c);
            continue;
        }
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
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

void writeString(std::string& out, std::string_view s) {
    out += '"';
    escapeJsonText(out, s, true);
    out += '"';
}

void write(std::string& out, const JsonValue& value) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t>) {
                out += std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no form for NaN or infinity.
                if (!std::isfinite(x)) {
                    out += "null";
                    return;
                }
                // Plain decimal notation, never an exponent.
                char buffer[400];
                // Gives the shortest digits that read back as the same double, so 2.0 is written
                // as 2. The longest finite values need fewer than 330 characters in this notation,
                // so the buffer suffices and the error code is not tested.
                const auto r =
                    std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
                out.append(buffer, r.ptr);
            } else if constexpr (std::is_same_v<T, std::string>) {
                writeString(out, x);
            } else if constexpr (std::is_same_v<T, JsonArray>) {
                out += '[';
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (i)
                        out += ',';
                    write(out, x[i]);
                }
                out += ']';
            } else {
                out += '{';
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (i)
                        out += ',';
                    writeString(out, x[i].first);
                    out += ':';
                    write(out, x[i].second);
                }
                out += '}';
            }
        },
        value.v);
}

// Being noreturn lets the typed readers end with this call without a return value.
[[noreturn]] void mismatch(std::string_view key, const char* expected) {
    throw JsonError("Failed to decode the value of key \"" + std::string(key) + "\": expected " +
                    expected);
}

}  // namespace

JsonValue parseJson(std::string_view text) {
    Builder b;
    // Text after the first complete value is an error too. When open() refuses a level, the parse
    // stops with the message it left in error_.
    if (!nlohmann::json::sax_parse(text, &b) || !b.error_.empty())
        throw JsonError("The data is not valid JSON: " +
                        (b.error_.empty() ? std::string("unreadable") : b.error_));
    return std::move(b.root);
}

// Adds no quotation marks. Control characters are still escaped, so a newline or escape character
// in a name is shown and not acted on by the terminal.
std::string terminalText(std::string_view text) {
    std::string out;
    escapeJsonText(out, text, false);
    return out;
}

std::string compactJson(const JsonValue& value) {
    std::string out;
    write(out, value);
    return out;
}

// The pointer goes into `object` and holds only while that object lives and is unchanged.
const JsonValue* nodeKey(const JsonObject& object, std::string_view key) {
    for (const auto& [k, v] : object)
        if (k == key)
            return &v;
    return nullptr;
}

std::optional<std::string> readString(const JsonObject& object, std::string_view key) {
    const JsonValue* v = nodeKey(object, key);
    if (!v || v->isNull())
        return std::nullopt;
    if (const std::string* s = v->string())
        return *s;
    mismatch(key, "a string");
}

std::optional<std::uint64_t> readUnsigned64(const JsonObject& object, std::string_view key) {
    const JsonValue* v = nodeKey(object, key);
    if (!v || v->isNull())
        return std::nullopt;
    if (const auto* u = std::get_if<std::uint64_t>(&v->v))
        return *u;
    if (const auto* i = std::get_if<std::int64_t>(&v->v); i && *i >= 0)
        return static_cast<std::uint64_t>(*i);
    // Accepts whole doubles, so 3.0 gives 3 while 3.5 throws. The bound is 2^64 and exclusive: the
    // largest uint64 has no exact double, and casting 2^64 itself would be undefined.
    if (const auto* d = std::get_if<double>(&v->v);
        d && *d >= 0 && *d < 18446744073709551616.0 && std::floor(*d) == *d)
        return static_cast<std::uint64_t>(*d);
    mismatch(key, "a whole number from 0 to 18446744073709551615");
}

std::optional<std::int64_t> readSigned64(const JsonObject& object, std::string_view key) {
    const JsonValue* v = nodeKey(object, key);
    if (!v || v->isNull())
        return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&v->v))
        return *i;
    // 9223372036854775807 still fits; one more falls through to the mismatch.
    if (const auto* u = std::get_if<std::uint64_t>(&v->v);
        u && *u <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(*u);
    // The lower bound is inclusive because -2^63 is both an exact double and a valid int64; 2^63
    // is not valid, so the upper one is exclusive. NaN fails the comparisons and throws.
    if (const auto* d = std::get_if<double>(&v->v);
        d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0 && std::floor(*d) == *d)
        return static_cast<std::int64_t>(*d);
    mismatch(key, "a signed 64-bit whole number");
}

// One element that is not a string fails the whole read. An empty array gives an empty list, which
// callers can tell from the nullopt of an absent field.
std::optional<std::vector<std::string>> readStrings(const JsonObject& object,
                                                    std::string_view key) {
    const JsonValue* v = nodeKey(object, key);
    if (!v || v->isNull())
        return std::nullopt;
    const JsonArray* a = v->array();
    if (!a)
        mismatch(key, "an array of strings");
    std::vector<std::string> out;
    for (const JsonValue& e : *a) {
        const std::string* s = e.string();
        if (!s)
            mismatch(key, "an array of strings");
        out.push_back(*s);
    }
    return out;
}

}  // namespace tovra::store
