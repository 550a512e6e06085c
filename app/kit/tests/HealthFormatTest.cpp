// The health texts, by tables of values and what the screen shows for them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/kit/features/health/HealthFormat.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit {
namespace {

TEST(HealthFormat, PercentRatesAndTemperatures) {
    // Missing, non-finite and negative values show a dash, but -0.0 is not below zero and reads as
    // 0%. Halves round away from zero, so 42.5 gives 43 where rounding to even would give 42.
    // Values above 100 are not capped.
    const std::pair<std::optional<double>, QString> percents[] = {{std::nullopt, "\u2014"},
                                                                  {INFINITY, "\u2014"},
                                                                  {NAN, "\u2014"},
                                                                  {-1, "\u2014"},
                                                                  {-0.0, "0%"},
                                                                  {0.4, "0%"},
                                                                  {0.5, "1%"},
                                                                  {42.5, "43%"},
                                                                  {99.5, "100%"},
                                                                  {130, "130%"}};
    // An empty optional has no value to print, so a failure message shows -999 for it.
    for (const auto& [v, text] : percents)
        EXPECT_EQ(HealthFormat::percent(v), text) << (v ? *v : -999);

    // Values below 1 are shown in KB with a factor of 1024: 0.999 gives 1022.976, shown as 1023.
    // From 1 up to 10 there is one decimal, and from 10 none. The unrounded value decides, so 9.96
    // still reads "10.0" while 10 reads "10".
    const std::pair<std::optional<double>, QString> rates[] = {
        {std::nullopt, "0 KB/s"}, {0, "0 KB/s"},   {-3, "0 KB/s"},     {0.5, "512 KB/s"},
        {0.999, "1023 KB/s"},     {1, "1.0 MB/s"}, {1.26, "1.3 MB/s"}, {9.94, "9.9 MB/s"},
        {9.96, "10.0 MB/s"},      {10, "10 MB/s"}, {10.5, "11 MB/s"},  {2500, "2500 MB/s"}};
    for (const auto& [v, text] : rates)
        EXPECT_EQ(HealthFormat::rate(v), text) << (v ? *v : -999);

    // -0.4 must lose its sign when it rounds to zero, and -12.5 rounds away from zero to -13.
    const std::pair<double, QString> temps[] = {
        {0, "0°C"}, {45.5, "46°C"}, {-0.4, "0°C"}, {-12.5, "-13°C"}, {99.4, "99°C"}};
    for (const auto& [v, text] : temps)
        EXPECT_EQ(HealthFormat::temp(v), text) << v;
}

TEST(HealthFormat, BatteryStatesAndLevels) {
    // Words match whole and in any case. "AC attached" and "Not Charging" merely contain known
    // words, so they pass through unchanged, while "Unknown" becomes empty text.
    const std::pair<QString, QString> states[] = {{"charging", "Charging"},
                                                  {"CHARGING", "Charging"},
                                                  {"Charged", "Charged"},
                                                  {"discharging", "On battery"},
                                                  {"AC", "On power adapter"},
                                                  {"Finishing", "On power adapter"},
                                                  {"Unknown", ""},
                                                  {"AC attached", "AC attached"},
                                                  {"Not Charging", "Not Charging"}};
    for (const auto& [word, text] : states)
        EXPECT_EQ(HealthFormat::batteryStatus(word), text) << word.toStdString();
    EXPECT_EQ(HealthFormat::levelText(HealthLevel::good), "Good");
    EXPECT_EQ(HealthFormat::levelText(HealthLevel::fair), "Fair");
    EXPECT_EQ(HealthFormat::levelText(HealthLevel::poor), "Poor");
}

TEST(HealthFormat, MemorySizesAreWrittenAsEverySizeOfTheApp) {
    // Units are decimal: 17179869184 bytes is 16 times 2^30, yet reads 17.18 GB.
    const std::pair<std::uint64_t, QString> sizes[] = {
        {17179869184ull, "17.18 GB"},
        {910'163'968, "910.2 MB"},
        {std::numeric_limits<std::uint64_t>::max(), "9.22 EB"}};  // clamped to the signed limit
    for (const auto& [bytes, text] : sizes) {
        // The expected side takes the minimum while still unsigned; casting first would turn sizes
        // above INT64_MAX negative.
        EXPECT_EQ(HealthFormat::memory(bytes), text) << bytes;
        EXPECT_EQ(HealthFormat::memory(bytes),
                  ui::SizeText::format(std::int64_t(std::min<std::uint64_t>(bytes, INT64_MAX))));
    }
}

}  // namespace
}  // namespace tovra::kit
