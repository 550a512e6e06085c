#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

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
    image.setDevicePixelRatio(ratio);
    image.fill(dark ? QColor(10, 10, 10) : QColor(250, 250, 250));
    QPainter p(&image);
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

TEST(TovraIntro, FrameSequence) {
    // The intro as PNG frames at 15 a second, and a sheet of key moments in both appearances.
    const QString frames = folder(QStringLiteral("intro"));
    for (int i = 0; i <= 75; ++i) {
        ASSERT_TRUE(
            render(i / 15.0, false)
                .save(
                    QStringLiteral("%1/frame-%2.png").arg(frames).arg(i, 3, 10, QLatin1Char('0'))));
    }
    const double moments[] = {0.3, 0.8, 1.1, 1.5, 1.95, 2.2, 2.55, 3.4};
    QImage sheet(8 * 200, 2 * 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 8; ++k) {
            p.drawImage(QRect(k * 200, row * 200, 200, 200), render(moments[k], row == 1, 200, 1));
        }
    }
    p.end();
    ASSERT_TRUE(sheet.save(folder(QString()) + QStringLiteral("/intro-sheet.png")));
}

}  // namespace
}  // namespace tovra::kit
