/*
 * Checks how a screen header lays out its title row: which side a baseline offset moves, where the
 * actions and the subtitle land, and how the header looks with either of them left out. The
 * geometry test sizes and shows the header before it reads positions, because the child widgets
 * have no laid-out geometry until then.
 */
#include <gtest/gtest.h>

#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/ScreenHeader.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(ScreenHeader, BaselineOffsetsMoveOnlyTheHigherSide) {
    EXPECT_EQ(baselineOffsets(20, 20), (TitleRowOffsets{0, 0}));
    EXPECT_EQ(baselineOffsets(20, 25), (TitleRowOffsets{5, 0}));  // tall actions push the text
    // The difference goes to the side with the smaller value: 22 - 10 = 12 for the second side,
    // and 0 for the first.
    EXPECT_EQ(baselineOffsets(22, 10), (TitleRowOffsets{0, 12}));
}

TEST(ScreenHeader, ActionsSitAtTheTrailingEdgeEightApart) {
    auto* a = new SecondaryButton("Export", ButtonSize::regular, nullptr);
    auto* b = new SecondaryButton("Share", ButtonSize::regular, nullptr);
    ScreenHeader header("Components", QString("Every piece of the kit"), {a, b});
    header.resize(600, header.sizeHint().height());
    header.show();
    // QRect::right() is left + width - 1, so the extra 1 turns the difference into the real gap.
    // The same holds for bottom() further down.
    EXPECT_EQ(b->geometry().left() - a->geometry().right() - 1, 8);
    EXPECT_EQ(b->mapTo(&header, QPoint(b->width(), 0)).x(), 600);
    ASSERT_NE(header.subtitleLabel(), nullptr);
    EXPECT_EQ(header.subtitleLabel()->y() - header.titleLabel()->geometry().bottom() - 1, 2);

    ScreenHeader bare("Components", std::nullopt, {});
    EXPECT_EQ(bare.subtitleLabel(), nullptr);
    // The bare header is not shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the actions area itself was hidden.
    EXPECT_FALSE(bare.actions()->isVisibleTo(&bare));
}

TEST(ScreenHeader, Screenshots) {
    shots::shootBoth("screen-header", [] {
        auto* page = new shots::Page(640);
        page->add(new ScreenHeader("Components", QString("Every piece of the design kit"),
                                   {new SecondaryButton("Export", ButtonSize::regular, nullptr)}));
        page->add(new ScreenHeader("No subtitle", std::nullopt,
                                   {new SecondaryButton("One", ButtonSize::regular, nullptr),
                                    new SecondaryButton("Two", ButtonSize::regular, nullptr)}));
        page->add(new ScreenHeader("No actions", QString("Title and caption only"), {}));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
