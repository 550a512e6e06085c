// The kit's scroll bar: a thumb sized by the share of the content in view, no arrows, and the
// lists inside the screens' cards scroll with it rather than with the platform's bar.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/tests/PieceShots.h"

namespace tovra::ui {
namespace {

using Thumb = AppScrollBarStyle::Thumb;

TEST(AppScrollBar, TheThumbIsTheShareInViewAndNeverSmallerThanItsLeast) {
    const struct {
        int length, minimum, maximum, page, value;
        Thumb thumb;
    } cases[] = {
        {300, 0, 0, 300, 0, {0, 300}},        // nothing to scroll: the whole bar
        {300, 0, 300, 300, 0, {0, 150}},      // half in view, at the top
        {300, 0, 300, 300, 300, {150, 150}},  // at the bottom
        {300, 0, 300, 300, 150, {75, 150}},   // half way
        {300, 0, 100000, 300, 0, {0, 28}},    // a long list: the least thumb
        {300, 0, 100000, 300, 100000, {272, 28}},
        {300, 0, 300, 300, 900, {150, 150}},  // a value past the end stays at the end
        {0, 0, 300, 300, 0, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppScrollBarStyle::thumb(c.length, c.minimum, c.maximum, c.page, c.value),
                  c.thumb)
            << c.length << " " << c.maximum << " " << c.value;
}

TEST(AppScrollBar, AListInACardScrollsWithTheKitsBar) {
    std::vector<CheckNode> nodes;
    for (int i = 0; i < 60; ++i) {
        CheckNode n;
        n.id = QString::number(i);
        n.title = QStringLiteral("Row %1").arg(i);
        n.valueText = QStringLiteral("1 KB");
        nodes.push_back(n);
    }
    QSet<QString> expanded;
    CheckGroupList list(std::move(nodes), Binding<QSet<QString>>::to(expanded), QString(),
                        CheckListStyle::stacked, {});
    list.resize(400, 300);
    list.show();
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
    EXPECT_EQ(bar->style(), AppScrollBarStyle::shared());
    EXPECT_EQ(bar->sizeHint().width(), AppScrollBarStyle::extent);
    EXPECT_EQ(list.viewport()->width(), 400 - AppScrollBarStyle::extent);

    // The thumb is where the bar draws it: a drag on it scrolls, a click below it jumps there.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->value();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, bar);
    EXPECT_EQ(thumb.top(), 0);
    EXPECT_EQ(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                           QStyle::SC_ScrollBarAddLine, bar),
              QRect())
        << "no arrows";
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(bar, thumb.center() + QPoint(0, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb.center() + QPoint(0, 40));
    EXPECT_GT(bar->value(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, bar->height() - 2));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// In a glass card, light and dark: the thumb shows against the card; beside it the card goes on,
// with no grey track of the platform's.
TEST(AppScrollBar, Shots) {
    shots::shootBoth(
        "app-scroll-bar",
        [] {
            auto* card = new SurfaceBox(Surface::glassy(20));
            auto* v = new QVBoxLayout(card);
            v->setContentsMargins(8, 8, 8, 8);
            std::vector<CheckNode> nodes;
            for (int i = 0; i < 40; ++i) {
                CheckNode n;
                n.id = QString::number(i);
                n.title = QStringLiteral("Cache %1").arg(i);
                n.valueText = QStringLiteral("12 MB");
                nodes.push_back(n);
            }
            static QSet<QString> open;
            v->addWidget(new CheckGroupList(std::move(nodes), Binding<QSet<QString>>::to(open),
                                            QString(), CheckListStyle::stacked, {}));
            card->setFixedSize(420, 260);
            return card;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            auto* list = page->findChild<CheckGroupList*>();
            QScrollBar* bar = list->verticalScrollBar();
            const QPoint onThumb = bar->mapTo(page, QPoint(bar->width() / 2, 14));
            const QPoint belowThumb =
                bar->mapTo(page, QPoint(bar->width() / 2, bar->height() - 14));
            const QColor thumb = shots::shotPixel(shot, page, page, onThumb);
            const QColor track = shots::shotPixel(shot, page, page, belowThumb);
            const QColor card = shots::shotPixel(
                shot, page, page,
                QPoint(12, bar->mapTo(page, QPoint(0, 0)).y() + bar->height() - 14));
            EXPECT_GT(shots::channelGap(thumb, track), 40) << dark << " the thumb is not seen";
            EXPECT_LT(shots::channelGap(track, card), 12) << dark << " a track beside the thumb";
        });
}

}  // namespace
}  // namespace tovra::ui
