#pragma once

// The self-contained apps of an application folder: every "<Name>.app" folder below it whose
// "Contents/Info.plist" names the app, its identifier and its version. The same property list
// is where an app declares its own update feed ("SUFeedURL") and the key its archives are
// signed with ("SUPublicEDKey").

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/updates/core/App.h"
#include "engine/updates/core/FeedEnvironment.h"

namespace tovra::updates {

// The text values of a bundle's Info.plist top-level dictionary; none when it cannot be read.
using InfoDictionary = std::map<std::string, std::string>;
std::optional<InfoDictionary> infoDictionary(const std::filesystem::path& bundle);

struct BundleCollector {
    static std::vector<std::shared_ptr<const App::Bundle>> collectBundles(
        const std::filesystem::path& folder);
    static std::shared_ptr<const App::Bundle> bundle(const std::filesystem::path& app);
};

namespace Sparke {
// The feed of an app's own updater: its "SUFeedURL" (quotes around it dropped), else the
// DevMate service's feed when the app ships DevMateKit.
std::optional<std::string> feedURL(const std::filesystem::path& bundle);
}  // namespace Sparke

// The feed environment of self-contained apps: each bundle supplies its own feed, key and
// version from its Info.plist.
FeedEnvironment bundleFeedEnvironment();

}  // namespace tovra::updates
