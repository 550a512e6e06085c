#pragma once

// Reading helpers over nlohmann::json that keep the wire rules: a key of the wrong JSON type
// fails, whole numbers must fit 64 bits signed (1.0 counts as whole, 3.5 and 2^63 do not),
// and null reads as absent. Used only inside .cpp files.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/JsonText.h"
#include "base/WholeNumber.h"

namespace tovra::kit::strict_json {

using json = nlohmann::json;

// Thrown by the readers below; callers turn it into their error value.
struct Error {
    std::string message;
};

inline const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw Error{std::string("missing key \"") + key + "\""};
    return *it;
}

inline const json* optionalMember(const json& object, const char* key) {
    auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

inline void expect(bool ok, const char* key, const char* what) {
    if (!ok)
        throw Error{std::string("\"") + key + "\" is not " + what};
}

inline std::string string(const json& v, const char* key) {
    expect(v.is_string(), key, "a string");
    return v.get<std::string>();
}

inline bool boolean(const json& v, const char* key) {
    expect(v.is_boolean(), key, "a boolean");
    return v.get<bool>();
}

inline std::int64_t int64(const json& v, const char* key) {
    expect(v.is_number(), key, "a number");
    const auto whole = base::wholeNumber<std::int64_t>(v);
    expect(whole.has_value(), key, "a whole number in range");
    return *whole;
}

inline std::vector<std::string> strings(const json& v, const char* key) {
    expect(v.is_array(), key, "an array");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v)
        out.push_back(string(e, key));
    return out;
}

// A text member with its exact twin, when the wire carries one (base/JsonText.h): the bytes.
inline std::string exactString(const json& object, const char* key) {
    std::string text = string(member(object, key), key);
    const std::string twin = base::exactKey(key);
    if (auto* t = optionalMember(object, twin.c_str())) {
        auto exact = base::fromBase64(string(*t, key));
        expect(exact.has_value(), key, "exact bytes in base64");
        return std::move(*exact);
    }
    return text;
}

// An array of texts and the exact ones its twin carries.
inline std::vector<std::string> exactStrings(const json& object, const char* key) {
    std::vector<std::string> list = strings(member(object, key), key);
    const std::string twin = base::exactKey(key);
    if (auto* t = optionalMember(object, twin.c_str())) {
        for (const std::string& b : strings(*t, key)) {
            auto exact = base::fromBase64(b);
            expect(exact.has_value(), key, "exact bytes in base64");
            list.push_back(std::move(*exact));
        }
    }
    return list;
}

inline const json& object(const json& v, const char* key) {
    expect(v.is_object(), key, "an object");
    return v;
}

// Parses bytes that must hold one JSON document.
inline json parse(const char* data, std::size_t size) {
    // The parser takes a NUL byte for the end of its input and would accept what follows it.
    if (std::char_traits<char>::find(data, size, '\0') != nullptr)
        throw Error{"NUL byte in the text"};
    try {
        return json::parse(data, data + size);
    } catch (const json::exception& e) {
        throw Error{e.what()};
    }
}

}  // namespace tovra::kit::strict_json
