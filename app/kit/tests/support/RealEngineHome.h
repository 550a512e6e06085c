#pragma once

// A temporary home for tests that run the real engine: HOME and the XDG folders inside it, and
// none of Tovra's own folder overrides, so the engine and its tools find everything where a
// user's would be. A fixture derives from it first, so the home exists before its own members.

#include <filesystem>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit::testing {

class RealEngineHome {
  protected:
    std::filesystem::path home() const { return tmp_.path() / "home"; }

    base::TempDir tmp_;

  private:
    base::ScopedEnv home_{"HOME", home().string()};
    base::ScopedEnv config_{"XDG_CONFIG_HOME", (home() / "xdg-config").string()};
    base::ScopedEnv data_{"XDG_DATA_HOME", (home() / "xdg-data").string()};
    base::ScopedEnv cache_{"XDG_CACHE_HOME", (home() / "xdg-cache").string()};
    base::ScopedEnv state_{"XDG_STATE_HOME", (home() / "xdg-state").string()};
    base::ScopedEnv configDir_{"TOVRA_CONFIG_DIR", std::nullopt};
    base::ScopedEnv cacheDir_{"TOVRA_CACHE_DIR", std::nullopt};
    base::ScopedEnv logDir_{"TOVRA_LOG_DIR", std::nullopt};
    base::ScopedEnv engineDir_{"TOVRA_ENGINE_DIR", std::nullopt};
    base::ScopedEnv finderCache_{"TOVRA_FINDER_CACHE_DIR", std::nullopt};
};

}  // namespace tovra::kit::testing
