#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "app/kit/brand/TovraIntro.h"

namespace tovra::kit {
namespace {

QString folder(const QString& sub) {
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/") + sub);
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

QImage render(double t, bool dark, int side = 300, qreal ratio = 2) {
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    // QPainter takes an image's pixel ratio only above 1; a smaller one is a scale of its own.
    image.setDevicePixelRatio(std::max<qreal>(ratio, 1));
    image.fill(dark ? QColor(10, 10, 10) : QColor(250, 250, 250));
    QPainter p(&image);
    if (ratio < 1) {
        p.scale(ratio, ratio);
    }
    TovraIntro::paint(p, QSizeF(side, side), TovraIntro::frame(t), dark);
    return image;
}

TEST(TovraIntro, NothingShowsAtTheStart) {
    const auto f = TovraIntro::frame(0);
    EXPECT_EQ(f.shadowOpacity, 0);
    EXPECT_EQ(f.figureOpacity, 0);
    for (const auto& band : f.bands) {
        EXPECT_EQ(band.opacity, 0);
    }
    EXPECT_EQ(render(0, false, 100, 1), [] {
        QImage blank(100, 100, QImage::Format_ARGB32_Premultiplied);
        blank.setDevicePixelRatio(1);
        blank.fill(QColor(250, 250, 250));
        return blank;
    }());
}

TEST(TovraIntro, TheEndOfTheOpeningIsTheStillPicture) {
    const auto f = TovraIntro::frame(TovraIntro::length);
    EXPECT_DOUBLE_EQ(f.shadowOpacity, 1);
    EXPECT_DOUBLE_EQ(f.shadowScale, 1);
    EXPECT_DOUBLE_EQ(f.figureOpacity, 1);
    EXPECT_DOUBLE_EQ(f.figureScale, 1);
    EXPECT_DOUBLE_EQ(f.pawDegrees, 0);
    EXPECT_NEAR(f.sheenOpacity, 0, 1e-12);
    for (const auto& band : f.bands) {
        EXPECT_DOUBLE_EQ(band.opacity, 1);
        EXPECT_NEAR(band.offset.x(), 0, 1e-12);
        EXPECT_NEAR(band.offset.y(), 0, 1e-12);
    }
}

TEST(TovraIntro, SkippingTheOpeningStartsAtOnePointTwo) {
    const auto f = TovraIntro::frame(1.2);
    EXPECT_DOUBLE_EQ(f.figureOpacity, 1);
    EXPECT_DOUBLE_EQ(f.shadowOpacity, 1);
    EXPECT_GT(f.bands[2].opacity, 0.95);
    EXPECT_NEAR(f.bands[3].opacity, TovraIntro::emphasized(0.38), 1e-12);
    EXPECT_NEAR(f.bands[3].opacity, 0.9, 0.03);
    EXPECT_DOUBLE_EQ(f.sheenOpacity, 0);                    // starts from nothing
    EXPECT_GT(TovraIntro::frame(1.42).sheenOpacity, 0.33);  // brightest near the middle
}

TEST(TovraIntro, PawAndBursts) {
    const double phase = TovraIntro::pawCycle;
    EXPECT_NEAR(TovraIntro::frame(TovraIntro::length + 0.1 * phase).pawDegrees, -6, 1e-9);
    EXPECT_NEAR(TovraIntro::frame(TovraIntro::length + 0.2 * phase).pawDegrees, 9, 1e-9);
    EXPECT_NEAR(TovraIntro::frame(TovraIntro::length + 0.3 * phase).pawDegrees, 0, 1e-9);
    EXPECT_NEAR(TovraIntro::frame(TovraIntro::length + 0.7 * phase).pawDegrees, 0, 1e-9);
    EXPECT_EQ(TovraIntro::burst(0.345), (TovraIntro::Burst{-70, 18, 0}));
    EXPECT_EQ(TovraIntro::burst(0.6), (TovraIntro::Burst{0, 0, 1}));
    EXPECT_EQ(TovraIntro::burst(0.9), (TovraIntro::Burst{0, 0, 1}));
    EXPECT_EQ(TovraIntro::burst(0.35), (TovraIntro::Burst{30, -8, 0}));
    // Band 0 first moves at 2.43 s (phase 0.2 of its first burst); band 3 at 3.27 s.
    EXPECT_EQ(TovraIntro::frame(2.43).bands[0].offset, QPointF(0, 0));
    EXPECT_LT(TovraIntro::frame(2.5).bands[0].offset.x(), 0);
    EXPECT_EQ(TovraIntro::frame(3.27).bands[3].offset, QPointF(0, 0));
    EXPECT_LT(TovraIntro::frame(3.35).bands[3].offset.x(), 0);
}

TEST(TovraIntro, ShapesKeepToTheirBounds) {
    const QRectF body = IntroMark::body().boundingRect();
    EXPECT_NEAR(body.left(), 0.465392 * 96 + 5.724, 0.01);
    EXPECT_NEAR(body.right(), 0.465392 * 935 + 5.724, 0.01);
    EXPECT_NEAR(body.bottom(), 0.465392 * 530 + 90.446, 0.01);
    const QRectF paw = IntroMark::paw().boundingRect();
    EXPECT_NEAR(paw.top(), 0.465392 * 344 + 90.446, 0.01);
    EXPECT_NEAR(paw.bottom(), 0.465392 * 502 + 90.446, 0.01);
    const QPointF shoulder = IntroMark::shoulder();
    EXPECT_NEAR(shoulder.x(), 284.9592, 1e-4);
    EXPECT_NEAR(shoulder.y(), 276.6028, 1e-4);
    EXPECT_TRUE(IntroMark::polygons({QStringLiteral("1,2,3")}).isEmpty());
    EXPECT_TRUE(IntroMark::polygons({QString()}).isEmpty());
    EXPECT_EQ(IntroMark::polygons({QStringLiteral("0,0 10,0 1,2,3 10,10")}).elementCount(), 4);
    ASSERT_EQ(IntroMark::bands().size(), 4u);
}

// The largest mean difference per colour channel (0…255) over squares of a tenth of the side
// between `small` and `large` scaled down to it: a missing sheen or a magnified layer shows in
// the squares it covers, while smoothed edges stay small.
double worstSquareDifference(const QImage& small, const QImage& large) {
    const QImage a = small.convertToFormat(QImage::Format_RGB32);
    const QImage b = large.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const int square = std::max(4, a.width() / 10);
    double worst = 0;
    for (int y0 = 0; y0 + square <= a.height(); y0 += square) {
        for (int x0 = 0; x0 + square <= a.width(); x0 += square) {
            double sum = 0;
            for (int y = y0; y < y0 + square; ++y) {
                for (int x = x0; x < x0 + square; ++x) {
                    const QRgb p = a.pixel(x, y);
                    const QRgb q = b.pixel(x, y);
                    sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                           std::abs(qBlue(p) - qBlue(q));
                }
            }
            worst = std::max(worst, sum / (3.0 * square * square));
        }
    }
    return worst;
}

TEST(TovraIntro, SmallDrawingsMatchALargeOneScaledDown) {
    // While the figure fades in (0.4 s, 0.6 s) and while the sheen crosses it (1.4 s to 1.6 s),
    // a render at 0.5×, 1× and 2× is the 4× render scaled down, give or take smoothed edges (which
    // weigh more in the few pixels of a 0.5× picture).
    for (double t : {0.4, 0.6, 1.4, 1.47, 1.6}) {
        for (bool dark : {false, true}) {
            for (qreal ratio : {0.5, 1.0, 2.0}) {
                EXPECT_LT(
                    worstSquareDifference(render(t, dark, 300, ratio), render(t, dark, 300, 4)),
                    ratio < 1 ? 20.0 : 6.0)
                    << "t=" << t << " dark=" << dark << " ratio=" << ratio;
            }
        }
    }
}

TEST(TovraIntro, FrameSequence) {
    // The intro as PNG frames at 15 a second, and a sheet of key moments in both appearances.
    const QString frames = folder(QStringLiteral("intro"));
    for (int i = 0; i <= 75; ++i) {
        ASSERT_TRUE(
            render(i / 15.0, false)
                .save(
                    QStringLiteral("%1/frame-%2.png").arg(frames).arg(i, 3, 10, QLatin1Char('0'))));
    }
    const double moments[] = {0.3, 0.8, 1.1, 1.4, 1.5, 1.95, 2.2, 2.55, 3.4};
    for (int ratio : {1, 2}) {
        QImage sheet(9 * 200 * ratio, 2 * 200 * ratio, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        QPainter p(&sheet);
        for (int row = 0; row < 2; ++row) {
            for (int k = 0; k < 9; ++k) {
                p.drawImage(QPoint(k * 200, row * 200), render(moments[k], row == 1, 200, ratio));
            }
        }
        p.end();
        ASSERT_TRUE(
            sheet.save(folder(QString()) + (ratio == 1 ? QStringLiteral("/intro-sheet.png")
                                                       : QStringLiteral("/intro-sheet@2x.png"))));
    }
}

}  // namespace
}  // namespace tovra::kit
