#pragma once

// What the cask repository keeps of one Homebrew cask, decoded from one object of Homebrew's
// cask JSON: the app bundle names it installs, identifiers from what it removes and quits, its
// version as written, its token and the lowest macOS it declares.

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/Expected.h"
#include "engine/updates/core/Version.h"

namespace tovra::updates {

struct CaskEntry {
    std::set<std::string> names;
    std::set<std::string> bundleIdentifiers;
    std::string rawVersion;
    std::string token;
    std::optional<OperatingSystemVersion> minimumOSVersion;
    friend bool operator==(const CaskEntry&, const CaskEntry&) = default;
};

// Fails, with the reason, when a required key is missing or of the wrong type, or when the
// declared minimum macOS holds no number.
base::Expected<CaskEntry, std::string> decodeCaskEntry(const nlohmann::json& cask);

}  // namespace tovra::updates
