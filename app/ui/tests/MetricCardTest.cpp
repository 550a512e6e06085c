/*
 * Exercises the parts of a metric card: meter fill, value sizes, the label-and-value line, the
 * clickable chip and the card's height. Static helpers are called as plain functions, while the
 * widgets are shown and driven through the event loop. The later tests change a text, run
 * processEvents and then read an event filter that has counted layout requests or gathered painted
 * regions. Those filters go in after a first processEvents, so the events caused by showing the
 * widget do not count.
 */
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>
#include <QtMath>
#include <limits>

#include "app/ui/charts/MetricCard.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/ShapedText.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

TEST(MeterBar, FillNeverDisappears) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fraction;
        double width;
        double fill;
    };
    // The fill is held between 4 and the bar's width, and the lower bound wins: 0.01 of 200 would
    // be 2 and becomes 4, and half of a bar 3 wide gives 4, more than the bar itself. NaN counts
    // as empty and infinity as full.
    for (const Case& c : {Case{0, 200, 4}, Case{-0.5, 200, 4}, Case{nan, 200, 4},
                          Case{1.7, 200, 200}, Case{0.5, 200, 100}, Case{0.01, 200, 4},
                          Case{0.5, 3, 4}, Case{std::numeric_limits<double>::infinity(), 80, 80}}) {
        EXPECT_EQ(MeterBar::fillWidth(c.fraction, c.width), c.fill)
            << c.fraction << " of " << c.width;
    }
}

TEST(MetricPieces, ValueSizesInfoLineLayoutAndChip) {
    EXPECT_EQ(MetricValue::pointSize(MetricValue::Size::large), 26);
    EXPECT_EQ(MetricValue::pointSize(MetricValue::Size::medium), 22);
    EXPECT_EQ(MetricValue::pointSize(MetricValue::Size::small), 17);
    EXPECT_EQ(MetricValue("1", std::nullopt, MetricValue::Size::small).color(),
              AppPalette::textPrimary);

    // Without a dot the label starts at the leading edge; with one it starts 8 after the dot.
    const auto plain = InfoLine::layout({200, 14}, 50, 30, false);
    EXPECT_FALSE(plain.dot);
    EXPECT_EQ(plain.label.left(), 0);
    EXPECT_EQ(plain.value.right(), 200);
    const auto dotted = InfoLine::layout({200, 14}, 50, 30, true);
    EXPECT_EQ(dotted.dot->width(), 8);
    EXPECT_EQ(dotted.label.left() - dotted.dot->right(), 8);
    // Too long: both give way and at least 4 points stay between them.
    const auto tight = InfoLine::layout({100, 14}, 300, 100, false);
    // The texts ask for 300 + 100 in a width of 100, so neither can keep its size. The 1e-9 allows
    // for floating-point rounding in the gap.
    EXPECT_GE(tight.value.left() - tight.label.right(), 4 - 1e-9);
    EXPECT_GT(tight.label.width(), 0);
    EXPECT_GT(tight.value.width(), 0);

    int clicks = 0;
    ShortcutChip chip("Open", [&] { ++clicks; });
    chip.resize(chip.sizeHint());
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_EQ(clicks, 1);
    // The point lies within the widget's rectangle, so the chip has to test its capsule shape and
    // not only its bounds.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(1, 1));  // outside the capsule
    EXPECT_EQ(clicks, 1);
}

TEST(MetricCard, HeightFollowsContentOrMinimum) {
    auto* content = new QWidget;
    content->setFixedHeight(40);
    MetricCard card("Memory", "gearshape", std::nullopt, content);
    card.resize(300, card.sizeHint().height());
    const int natural = card.sizeHint().height();
    // 40 is the fixed height of the content; the remaining 32 is the least the card must add to
    // it.
    EXPECT_GE(natural, 40 + 8 + 24);
    EXPECT_EQ(card.trailing(), nullptr);
    auto* small = new QWidget;
    small->setFixedHeight(10);
    MetricCard tall("Memory", "gearshape", 160.0, small);
    tall.resize(300, tall.minimumSizeHint().height());
    EXPECT_EQ(tall.minimumHeight(), 160);
    tall.show();
    tall.resize(300, 160);
    QCoreApplication::processEvents();
    EXPECT_EQ(tall.height(), 160);
    // Centred, a widget 10 high in a card of 160 would sit at y = 75, so a limit of 60 tells the
    // two placements apart.
    EXPECT_LT(small->y(), 60);  // at the top, not centred in 160
}

