#pragma once

// One update the tool can offer, and its JSON form (the preview file keeps candidates in it);
// and what a check looked at.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// What a check looked at, for the words that say so.
struct ScanReport {
    // Per source word, in the order of Scan::sources, the apps asked about (none left out).
    std::vector<std::pair<std::string, std::int64_t>> checked;
    // Installed Debian packages with an update that no app comes from (libraries, tools, the
    // system itself): not this tool's to update. None when Debian packages were not looked at.
    std::optional<std::int64_t> systemUpdates;
    std::int64_t apps() const;
};

nlohmann::json toJson(const Candidate& c);
// Fails with the reason when a required key is missing or of the wrong type.
base::Expected<Candidate, std::string> candidateFromJson(const nlohmann::json& j);

}  // namespace tovra::updates
