/*
 * Checks how a usage ring paints, how it divides its circle into arcs, and when it animates.
 * RingPaintLog stands in for a screen: a widget is rendered into it, and its engine notes
 * whole-widget pictures and directly drawn shapes, which tells a cached ring from one stroked
 * afresh. The arc tests need no widget, as they call static functions whose positions are
 * fractions of the circle from 0 to 1. Tests that need a settled ring either turn on static
 * rendering or wait for progress to reach 1.
 */
#include <gtest/gtest.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTest>
#include <limits>

#include "app/ui/charts/UsageRing.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

using Segment = UsageRing::Segment;

// Takes what a widget paints and keeps the pictures it copies (by cache key) and the number of
// shapes it fills or strokes itself.
class RingPaintLog : public QPaintDevice {
  public:
    struct Pass {
        std::vector<qint64> pictures;  // as large as the widget
        int shapes = 0;
    };

    // Clears the last pass and sets the size to compare with before rendering, so each result
    // covers one repaint. The empty render flags leave out the window background and child
    // widgets, which could otherwise add shapes.
    Pass take(QWidget& widget) {
        engine_.pass = {};
        engine_.whole = QRectF(QPointF(0, 0), QSizeF(widget.size()));
        widget.render(this, QPoint(), QRegion(), QWidget::RenderFlags());
        return engine_.pass;
    }

    // QPaintDevice declares this const yet wants a writable engine, hence the mutable member.
    QPaintEngine* paintEngine() const override { return &engine_; }

  protected:
    // The figures have to agree with each other: 400 pixels at 96 dpi are about 106 mm. The device
    // pixel ratio of 1 is also given in Qt's scaled integer form.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight:
                return 400;
            case PdmWidthMM:
            case PdmHeightMM:
                return 106;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return std::numeric_limits<int>::max();
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

  private:
    struct Engine : QPaintEngine {
        // Claiming every feature keeps QPainter from emulating missing ones, which would change
        // the calls that arrive here.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        Type type() const override { return QPaintEngine::User; }
        // Pictures of another size or position are ignored. The cache key identifies the pixmap's
        // content, so equal keys in two passes mean the same picture was reused.
        void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF&) override {
            if (target == whole)
                pass.pictures.push_back(pixmap.cacheKey());
        }
        // Lines and rectangles count as well, because the base engine passes them on as paths or
        // polygons.
        void drawPath(const QPainterPath&) override { ++pass.shapes; }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++pass.shapes; }
        void drawEllipse(const QRectF&) override { ++pass.shapes; }
        // Left empty on purpose: the base version may draw text as paths, and the ring's label
        // would then count as a shape.
        void drawTextItem(const QPointF&, const QTextItem&) override {}

        QRectF whole;
        Pass pass;
    };
    mutable Engine engine_;
};

TEST(UsageRing, SettledRingsAreCopiedAndTheSweepIsStrokedEachFrame) {
    const std::vector<Segment> low = {{"a", 40, "A", {}}};
    const std::vector<Segment> high = {{"a", 70, "A", {}}};
    RingPaintLog log;

    UsageRing still(low, 100, "40", std::nullopt, 12, std::nullopt);
    // Has to come before the first take(), or the ring would still be at the start of its sweep
    // and be stroked directly.
    AppEnvironment::setStaticRendering(&still, true);
    still.resize(132, 132);
    const auto first = log.take(still);
    ASSERT_EQ(first.pictures.size(), 1U);
    EXPECT_EQ(first.shapes, 0);
    // Repainting the same ring, or going back to a score shown a moment ago, strokes nothing.
    EXPECT_EQ(log.take(still).pictures, first.pictures);
    still.setSegments(high, 100, "70", std::nullopt);
    const auto moved = log.take(still);
    ASSERT_EQ(moved.pictures.size(), 1U);
    EXPECT_NE(moved.pictures, first.pictures);
    // The first key must return, which shows that the picture for 40 was kept while 70 was on
    // display.
    still.setSegments(low, 100, "40", std::nullopt);
    EXPECT_EQ(log.take(still).pictures, first.pictures);

    // While sweeping in, every frame differs: drawn directly, nothing kept.
    UsageRing sweeping(low, 100, "40", std::nullopt, 12, std::nullopt);
    sweeping.resize(132, 132);
    sweeping.show();
    // Guards the check below: nothing waits for events after show(), so the sweep cannot have
    // finished yet.
    ASSERT_LT(sweeping.progress(), 1);
    const auto frame = log.take(sweeping);
    EXPECT_TRUE(frame.pictures.empty());
    EXPECT_GT(frame.shapes, 0);
    // The two minutes are only an upper bound for slow machines; the wait ends as soon as the
    // sweep does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sweeping.progress() == 1; }, 120000));
    const auto settled = log.take(sweeping);
    EXPECT_EQ(settled.pictures.size(), 1U);
    EXPECT_EQ(settled.shapes, 0);
}

