#include "platform/CloudFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/tests/TempDir.h"

namespace tovra::platform {
namespace {

TEST(CloudFilesTest, RealBackendHasNoDatalessFilesAndTheSimulationNamesSome) {
    ::unsetenv("TOVRA_SIM_CLOUD_FILES");
    EXPECT_EQ(fileFlags("/etc/hostname"), 0u);

    base::TempDir dir;
    auto state = dir.path() / "state.json";
    std::ofstream(state) << R"({"cloud_only": ["/cloud/a.jpg"]})";
    ::setenv("TOVRA_SIM_CLOUD_FILES", state.c_str(), 1);
    EXPECT_TRUE(isCloudOnly("/cloud/a.jpg"));
    EXPECT_TRUE(isCloudOnly("/cloud//a.jpg"));
    EXPECT_FALSE(isCloudOnly("/cloud/b.jpg"));

    std::ofstream(dir.path() / "broken.json") << "{";
    ::setenv("TOVRA_SIM_CLOUD_FILES", (dir.path() / "broken.json").c_str(), 1);
    EXPECT_FALSE(isCloudOnly("/cloud/a.jpg"));
    ::unsetenv("TOVRA_SIM_CLOUD_FILES");
}

}  // namespace
}  // namespace tovra::platform
