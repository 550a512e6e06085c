/*
 * Chooses the update source for an app on disk by asking the checkers one after another, and gives
 * each source its text name.
 */
#include "engine/updates/core/UpdateChecker.h"

#include "engine/updates/core/DesktopAppUpdates.h"
#include "engine/updates/core/SparkleUpdateChecker.h"
#include "engine/updates/core/StoreChecker.h"
#include "engine/updates/core/UpdateRepository.h"

namespace tovra::updates {

// The first checker that accepts the app wins, so an app that both the store and the Sparkle
// checker accept counts as a store app. The package checker is asked for the source of this very
// app.
std::optional<App::Source> UpdateCheckCoordinator::source(const std::filesystem::path& app) {
    if (MacAppStoreUpdateCheckerOperation::canPerformUpdateCheck(app))
        return MacAppStoreUpdateCheckerOperation::sourceType();
    if (SparkleUpdateCheckerOperation::canPerformUpdateCheck(app))
        return SparkleUpdateCheckerOperation::sourceType();
    if (PackageUpdateCheckerOperation::canPerformUpdateCheck(app))
        return PackageUpdateCheckerOperation::sourceFor(app);
    if (HomebrewCheckerOperation::canPerformUpdateCheck(app))
        return HomebrewCheckerOperation::sourceType();
    return std::nullopt;
}

const char* App::rawValue(Source s) {
    switch (s) {
        case Source::none:
            return "none";
        case Source::sparkle:
            return "sparkle";
        case Source::appStore:
            return "appStore";
        case Source::homebrew:
            return "homebrew";
        case Source::flatpak:
            return "flatpak";
        case Source::debian:
            return "deb";
    }
    // Reached only by a value outside the enumerators, as the switch covers each of them.
    return "none";
}

}  // namespace tovra::updates
