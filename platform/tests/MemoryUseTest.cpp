/*
 * Feeds made-up meminfo texts to parseMeminfo() and then reads the same format from a folder with
 * readMemoryUse(). A text without a usable total, or without any figure for free memory, must give
 * nothing.
 */
#include "platform/MemoryUse.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/tests/TempDir.h"

namespace tovra::platform {
namespace {

TEST(MemoryUse, UsedIsWhatTheKernelCannotHandOut) {
    constexpr std::uint64_t K = 1024;
    // Counts given in kB come out in bytes. The largest 64-bit number would overflow when
    // multiplied by 1024, so its row expects nothing.
    const struct {
        std::string text;
        std::optional<MemoryUse> use;
    } cases[] = {
        {"MemTotal:  1000 kB\nMemFree:  100 kB\nMemAvailable:  600 kB\nCached:  300 kB\n"
         "SwapTotal:  50 kB\nSwapFree:  20 kB\n",
         MemoryUse{1000 * K, 600 * K, 300 * K, 50 * K, 20 * K}},
        // Kernels before MemAvailable: what is free.
        {"MemTotal: 1000 kB\nMemFree: 100 kB\n", MemoryUse{1000 * K, 100 * K, 0, 0, 0}},
        // More available than there is: none of it in use, never a wrapped count.
        {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", MemoryUse{1000 * K, 1000 * K, 0, 0, 0}},
        {"MemTotal: 1000 kB\n", std::nullopt},
        {"MemTotal: 0 kB\nMemFree: 0 kB\n", std::nullopt},
        {"MemAvailable: 5 kB\n", std::nullopt},
        {"MemTotal: " + std::to_string(std::numeric_limits<std::uint64_t>::max()) +
             " kB\nMemFree: 1 kB\n",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseMeminfo(c.text), c.use) << c.text;
    // Used is total less available, 1000 - 600, and not total less free, which would give 900.
    EXPECT_EQ(parseMeminfo(cases[0].text)->used(), 400 * K);
    EXPECT_EQ(parseMeminfo(cases[0].text)->swapUsed(), 30 * K);

    base::TempDir dir;
    // The folder is still empty, so there is no meminfo to read.
    EXPECT_FALSE(readMemoryUse(dir.path()));
    base::writeFile(dir.path() / "meminfo", cases[1].text);
    EXPECT_EQ(readMemoryUse(dir.path()), cases[1].use);
    EXPECT_TRUE(readMemoryUse()) << "this machine's own";
}

}  // namespace
}  // namespace tovra::platform
