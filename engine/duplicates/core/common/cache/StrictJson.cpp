#include "engine/duplicates/core/common/cache/StrictJson.h"

#include <set>
#include <string>
#include <vector>

namespace tovra::finder {

namespace {

template <typename Input>
nlohmann::ordered_json parse_checked(Input&& input) {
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
    return parse_checked(text);
}

nlohmann::ordered_json parse_strict_json(std::FILE* file) {
    return parse_checked(file);
}

}  // namespace tovra::finder
