/*
 * Checks the brand mark's geometry, its running poses and its clock, then draws it and looks at
 * single pixels. The expected numbers are written out here, so a change to the artwork or its
 * transforms shows up as a failed check. Source coordinates go through a fixed scale and shift
 * into mark space, and the tests repeat that arithmetic to find the ground line and the pixels to
 * probe. The last test also saves pictures for looking at.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "app/kit/brand/SVGPath.h"
#include "app/kit/brand/Vozara.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {
namespace {

// Saving an image does not create folders, so the folder is made first; mkpath does no harm when
// it exists.
QString screenshotPath(const QString& name) {
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name + QStringLiteral(".png"));
}

// Allows a difference of 4 in each colour channel and ignores alpha.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
}

// The background is opaque and differs between light and dark, so whatever the mark leaves open
// shows a known colour.
QImage render(int pose, bool dark, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(dark ? QColor(20, 20, 20) : QColor(Qt::white));
    QPainter p(&image);
    Vozara::paint(p, QSizeF(size), pose, dark);
    return image;
}

TEST(BrandMark, ArtworkKeepsToItsBoundsAndCounts) {
    const QRectF body = Vozara::body().boundingRect();
    EXPECT_NEAR(body.left(), 96, 0.5);
    EXPECT_NEAR(body.right(), 935, 0.5);
    EXPECT_NEAR(body.top(), 86, 0.5);
    EXPECT_NEAR(body.bottom(), 456, 0.5);
    int lines = 0, curves = 0, moves = 0;
    const QPainterPath& path = Vozara::body();
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isMoveTo()) {
            ++moves;
        } else if (e.isLineTo()) {
            ++lines;
        } else if (e.type == QPainterPath::CurveToElement) {
            // Qt stores a cubic as one CurveToElement followed by two data elements. Counting the
            // first kind alone gives one for each curve.
            ++curves;
        }
    }
    EXPECT_EQ(moves, 2);        // silhouette and eye
    EXPECT_EQ(curves, 15 + 4);  // the eye is four curves
    EXPECT_EQ(lines, 18);       // both loops end on their start, so the closes add none
    struct Bounds {
        std::size_t points;
        QRectF box;
    } legs[] = {{7, {260, 406, 121, 124}},
                {7, {426, 315, 159, 215}},
                {8, {103, 326, 221, 204}},
                {11, {546, 344, 139, 186}}};
    ASSERT_EQ(Vozara::limbs().size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& pts = Vozara::limbs()[k].points;
        EXPECT_EQ(pts.size(), legs[k].points) << k;
        // The boxes are left, top, width and height, compared exactly, so a single moved outline
        // point that changes an extent is noticed.
        EXPECT_EQ(QPolygonF(QList<QPointF>(pts.begin(), pts.end())).boundingRect(), legs[k].box)
            << k;
    }
}

TEST(BrandMark, PosesFollowTheLegTable) {
    const double pose0[] = {10.95, -9.58, 0, 0};
    const double pose2[] = {11.66, -10.21, 14, -14};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(Vozara::legAngle(Vozara::limbs()[k], 0), pose0[k], 0.01) << k;
        EXPECT_NEAR(Vozara::legAngle(Vozara::limbs()[k], 2), pose2[k], 0.01) << k;
    }
    EXPECT_DOUBLE_EQ(Vozara::offset(0).lift, 0);
    // The lift is negative because y grows downwards; 7.071 is 10 times the sine of 45 degrees,
    // halfway in angle between pose 0 and pose 2.
    EXPECT_NEAR(Vozara::offset(1).lift, -7.071, 0.001);
    EXPECT_DOUBLE_EQ(Vozara::offset(2).lift, -10);
    // The shadow shrinks as the figure lifts.
    EXPECT_NEAR(Vozara::paths(0).shadow.boundingRect().width() / 2, 140, 1e-9);
    EXPECT_NEAR(Vozara::paths(2).shadow.boundingRect().width() / 2, 128.83, 0.01);
    // The lowest foot touches the ground line, lifted by the pose's lift: 395.4 in mark space.
    for (int pose = 0; pose < 8; ++pose) {
        // At pose 0 this is (578 * 0.8024 + 238.7) * 0.58 - 12 = 395.44; at pose 2, with lift -10,
        // it is 390.79.
        const double ground = ((578 + Vozara::offset(pose).lift) * 0.8024 + 238.7) * 0.58 - 12;
        EXPECT_NEAR(Vozara::paths(pose).ink.boundingRect().bottom(), ground, 0.01) << pose;
    }
    // Only the pose modulo 8 matters.
    EXPECT_EQ(Vozara::paths(8).ink, Vozara::paths(0).ink);
    EXPECT_EQ(Vozara::paths(-8).body, Vozara::paths(0).body);
}

TEST(BrandMark, StrideRunsOnTheWallClock) {
    EXPECT_EQ(Vozara::poseAt(0, false), 0);
    // Eight poses share a stride of 0.6, so each lasts 0.075, and 0.226 falls in pose 3. The added
    // 0.001 keeps the time off the exact boundary, where rounding could give the pose before. With
    // true the stride takes 0.42.
    EXPECT_EQ(Vozara::poseAt(0.6 / 8 * 3 + 0.001, false), 3);
    EXPECT_EQ(Vozara::poseAt(0.6 * 1000 + 0.6 / 8 * 5 + 0.001, false), 5);
    EXPECT_EQ(Vozara::poseAt(0.42 / 8 * 7 + 0.001, true), 7);
}

TEST(BrandMark, DrawsFittedWithAHoleForTheEye) {
    for (bool dark : {false, true}) {
        const QImage image = render(0, dark, QSize(872, 544));  // s = 2
        const QColor background = dark ? QColor(20, 20, 20) : QColor(Qt::white);
        const QColor ink = dark ? QColor(Qt::white) : ui::AppPalette::ink.resolve(false);
        // The body at pose 0: source (600, 300) maps into mark space, then to pixels.
        const double dy = Vozara::offset(0).dy;
        // Follows the painting by hand: source to mark space, then minus the view's corner (34,
        // 140), times the scale 2. For x = 600 that is 305.96 in mark space and pixel 543.
        auto toPixel = [&](double x, double y) {
            const double mx = (x * 0.8024 + 97.8) * 0.58 - 30;
            const double my = ((y + dy) * 0.8024 + 238.7) * 0.58 - 12;
            return QPoint(int((mx - 34) * 2), int((my - 140) * 2));
        };
        EXPECT_TRUE(near(image.pixelColor(toPixel(600, 320)), ink)) << dark;
        EXPECT_TRUE(near(image.pixelColor(toPixel(757, 325)), background)) << dark;  // the eye
        EXPECT_TRUE(near(image.pixelColor(5, 5), background));
        ASSERT_TRUE(image.save(screenshotPath(dark ? "brand-mark-dark" : "brand-mark-light")));
    }
    for (int pose = 0; pose < 8; ++pose) {
        render(pose, false, QSize(436, 272))
            .save(screenshotPath(QStringLiteral("brand-mark-pose%1").arg(pose)));
    }
}

}  // namespace
}  // namespace tovra::kit
