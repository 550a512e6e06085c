#include "engine/runner/system/RunningPrograms.h"

#include <gtest/gtest.h>

namespace tovra::engine {
namespace {

// A program is known by the name it answers to: Snap's Chromium runs a file called "chrome",
// and must read as Chromium, never as Google's Chrome.
TEST(RunningPrograms, SnapProgramsAnswerToTheirSnap) {
    const std::pair<const char*, const char*> cases[] = {
        {"/snap/chromium/2786/usr/lib/chromium-browser/chrome", "chromium"},
        {"/snap/firefox/4451/usr/lib/firefox/firefox", "firefox"},
        {"/opt/google/chrome/chrome", "chrome"},
        {"/usr/lib/chromium/chromium", "chromium"},
        {"/snap/bin/chromium", "chromium"},
        {"/snap/chrome", "chrome"},
        {"/home/u/snap/chromium/common/chrome", "chrome"},
    };
    for (const auto& [exe, name] : cases)
        EXPECT_EQ(runningName(exe), name) << exe;
}

}  // namespace
}  // namespace tovra::engine
