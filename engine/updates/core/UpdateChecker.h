#pragma once

// What the three update checkers share, and the choice of an app's update source. A checker
// is an operation made for one app; it hands its completion either an update or an error.
// Each checker also says, for an app on disk, whether it can check it and which source it
// stands for:
//     static bool canPerformUpdateCheck(const std::filesystem::path& app);
//     static App::Source sourceType();

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "engine/updates/core/App.h"
#include "engine/updates/core/StatefulOperation.h"

namespace tovra::updates {

class UpdateRepository;

using CheckResult = std::variant<App::Update, OperationError>;
using CheckCompletion = std::function<void(CheckResult)>;

class UpdateCheckerOperation : public StatefulOperation {};

struct UpdateCheckCoordinator {
    // appStore, sparkle or none; never absent, as the cask checker takes every app.
    static std::optional<App::Source> source(const std::filesystem::path& app);
};

// Where a store app keeps its receipt, when a bundle is there at all.
std::optional<std::filesystem::path> receiptPath(const std::filesystem::path& app);

}  // namespace tovra::updates
