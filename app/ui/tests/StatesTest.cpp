/*
 * Checks the empty and done states, the four-capsule stripe, the linear bar, the progress capsule
 * and the description that custom buttons give to assistive technologies. Timing and widths are
 * first checked through static functions that take time, phase or progress as arguments, so those
 * checks need no clock; a live widget then shows that it uses the same results. Progress that is
 * missing, out of range or not finite is tried beside ordinary values. The accessibility checks go
 * through Qt's own interface, as a screen reader would.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <limits>

#include "app/ui/feedback/States.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

TEST(EmptyState, ButtonNeedsBothTitleAndAction) {
    // Each state is a temporary that dies at the end of its statement, so the button pointer is
    // only compared with null.
    EXPECT_NE(EmptyState("Empty", std::nullopt, QString("Scan"), [] {}).button(), nullptr);
    EXPECT_EQ(EmptyState("Empty", std::nullopt, QString("Scan"), nullptr).button(), nullptr);
    EXPECT_EQ(EmptyState("Empty", std::nullopt, std::nullopt, [] {}).button(), nullptr);
    EXPECT_EQ(DoneState("Done", {}, QString("Again"), nullptr, false).button(), nullptr);
}

// In a pane much taller than the message the title, message and button stay one group in the
// middle: the room goes above and below it.
TEST(EmptyState, KeepsTogetherInATallPane) {
    for (const QSize pane : {QSize(640, 560), QSize(860, 720)}) {
        EmptyState empty("Nothing to clean", QString("Your caches are already small."),
                         QString("Scan Again"), [] {});
        empty.resize(pane);
        empty.show();
        const QImage shot = WidgetSnapshot::render(&empty, 1);
        EXPECT_EQ(tovra::ui::testing::lookFaults(shot, &empty, 1), QStringList()) << pane.height();
        const QWidget* button = empty.button();
        const QRect group = QRect(button->mapTo(&empty, QPoint()), button->size());
        // Centred: as much room under the button as over the title, within a line.
        const auto labels = empty.findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        const int top = labels.front()->mapTo(&empty, QPoint()).y();
        // The top of the first label is held against the room under the button: in the 560 pane a
        // title at 200 needs the button to end near 360, give or take 24.
        EXPECT_NEAR(top, pane.height() - group.bottom(), 24) << pane.height();
    }
}

TEST(StripeBand, SweepTable) {
    EXPECT_EQ(StripeBand::capsuleScale(0, 0, false), 0);
    EXPECT_GT(StripeBand::capsuleScale(0, 0.1, false), 0);   // the first starts at once
    EXPECT_EQ(StripeBand::capsuleScale(3, 0.24, false), 0);  // the fourth 0.24 s later
    EXPECT_GT(StripeBand::capsuleScale(3, 0.3, false), 0);
    // The fourth starts at 0.24 s and runs for 0.9 s, so it is full by 1.14 s. The check wants
    // exactly 1, which leaves no room for a rounding remainder.
    EXPECT_EQ(StripeBand::capsuleScale(3, 0.9 + 0.24, false), 1);
    // Under Reduce Motion all four grow together over 0.2 s.
    EXPECT_EQ(StripeBand::capsuleScale(0, 0.1, true), StripeBand::capsuleScale(3, 0.1, true));
    // No delay is added here: with the stagger the fourth capsule would still be at 0 when 0.2 s
    // have passed.
    EXPECT_EQ(StripeBand::capsuleScale(3, 0.2, true), 1);

    StripeBand still(false);
    EXPECT_TRUE(still.isSwept());
    EXPECT_EQ(still.scaleOf(3), 1);  // full from the first frame
    StripeBand sweeping(true);
    EXPECT_EQ(sweeping.scaleOf(0), 0);
    sweeping.show();
    // The last capsule to start is the one polled, since the others are ahead of it.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((sweeping.scaleOf(3)) - 1.0) < 1e-9;
    })) << (sweeping.scaleOf(3));
}

TEST(KitLinearBar, FillAndSegmentTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double progress;
        qreal width;
    };
    // Too much is clamped to the full 200 and too little to a stub of 4. Infinity is not clamped
    // like 1.5: a value that is not finite counts as no progress and gives 4.
    const Case cases[] = {{0, 4}, {0.5, 100}, {1.5, 200}, {-1, 4}, {nan, 4}, {inf, 4}, {-inf, 4}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(KitLinearBar::fillWidth(c.progress, 200), c.width) << c.progress;
    }
    // The segment is 60 wide on a 200 track, which leaves 140 to travel. Still, it rests at half
    // of that, 70, whatever the phase; moving, phase 1 puts it at 140, with its end on the track's
    // end.
    EXPECT_DOUBLE_EQ(KitLinearBar::segmentOffset(0.3, 200, true), 70);  // still, in the middle
    EXPECT_DOUBLE_EQ(KitLinearBar::segmentOffset(1, 200, false), 140);
    EXPECT_DOUBLE_EQ(KitLinearBar::segmentOffset(0, 200, false), 0);

    KitLinearBar half(0.5);
    half.resize(200, 4);
    EXPECT_DOUBLE_EQ(half.shownBar().width(), 100);  // drawn at its fraction from the start

    KitLinearBar bar(std::nullopt);
    bar.resize(200, 4);
    bar.show();
    EXPECT_DOUBLE_EQ(bar.shownBar().width(), 60);
    ASSERT_TRUE(
        tovra::ui::testing::eventually([&] { return bar.shownBar().x() > 0; }));  // it slides
    bar.setProgress(std::numeric_limits<double>::quiet_NaN());
    // A fixed wait rather than a poll: a poll would pass on the first moment at 4 and miss a fill
    // that widened later.
    QTest::qWait(800);
    EXPECT_DOUBLE_EQ(bar.shownBar().width(), 4);  // a NaN never widens the fill
}

TEST(ProgressCapsule, AccessibleValue) {
    EXPECT_EQ(progressCapsuleValue(std::nullopt), "");
    // The percentage is cut, not rounded: 42.6 reads as 42.
    EXPECT_EQ(progressCapsuleValue(0.426), "42%");
    EXPECT_EQ(progressCapsuleValue(1), "100%");
    // A value that is not finite reads as empty, the same as no progress, so no false number is
    // announced.
    EXPECT_EQ(progressCapsuleValue(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(progressCapsuleValue(std::numeric_limits<double>::infinity()), "");
    ProgressCapsule capsule("Copying", std::nullopt);
    EXPECT_GE(capsule.minimumWidth(), 200);
    ProgressCapsule some("Copying", 0.426);
    // Qt owns and caches this interface, so the test does not delete it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&some);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Value), "42%");
    EXPECT_EQ(face->text(QAccessible::Name), "Copying");
}

TEST(States, Screenshots) {
    shots::shootBoth("empty-done-states", [] {
        auto* page = new shots::Page(560);
        // Set before the pieces are added, so that moving parts are pictured at rest and the image
        // does not depend on when it is taken.
        AppEnvironment::setStaticRendering(page, true);
        page->add(new EmptyState("No large files",
                                 QString("Nothing over 100 MB was found in "
                                         "your home folder."),
                                 QString("Scan Again"), [] {}));
        page->add(new DoneState(
            "4.2 GB", {"freed from caches", "and 12 log folders"}, QString("Done"), [] {}, false));
        page->add(new ProgressCapsule("Copying 3 of 12 files", 0.42));
        page->add(new ProgressCapsule("Preparing", std::nullopt));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui

// A custom-drawn button described for assistive technologies can still be pressed by them: a
// check box the user cannot tick from a screen reader blocks the whole first run.
TEST(AppAccessibility, DescribedButtonsKeepTheirPressOrToggleAction) {
    QPushButton box;
    int clicks = 0;
    QObject::connect(&box, &QPushButton::clicked, [&] { ++clicks; });
    // The button is not checkable, so the toggle action has to come from the described role.
    tovra::ui::AppAccessibility::describe(&box, QAccessible::CheckBox, "0", false);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1);

    QPushButton plain;
    tovra::ui::AppAccessibility::describe(&plain, QAccessible::Button, QString());
    QAccessibleInterface* p = QAccessible::queryAccessibleInterface(&plain);
    EXPECT_TRUE(
        p->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // The interface fetched earlier is used again, so it must read the enabled state at each call.
    box.setEnabled(false);
    EXPECT_FALSE(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // Called although the action is no longer listed, because a client can ask for it without
    // reading the names first.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1) << "a disabled control does nothing";
}
