#pragma once

// Stand-ins for the system's programs, for one test: a test run looks in `folder` before the
// system's own folders, and only there takes programs that are not root's.

#include <filesystem>

#include "base/tests/ScopedEnv.h"

namespace tovra::platform::testing {

class StandInPrograms {
  public:
    explicit StandInPrograms(const std::filesystem::path& folder)
        : mode_("TOVRA_TEST_MODE", "1"), folder_("TOVRA_SYSTEM_PROGRAMS", folder.string()) {}

  private:
    base::ScopedEnv mode_, folder_;
};

}  // namespace tovra::platform::testing
