#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tests/support/PaintChecks.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {
namespace {

// The surface as its outline draws it whole: the fills and hairline through the glass
// routine, or the filled rounded rectangle, then the stroke.
QImage surfaceDrawnWhole(const SurfaceBox& box, qreal ratio, QColor ground) {
    QImage image(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Surface& s = box.surface();
    const QRectF r(box.rect());
    if (s.kind == Surface::Kind::fill)
        p.fillPath(AppShape::roundedRect(r, s.radius), s.fill.resolve(&box));
    else
        AppGlass::paint(p, AppShape::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), s.radius),
                        s.glass, &box);
    if (s.stroke) {
        const qreal half = s.strokeWidth / 2;
        p.setPen(QPen(s.stroke->resolve(&box), s.strokeWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(AppShape::roundedRect(r.adjusted(half, half, -half, -half),
                                         std::max<qreal>(0, s.radius - half)));
    }
    return image;
}

QImage surfaceRendered(SurfaceBox& box, qreal ratio, QColor ground, const QRegion& part = {}) {
    QImage image(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    QPainter p(&image);
    // A part is drawn where it lies in the box, not moved to the image's corner.
    box.render(&p, part.boundingRect().topLeft(), part, QWidget::RenderFlags());
    return image;
}

// A part repainted inside a surface (under a list or a map that changed) is filled as
// rectangles, with the same pixels as the outline drawn whole; a part that reaches the edge
// draws the outline.
TEST(SurfaceBox, FillsAPartInsideAsRectanglesAndDrawsTheOutlineForAPartAtTheEdge) {
    struct Case {
        const char* name;
        Surface surface;
    };
    const Case cases[] = {
        {"glass", Surface::glassy(20)},
        {"tinted glass", Surface::glassy(12, GlassStyle{AppPalette::accentInfo})},
        {"fill", Surface::filled(AppPalette::bgCard, 12)},
        {"outlined fill",
         Surface::filled(AppPalette::bgCard, 12).outlined(AppPalette::accentInfo, 3)},
        {"capsule", Surface::glassy(1e6)},
    };
    for (const bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        const QColor ground = AppPalette::bgWindow.resolve(dark);
        for (const Case& c : cases) {
            SurfaceBox box(c.surface);
            box.resize(180, 90);
            for (const qreal ratio : {1.0, 2.0}) {
                // A part inside, on its own: the same pixels as the outline drawn whole.
                const QRect part(40, 30, 100, 30);
                const QRect pixels(part.topLeft() * ratio, part.size() * ratio);
                EXPECT_LE(testing::largestChannelGap(
                              surfaceRendered(box, ratio, ground, part).copy(pixels),
                              surfaceDrawnWhole(box, ratio, ground).copy(pixels)),
                          0)
                    << c.name << " dark " << dark << " at " << ratio;
                EXPECT_LE(testing::largestChannelGap(surfaceRendered(box, ratio, ground),
                                                     surfaceDrawnWhole(box, ratio, ground)),
                          0)
                    << c.name << " whole, dark " << dark << " at " << ratio;
            }
        }
        SurfaceBox box(Surface::glassy(20));
        box.resize(180, 90);
        const int before = box.outlines();
        (void)surfaceRendered(box, 2, ground, QRegion(40, 30, 100, 30));
        EXPECT_EQ(box.outlines(), before) << "a part inside draws no outline";
        (void)surfaceRendered(box, 2, ground, QRegion(0, 30, 100, 30));
        EXPECT_EQ(box.outlines(), before + 1) << "a part along the edge does";
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);

    // The plain inside keeps clear of the corners' arcs and of a thick stroke.
    const QRegion inside = SurfaceBox::plainInside({100, 60}, 20, 1);
    EXPECT_TRUE(inside.contains(QPoint(50, 30)));
    EXPECT_TRUE(inside.contains(QPoint(1, 30)));
    EXPECT_FALSE(inside.contains(QPoint(0, 30)));
    EXPECT_FALSE(inside.contains(QPoint(6, 6))) << "outside the corner's arc";
    EXPECT_FALSE(SurfaceBox::plainInside({100, 60}, 20, 3).contains(QPoint(2, 30)));
    EXPECT_TRUE(SurfaceBox::plainInside({100, 60}, 1e6, 1).contains(QPoint(50, 30)));
}

}  // namespace
}  // namespace tovra::ui
