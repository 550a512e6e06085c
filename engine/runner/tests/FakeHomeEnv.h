#pragma once

// HOME, the XDG folders and the engine's log folder pointed into a test's own folder for the
// life of a test, so a run of the engine's commands touches nothing of the machine's user.

#include <filesystem>
#include <memory>
#include <vector>

#include "base/tests/ScopedEnv.h"

namespace tovra::engine::testing {

class FakeHomeEnv {
  public:
    explicit FakeHomeEnv(const std::filesystem::path& root) : home(root / "home") {
        const std::pair<const char*, std::filesystem::path> vars[] = {
            {"HOME", home},
            {"XDG_CACHE_HOME", home / ".cache"},
            {"XDG_DATA_HOME", home / ".local/share"},
            {"XDG_CONFIG_HOME", home / ".config"},
            {"XDG_STATE_HOME", root / "state"},
            {"TOVRA_LOG_DIR", root / "logs"}};
        for (const auto& [name, value] : vars)
            vars_.push_back(std::make_unique<base::ScopedEnv>(name, value.string()));
        // Plans age by the engine's own rule.
        vars_.push_back(std::make_unique<base::ScopedEnv>("TOVRA_PLAN_MAX_AGE_SEC", std::nullopt));
    }

    const std::filesystem::path home;

  private:
    std::vector<std::unique_ptr<base::ScopedEnv>> vars_;
};

}  // namespace tovra::engine::testing
