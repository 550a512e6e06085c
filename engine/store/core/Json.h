#pragma once

// JSON values whose objects keep their fields in order and may hold a key twice, as the store's
// records need; read from text with every field kept, written in the tool's compact form.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovra::store {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

struct JsonValue {
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                                 std::string, JsonArray, JsonObject>;
    Storage v = nullptr;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v(b) {}
    JsonValue(int i) : v(static_cast<std::int64_t>(i)) {}
    JsonValue(std::int64_t i) : v(i) {}
    JsonValue(std::uint64_t u) : v(u) {}
    JsonValue(double d) : v(d) {}
    JsonValue(const char* s) : v(std::string(s)) {}
    JsonValue(std::string s) : v(std::move(s)) {}
    JsonValue(JsonArray a) : v(std::move(a)) {}
    JsonValue(JsonObject o) : v(std::move(o)) {}

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    bool isNumber() const { return v.index() >= 2 && v.index() <= 4; }
    const std::string* string() const { return std::get_if<std::string>(&v); }
    const JsonArray* array() const { return std::get_if<JsonArray>(&v); }
    const JsonObject* object() const { return std::get_if<JsonObject>(&v); }
    friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Thrown for text that is not JSON, and for a field of the wrong kind.
class JsonError : public std::exception {
  public:
    explicit JsonError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

// Values nested deeper than 512 levels are refused.
JsonValue parseJson(std::string_view text);
std::string compactJson(const JsonValue& value);

// Text from outside (a store's app name, a file name) as a terminal may be given it: control
// characters written as the JSON lines write them (\n, \t, \u001B…), everything else as is.
std::string terminalText(std::string_view text);

// The first field with exactly this key, or nothing.
const JsonValue* nodeKey(const JsonObject& object, std::string_view key);

// Typed reads of a field that treat absent and null alike; a value of another kind throws the
// decoding error naming the key.
std::optional<std::string> readString(const JsonObject& object, std::string_view key);
std::optional<std::uint64_t> readUnsigned64(const JsonObject& object, std::string_view key);
std::optional<std::int64_t> readSigned64(const JsonObject& object, std::string_view key);
std::optional<std::vector<std::string>> readStrings(const JsonObject& object, std::string_view key);

}  // namespace tovra::store