// Counts the layout requests a widget receives from its children.
class MetricLayoutRequests : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // False lets the event travel on to the watched widget; the filter only observes.
        return false;
    }
};

// A figure that changes every second but keeps its length must not relayout its card each time.
TEST(MetricValue, OnlyAFigureOfANewWidthAsksForLayout) {
    QWidget card;
    auto* value = new MetricValue("30%", std::nullopt, MetricValue::Size::large, &card);
    // The card has no layout object, so Qt posts a child's geometry change to it as a
    // LayoutRequest, and does so only while the card is visible.
    card.show();
    QCoreApplication::processEvents();
    MetricLayoutRequests requests;
    card.installEventFilter(&requests);
    value->setText("31%");
    // Layout requests are posted, not sent, so the count means nothing until the event loop has
    // run.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 0) << "same width";
    EXPECT_EQ(value->accessibleName(), "31%");
    value->setText("100%");
    QCoreApplication::processEvents();
    EXPECT_GE(requests.count, 1) << "wider";
}

// A figure that changes every second lays its card out again only when it outgrows every figure
// shown beside the same label; a new label measures afresh.
TEST(InfoLine, KeepsRoomForItsWidestFigure) {
    QWidget card;
    auto* line = new InfoLine("Used", "12.1 GB", std::nullopt, &card);
    card.show();
    QCoreApplication::processEvents();
    MetricLayoutRequests requests;
    card.installEventFilter(&requests);
    const QFont font = AppFont::caption();
    // The expected hint: the label's advance, a gap of 4 and the figure's tabular width, rounded
    // up to whole pixels.
    const auto hintFor = [&](const QString& label, const QString& value) {
        return qCeil(ShapedText::advance(font, label) + 4 + TabularText::width(font, value));
    };
    struct Step {
        const char* label;
        const char* value;
        bool asks;
        const char* hintLabel;
        const char* hintValue;
    };
    // The steps share one line and depend on their order. 12.4 GB fits the room 12.1 GB left,
    // 112.4 GB widens it, and 1 GB keeps the wide room until the label Free drops it.
    const Step steps[] = {
        {"Used", "9.8 GB", false, "Used", "12.1 GB"},
        {"Used", "12.4 GB", false, "Used", "12.1 GB"},
        {"Used", "112.4 GB", true, "Used", "112.4 GB"},
        {"Used", "1 GB", false, "Used", "112.4 GB"},
        {"Free", "1 GB", true, "Free", "1 GB"},
    };
    for (const Step& step : steps) {
        requests.count = 0;
        line->setTexts(step.label, step.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(requests.count > 0, step.asks) << step.label << " " << step.value;
        // Checked even when no layout was asked for: a hint that shrank silently would still alter
        // the next layout.
        EXPECT_EQ(line->sizeHint().width(), hintFor(step.hintLabel, step.hintValue))
            << step.label << " " << step.value;
    }
}

// A new figure beside the same label repaints the figure alone; a new label the whole line.
TEST(InfoLine, ANewValueRepaintsOnlyTheValue) {
    // Adds up the regions of the paint events a widget receives. The cast relies on the type check
    // before it.
    struct PaintRegions : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    InfoLine line("Used", "12.1 GB", std::nullopt);
    line.resize(240, 16);
    line.show();
    QCoreApplication::processEvents();
    PaintRegions regions;
    line.installEventFilter(&regions);
    const QFont font = AppFont::caption();
    // Rebuilds the label's place from the same texts and font as the line, then rounds outwards so
    // that partly covered pixels belong to it.
    const auto labelRect = InfoLine::layout(line.size(), ShapedText::advance(font, "Used"),
                                            TabularText::width(font, "12.1 GB"), false)
                               .label.toAlignedRect();
    line.setTexts("Used", "12.4 GB");
    QCoreApplication::processEvents();
    // An empty region intersects nothing, so without this the next check would pass even if no
    // repaint had happened.
    ASSERT_FALSE(regions.painted.isEmpty());
    EXPECT_FALSE(regions.painted.intersects(labelRect)) << "the label was drawn again";
    // The region only grows, so it is emptied before the second change is measured.
    regions.painted = {};
    line.setTexts("Free", "12.4 GB");
    QCoreApplication::processEvents();
    EXPECT_TRUE(regions.painted.contains(labelRect));
}

}  // namespace
}  // namespace tovra::ui
