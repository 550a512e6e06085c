/*
 * Checks the binary and decimal texts against fixed tables, with rows at the unit boundaries and
 * the rounding edges.
 */
#include "engine/units/Units.h"

#include <gtest/gtest.h>

namespace tovra::units {
namespace {

TEST(Units, BinaryAndDecimalTexts) {
    const std::uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;
    // Zero-decimal rounding sends exact halves to the even digit: 1.5 K becomes "2K", but 2.5 G
    // becomes "2G".
    struct Case {
        std::uint64_t bytes;
        const char *bin, *shortForm, *compact;
    } cases[] = {
        {0, "0 B", "0", "0"},
        {1023, "1023 B", "1023", "1023"},
        {1536, "1.5 KB", "2K", "1.5K"},
        {MiB - 1, "1.0 MB", "1M", "1.0M"},
        {16 * GiB, "16.0 GB", "16G", "16.0G"},
        {30'000'000'000, "27.9 GB", "28G", "27.9G"},
        {5 * GiB / 2, "2.5 GB", "2G", "2.5G"},
        {1024 * TiB, "1024.0 TB", "1024T", "1024.0T"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesBin(c.bytes), c.bin) << c.bytes;
        EXPECT_EQ(BytesBinShort(c.bytes), c.shortForm) << c.bytes;
        EXPECT_EQ(BytesBinCompact(c.bytes), c.compact) << c.bytes;
    }
    // 999'950 rounds to 1000.0 kB and so moves up to "1.0 MB", while one byte less stays at "999.9
    // kB". Negative counts print as zero.
    struct Si {
        std::int64_t bytes;
        const char* text;
    } si[] = {{-5, "0 B"},           {999, "999 B"},      {1000, "1.0 kB"},
              {1'500'000, "1.5 MB"}, {999'950, "1.0 MB"}, {999'949, "999.9 kB"},
              {INT64_MAX, "9.2 EB"}};
    for (const Si& c : si)
        EXPECT_EQ(BytesSI(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tovra::units
