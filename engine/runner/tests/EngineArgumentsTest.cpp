#include <gtest/gtest.h>

#include <filesystem>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::engine::engine_arguments {
namespace {

namespace fs = std::filesystem;

// The engine's own words go before the caller's: an option the caller left without a value is
// refused, never given one of the engine's words as its value.
TEST(EngineArguments, AnOptionWithoutItsValueIsRefused) {
    base::TempDir dir;
    for (const char* option : {"--plan-out", "--kind", "--folder", "--min-size"}) {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "duplicates",        "--events",
                        "--dry-run", "--folder",          dir.path().string(), option};
        o.spawn.environment =
            std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                     "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                                     "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string()};
        o.spawn.workingDirectory = dir.path().string();
        o.timeLimit = std::chrono::seconds(60);
        auto r = base::runProcess(o);
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.value().status.code, 2) << option << ": " << r.value().err;
        EXPECT_NE(r.value().err.find(std::string(option) + " needs a value"), std::string::npos)
            << r.value().err;
        EXPECT_FALSE(fs::exists(dir.path() / "--events")) << option;
    }
}

}  // namespace
}  // namespace tovra::engine::engine_arguments
