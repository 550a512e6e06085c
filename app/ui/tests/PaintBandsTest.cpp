/*
 * Checks that dividing a paint region into bands changes neither the area covered nor the pixels
 * drawn. The first test puts the bands back together and compares the sum with the region they
 * came from. The second paints one picture with and without bands and compares the images.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "app/ui/material/AppGlass.h"
#include "app/ui/material/PaintBands.h"

namespace tovra::ui {
namespace {

TEST(PaintBands, CoverTheRegionInBandsOfFewRows) {
    const QRegion region =
        QRegion(10, 5, 200, 150) + QRegion(0, 170, 40, 20) + QRegion(300, 0, 9, 64);
    for (const qreal scale : {1.0, 2.0, 3.0}) {
        QRegion covered;
        for (const QRect& band : PaintBands::of(region, scale)) {
            EXPECT_LE(band.height() * scale, PaintBands::rows) << scale;
            // Each band is held against the union of the earlier ones before it joins them;
            // afterwards it would always intersect.
            EXPECT_FALSE(covered.intersects(band)) << "bands overlap";
            covered += band;
        }
        EXPECT_TRUE(covered.xored(region).isEmpty()) << scale;
    }
    // At 1.5 the edge at y = 5 would fall on device row 7.5, so the expected answer is no bands at
    // all.
    EXPECT_TRUE(PaintBands::of(region, 1.5).isEmpty()) << "edges between device pixels";
}

// A kept picture copied band by band over a repainted region gives the pixels of one copy.
TEST(PaintBands, AKeptPictureCopiedInBandsMatchesOneCopy) {
    QWidget widget;
    widget.resize(240, 200);
    const auto glass = [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 120, 200, 140));
        p.drawRoundedRect(QRectF(0.5, 0.5, 239, 199), 20, 20);
        p.drawEllipse(QRectF(30, 20, 170, 150));
    };
    const QRegion dirty = QRegion(0, 0, 240, 130) + QRegion(12, 150, 100, 30);
    for (const qreal scale : {1.0, 2.0}) {
        const auto shot = [&](const QRegion& bands) {
            QImage image(QSize(240, 200) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setClipRegion(dirty);
            SurfacePicture picture;
            picture.paint(p, &widget, glass, bands);
            return image;
        };
        // The empty region makes the reference shot, painted with no bands given.
        EXPECT_EQ(shot(dirty), shot(QRegion())) << scale;
    }
}

}  // namespace
}  // namespace tovra::ui