TEST(UsageRing, ArcListOfTheWorkedExample) {
    const std::vector<Segment> parts = {{"apps", 210, "Apps", {}},
                                        {"sys", 320, "System", {}},
                                        {"other", 90, "Other", {}},
                                        {"clean", 72, "Cleanable", {}}};
    const auto arcs = UsageRing::arcList(parts, 994, std::nullopt);
    ASSERT_EQ(arcs.size(), 4U);
    // Running sums over the total: 210/994 = 0.2113, then 530/994 = 0.5332, 620/994 and 692/994.
    // The rest of the circle gets no arc.
    const double ends[] = {0.2113, 0.5332, 0.6237, 0.6962};
    double start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(arcs[i].start, start);
        EXPECT_NEAR(arcs[i].end, ends[i], 5e-5);
        // The gap of 0.004 is taken off only when drawing. The arc keeps its true end, where the
        // next one starts, so gaps do not add up.
        EXPECT_NEAR(UsageRing::drawnEnd(arcs[i], 4), arcs[i].end - 0.004, 1e-12);
        EXPECT_EQ(arcs[i].color, UsageRing::rampColor(static_cast<int>(i)));
        start = arcs[i].end;
    }
    // A single segment has no gap.
    const auto one = UsageRing::arcList({{"a", 50, "A", {}}}, 100, std::nullopt);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(UsageRing::drawnEnd(one[0], 1), 0.5);
}

TEST(UsageRing, ZeroOverflowTinyAndHighlight) {
    // NaN fails every ordered comparison, so a plain "value <= 0" test would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Skipped segments keep their ramp position; overflow pins later arcs at the full circle.
    const auto arcs = UsageRing::arcList({{"zero", 0, "Z", {}},
                                          {"neg", -5, "N", {}},
                                          {"nan", nan, "NaN", {}},
                                          {"big", 150, "Big", {}},
                                          {"after", 10, "After", {}}},
                                         100, std::nullopt);
    ASSERT_EQ(arcs.size(), 2U);
    EXPECT_EQ(arcs[0].segment.id, "big");
    // "big" is fourth in the input and keeps colour 3, although it is the first arc left.
    EXPECT_EQ(arcs[0].color, UsageRing::rampColor(3));
    // 150 of 100 would end at 1.5 and is held at 1, leaving "after" an arc of no length.
    EXPECT_EQ(arcs[0].end, 1);
    EXPECT_EQ(arcs[1].start, 1);
    EXPECT_EQ(arcs[1].end, 1);
    EXPECT_EQ(UsageRing::drawnEnd(arcs[1], 5), 1);  // never before its start

    // A segment under 0.004 of the total draws nothing yet moves the next one.
    const auto tiny =
        UsageRing::arcList({{"t", 0.3, "T", {}}, {"n", 50, "N", {}}}, 100, std::nullopt);
    // 0.3/100 ends at 0.003; less the gap that is -0.001, so the drawn end is held at the start,
    // 0.
    EXPECT_EQ(UsageRing::drawnEnd(tiny[0], 2), tiny[0].start);
    EXPECT_DOUBLE_EQ(tiny[1].start, 0.003);

    // A total that is zero, negative or NaN gives no arcs at all instead of a division by it.
    for (double total : {0.0, -1.0, nan}) {
        EXPECT_TRUE(UsageRing::arcList({{"a", 5, "A", {}}}, total, std::nullopt).empty());
    }

    const std::vector<Segment> coloured = {{"used", 600, "Used", AppPalette::accentWarning},
                                           {"clean", 100, "Cleanable", AppPalette::chart5}};
    // The highlight replaces even a segment's own colour, while the others keep theirs. An id that
    // matches no segment acts like no highlight.
    auto highlighted = UsageRing::arcList(coloured, 1000, QString("used"));
    EXPECT_EQ(highlighted[0].color, AppPalette::accentConfirm);
    EXPECT_EQ(highlighted[1].color, AppPalette::chart5);
    EXPECT_EQ(UsageRing::arcList(coloured, 1000, QString("nothing")),
              UsageRing::arcList(coloured, 1000, std::nullopt));

    EXPECT_EQ(UsageRing::rampColor(0), AppPalette::chart1);
    EXPECT_EQ(UsageRing::rampColor(5), AppPalette::chart1);
    EXPECT_EQ(UsageRing::rampColor(4), AppPalette::chart5);
    // The ramp of five wraps in both directions. In C++ -1 % 5 is -1, so a bare remainder would
    // not give the last colour.
    EXPECT_EQ(UsageRing::rampColor(-1), AppPalette::chart5);
    EXPECT_EQ(UsageRing::accessibilityLabel("240 GB", QString("free"), coloured),
              QString("240 GB, free, Used, Cleanable"));
    EXPECT_EQ(UsageRing::accessibilityLabel("t", std::nullopt, {}), QString("t"));
}

TEST(UsageRing, SweepsInOnceOrShowsAtOnceWhenStill) {
    UsageRing live({{"a", 5, "A", {}}}, 10, "t", std::nullopt, 12, std::nullopt);
    live.resize(100, 100);
    // Building and sizing the ring does not start the sweep; showing it does.
    EXPECT_EQ(live.progress(), 0);
    live.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.progress() == 1; }, 120000));
    UsageRing still({{"a", 5, "A", {}}}, 10, "t", std::nullopt, 12, std::nullopt);
    AppEnvironment::setStaticRendering(&still, true);
    // Holds without show() or any wait: static rendering puts a ring that is already built
    // straight at its end.
    EXPECT_EQ(still.progress(), 1);
}

}  // namespace
}  // namespace tovra::ui
