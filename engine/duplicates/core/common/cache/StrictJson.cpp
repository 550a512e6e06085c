/*
 * Parses JSON through nlohmann's parser with a callback that watches keys as they arrive. Both
 * public overloads end in the same check for NUL bytes and then in parse_checked, and they report
 * bad input by throwing the library's own exceptions.
 */
#include "engine/duplicates/core/common/cache/StrictJson.h"

#include <set>
#include <string>
#include <vector>

namespace tovra::finder {

namespace {

template <typename Input>
nlohmann::ordered_json parse_checked(Input&& input) {
    // One set of keys for each object still open, innermost last. A name may therefore recur at
    // another depth: {"a":{"a":1}} passes, while {"a":1,"a":2} throws at the second key.
    std::vector<std::set<std::string>> open_objects;
    auto callback = [&](int, nlohmann::ordered_json::parse_event_t event,
                        nlohmann::ordered_json& parsed) {
        using E = nlohmann::ordered_json::parse_event_t;
        if (event == E::object_start) {
            open_objects.emplace_back();
        } else if (event == E::object_end) {
            open_objects.pop_back();
        } else if (event == E::key && !open_objects.empty()) {
            std::string key = parsed.get<std::string>();
            if (!open_objects.back().insert(key).second) {
                throw nlohmann::ordered_json::other_error::create(
                    501, "duplicate key \"" + key + "\"",
                    static_cast<nlohmann::ordered_json*>(nullptr));
            }
        }
        return true;
    };
    return nlohmann::ordered_json::parse(std::forward<Input>(input), callback);
}

}  // namespace

nlohmann::ordered_json parse_strict_json(std::string_view text) {
    // The parser takes a NUL byte for the end of its input and would accept what follows it.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw nlohmann::ordered_json::parse_error::create(
            101, nlohmann::detail::position_t{nul, 0, nul}, "NUL byte in the text",
            static_cast<nlohmann::ordered_json*>(nullptr));
    }
    return parse_checked(text);
}

// Collects the whole text first, so the NUL check covers all of it before parsing starts.
nlohmann::ordered_json parse_strict_json(std::FILE* file) {
    std::string text;
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    return parse_strict_json(text);
}

}  // namespace tovra::finder
