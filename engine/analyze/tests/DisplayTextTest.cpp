/*
 * Pins the exact wording and column widths of the text helpers by comparing their results with
 * literal strings. One test covers sizes, counts and percentages, one covers bars, shortened paths
 * and padding, and one covers home-relative paths, ages and error reasons. The last of these
 * freezes the shared analyze clock and must reset it, because that clock lives outside the test.
 */
#include "engine/analyze/DisplayText.h"

#include <gtest/gtest.h>

#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/tests/Fixtures.h"
#include "engine/common/term/TextWidth.h"

namespace tovra::analyze {
namespace {

TEST(DisplayText, SizesCountsAndPercents) {
    // Units step by 1000 and the rounded figure picks the unit: 999999 would round to 1000.0 kB,
    // so it reads 1.0 MB. A negative size reads as zero.
    const std::pair<std::int64_t, const char*> bytes[] = {
        {-5, "0 B"},      {999, "999 B"},     {1000, "1.0 kB"},
        {1500, "1.5 kB"}, {999999, "1.0 MB"}, {1234567890, "1.2 GB"}};
    for (auto [n, text] : bytes)
        EXPECT_EQ(BytesSI(n), text) << n;
    // 999949 rounds to 999.9k, while 999950 would round to 1000.0k and so moves up to 1.0M.
    const std::pair<std::int64_t, const char*> counts[] = {
        {999, "999"}, {1000, "1.0k"}, {999949, "999.9k"}, {999950, "1.0M"}};
    for (auto [n, text] : counts)
        EXPECT_EQ(formatNumber(n), text) << n;
    // All three forms are six columns wide, so rows stay aligned.
    EXPECT_EQ(formatPercent(true, 0.05), "< 0.1%");
    EXPECT_EQ(formatPercent(true, 12.345), " 12.3%");
    EXPECT_EQ(formatPercent(false, 50), "  --  ");
    EXPECT_EQ(sizeColumn("12.3 GB+"), "  12.3 GB+");
    // The trailing blank holds the place of the "+", so both forms fill ten columns.
    EXPECT_EQ(sizeColumn("12.3 GB"), "  12.3 GB ");
    EXPECT_EQ(measuredSizeLabel(0, ScanState::partial), "unknown");
    EXPECT_EQ(measuredSizeLabel(1500, ScanState::partial), "1.5 kB+");
    EXPECT_EQ(scanSummary(1500, ScanState::complete), "Scanned 1.5 kB");
    EXPECT_EQ(scanSummary(0, ScanState::unavailable), "Partial scan · unknown");
}

TEST(DisplayText, BarsAndTruncation) {
    EXPECT_EQ(coloredProgressBar(0, 10, 0), std::string(24, ' '));
    // One part in a million rounds to zero eighths, yet a nonzero value still shows the thinnest
    // block.
    EXPECT_EQ(coloredProgressBar(1, 1000000, 0),
              "\x1b[0;38;5;244m▏" + std::string(23, ' ') + "\x1b[0m");
    std::string full = "\x1b[0;31m";
    for (int i = 0; i < 24; ++i)
        full += "█";
    EXPECT_EQ(coloredProgressBar(5, 5, 100), full + "\x1b[0m");
    // Half of 192 eighths: 12 full cells, no partial block.
    EXPECT_EQ(
        coloredProgressBar(1, 2, 50), "\x1b[0;31m" + [] {
            std::string s;
            for (int i = 0; i < 12; ++i)
                s += "█";
            return s;
        }() + std::string(12, ' ') + "\x1b[0m");
    EXPECT_EQ(term::displayWidth(coloredProgressBar(3, 7, 10)), 24u);

    std::string path = "/a234567890/b234567890/c234567890/d23456";  // 40 columns
    std::string cut = truncateMiddle(path, 30);
    // Three dots leave 27 of the 30 columns: 9 for the head and 18 for the tail.
    EXPECT_EQ(cut, path.substr(0, 9) + "..." + path.substr(40 - 18));
    EXPECT_EQ(truncateMiddle(path, 8), path.substr(0, 8));
    // The eleven Japanese characters take two columns each, so a cut can land one short of the
    // limit.
    std::string wide = "日本語のファイル名です.txt";
    EXPECT_LE(term::displayWidth(truncateMiddle(wide, 13)), 13u);
    EXPECT_EQ(padName("日本", 6), "日本  ");
}

TEST(DisplayText, PathsAgesAndReasons) {
    testing::IsolatedHome env;
    std::string h = env.home().string();
    EXPECT_EQ(displayPath(h), "~");
    EXPECT_EQ(displayPath(h + "/x/y"), "~/x/y");
    // A sibling that merely starts with the home path must stay unshortened.
    EXPECT_EQ(displayPath(h + "x"), h + "x");
    auto now = std::chrono::system_clock::now();
    // Frozen so that the ages are exact day counts.
    setAnalyzeClock([now] { return now; });
    auto daysAgo = [&](int d) {
        return std::optional<TimePoint>(now - std::chrono::hours(24 * d));
    };
    EXPECT_EQ(formatUnusedTime(std::nullopt), "");
    EXPECT_EQ(formatUnusedTime(daysAgo(89)), "");
    EXPECT_EQ(formatUnusedTime(daysAgo(120)), ">4mo");
    EXPECT_EQ(formatUnusedTime(daysAgo(400)), ">1yr");
    EXPECT_EQ(formatUnusedTime(daysAgo(800)), ">2yr");
    setAnalyzeClock({});

    EXPECT_EQ(measurementErrorReason(deadlineError()), "timed out");
    EXPECT_EQ(measurementErrorReason(cancelledError()), "cancelled");
    EXPECT_EQ(measurementErrorReason(systemError(EACCES, "open /x")), "access denied");
    EXPECT_EQ(measurementErrorReason(systemError(EIO, "read /x")), "Input/output error");
    EXPECT_EQ(measurementErrorReason(plainError("odd")), "read error");
    // A disk-usage failure keeps its diagnostic through the wrapping.
    base::TempDir tmp;
    Sized gone = getDirectorySizeFromDuWithExcludeAndIgnores(
        Context::background(), (tmp.path() / "missing").string(), "", {}, kDuTimeLimit);
    ASSERT_TRUE(gone.err);
    EXPECT_EQ(measurementErrorReason(*gone.err), "No such file or directory");
}

}  // namespace
}  // namespace tovra::analyze
