/*
 * Checks a row of pill buttons that writes the chosen value through a binding and marks it with a
 * sliding highlight. A click changes the value and slides the highlight, while a change made by
 * the caller shows after refresh and jumps. The cases run in sequence on one widget, so each
 * starts from the selection the previous step left.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>

#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tests/support/PaintChecks.h"

namespace tovra::ui {
namespace {

QList<SegmentedPills::Option> options() {
    return {{0, "Size"}, {1, "Name"}, {2, "A very long title that will not fit in a pill"}};
}

TEST(SegmentedPills, SelectionAndSizes) {
    EXPECT_EQ(SegmentedPills::selectedIndex(options(), 1), 1);
    EXPECT_EQ(SegmentedPills::selectedIndex(options(), 9), std::nullopt);
    // A width of 100 gives 128, which is 28 more, but 5 gives 64 and not 33: short titles get a
    // minimum width.
    EXPECT_EQ(SegmentedPills::pillSize(5), QSize(64, 30));  // a one-letter title
    EXPECT_EQ(SegmentedPills::pillSize(100), QSize(128, 30));
}

TEST(SegmentedPills, PressSlidesTheCapsuleAndMissesBetweenCapsulesDoNothing) {
    QVariant selection = 7;  // matches nothing
    SegmentedPills pills(options(), ValueBinding<QVariant>::to(selection));
    pills.resize(900, 38);
    pills.show();
    EXPECT_FALSE(pills.highlight().has_value());
    EXPECT_EQ(pills.pills()[2]->height(), 30);

    QTest::mouseClick(pills.pills()[0], Qt::LeftButton);
    EXPECT_EQ(selection, QVariant(0));
    // Nothing was highlighted before, so there is no old pill to slide from and the highlight is
    // in place at once.
    ASSERT_TRUE(pills.highlight().has_value());
    EXPECT_EQ(*pills.highlight(), QRectF(pills.pills()[0]->geometry()));

    QTest::mouseClick(pills.pills()[1], Qt::LeftButton);
    EXPECT_EQ(selection, QVariant(1));
    EXPECT_LT(pills.highlight()->x(), pills.pills()[1]->x());  // it starts from the old pill
    ASSERT_TRUE(tovra::ui::testing::eventually(
        [&] { return (*pills.highlight()) == (QRectF(pills.pills()[1]->geometry())); }));

    // The stretched share beside a capsule is not a pill.
    const QPoint beside(pills.pills()[0]->geometry().right() + 20, 19);
    QTest::mouseClick(&pills, Qt::LeftButton, {}, beside);
    EXPECT_EQ(selection, QVariant(1));

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(pills.pills()[1]);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().selected);
    EXPECT_EQ(face->role(), QAccessible::Button);

    selection = 2;
    pills.refresh();  // the caller's change jumps
    EXPECT_EQ(*pills.highlight(), QRectF(pills.pills()[2]->geometry()));

    // A refresh that finds the same selection paints nothing, on the row or its pills.
    pills.repaint();  // nothing left over from the changes above
    // Pills are widgets with paint events of their own, so the counter is installed on each of
    // them as well as on the row.
    testing::EventCounter paints(QEvent::Paint);
    pills.installEventFilter(&paints);
    for (QWidget* pill : pills.pills())
        pill->installEventFilter(&paints);
    pills.refresh();
    // Repaints are queued by update, so they must be delivered before a count of 0 means anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    // The counter check: a real change must paint, which proves that the filters were able to see
    // paints.
    selection = 0;
    pills.refresh();
    EXPECT_TRUE(tovra::ui::testing::eventually([&] { return paints.count > 0; }));
}

TEST(SegmentedPills, Screenshots) {
    // Static so that the bindings stay valid after the builder returns. Both rows share it, so the
    // value 1 selects Name in one and B in the other.
    static QVariant selection;
    shots::shootBoth("segmented-pills", [] {
        selection = 1;
        auto* page = new shots::Page(520);
        page->add(new SegmentedPills(options(), ValueBinding<QVariant>::to(selection)));
        page->add(new SegmentedPills({{0, "A"}, {1, "B"}}, ValueBinding<QVariant>::to(selection)),
                  Qt::AlignLeft);
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
