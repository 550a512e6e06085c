/*
 * Compares text drawn by ShapedText with QPainter's own drawText, pixel for pixel, and counts
 * shapings to show that repeated text reuses earlier work. Both tests draw through one canvas
 * helper, so font, pen, ground and scale are equal and just the drawing callback differs. The
 * shaping counter is shared by all callers, so it is compared before and after a draw instead of
 * with a fixed number.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <functional>

#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/ShapedText.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

QImage shapedTextCanvas(qreal scale, const QFont& font,
                        const std::function<void(QPainter&)>& draw) {
    // The image has scale times as many pixels each way, and the pixel ratio maps logical units
    // onto them. At scale 2 it is 520 by 80 pixels, while callbacks still draw in 260 by 40.
    QImage image(QSize(260, 40) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.setPen(QColor(20, 30, 40));
    draw(p);
    return image;
}

// Kept glyph runs must land on exactly the pixels the painter's own text drawing covers, at
// fractional positions, at 2x and with glyphs from a fallback font.
TEST(ShapedText, DrawsTheSamePixelsAsThePainter) {
    const QFont fonts[] = {AppFont::caption(),
                           AppFont::system(26, FontWeight::bold, AppFont::Design::rounded)};
    const QString texts[] = {"12.5 %", "1,234.6 MB/s", "47 \u00b0C \u00b7 Fan", "\u2193 3 KB/s",
                             "Wi\u2011Fi \u2192 \u00e9t\u00e9 \u4e2d"};
    for (const qreal scale : {1.0, 2.0})
        for (const QFont& font : fonts)
            for (const QString& text : texts) {
                const QPointF at(10.37, 29.6);
                const QImage painter =
                    shapedTextCanvas(scale, font, [&](QPainter& p) { p.drawText(at, text); });
                const QImage kept = shapedTextCanvas(
                    scale, font, [&](QPainter& p) { ShapedText::draw(p, at, text); });
                EXPECT_EQ(kept, painter) << text.toStdString() << " at " << scale;
                EXPECT_DOUBLE_EQ(ShapedText::advance(font, text),
                                 QFontMetricsF(font).horizontalAdvance(text))
                    << text.toStdString();
            }
}

TEST(ShapedText, AFigureDrawnAgainIsNotShapedAgain) {
    const QFont font = AppFont::system(22, FontWeight::bold, AppFont::Design::rounded);
    const auto draw = [&](const QString& text) {
        shapedTextCanvas(1, font, [&](QPainter& p) {
            TabularText::draw(p, QRectF(0, 0, 200, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
        });
    };
    // This first draw fills whatever is kept, so the counter is read after it. Reading it earlier
    // would count the initial shaping as well.
    draw("417.9 GB free");
    const quint64 before = ShapedText::shapings();
    draw("417.9 GB free");
    EXPECT_EQ(ShapedText::shapings(), before) << "the same figure";
    draw("417.9 GB left");
    EXPECT_EQ(ShapedText::shapings(), before + 2) << "only the new word: drawn and measured";
    // Different digits must give the same width, so a changing figure does not move the text after
    // it.
    EXPECT_DOUBLE_EQ(TabularText::width(font, "417.9 GB left"),
                     TabularText::width(font, "888.8 GB left"));
}

}  // namespace
}  // namespace tovra::ui
