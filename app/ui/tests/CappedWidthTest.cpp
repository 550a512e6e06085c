/*
 * Checks that a wrapper holds its child to a maximum width, places it in the room left over, and
 * reports the height the child needs at the width it really gets.
 */
#include <gtest/gtest.h>

#include "app/ui/layout/CappedWidth.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(CappedWidth, CapsCentresAndPassesHeightForWidthThrough) {
    auto* text = new AppLabel(
        "A long paragraph that wraps onto more lines when the column it lives in is narrow, "
        "and onto fewer when it is wide.",
        AppFont::body(), AppPalette::textPrimary);
    CappedWidth capped(text, 480);
    struct Case {
        int width;
        int child;
    };
    // The offered width is held between 0 and the cap, so a negative offer of -5 gives 0.
    for (const Case c : {Case{1000, 480}, Case{480, 480}, Case{300, 300}, Case{-5, 0}}) {
        EXPECT_EQ(capped.childWidth(c.width), c.child) << c.width;
    }
    EXPECT_TRUE(capped.hasHeightForWidth());
    EXPECT_GT(capped.heightForWidth(200), capped.heightForWidth(1000));
    EXPECT_EQ(capped.heightForWidth(1000), capped.heightForWidth(480));  // no wider than the cap

    capped.resize(1000, capped.heightForWidth(1000));
    capped.show();
    // (1000 - 480) / 2 leaves 260 points on either side.
    EXPECT_EQ(text->geometry().left(), 260);
    EXPECT_EQ(text->width(), 480);

    auto* fixed = new QWidget();
    fixed->setFixedSize(100, 40);
    CappedWidth mark(fixed, 420);
    mark.resize(600, 40);
    mark.show();
    EXPECT_EQ(fixed->geometry(), QRect(250, 0, 100, 40));  // a fixed child is centred too

    // Passing false keeps the child at the left edge; centred, 420 in 600 would start at 90.
    CappedWidth leading(new QWidget(), 420, false);
    leading.resize(600, 40);
    leading.show();
    EXPECT_EQ(leading.child()->x(), 0);
}

}  // namespace
}  // namespace tovra::ui
