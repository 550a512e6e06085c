#pragma once

// One update the tool can offer, and its JSON form (the preview file keeps candidates in it).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/Expected.h"

namespace tovra::updates {

struct Candidate {
    std::string id;
    std::string name;
    std::string path;
    std::string source;  // "sparkle", "appstore", "brew", "deb" or "flatpak"
    std::string current;
    std::string available;
    std::optional<std::string> availableBuild;
    std::optional<std::string> minimumOS;
    std::optional<std::string> releaseNotes;
    bool running = false;
    bool needsAdmin = false;
    bool selectable = true;
    std::optional<std::string> note;
    std::optional<std::string> teamId;
    std::optional<std::string> token;
    std::optional<std::int64_t> adamId;
    std::optional<std::string> icon;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

nlohmann::json toJson(const Candidate& c);
// Fails with the reason when a required key is missing or of the wrong type.
base::Expected<Candidate, std::string> candidateFromJson(const nlohmann::json& j);

}  // namespace tovra::updates
