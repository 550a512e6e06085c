/*
 * Drives a count row in two forms, one with an action and one without, then measures a check badge
 * and captures both widgets on a sample page. The two row tests send the same synthetic enter
 * event and read the hover amount back: it must reach 1 with an action and stay at 0 without one.
 * The screenshot page adds a zero count, a long subtitle and a five-digit count.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "app/ui/data/CountRow.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(CountRow, WithAnActionItOpensAndHovers) {
    int runs = 0;
    CountRow row(12345, "Skipped", QString("In use by other programs"), true, [&] { ++runs; });
    row.resize(400, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.height(), 52);  // the minimum: its content is shorter
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(row.chevron(), nullptr);
    EXPECT_EQ(row.chevron()->angle(), 90);
    // At x 300 of 400 the click lands well right of the middle, so the row's body has to react.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(300, row.height() / 2));
    EXPECT_EQ(runs, 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&row, &enter);
    // Polled because the hover amount may take several event loop turns to reach 1; the tolerance
    // absorbs floating-point steps.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((row.hoverAmount()) - 1.0) < 1e-9;
    })) << (row.hoverAmount());
    // The five-digit count widens the pill past its 40-point minimum.
    auto labels = row.findChildren<AppLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(), "12345");
    EXPECT_GT(labels.front()->parentWidget()->width(), 40);
}

TEST(CountRow, WithoutAnActionItIsInert) {
    CountRow row(-3, "Skipped", std::nullopt, false, nullptr);
    row.resize(400, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.chevron(), nullptr);
    EXPECT_FALSE(row.isEnabled());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&row, &enter);
    // Gives a hover animation time to show itself; read at once, the amount could still be 0 even
    // if one had started.
    QTest::qWait(250);
    EXPECT_EQ(row.hoverAmount(), 0);
    EXPECT_EQ(row.findChildren<AppLabel*>().front()->text(), "-3");
}

TEST(CheckBadge, MeasuresAndScreenshots) {
    // The check's point size is 0.4 of the diameter: 64 * 0.4 = 25.6.
    EXPECT_DOUBLE_EQ(CheckBadge::checkPointSize(64), 25.6);
    CheckBadge badge(AppPalette::accentConfirm, 64);
    EXPECT_EQ(badge.circle().size(), QSizeF(64, 64));
    shots::shootBoth("count-rows", [] {
        auto* page = new shots::Page(420);
        page->add(new CheckBadge(AppPalette::accentConfirm, 64), Qt::AlignHCenter);
        page->add(new CountRow(0, "Nothing skipped", std::nullopt, false, nullptr));
        page->add(new CountRow(12, "Skipped items",
                               QString("In use by other programs, so they "
                                       "were left where they are"),
                               false, [] {}));
        page->add(new CountRow(12345, "Protected files", std::nullopt, true, [] {}));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
