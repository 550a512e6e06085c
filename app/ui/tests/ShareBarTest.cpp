/*
 * Checks how ShareBar splits its width among segments, and how a shown bar moves from one split to
 * the next. The table calls the static calculation directly, without a widget. The glide test then
 * uses the same arithmetic for the widths at which an animation starts and ends.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <limits>

#include "app/ui/data/ShareBar.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"

namespace tovra::ui {
namespace {

using Segment = ShareBar::Segment;

// Ids are the positions "0", "1" and so on, so two calls with equal values give equal lists, and a
// segment keeps its id when just its value changes.
QList<Segment> segs(std::initializer_list<double> values) {
    QList<Segment> out;
    int i = 0;
    for (double v : values) {
        out.append({QString::number(i++), AppPalette::accentInfo, v, true});
    }
    return out;
}

TEST(ShareBar, WidthTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QList<Segment> segments;
        std::optional<double> total;
        qreal width;
        std::vector<qreal> widths;
    };
    // Gaps of 2 between segments come off first, and the rest is shared by value. For {1, 3} at
    // 102, 100 remains and splits into 25 and 75. Negative and NaN values count as zero but keep
    // their gaps. Ten segments need 18 for gaps, more than the 16 given, so every width is 0 and
    // none goes negative.
    const Case cases[] = {
        {"none", {}, std::nullopt, 100, {}},
        {"all zero: no division by zero", segs({0, -5, nan}), std::nullopt, 104, {0, 0, 0}},
        {"no total: fills the bar", segs({1, 3}), std::nullopt, 102, {25, 75}},
        {"total below the sum is ignored", segs({1, 3}), 2.0, 102, {25, 75}},
        {"a fraction of one", segs({0.62}), 1.0, 200, {124}},
        {"a negative value keeps its gaps", segs({2, -1, 2}), std::nullopt, 104, {50, 0, 50}},
        {"narrower than its gaps", segs({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), std::nullopt, 16,
         std::vector<qreal>(10, 0)},
    };
    for (const Case& c : cases) {
        const std::vector<qreal> got = ShareBar::widths(c.segments, c.total, c.width);
        ASSERT_EQ(got.size(), c.widths.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.widths[i], 1e-9) << c.name << " #" << i;
        }
    }
}

TEST(ShareBar, ChangesGlideAndEqualListsStayStill) {
    ShareBar bar(segs({1, 1}), 8, std::nullopt);
    // One gap of 2 leaves 200 to share: {1, 1} gives 100 each, and {3, 1} gives the first segment
    // 150. Right after the change it must still be below 150, on its way from 100.
    bar.resize(202, 8);
    bar.show();
    bar.setSegments(segs({1, 1}));
    EXPECT_FALSE(bar.isAnimating());
    bar.setSegments(segs({3, 1}));
    EXPECT_TRUE(bar.isAnimating());
    EXPECT_LT(bar.shownWidths()[0], 150);
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return !bar.isAnimating(); }, 120000));
    EXPECT_NEAR(bar.shownWidths()[0], 150, 1e-6);
}

TEST(ShareBar, Screenshots) {
    shots::shootBoth("share-bars", [] {
        auto* page = new shots::Page(420);
        page->add(new ShareBar({{"a", AppPalette::accentInfo, 5, true},
                                {"b", AppPalette::accentConfirm, 3, true},
                                {"c", AppPalette::accentWarning, 2, false}},
                               10, std::nullopt));
        page->add(new ShareBar({{"used", AppPalette::accentDanger, 0.62, true}}, 8, 1.0));
        page->add(new ShareBar({}, 8, std::nullopt));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
