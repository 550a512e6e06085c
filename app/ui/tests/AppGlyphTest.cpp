#include <gtest/gtest.h>

#include "app/ui/layout/AppGlyph.h"

namespace tovra::ui {
namespace {

TEST(AppGlyph, OnlyTheExactNameHasAGlyph) {
    EXPECT_TRUE(AppGlyph::shape("sparkle.magnifyingglass").has_value());
    for (const char* name :
         {"magnifyingglass", "", "Sparkle.MagnifyingGlass", "sparkle.magnifyingglass "}) {
        EXPECT_FALSE(AppGlyph::shape(name).has_value()) << name;
    }
}

TEST(AppGlyph, ScalesUniformlyAndCentres) {
    const QRectF design = SearchSparkleShape::path(QRectF(0, 0, 20, 20)).boundingRect();
    // The large sparkle's top tip touches y 0, the handle's cap reaches about 18.
    EXPECT_NEAR(design.top(), 0, 0.2);
    EXPECT_NEAR(design.left(), 3, 0.2);  // the ring's outer edge, 9.5 - 6.5
    EXPECT_NEAR(design.bottom(), 18, 0.2);

    struct Case {
        QRectF rect;
        qreal scale;
        QPointF origin;  // where design (0, 0) lands
    };
    const Case cases[] = {
        {{0, 0, 40, 20}, 1, {10, 0}},  // the longer side keeps equal margins
        {{0, 0, 17, 17}, 0.85, {0, 0}},
        {{100, 50, 40, 40}, 2, {100, 50}},
    };
    for (const Case& c : cases) {
        const QRectF box = SearchSparkleShape::path(c.rect).boundingRect();
        EXPECT_NEAR(box.left(), c.origin.x() + design.left() * c.scale, 1e-6);
        EXPECT_NEAR(box.top(), c.origin.y() + design.top() * c.scale, 1e-6);
        EXPECT_NEAR(box.width(), design.width() * c.scale, 1e-6);
        EXPECT_NEAR(box.height(), design.height() * c.scale, 1e-6);
    }

    const QRectF collapsed = SearchSparkleShape::path(QRectF(30, 40, 0, 0)).boundingRect();
    EXPECT_EQ(collapsed.size(), QSizeF(0, 0));
    EXPECT_EQ(collapsed.topLeft(), QPointF(30, 40));
}

TEST(AppGlyph, LensIsOpenAndSparklesAreFilled) {
    const QPainterPath path = SearchSparkleShape::path(QRectF(0, 0, 20, 20));
    EXPECT_TRUE(path.contains(QPointF(3.5, 9.5)));    // left side of the ring
    EXPECT_FALSE(path.contains(QPointF(9.5, 9.5)));   // the lens is hollow
    EXPECT_FALSE(path.contains(QPointF(14.1, 5.4)));  // the ring is open at the upper right
    EXPECT_TRUE(path.contains(QPointF(15.5, 8.5)));   // small sparkle
    EXPECT_TRUE(path.contains(QPointF(12.5, 3.5)));   // large sparkle
    EXPECT_TRUE(path.contains(QPointF(16, 16)));      // the handle
    EXPECT_FALSE(path.contains(QPointF(14.5, 2)));    // the concave side of the large sparkle
}

}  // namespace
}  // namespace tovra::ui
