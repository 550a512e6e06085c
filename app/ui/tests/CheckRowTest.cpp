/*
 * Checks how a check row works out its bar and colours, routes clicks and sizes itself, then draws
 * it in both appearances. The static functions for fill width and colours are called with plain
 * values, so those tests need no widget. The click test builds real rows whose callbacks add to
 * two shared counters, so its later totals include the effect of earlier clicks. The last test
 * runs once per appearance and lays sample rows on one page, which it hands to shoot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/data/SizeText.h"
#include "app/ui/lists/CheckRow.h"
#include "app/ui/lists/UpdatePieces.h"
#include "app/ui/tests/ListTestSupport.h"

namespace tovra::ui {
namespace {

TEST(CheckRow, FractionBarFill) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double fraction;
        qreal expected;
    };
    // The fill is the fraction times the width, held between 3 and the full width. At a width of
    // 200, 0.001 would give 0.2 and is raised to 3, 0.5 gives 100 and 1.7 stops at 200. NaN and
    // negative infinity take the minimum.
    const Case cases[] = {
        {0, 3},     {-0.4, 3}, {nan, 3},   {-inf, 3},  {0.001, 3},
        {0.5, 100}, {1, 200},  {1.7, 200}, {inf, 200},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CheckRow::fillWidth(200, c.fraction), c.expected) << c.fraction;
    }
    // Here the width is NaN as well, so the clamping must still end in a real number.
    EXPECT_FALSE(std::isnan(CheckRow::fillWidth(nan, nan)));
}

TEST(CheckRow, HighlightColours) {
    const ColorPair tint = AppPalette::accentInfo;
    // The highlight is decided before the tint: a row that is not highlighted gets no background,
    // and its bar stays chart3 even when a tint is given.
    EXPECT_EQ(CheckRow::background(false, tint), std::nullopt);
    EXPECT_EQ(CheckRow::background(true, std::nullopt), AppPalette::bgSelected);
    EXPECT_EQ(CheckRow::background(true, tint), tint.opacity(0.16));
    EXPECT_EQ(CheckRow::barFill(true, std::nullopt), AppPalette::accentConfirm);
    EXPECT_EQ(CheckRow::barFill(true, tint), tint);
    EXPECT_EQ(CheckRow::barFill(false, tint), AppPalette::chart3);
}

TEST(CheckRow, ClicksSelectTheRowAndOnlyAnEnabledBoxToggles) {
    int toggled = 0;
    int selected = 0;
    CheckRow disabled(
        "Safari", std::nullopt, "1 GB", std::nullopt, 0.4, CheckState::on, false, false,
        std::nullopt, {}, std::nullopt, [&] { ++toggled; }, [&] { ++selected; }, nullptr);
    disabled.resize(400, disabled.sizeHint().height());
    disabled.show();
    testing::click(disabled.checkbox(), QPointF(8, 8));
    EXPECT_EQ(toggled, 0);
    testing::click(&disabled, QPointF(200, disabled.height() / 2.0));
    // A total of 1 also shows that the earlier click on the disabled box did not fall through and
    // select the row.
    EXPECT_EQ(selected, 1);
    CheckRow enabled(
        "Mail", std::nullopt, "1 GB", std::nullopt, std::nullopt, CheckState::off, true, false,
        std::nullopt, {}, std::nullopt, [&] { ++toggled; }, [&] { ++selected; }, nullptr);
    enabled.resize(400, enabled.sizeHint().height());
    enabled.show();
    testing::click(enabled.checkbox(), QPointF(8, 8));
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(selected, 1);  // the box does not select the row
    // The click only reports to the callback; the box stays off until its owner sets a new state.
    EXPECT_EQ(enabled.checkbox()->state(), CheckState::off);
    // A bar adds its height (1 + 2 + 3 points) under the title block; none without a fraction.
    CheckRow tall("Mail", QString("~/Library/Mail"), "1 GB", QString("12 %"), 0.12, CheckState::off,
                  true, false, std::nullopt, {}, std::nullopt, {}, {}, nullptr);
    // Differs from the row above only in its missing fraction, so the height difference comes from
    // the bar alone.
    CheckRow tallWithoutBar("Mail", QString("~/Library/Mail"), "1 GB", QString("12 %"),
                            std::nullopt, CheckState::off, true, false, std::nullopt, {},
                            std::nullopt, {}, {}, nullptr);
    EXPECT_EQ(tall.sizeHint().height(), tallWithoutBar.sizeHint().height() + 6);
}

class CheckRowShots : public testing::AppearanceTest {};

TEST_P(CheckRowShots, States) {
    testing::SamplePage page(560);
    // Builds a new icon per call, so no two rows are handed the same object.
    auto icon = [] { return new AppIcon(QImage(), 28); };
    page.add("Highlighted, no tint, with bar and caption",
             new CheckRow("Visual Studio Code", QString("/usr/share/code"), "1.24 GB",
                          QString("38 % of apps"), 0.38, CheckState::on, true, true, std::nullopt,
                          {{"Running", StatusChip::Kind::info, std::nullopt}}, QString("Help"), {},
                          {}, icon()));
    page.add("Highlighted with a tint",
             new CheckRow("An application with a very long name that does not fit the row at all",
                          QString("/opt/an/application/with/a/very/long/install/path/that/goes/on"),
                          "999,999.9 TB", std::nullopt, 1.7, CheckState::mixed, true, true,
                          AppPalette::accentDanger,
                          {{"Leftovers", StatusChip::Kind::warning, std::nullopt},
                           {"Large", StatusChip::Kind::neutral, std::nullopt}},
                          std::nullopt, {}, {}, icon()));
    page.add("Plain, share 0 and NaN show a dot",
             new CheckRow("Empty cache", std::nullopt, SizeText::format(0), std::nullopt,
                          std::numeric_limits<double>::quiet_NaN(), CheckState::off, true, false,
                          AppPalette::accentInfo, {}, std::nullopt, {}, {}, icon()));
    page.add("Disabled",
             new CheckRow("System app", QString("Cannot be removed"), "512 MB", std::nullopt,
                          std::nullopt, CheckState::off, false, false, std::nullopt,
                          {{"Protected", StatusChip::Kind::neutral, std::nullopt}}, std::nullopt,
                          {}, {}, icon()));
    shoot(&page, "check-row");
}

INSTANTIATE_TEST_SUITE_P(Appearance, CheckRowShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
