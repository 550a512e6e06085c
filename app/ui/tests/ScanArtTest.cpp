/*
 * Checks the scan drawings mostly as plain data: static functions turn segments or patches, a
 * progress and a clock time into marks, tiles, slats, planets and glows, whose numbers are
 * compared without painting. The clock is passed in, so a moment can be tested without waiting;
 * blends take the new state, the old one and a fraction. Fewer tests render pixels, for what only
 * a painted image can show: a mark's place, cached tiles, small sizes and cut edges. The tests
 * share sampleSegments and segmentsOf, so a changed weight or flag there moves expected numbers in
 * several of them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "app/ui/art/FrostPane.h"
#include "app/ui/art/GlassBlinds.h"
#include "app/ui/art/GlassMosaic.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/art/OrbitRings.h"
#include "app/ui/art/RadarLens.h"
#include "app/ui/art/ScanSegment.h"
#include "app/ui/tests/ArtScreens.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

constexpr double kPi = std::numbers::pi;

// Covers the states a part can be in: a and b are found, c is active, d is waiting with no weight.
// The weights are part of many expected values below, such as 1900 / 2400 of five marks giving b
// four.
std::vector<ScanSegment> sampleSegments() {
    return {{"a", AppPalette::accentConfirm, 2400, true, false},
            {"b", AppPalette::accentInfo, 1900, true, false},
            {"c", AppPalette::accentWarning, 640, false, true},
            {"d", AppPalette::accentDanger, 0, false, false}};
}

TEST(ScanSegment, LargestWeightNormaliser) {
    auto weights = [](std::initializer_list<double> ws) {
        std::vector<ScanSegment> out;
        for (double w : ws) {
            out.push_back({"x", AppPalette::accentInfo, w, true, false});
        }
        return out;
    };
    // No segments gives 1, while segments without a positive weight give a tiny positive floor.
    // Either way the result can be divided by.
    EXPECT_EQ(largestWeight({}), 1.0);
    EXPECT_EQ(largestWeight(weights({0, 0})), 0.0001);
    EXPECT_EQ(largestWeight(weights({5, 2})), 5.0);
    EXPECT_EQ(largestWeight(weights({-3})), 0.0001);
    ScanSegment a{"a", AppPalette::accentInfo, 1, true, false};
    ScanSegment b = a;
    // Equality has to see the flags too: the two segments differ in nothing but active.
    b.active = true;
    EXPECT_NE(a, b);
}

TEST(RadarLens, MarksOfTheSampleScan) {
    // The expected rows fit a simple rule for segment i and mark j. The angle is 90i + 17j + 10
    // degrees, so b-3 stands at 90 + 51 + 10 = 151. The radius is ((7i + 11j) % 26 + 16) / 100, so
    // b-3 has 40 % 26 = 14, plus 16, or 0.30. Found marks have size 8 + 4 × ((i + j) % 3); c is
    // not found and gets one mark of size 6.
    const auto marks = RadarLens::marks(sampleSegments());
    ASSERT_EQ(marks.size(), 10u);  // 5 + 4 + 1 + 0
    struct Expect {
        std::size_t at;
        const char* id;
        double degrees, r, size;
    } table[] = {{0, "a-0", 10, 0.16, 8},
                 {4, "a-4", 78, 0.34, 12},
                 {5, "b-0", 100, 0.23, 12},
                 {8, "b-3", 151, 0.30, 12},
                 {9, "c-0", 190, 0.30, 6}};
    for (const Expect& e : table) {
        const RadarLens::Mark& m = marks[e.at];
        EXPECT_EQ(m.id, QString::fromLatin1(e.id));
        EXPECT_NEAR(m.angle * 180 / kPi, e.degrees, 1e-9) << e.id;
        EXPECT_NEAR(m.r, e.r, 1e-9) << e.id;
        EXPECT_EQ(m.size, e.size) << e.id;
    }
}

TEST(RadarLens, CountsAndTheFifthSegment) {
    // All five are found and weightless at first; the first is then made the heaviest, so the
    // others show the least number of marks a found part gets.
    std::vector<ScanSegment> s(5, {"x", AppPalette::accentInfo, 0, true, false});
    for (int i = 0; i < 5; ++i) {
        s[std::size_t(i)].id = QString::number(i);
    }
    s[0].weight = 10;
    const auto marks = RadarLens::marks(s);
    EXPECT_EQ(marks.size(), 5u + 4 * 2);  // heaviest 5, weight 0 gets 2
    // Marks come in segment order: five of the first segment, then two for each of the next three,
    // so the fifth segment starts at index 11. Its angle is 4 × 90 + 10 = 370 degrees, which is 10
    // again.
    const RadarLens::Mark& fifth = marks[5 + 2 * 3];
    EXPECT_EQ(fifth.id, "4-0");
    EXPECT_NEAR(fifth.angle * 180 / kPi, 10, 1e-9);  // base 30 again
    EXPECT_NEAR(fifth.r, 0.18, 1e-9);                // (28 % 26 + 16) / 100
}

TEST(RadarLens, SweepAndPulseFollowTheClock) {
    const auto still = RadarLens::frame({}, true, 0);
    EXPECT_TRUE(still.marks.empty());
    EXPECT_TRUE(still.sweep);
    EXPECT_DOUBLE_EQ(still.sweepDegrees, -90);  // leading edge at 12 o'clock
    EXPECT_DOUBLE_EQ(still.pulseScale, 0.6);
    EXPECT_DOUBLE_EQ(still.pulseOpacity, 1);
    // Half a turn of 3.2 s after a hundred whole ones, which also checks that a long-running clock
    // wraps. The sweep is at -90 + 180 = 90 degrees. The pulse is eased, not linear: at half time
    // it has 0.8 of its way behind it, so its opacity is 1 - 0.8 = 0.2.
    const auto later = RadarLens::frame({}, true, 1.6 + 3.2 * 100);
    EXPECT_NEAR(later.sweepDegrees, 90, 1e-6);
    EXPECT_NEAR(later.pulseScale, 0.6 + 1.8 * 0.8, 1e-6);
    EXPECT_NEAR(later.pulseOpacity, 0.2, 1e-6);
    // With the lens off the same half-turn moment leaves the pulse at its starting scale.
    const auto off = RadarLens::frame({}, false, 1.6);
    EXPECT_FALSE(off.sweep);
    EXPECT_DOUBLE_EQ(off.pulseScale, 0.6);
}

TEST(RadarLens, ASegmentChangeSpringsMarksByIdAndFadesNewOnes) {
    auto before = RadarLens::marks(sampleSegments());
    auto after = sampleSegments();
    after[2].found = true;  // c found: 2 marks of found size instead of one small one
    RadarLens::Frame f = RadarLens::frame(after, true, 0);
    // The blend works in place on the new frame and pairs marks by id, since a changed count
    // shifts the positions of later marks. At 0.5 a mark known before is halfway between its two
    // sizes, and one without an earlier self is half present.
    RadarLens::blend(f, before, 0.5);
    const auto c0 = std::find_if(f.marks.begin(), f.marks.end(),
                                 [](const RadarLens::Mark& m) { return m.id == "c-0"; });
    ASSERT_NE(c0, f.marks.end());
    EXPECT_NEAR(c0->size, (6 + 16) / 2.0, 1e-9);  // i 2, j 0: found size 16
    const auto c1 = std::find_if(f.marks.begin(), f.marks.end(),
                                 [](const RadarLens::Mark& m) { return m.id == "c-1"; });
    ASSERT_NE(c1, f.marks.end());
    // presence runs parallel to marks, so the mark's position in one is its index in the other.
    EXPECT_DOUBLE_EQ(f.presence[std::size_t(c1 - f.marks.begin())], 0.5);
}

TEST(RadarLens, Screenshots) {
    RadarLens lens(sampleSegments(), true);
    test::saveArt(lens, "radar", {420, 420}, {0, 0.8, 1.9});
    // Drawn with the lens off, so no sweep lies over the mark whose colour is read below.
    RadarLens still(sampleSegments(), false);
    const QImage image = test::renderArt(still, {420, 420}, 0, false);
    // The mark a-0 sits at 10 degrees, 0.16 of the diameter from the centre, in its tint.
    const QPointF at(210 + 0.16 * 420 * std::cos(10 * kPi / 180),
                     210 + 0.16 * 420 * std::sin(10 * kPi / 180));
    // The point comes to about (276.2, 221.7) and rounds to pixel (276, 222), well inside the mark
    // of size 8.
    const QColor pixel = image.pixelColor(at.toPoint());
    // The light colour, to match the false passed to renderArt. The allowance of 12 leaves room
    // for what is drawn over or under the tint.
    const QColor tint = AppPalette::accentConfirm.resolve(false);
    EXPECT_NEAR(pixel.red(), tint.red(), 12);
    EXPECT_NEAR(pixel.green(), tint.green(), 12);
}

TEST(GlassMosaic, LitTilesAndTheNextOne) {
    // Progress is held to 0 to 1 and rounded over 240 tiles: 0.999 × 240 = 239.76 lights all 240,
    // and then no tile is next. A progress that is not a number lights nothing and has no next
    // tile either, unlike a plain 0.
    struct Case {
        double progress;
        int lit;
        bool pulses;
    } cases[] = {{0, 0, true},        {0.5, 120, true}, {1, 240, false},         {1.7, 240, false},
                 {0.999, 240, false}, {-0.2, 0, true},  {std::nan(""), 0, false}};
    for (const Case& c : cases) {
        const auto f = GlassMosaic::frame({}, c.progress, false, 0);
        EXPECT_EQ(f.lit, c.lit) << c.progress;
        const auto next = std::count_if(f.tiles.begin(), f.tiles.end(), [](const auto& t) {
            return t.kind == GlassMosaic::TileKind::next;
        });
        EXPECT_EQ(next, c.pulses ? 1 : 0) << c.progress;
        if (c.pulses) {
            // The next tile is the first unlit one, so its index equals the lit count: 120 at half
            // way. With all 240 lit there is no such tile, so the index is used only where a pulse
            // is expected.
            EXPECT_EQ(f.tiles[std::size_t(c.lit)].kind, GlassMosaic::TileKind::next);
        }
    }
    // Without animation the glow stays full whatever the clock says; the animated glow starts from
    // its low point.
    EXPECT_DOUBLE_EQ(GlassMosaic::frame({}, 0, false, 3).glow, 1);
    EXPECT_DOUBLE_EQ(GlassMosaic::frame({}, 0, true, 0).glow, 0.6);  // 0.6 × 0.6 = 0.36 fill
    EXPECT_DOUBLE_EQ(GlassMosaic::cell(618), 20);
}

TEST(GlassMosaic, PartsClaimTilesByWeight) {
    auto s = sampleSegments();
    // The heaviest part at position 0 claims exactly the multiples of 11.
    for (int i = 0; i < 240; ++i) {
        const auto c = GlassMosaic::hit(i, s);
        if (i % 11 == 0) {
            // Stops the test on a missing claim, because the next line reads the optional's value.
            ASSERT_TRUE(c.has_value()) << i;
            EXPECT_EQ(*c, AppPalette::accentConfirm) << i;
        } else if (c) {
            EXPECT_NE(*c, AppPalette::accentConfirm) << i;
        }
    }
    // Waiting or weightless parts claim nothing: lit tiles are plain.
    std::vector<ScanSegment> waiting = {{"a", AppPalette::accentInfo, 5, false, false},
                                        {"b", AppPalette::accentInfo, 0, true, false}};
    // Progress 1 lights every tile, so a claim by either part would show up as a kind other than
    // lit.
    const auto f = GlassMosaic::frame(waiting, 1, false, 0);
    EXPECT_TRUE(std::all_of(f.tiles.begin(), f.tiles.end(),
                            [](const auto& t) { return t.kind == GlassMosaic::TileKind::lit; }));
}

// The settled tiles are kept as one picture between frames: whatever changed since (a tile lit,
// the look, the size, the scale or a part-pixel shift) must show as if drawn afresh.
TEST(GlassMosaic, AKeptPictureNeverShowsAnEarlierFrame) {
    struct Look {
        double progress;
        bool dark;
        QSize size;
        double scale;
        QPointF shift;
    };
    // Each row below differs from this look in one respect only, so a failure tells which change
    // the kept picture missed.
    const Look before{0.3, false, {640, 300}, 1, {0, 0}};
    const Look changes[] = {{0.6, false, {640, 300}, 1, {0, 0}},
                            {0.3, true, {640, 300}, 1, {0, 0}},
                            {0.3, false, {700, 330}, 1, {0, 0}},
                            {0.3, false, {640, 300}, 2, {0, 0}},
                            {0.3, false, {640, 300}, 1, {0.5, 0.25}}};
    // The canvas is as large as the largest look, so a change of the mosaic's size alone does not
    // change the image's size. The clock is fixed at 0.1, which keeps the pulsing tile the same in
    // each drawing.
    auto draw = [](const Look& look, GlassMosaic::Stamps& stamps) {
        QImage image(QSize(700, 330) * look.scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(look.scale, look.scale);
        p.translate(look.shift);
        GlassMosaic::paint(p, look.size,
                           GlassMosaic::frame(sampleSegments(), look.progress, true, 0.1),
                           look.dark, stamps);
        return image;
    };
    for (const Look& look : changes) {
        GlassMosaic::Stamps kept;
        const QImage first = draw(before, kept);
        // The second drawing reuses the stamps that the first one filled, and must match, pixel
        // for pixel, a drawing whose stamps start empty.
        const QImage again = draw(look, kept);
        GlassMosaic::Stamps fresh;
        EXPECT_EQ(again, draw(look, fresh))
            << look.progress << " " << look.dark << " " << look.size.width() << " " << look.scale
            << " " << look.shift.x();
        // Guards the check above: had the change made no visible difference, a stale picture would
        // pass it as well.
        EXPECT_NE(again, first);
    }
}

// Counts slats by tint, in segment order. Two segments of the same tint would each be given the
// slats of both, so callers need distinct tints. The order of the slats is not looked at.
std::vector<int> runs(const std::vector<ColorPair>& colors,
                      const std::vector<ScanSegment>& segments) {
    std::vector<int> counts;
    for (const ScanSegment& s : segments) {
        counts.push_back(int(std::count(colors.begin(), colors.end(), s.tint)));
    }
    return counts;
}

// Makes up to 15 parts, one for each tint in the table; a larger n would read past its end. All
// weights are 1, so tests change just the weights and flags they are about.
std::vector<ScanSegment> segmentsOf(std::size_t n, bool found) {
    static constexpr ColorPair tints[] = {AppPalette::chart1,
                                          AppPalette::chart2,
                                          AppPalette::chart3,
                                          AppPalette::chart4,
                                          AppPalette::chart5,
                                          AppPalette::chart6,
                                          AppPalette::accentConfirm,
                                          AppPalette::accentInfo,
                                          AppPalette::accentWarning,
                                          AppPalette::accentDanger,
                                          AppPalette::accentNeutral,
                                          AppPalette::ink,
                                          AppPalette::accentDestructive,
                                          AppPalette::bgCard,
                                          AppPalette::accentConfirmDeep};
    std::vector<ScanSegment> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back({QString::number(i), tints[i], 1, found, false});
    }
    return out;
}

TEST(GlassBlinds, SlatCountsPerPart) {
    EXPECT_EQ(runs(GlassBlinds::colors(segmentsOf(4, false), false), segmentsOf(4, false)),
              (std::vector<int>{7, 7, 7, 7}));
    // There are 28 slats to share by weight. Of the total 4940, the parts' shares are 13.6, 10.8,
    // 3.6 and 0, which round to 14 + 11 + 4 = 29. That is one too many, and the heaviest part
    // gives it up.
    EXPECT_EQ(runs(GlassBlinds::colors(sampleSegments(), true), sampleSegments()),
              (std::vector<int>{13, 11, 4, 0}));
    auto two = segmentsOf(2, true);
    two[0].weight = 100;
    two[1].weight = 1;
    // By weight alone the second part would get 28 / 101, or about 0.3 of a slat; it is given 2 so
    // that it stays visible.
    EXPECT_EQ(runs(GlassBlinds::colors(two, false), two), (std::vector<int>{26, 2}));
    EXPECT_EQ(runs(GlassBlinds::colors(segmentsOf(1, false), false), segmentsOf(1, false)),
              (std::vector<int>{28}));
    // Equal thirds round to 9 each, 27 in all, and the first part takes the slat left over.
    EXPECT_EQ(runs(GlassBlinds::colors(segmentsOf(3, false), false), segmentsOf(3, false)),
              (std::vector<int>{10, 9, 9}));
    // Equal fifths of 5.6 round to 6 each, 30 in all, so two slats are taken back, one each from
    // the first two parts.
    EXPECT_EQ(runs(GlassBlinds::colors(segmentsOf(5, false), false), segmentsOf(5, false)),
              (std::vector<int>{5, 5, 6, 6, 6}));
    // With 15 parts, 1.87 rounds to 2 each, again 30 in all. Taking two back leaves the first two
    // parts one slat each, below the two that a light part gets above.
    std::vector<int> fifteen(15, 2);
    fifteen[0] = fifteen[1] = 1;
    EXPECT_EQ(runs(GlassBlinds::colors(segmentsOf(15, false), false), segmentsOf(15, false)),
              fifteen);
    EXPECT_TRUE(GlassBlinds::colors({}, false).empty());
    auto empty = segmentsOf(2, true);
    empty[0].weight = empty[1].weight = 0;
    // Without any weight there is nothing to share by, so no colours come back.
    EXPECT_TRUE(GlassBlinds::colors(empty, true).empty());
}

TEST(GlassBlinds, SlatsTurnAsTheFrontPasses) {
    using S = GlassBlinds::SlatState;
    const auto start = GlassBlinds::frame(segmentsOf(4, false), 0, false, false, 0);
    ASSERT_EQ(start.size(), 28u);
    // The turning angles fit -50 + 15 × (i - 28 × progress). At progress 0 that gives slat 0 its
    // -50 and slat 1 its -35, and from slat 2 on they still wait.
    EXPECT_EQ(start[0].state, S::turning);
    EXPECT_DOUBLE_EQ(start[0].angle, -50);
    EXPECT_DOUBLE_EQ(start[1].angle, -35);
    EXPECT_EQ(start[2].state, S::waiting);
    EXPECT_DOUBLE_EQ(start[27].angle, 62);
    const auto end = GlassBlinds::frame(segmentsOf(4, false), 1, false, false, 0);
    // At progress 1 the same rule gives slat 27 the angle -50 + 15 × (27 - 28) = -65: full
    // progress alone does not lay the last slat flat.
    EXPECT_EQ(end[26].state, S::passed);
    EXPECT_EQ(end[27].state, S::turning);
    EXPECT_DOUBLE_EQ(end[27].angle, -65);
    // The finished flag does that, and overrides the progress, here only 0.2.
    const auto done = GlassBlinds::frame(segmentsOf(4, false), 0.2, true, false, 0);
    EXPECT_TRUE(std::all_of(done.begin(), done.end(),
                            [](const auto& s) { return s.state == S::passed && s.angle == 0; }));
    // Live with the clock at rest: turning slats stand a further 6·sin(i) out of line.
    const auto wobble = GlassBlinds::frame(segmentsOf(4, false), 0, false, true, 0);
    EXPECT_NEAR(wobble[1].angle, -35 + 6 * std::sin(1.0), 1e-9);
}

TEST(GlassBlinds, ColoursSpringSlatBySlat) {
    const std::vector<ColorPair> from(28, AppPalette::white);
    const std::vector<ColorPair> to(28, AppPalette::clear);
    // The arguments are the new colours, the old ones and how far the change has come. Each
    // channel of both the light and the dark colour is mixed, so white to clear is at 0.5 half
    // way.
    const auto half = GlassBlinds::blendColors(to, from, 0.5);
    EXPECT_DOUBLE_EQ(half[3].light.alpha, 0.5);
    EXPECT_DOUBLE_EQ(half[3].dark.red, 0.5);
    EXPECT_EQ(GlassBlinds::blendColors(to, from, 1), to);
    // Lists of different lengths cannot be paired slat by slat, so the new colours show at once.
    EXPECT_EQ(GlassBlinds::blendColors(to, std::vector<ColorPair>(3, AppPalette::white), 0.5), to);
}

TEST(OrbitRings, PlanetsOfTheFirstFourParts) {
    auto six = segmentsOf(6, false);
    six[0].found = true;
    six[0].weight = 10;
    six[1].found = true;
    six[1].weight = 0;
    six[2].active = true;
    // Six parts go in, but only the first four get a planet. A found planet's diameter runs from
    // 18 without weight to 52 for the heaviest; a part not yet found has 10, and one neither found
    // nor active is dimmed to 0.3.
    const auto planets = OrbitRings::frame(six, 0);
    ASSERT_EQ(planets.size(), 4u);
    const double radii[] = {240, 196, 152, 108};
    const double diameters[] = {52, 18, 10, 10};
    const double opacities[] = {1, 1, 1, 0.3};
    // The starting angles fit -90 - 360 × 5i / (18 + 7i) degrees, so the planets do not start in a
    // line. For i = 2 that is -90 - 3600 / 32 = -202.5.
    const double degrees[] = {-90, -162, -202.5, -228.46};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(planets[i].orbitRadius, radii[i]);
        EXPECT_DOUBLE_EQ(planets[i].diameter, diameters[i]);
        EXPECT_DOUBLE_EQ(planets[i].opacity, opacities[i]);
        EXPECT_NEAR(planets[i].angle * 180 / kPi, degrees[i], 0.01) << i;
    }
    // Once round every 18 s, clockwise.
    EXPECT_NEAR(OrbitRings::frame(six, 4.5)[0].angle, 0, 1e-9);
    // The disc is centred in a view that is not square: 260 / 2 - 35 = 95 and 400 / 2 - 35 = 165.
    EXPECT_EQ(OrbitRings::disc({260, 400}), QRectF(95, 165, 70, 70));
}

TEST(OrbitRings, ASegmentChangeSpringsPlanetsById) {
    auto before = segmentsOf(2, false);
    before[0].active = true;
    auto after = segmentsOf(3, false);
    after[0].found = true;
    after[0].weight = 4;
    auto planets = OrbitRings::frame(after, 0);
    // Changes the new planets in place, taking the old ones from a frame at the same clock time,
    // so that only the segments differ between the two.
    OrbitRings::blend(planets, OrbitRings::frame(before, 0), 0.5);
    EXPECT_DOUBLE_EQ(planets[0].diameter, (10 + 52) / 2.0);  // active 10 → found, heaviest 52
    EXPECT_DOUBLE_EQ(planets[1].opacity, 0.3);               // unchanged
    EXPECT_DOUBLE_EQ(planets[2].opacity, 0.3 * 0.5);         // new: fading in
}

TEST(LiquidSphere, WaveSitsOnTheLevel) {
    const QRectF ball(0, 0, 200, 200);
    // At level 0.5 the waterline is half way up the 200 high ball, at y = 100, and the liquid
    // reaches down to the ball's lowest point.
    const QRectF wave = liquidWave(ball, 0.5, 0).boundingRect();
    EXPECT_NEAR(wave.top(), 100 - 7, 0.05);  // crests 7 above the waterline
    EXPECT_NEAR(wave.bottom(), 200, 1e-9);
    const QPainterPath still = liquidWave(ball, 0.5, 0);
    EXPECT_EQ(QPointF(still.elementAt(1)), QPointF(0, 100));  // starts on the waterline
    // y grows downwards, so the wave first dips below the waterline, by 7 × sin(0.25), about 1.7.
    EXPECT_NEAR(still.elementAt(2).y, 100 + 7 * std::sin(2 * kPi * 0.04), 1e-9);
    EXPECT_DOUBLE_EQ(LiquidSphere::phaseAt(false, 12), 0);
    EXPECT_DOUBLE_EQ(LiquidSphere::phaseAt(true, 12), 0.4);
    // At full level the waterline is the ball's top edge, so the crests rise above it to -7.
    EXPECT_NEAR(liquidWave(ball, 1, 0).boundingRect().top(), -7, 0.05);
}

TEST(LiquidSphere, ALevelChangeEasesOverPointEightSeconds) {
    QWidget host;
    // The host is the parent and deletes the sphere. It also carries the static rendering setting
    // that the sphere obeys further down.
    auto* sphere = new LiquidSphere(0.2, AppPalette::accentInfo, false, &host);
    host.show();
    sphere->setLevel(0.6);
    // Read right after the change, the shown level has hardly left 0.2; the margin covers the
    // little time that passed in between.
    EXPECT_NEAR(sphere->shownLevel(), 0.2, 0.05);
    EXPECT_DOUBLE_EQ(sphere->liquidOpacity(), 1);
    AppEnvironment::setStaticRendering(&host, true);
    sphere->setLevel(0.3);
    EXPECT_DOUBLE_EQ(sphere->shownLevel(), 0.3);  // static rendering: at once
    // Takes the setting off the host again, so the next change of level is eased like the first.
    AppEnvironment::setStaticRendering(&host, std::nullopt);
    sphere->setLevel(0);
    EXPECT_NEAR(sphere->liquidOpacity(), 1, 0.05);  // fading out with the falling level
    // A sphere made empty has no earlier level to fade from, so its liquid is unseen from the
    // start.
    LiquidSphere empty(0, AppPalette::accentInfo, false);
    EXPECT_DOUBLE_EQ(empty.liquidOpacity(), 0);
}

TEST(FrostPane, GlowsClearingAndSweep) {
    std::vector<FrostPatch> six;
    // The heaviest patch is the fifth, while only four glows are drawn, and none of those reaches
    // the full radius of 0.3 × 400 = 120.
    for (int i = 0; i < 6; ++i) {
        six.push_back({QString::number(i), AppPalette::accentInfo, i == 4 ? 10.0 : 2.0});
    }
    const QSizeF size(400, 300);
    const auto glows = FrostPane::glows(six, size);
    ASSERT_EQ(glows.size(), 4u);
    for (const auto& g : glows) {
        EXPECT_LT(g.radius, 0.3 * 400);
    }
    // The second glow's place is a share of the pane, 0.7 of its width and 0.6 of its height.
    EXPECT_EQ(glows[1].centre, QPointF(280, 180));
    std::vector<FrostPatch> zero = {{"a", AppPalette::accentInfo, 0},
                                    {"b", AppPalette::accentInfo, 0}};
    // Patches without weight still glow, at 0.55 of the full radius: 66 here.
    EXPECT_DOUBLE_EQ(FrostPane::glows(zero, size)[0].radius, 0.55 * 0.3 * 400);
    EXPECT_TRUE(FrostPane::glows({}, size).empty());

    EXPECT_TRUE(FrostPane::clearingAt(0, size).whole);
    EXPECT_DOUBLE_EQ(FrostPane::clearingAt(0, size).material, 0.6);
    // Half way, the hole is clear up to 147.2, which is 0.92 of its outer radius of 160, and the
    // material has gone from 0.6 to 0.3.
    const auto half = FrostPane::clearingAt(0.5, size);
    EXPECT_FALSE(half.whole);
    EXPECT_DOUBLE_EQ(half.inner, 147.2);
    EXPECT_DOUBLE_EQ(half.outer, 160);
    EXPECT_DOUBLE_EQ(half.material, 0.3);
    EXPECT_DOUBLE_EQ(FrostPane::clearingAt(1, size).material, 0);
    // The farthest points of the pane are its corners, 250 from the centre, so the clear part must
    // reach beyond that for no frost to be left.
    EXPECT_GT(FrostPane::clearingAt(1, size).inner, std::hypot(200, 150));  // covers the pane

    // The band starts just above the pane and ends just below it, so the jump is unseen.
    EXPECT_DOUBLE_EQ(FrostPane::sweepOffset(3.2 * 1000, 300), -150 - 60);
    // Just before the 1001st turn of 3.2 s ends. At the very end the offset would already have
    // jumped back to -210, so the tiny step back is needed to see the far end.
    EXPECT_NEAR(FrostPane::sweepOffset(3.2 * 1001 - 1e-9, 300), 150 + 60, 1e-6);
}

TEST(FrostPane, PatchesSpringById) {
    const std::vector<FrostPatch> from = {{"a", AppPalette::white, 1}, {"b", AppPalette::white, 4}};
    const std::vector<FrostPatch> to = {{"b", AppPalette::clear, 2}, {"c", AppPalette::white, 8}};
    // b is second in the old list and first in the new one, so only a match by id gives it (4 + 2)
    // / 2 = 3.
    const auto half = FrostPane::blend(to, from, 0.5);
    EXPECT_DOUBLE_EQ(half[0].weight, 3);
    EXPECT_DOUBLE_EQ(half[0].tint.light.alpha, 0.5);
    EXPECT_DOUBLE_EQ(half[1].weight, 8);  // new: no earlier weight to come from
}

TEST(StageArt, SmallDrawingsMatchALargeOneScaledDown) {
    // The pictures that draw through offscreen layers, at a third of their stage size.
    const std::vector<FrostPatch> patches = {{"clean", AppPalette::accentConfirm, 2400},
                                             {"projects", AppPalette::accentWarning, 640}};
    const FrostPane clearing(patches, false, 0.5);
    const GlassBlinds blinds(sampleSegments(), 0.45, false, false);
    // Holds pointers to the two views above, which outlive the loop. Both are made without
    // animation, so the clock time 0 passed below does not matter to what they show.
    const std::pair<const ArtView*, QSize> arts[] = {{&clearing, {160, 100}}, {&blinds, {200, 88}}};
    for (auto [art, size] : arts) {
        for (bool dark : {false, true}) {
            // Layers have to follow the device pixel ratio, below 1 as well as above it; the
            // allowed error depends on the ratio, as small drawings differ more or less with it.
            for (qreal ratio : {0.5, 1.0, 2.0}) {
                EXPECT_LT(test::smallRenderError(*art, size, 0, dark, ratio),
                          test::smallRenderAllowance(ratio))
                    << art->metaObject()->className() << " dark=" << dark << " ratio=" << ratio;
            }
        }
    }
}

// The planets and their glows keep inside the view on every orbit.
TEST(OrbitRings, NothingIsCutAtTheEdge) {
    OrbitRings orbit(sampleSegments(), true);
    // The times are spread over more than one 18 s round of the outermost planet, because the
    // other planets start at different angles and meet the view's edges at other moments.
    EXPECT_LE(test::edgeInkOver(orbit, {420, 420}, {0, 2, 4.5, 6, 9, 13.5, 18, 27}), 2);
}

TEST(StageArt, Screenshots) {
    std::vector<FrostPatch> patches = {{"clean", AppPalette::accentConfirm, 2400},
                                       {"installers", AppPalette::accentInfo, 1900},
                                       {"projects", AppPalette::accentWarning, 640},
                                       {"optimize", AppPalette::accentDanger, 300}};
    // The pictures are for looking at, and nothing here compares them. Moving art is saved at
    // several clock times, while the still panes and the finished blinds need only one.
    test::saveArt(FrostPane(patches, true, 0), "frost-scanning", {480, 300}, {0.6, 1.6, 2.6});
    test::saveArt(FrostPane(patches, false, 0.5), "frost-clearing", {480, 300}, {0});
    test::saveArt(FrostPane(patches, false, 1), "frost-clear", {480, 300}, {0});
    auto s = sampleSegments();
    test::saveArt(GlassMosaic(s, 0.62, true), "mosaic", {640, 300}, {0, 0.26});
    test::saveArt(GlassBlinds(s, 0.45, false, true), "blinds", {600, 260}, {0, 1.2});
    test::saveArt(GlassBlinds(s, 1, true, true), "blinds-done", {600, 260}, {0});
    test::saveArt(OrbitRings(s, true), "orbit", {420, 420}, {0, 6});
    test::saveArt(LiquidSphere(0.55, AppPalette::accentInfo, true), "sphere", {420, 420},
                  {0, 1.25, 2.5});
}

}  // namespace
}  // namespace tovra::ui
