#pragma once

// Exact JSON text for the event protocol. Tools differ in how they escape strings, and the
// bytes are part of their output format, so the policy is chosen by the caller.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// stays valid JSON; true when that happened, and the text written is then only for reading.
bool appendJsonString(std::string& out, std::string_view s, JsonEscaping escaping);

// A file name is bytes, and JSON text cannot hold every byte string. So the wire keeps one
// lossless form beside the readable one, and text that is valid UTF-8 is written as ever:
// - a text member `k` whose bytes are not valid UTF-8 is written repaired (U+FFFD) and followed
//   by the member `k` + kExactSuffix holding its exact bytes in base64;
// - an array member `k` of texts keeps those that are valid UTF-8; the others go, exact and in
//   base64, to the array `k` + kExactSuffix.
// A reader that acts on a file takes the exact form when it is there; the repaired text never
// stands for a file (it may name another one, whose name holds a real U+FFFD).
inline constexpr std::string_view kExactSuffix = "B64";
std::string exactKey(std::string_view key);
std::string toBase64(std::string_view bytes);
// Nothing for text that is not canonical padded base64.
std::optional<std::string> fromBase64(std::string_view text);
// Appends `,"<key>B64":"<base64 of s>"`: the exact twin of a member just written repaired.
void appendExactTwin(std::string& out, std::string_view key, std::string_view s,
                     JsonEscaping escaping);

// Appends the value of the member `key` (what follows its colon) and the exact twin it needs.
void appendJsonMemberValue(std::string& out, std::string_view key,
                           const nlohmann::ordered_json& value, JsonEscaping escaping);

// Appends `value` compactly: no spaces, keys in the object's own order, members that are not
// valid UTF-8 with their exact twins. True when `value` is itself a text written repaired (its
// twin is then the caller's: only a member has a key to name it).
bool appendJson(std::string& out, const nlohmann::ordered_json& value, JsonEscaping escaping);

// Reading the lossless form back. The exact bytes of the text member `key`: its twin's when it
// has one. Nothing when the member is absent or not text, or its twin is not base64.
std::optional<std::string> exactText(const nlohmann::json& object, std::string_view key);
// The texts of the array member `key` and those its twin carries (an absent member is empty);
// nothing when either is not an array of texts or a twin's member is not base64.
std::optional<std::vector<std::string>> exactTexts(const nlohmann::json& object,
                                                   std::string_view key);

}  // namespace tovra::base
