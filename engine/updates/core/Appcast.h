#pragma once

// An app's update feed (an RSS appcast): the items it offers, read with a real XML parser.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/updates/core/Version.h"

namespace tovra::updates {

struct AppcastItem {
    std::string title;
    std::string versionString;         // the build the item installs
    std::string displayVersionString;  // the marketing version (the build when not given)
    std::optional<std::string> minimumSystemVersion;
    std::optional<std::chrono::system_clock::time_point> date;
    std::optional<std::string> itemDescription;
    std::optional<std::string> releaseNotesURL;
    std::optional<std::string> fullReleaseNotesURL;
    std::string fileURL;  // the enclosure
    std::optional<std::uint64_t> contentLength;
    std::optional<std::string> edSignature;  // base64 ed25519 signature of the archive

    Version version() const { return {displayVersionString, versionString}; }
};

// Items with an enclosure and a version, in feed order. A text that is no appcast is an error.
base::Expected<std::vector<AppcastItem>, std::string> parseAppcast(std::string_view xml);

// The item to offer: the highest version by the total sort order, or none.
const AppcastItem* bestItem(const std::vector<AppcastItem>& items);

}  // namespace tovra::updates
