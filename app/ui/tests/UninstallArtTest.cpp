/*
 * Checks the pictures of the uninstall and cleaning screens in two ways. Most tests call the art
 * classes' static geometry functions with a size and a time in seconds and compare plain numbers,
 * so no test has to wait for an animation. The rest build the widgets from generated icons, render
 * them at chosen moments and look at the pixels or save screenshots. The screenshot test also
 * switches the shared appearance setting, which outlives a single test, so it is put back to
 * system at the end.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "app/ui/art/GlassBin.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/StepSegments.h"
#include "app/ui/art/SweepVortex.h"
#include "app/ui/art/TrashDrop.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/ArtScreens.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

constexpr double kPi = std::numbers::pi;

// A sample app icon: a rounded square in a colour with a white glyph.
QImage icon(QColor color, QSize size = {128, 128}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the area outside the rounded corners is never
    // painted, so it has to be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.width() * 0.22,
                      size.width() * 0.22);
    p.setBrush(Qt::white);
    p.drawEllipse(
        QRectF(size.width() * 0.3, size.height() * 0.3, size.width() * 0.4, size.height() * 0.4));
    return image;
}

std::vector<QImage> icons(int n) {
    std::vector<QImage> out;
    for (int i = 0; i < n; ++i) {
        // Steps of 47 degrees keep neighbouring icons clearly different, and the remainder keeps
        // the hue in range: icon 8 gets 376 % 360 = 16.
        out.push_back(icon(QColor::fromHsv((i * 47) % 360, 160, 220)));
    }
    return out;
}

TEST(IconOrbit, SlotsAreFixedPositions) {
    const auto three = IconOrbit::frame(3, 460, 0);
    ASSERT_EQ(three.icons.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Slots are 45 degrees apart whatever the count: three icons take 0, 45 and 90 degrees
        // instead of spreading 120 degrees apart. Icon 2 therefore sits at (230, 460), straight
        // below the centre, as y grows downwards.
        const double a = i * 45 * kPi / 180;
        EXPECT_NEAR(three.icons[std::size_t(i)].centre.x(), 230 + 230 * std::cos(a), 1e-9);
        EXPECT_NEAR(three.icons[std::size_t(i)].centre.y(), 230 + 230 * std::sin(a), 1e-9);
        EXPECT_DOUBLE_EQ(three.icons[std::size_t(i)].edge, 44);
    }
    const auto nine = IconOrbit::frame(9, 460, 0);
    // The outer ring has eight slots (8 * 45 = 360), so index 8 is the first icon on the inner
    // ring, which is smaller and fainter.
    const auto& inner = nine.icons[8];
    EXPECT_DOUBLE_EQ(inner.edge, 34);
    EXPECT_DOUBLE_EQ(inner.opacity, 0.85);
    EXPECT_NEAR(inner.centre.x(), 230 + 140 * std::cos(0.6), 1e-9);  // radius 140, 0.6 rad
    // Eight outer and five inner places make 13; icons beyond that are left out rather than
    // squeezed in.
    EXPECT_EQ(IconOrbit::frame(20, 460, 0).icons.size(), 13u);
    // The rings turn opposite ways: 7 s is a quarter turn of the outer ring (28 s).
    const auto later = IconOrbit::frame(9, 460, 7);
    EXPECT_NEAR(later.outerAngle, 90, 1e-9);
    // 126 degrees in 7 s is 18 degrees per second, a full turn in 20 s; the minus sign is the
    // opposite direction.
    EXPECT_NEAR(later.innerAngle, -126, 1e-9);
    EXPECT_NEAR(later.icons[0].centre.y(), 460, 1e-9);  // slot 0 at 6 o'clock
    // The disc is centred in the view, not at the top: its centre is (230, 300) in a 460 x 600
    // view.
    EXPECT_EQ(IconOrbit::disc({460, 600}), QRectF(170, 240, 120, 120));
}

TEST(TrashDrop, ThrowFrames) {
    // Without the throw, time has no effect: 0.9 s would be the middle of a throw, yet the icon
    // rests at full size and opacity.
    EXPECT_EQ(TrashDrop::frame(false, 0.9), (TrashDrop::Frame{0, 1, 0, {0, 0}, 1}));
    // One throw lasts 1.8 s and repeats. A thousand whole throws plus 0.9 s must give p = 0.5, so
    // the phase may not drift over a long run.
    const auto half = TrashDrop::frame(true, 1.8 * 1000 + 0.9);
    EXPECT_NEAR(half.p, 0.5, 1e-9);
    EXPECT_NEAR(half.scale, 0.65, 1e-9);
    EXPECT_NEAR(half.degrees, 9, 1e-9);
    EXPECT_NEAR(half.offset.x(), 100, 1e-9);
    EXPECT_NEAR(half.offset.y(), 45, 1e-9);
    EXPECT_NEAR(half.opacity, 0.5, 1e-9);
    const auto late = TrashDrop::frame(true, 1.8 - 0.001);
    EXPECT_GT(late.p, 0.999);
    EXPECT_EQ(TrashDrop::frame(true, 1.8).p, 0);  // back at rest on the boundary
}

TEST(GlassBin, ShapeAndRibs) {
    const QRectF rect(0, 0, 150, 170);
    const QPainterPath bin = GlassBin::shape(rect);
    EXPECT_EQ(bin.boundingRect(), rect);
    // Corners: 22 at the top, 34 at the bottom.
    EXPECT_FALSE(bin.contains(QPointF(3, 3)));
    // With a radius of 22 the corner's centre is (22, 22). This point is about 19.8 away from it
    // and so inside, while (3, 3) is about 26.9 away and outside.
    EXPECT_TRUE(bin.contains(QPointF(8, 8)));
    // This point tells the two radii apart: it is about 38.2 from the centre of a 34 corner, so
    // outside, but a 22 corner would still contain it.
    EXPECT_FALSE(bin.contains(QPointF(7, 163)));
    const auto ribs = GlassBin::ribCentres(170);
    ASSERT_EQ(ribs.size(), 3u);
    EXPECT_DOUBLE_EQ(ribs[0], 42);
    EXPECT_DOUBLE_EQ(ribs[1] - ribs[0], ribs[2] - ribs[1]);
}

TEST(GlassShelf, SplitAndTilts) {
    EXPECT_EQ(GlassShelf::split(0, 5), (GlassShelf::Split{0, 0}));
    EXPECT_EQ(GlassShelf::split(3, 0), (GlassShelf::Split{0, 3}));
    // The arguments are the number of items and the places; the result is how many are shown and
    // how many are left over, which always add up to the items.
    EXPECT_EQ(GlassShelf::split(7, 5), (GlassShelf::Split{5, 2}));
    EXPECT_EQ(GlassShelf::split(6, 6), (GlassShelf::Split{6, 0}));
    // A negative number of places counts as none, so all four items are left over.
    EXPECT_EQ(GlassShelf::split(4, -2), (GlassShelf::Split{0, 4}));
    EXPECT_DOUBLE_EQ(GlassShelf::tilt(5), -6);
    EXPECT_DOUBLE_EQ(GlassShelf::tilt(3), 5);
    std::vector<ShelfItem> items;
    for (int i = 0; i < 7; ++i) {
        // Odd items carry a size text and even ones none, so the shelf is built with both kinds.
        items.push_back(
            {QString::number(i), icons(7)[std::size_t(i)],
             QStringLiteral("Application number %1").arg(i),
             i % 2 ? std::optional<QString>(QStringLiteral("%1 MB").arg(40 + i)) : std::nullopt});
    }
    GlassShelf shelf(items, 5);
    const auto labels = shelf.findChildren<QLabel*>();
    // Seven items on five places leave two, which the shelf announces in a label of its own.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QStringLiteral("+2"); }));
}

TEST(StepSegments, Fills) {
    using V = std::vector<double>;
    EXPECT_EQ(StepSegments::fills(4, 0, 0), (V{0, 0, 0, 0}));
    // Segments before the current index are full, the current one takes the fraction, and later
    // ones are empty.
    EXPECT_EQ(StepSegments::fills(4, 2, 0.5), (V{1, 1, 0.5, 0}));
    EXPECT_EQ(StepSegments::fills(4, 4, 0), (V{1, 1, 1, 1}));
    // An index past the end fills the bar and adds no segments.
    EXPECT_EQ(StepSegments::fills(3, 9, 0), (V{1, 1, 1}));
    EXPECT_EQ(StepSegments::fills(2, 1, -0.3), (V{1, 0}));
    // The fraction is held between 0 and 1: 1.7 becomes 1, -0.3 becomes 0, and a value that is not
    // a number counts as 0.
    EXPECT_EQ(StepSegments::fills(2, 1, 1.7), (V{1, 1}));
    EXPECT_EQ(StepSegments::fills(2, 1, std::nan("")), (V{1, 0}));
    // There is at least one segment, even when zero are asked for.
    EXPECT_EQ(StepSegments::fills(0, 1, 0), (V{1}));
    EXPECT_EQ(StepSegments::fills(1, 0, 0.25), (V{0.25}));
    StepSegments bar(4, 1, 0, nullptr);
    // Four segments of 60 with three gaps of 8 give a width of 264.
    EXPECT_EQ(bar.sizeHint(), QSize(4 * 60 + 3 * 8, 6));
}

TEST(SweepVortex, SpansShareTheCircle) {
    auto degrees = [](const std::vector<SweepVortex::Span>& spans) {
        std::vector<std::pair<double, double>> out;
        for (const auto& s : spans) {
            out.emplace_back(s.start * 180 / kPi, s.end * 180 / kPi);
        }
        return out;
    };
    auto step = [](double w) { return SweepStep{"s", AppPalette::accentInfo, w, 0, false}; };
    EXPECT_TRUE(SweepVortex::spans({}).empty());
    const auto one = degrees(SweepVortex::spans({step(5)}));
    // A single step has no neighbour to be kept apart from, so its arc closes the circle without a
    // gap.
    EXPECT_NEAR(one[0].first, 0, 1e-9);
    EXPECT_NEAR(one[0].second, 360, 1e-9);
    // Two gaps of 6 degrees leave 348 to share 3 to 1, which is 261 and 87. Half a gap comes
    // first, so the arcs run from 3 to 264 and from 270 to 357.
    const auto threeOne = degrees(SweepVortex::spans({step(3), step(1)}));
    EXPECT_NEAR(threeOne[0].first, 3, 1e-9);
    EXPECT_NEAR(threeOne[0].second, 264, 1e-9);
    EXPECT_NEAR(threeOne[1].first, 270, 1e-9);
    EXPECT_NEAR(threeOne[1].second, 357, 1e-9);
    // A plain 1 in 101 share would be a sliver of about 3.4 degrees. The expected values match a
    // lowest share of 0.08, after which all shares are scaled back to fill 348 degrees, giving the
    // small step about 26.
    const auto raised = degrees(SweepVortex::spans({step(100), step(1)}));
    EXPECT_NEAR(raised[0].second, 324.98, 0.01);
    EXPECT_NEAR(raised[1].first, 330.98, 0.01);
    // Weights of zero or less count alike, and with nothing to weigh by the steps get equal arcs.
    const auto zero = degrees(SweepVortex::spans({step(0), step(-4)}));
    EXPECT_NEAR(zero[0].second - zero[0].first, zero[1].second - zero[1].first, 1e-9);
}

TEST(SweepVortex, RemainingArcsAndMotes) {
    std::vector<SweepStep> steps = {{"a", AppPalette::accentConfirm, 3, 0.25, true},
                                    {"b", AppPalette::accentInfo, 1, 1.4, true}};
    const auto f = SweepVortex::frame(steps, 520, 0);
    EXPECT_DOUBLE_EQ(f.radius, 226);
    EXPECT_DOUBLE_EQ(f.disc, 220);
    const auto& a = f.spans[0];
    // The head marks the progress within the step's own arc, not on the whole circle: here 3 +
    // 0.25 * 261 = 68.25 degrees.
    EXPECT_NEAR(f.heads[0], a.start + 0.25 * (a.end - a.start), 1e-12);
    EXPECT_EQ(f.motes[0].size(), 22u);
    EXPECT_TRUE(f.motes[1].empty());  // done: only its track is left
    // Still frame: mote i sits at phase i / 22; mote 0 at the arc's radius, faded in from 0.
    EXPECT_NEAR(std::hypot(f.motes[0][0].centre.x() - 260, f.motes[0][0].centre.y() - 260), 226,
                1e-9);
    EXPECT_DOUBLE_EQ(f.motes[0][0].opacity, 0);
    // Equal start and end angles must give an empty path, not a dot or a full circle.
    EXPECT_TRUE(arcShape(QRectF(0, 0, 100, 100), 1, 1, 40).isEmpty());
    const QRectF quarter = arcShape(QRectF(0, 0, 100, 100), 0, kPi / 2, 40).boundingRect();
    EXPECT_NEAR(quarter.left(), 50, 1e-6);  // from twelve o'clock clockwise to three
    EXPECT_NEAR(quarter.right(), 90, 1e-6);
    EXPECT_NEAR(quarter.top(), 10, 1e-6);
    EXPECT_NEAR(quarter.bottom(), 50, 1e-6);
}

// Each picture gives its icons, glows and shadows the room they need: nothing reaches the edge
// of its view, wherever the motion has carried it.
TEST(UninstallArt, NothingIsCutAtTheEdge) {
    // Thirteen icons fill every slot of both rings, the most crowded picture the orbit can show.
    IconOrbit orbit(icons(13), true);
    EXPECT_LE(test::edgeInkOver(orbit, {460, 460}, {0, 1.1, 2.3, 3.7, 5, 7, 9.5, 12, 16, 21}), 2);
    IconOrbit wide(icons(13), true);
    EXPECT_LE(test::edgeInkOver(wide, {600, 300}, {0, 2.3, 5, 9.5}), 2);
    TrashDrop drop(icons(1)[0], true);
    // All these times lie within one 1.8 s throw, from rest to nearly gone.
    EXPECT_LE(test::edgeInkOver(drop, {480, 240}, {0, 0.2, 0.45, 0.7, 0.9, 1.2, 1.6}), 2);
    TrashDrop still(icons(1)[0], false);
    EXPECT_LE(test::edgeInkOver(still, {300, 240}, {0}), 2);
}

// Light glass on a light page: the orbit's disc has a body, not just an outline.
TEST(IconOrbit, TheDiscStandsOutInLightMode) {
    // No icons are passed, so none can cover the pixel sampled below the disc.
    IconOrbit orbit({}, false);
    orbit.resize(460, 460);
    const QRectF disc = IconOrbit::disc({460, 460});
    const QImage shot = test::renderArt(orbit, {460, 460}, 0, false);
    const QColor page = AppPalette::bgContent.resolve(false);
    // Just below the disc, inside its shadow.
    const QColor under = shot.pixelColor(int(disc.center().x()), int(disc.bottom() + 6));
    EXPECT_GE(page.lightness() - under.lightness(), 8) << under.name().toStdString();
}

TEST(UninstallArt, Screenshots) {
    test::saveArt(IconOrbit(icons(11), true), "icon-orbit", {460, 460}, {0, 5});
    test::saveArt(TrashDrop(icons(1)[0], true), "trash-drop", {480, 240}, {0, 0.6, 1.2});
    std::vector<SweepStep> steps = {{"clean", AppPalette::accentConfirm, 2400, 1, false},
                                    {"installers", AppPalette::accentInfo, 1900, 0.4, true},
                                    {"projects", AppPalette::accentWarning, 640, 0, false},
                                    {"optimize", AppPalette::accentDanger, 300, 0, false}};
    test::saveArt(SweepVortex(steps, true), "sweep", {520, 520}, {0, 0.7});
    for (bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        std::vector<ShelfItem> items;
        const auto images = icons(7);
        for (int i = 0; i < 7; ++i) {
            items.push_back({QString::number(i), images[std::size_t(i)],
                             QStringLiteral("Application %1").arg(i + 1),
                             i % 2 ? std::optional<QString>(QStringLiteral("%1 MB").arg(40 + i))
                                   : std::nullopt});
        }
        QWidget page;
        AppEnvironment::setStaticRendering(&page, true);
        auto* shelf = new GlassShelf(items, 5, &page);
        auto* bar = new StepSegments(4, 2, 0.5, &page);
        // Polishing comes before the resize, so that the snapshot keeps the 900 x 420 size set
        // here.
        page.ensurePolished();
        page.resize(900, 420);
        shelf->setGeometry(QRect(QPoint(0, 10), QSize(900, shelf->sizeHint().height())));
        bar->setGeometry(0, 390, 900, 20);
        const QString name = dark ? "art-shelf-dark" : "art-shelf-light";
        const QString path = WidgetSnapshot::save(&page, name, 1);
        ASSERT_FALSE(path.isEmpty());
        // The saved file is read back, so the check sees the very picture that was written.
        testing::expectGoodLooks(QImage(path), &page, 1, name);
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
}

}  // namespace
}  // namespace tovra::ui
