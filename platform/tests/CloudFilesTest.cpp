/*
 * Checks that cloud-only files are reported solely from the simulation's state file, which is
 * chosen by an environment variable when the object is made.
 */
#include "platform/CloudFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/tests/TempDir.h"

namespace tovra::platform {
namespace {

TEST(CloudFilesTest, RealBackendHasNoDatalessFilesAndTheSimulationNamesSome) {
    ::unsetenv("TOVRA_SIM_CLOUD_FILES");
    // With the variable unset, an ordinary path carries no flags.
    EXPECT_EQ(CloudFiles::fromEnvironment().fileFlags("/etc/hostname"), 0u);

    base::TempDir dir;
    auto state = dir.path() / "state.json";
    std::ofstream(state) << R"({"cloud_only": ["/cloud/a.jpg"]})";
    ::setenv("TOVRA_SIM_CLOUD_FILES", state.c_str(), 1);
    const CloudFiles simulated = CloudFiles::fromEnvironment();
    EXPECT_TRUE(simulated.isCloudOnly("/cloud/a.jpg"));
    // The doubled slash must still match the listed path, so paths are not compared byte for byte.
    EXPECT_TRUE(simulated.isCloudOnly("/cloud//a.jpg"));
    EXPECT_FALSE(simulated.isCloudOnly("/cloud/b.jpg"));
    // The environment was read when the object was made.
    ::unsetenv("TOVRA_SIM_CLOUD_FILES");
    EXPECT_TRUE(simulated.isCloudOnly("/cloud/a.jpg"));
    EXPECT_FALSE(CloudFiles::fromEnvironment().isCloudOnly("/cloud/a.jpg"));

    // Cut-off JSON must yield an object that names no files.
    std::ofstream(dir.path() / "broken.json") << "{";
    ::setenv("TOVRA_SIM_CLOUD_FILES", (dir.path() / "broken.json").c_str(), 1);
    EXPECT_FALSE(CloudFiles::fromEnvironment().isCloudOnly("/cloud/a.jpg"));
    ::unsetenv("TOVRA_SIM_CLOUD_FILES");
}

}  // namespace
}  // namespace tovra::platform
