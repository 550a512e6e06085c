#pragma once

// Exact JSON text for the event protocol. Tools differ in how they escape strings, and the
// bytes are part of their output format, so the policy is chosen by the caller.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tovra::base {

enum class JsonEscaping {
    // Quotation mark, backslash and control characters escaped (\b \f \n \r \t short, others
    // \u00xx); "/" and non-ASCII written as they are.
    standard,
    // As standard, with "/" written "\/" (the form the app sends answers to the engine in).
    slashEscaped,
    // Also escapes < > & and U+2028/U+2029 as \u sequences; only \n \r \t get short forms.
    htmlSafe,
};

// Appends `s` as a JSON string. Bytes that are not valid UTF-8 become U+FFFD, so a line always
// stays valid JSON (a file name with invalid UTF-8 reaches the reader altered).
void appendJsonString(std::string& out, std::string_view s, JsonEscaping escaping);

// Appends `value` compactly: no spaces, keys in the object's own order.
void appendJson(std::string& out, const nlohmann::ordered_json& value, JsonEscaping escaping);

}  // namespace tovra::base
