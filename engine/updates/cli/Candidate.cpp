/*
 * Converts a Candidate to JSON and back, and adds up the app counts of a ScanReport. Nine keys are
 * written unconditionally and demanded on reading; the optional ones are left out when unset and
 * may be absent or null on reading. Reading stops at the first value that does not fit and returns
 * a message naming its key, so a caller gets a whole candidate or a reason.
 */
#include "engine/updates/cli/Candidate.h"

#include <nlohmann/json.hpp>

namespace tovra::updates {
namespace {

template <typename T>
void putOptional(nlohmann::json& j, const char* key, const std::optional<T>& v) {
    if (v)
        j[key] = *v;
}

// False means a value of the wrong type. An absent or null key counts as success and leaves `out`
// untouched, so a field that putOptional skipped comes back unset.
template <typename T>
bool readOptional(const nlohmann::json& j, const char* key, std::optional<T>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return true;
    // Chosen at compile time: text for std::string, an integer for the other type. A number
    // written as 12.0 is a float to the parser and is refused, though its value is whole.
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return false;
    } else {
        if (!it->is_number_integer())
            return false;
    }
    out = it->get<T>();
    return true;
}

}  // namespace

nlohmann::json toJson(const Candidate& c) {
    nlohmann::json j = {{"id", c.id},
                        {"name", c.name},
                        {"path", c.path},
                        {"source", c.source},
                        {"current", c.current},
                        {"available", c.available},
                        {"running", c.running},
                        {"needsAdmin", c.needsAdmin},
                        {"selectable", c.selectable}};
    putOptional(j, "availableBuild", c.availableBuild);
    putOptional(j, "minimumOS", c.minimumOS);
    putOptional(j, "releaseNotes", c.releaseNotes);
    putOptional(j, "note", c.note);
    putOptional(j, "teamId", c.teamId);
    putOptional(j, "token", c.token);
    putOptional(j, "adamId", c.adamId);
    putOptional(j, "icon", c.icon);
    return j;
}

base::Expected<Candidate, std::string> candidateFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        return base::unexpected(std::string("not an object"));
    Candidate c;
    // Each key is paired with a pointer into `c`, so one loop body does both the check and the
    // assignment.
    for (auto [key, field] : {std::pair{"id", &c.id},
                              {"name", &c.name},
                              {"path", &c.path},
                              {"source", &c.source},
                              {"current", &c.current},
                              {"available", &c.available}}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return base::unexpected(std::string(key) + " missing or not text");
        *field = it->get<std::string>();
    }
    // The flags have defaults in Candidate, but those do not stand in for a missing key here, and
    // 0 or 1 is not accepted for a flag.
    for (auto [key, field] : {std::pair{"running", &c.running},
                              {"needsAdmin", &c.needsAdmin},
                              {"selectable", &c.selectable}}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_boolean())
            return base::unexpected(std::string(key) + " missing or not a flag");
        *field = it->get<bool>();
    }
    for (auto [key, field] : {std::pair{"availableBuild", &c.availableBuild},
                              {"minimumOS", &c.minimumOS},
                              {"releaseNotes", &c.releaseNotes},
                              {"note", &c.note},
                              {"teamId", &c.teamId},
                              {"token", &c.token},
                              {"icon", &c.icon}})
        if (!readOptional(j, key, *field))
            return base::unexpected(std::string(key) + " not text");
    if (!readOptional(j, "adamId", c.adamId))
        return base::unexpected(std::string("adamId not an integer"));
    return c;
}

std::int64_t ScanReport::apps() const {
    std::int64_t n = 0;
    for (const auto& [source, count] : checked)
        n += count;
    return n;
}

}  // namespace tovra::updates
