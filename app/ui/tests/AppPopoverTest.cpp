/*
 * Checks where a popover lands relative to its anchor and what keeps it open or closes it. The
 * placement test is pure arithmetic on rectangles; the others show a real window with two buttons
 * through PopoverWindow, call open() and then send clicks, keys or window changes. Click counters
 * tell whether a press reached its button, and a guarded pointer tells whether the popover is
 * gone. Closing and layout may finish in a later turn of the event loop, so those results are
 * polled rather than read at once.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/controls/AppPopover.h"
#include "app/ui/tests/support/Eventually.h"

namespace tovra::ui {
namespace {

TEST(AppPopoverPlacement, BelowTheAnchorTrailingEdgesAlignedAndKeptOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(380, 200);
    struct Case {
        const char* what;
        QRect anchor;
        QPoint at;
    };
    // The trailing edge is 600 + 150 = 750, less the width 380 gives x 370; the top is 100 + 30 +
    // a gap of 6 = 136. Near the left edge 160 - 380 = -220 is held at 0, and past the right edge
    // 1050 - 380 = 670 is held at 620. With the anchor at 700 the popover would end at 936, past
    // 800, so it goes above, at 494. At 564 it ends at exactly 800, which still fits.
    const Case cases[] = {
        {"room everywhere", QRect(600, 100, 150, 30), QPoint(750 - 380, 136)},
        {"anchor near the left edge", QRect(10, 100, 150, 30), QPoint(0, 136)},
        {"anchor past the right edge", QRect(900, 100, 150, 30), QPoint(1000 - 380, 136)},
        {"no room below: above", QRect(600, 700, 150, 30), QPoint(370, 700 - 6 - 200)},
        {"room neither way: below", QRect(600, 150, 150, 30), QPoint(370, 186)},
        {"just fits below", QRect(600, 564, 150, 30), QPoint(370, 600)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppPopover::placement(c.anchor, size, screen), c.at) << c.what;
    // The screen spans x -1920 to 0, so 370 is pulled back to 0 - 380. Clamping must use the
    // screen's own edges, since a fixed lower limit of 0 would fail here.
    EXPECT_EQ(
        AppPopover::placement(QRect(600, 100, 150, 30), size, QRect(-1920, 0, 1920, 1080)).x(),
        -380)
        << "a screen left of the primary one";
}

// A window with the control that opens the popover and another control; the popover holds two
// buttons.
struct PopoverWindow {
    QWidget window;
    QPushButton* anchor;
    QPushButton* other;
    // Becomes null by itself when the popover is deleted, so a test can ask about it after it has
    // closed without touching freed memory.
    QPointer<AppPopover> popover;
    QPushButton* first = nullptr;
    int anchorClicks = 0, otherClicks = 0, firstClicks = 0;

    // The click handlers capture this, so the object has to stay where it was built.
    PopoverWindow() {
        auto* column = new QVBoxLayout(&window);
        anchor = new QPushButton(QStringLiteral("Folders"));
        other = new QPushButton(QStringLiteral("Other"));
        column->addWidget(anchor);
        column->addWidget(other);
        QObject::connect(anchor, &QPushButton::clicked, [this] { ++anchorClicks; });
        QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The content goes in before popUp(), so the popover has its size and a first control to focus
    // when it appears.
    void open() {
        popover = new AppPopover(&window);
        popover->setAccessibleName(QStringLiteral("Scan Folders"));
        auto* column = new QVBoxLayout(popover);
        first = new QPushButton(QStringLiteral("Add Folder…"));
        column->addWidget(first);
        column->addWidget(new QPushButton(QStringLiteral("Remove")));
        QObject::connect(first, &QPushButton::clicked, [this] { ++firstClicks; });
        popover->popUp(anchor);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
    }

    // Closed means deleted, not just hidden: a popover that only hides keeps the pointer set and
    // fails the wait.
    bool closed() const {
        return testing::eventually([&] { return popover.isNull(); });
    }
};

TEST(AppPopover, ItIsReachableInTheAccessibilityTreeWithTheKeyboardOnItsFirstControl) {
    PopoverWindow w;
    w.open();
    EXPECT_EQ(w.popover->focusWidget(), w.first);
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(app);
    bool listed = false;
    // Matches on the object as well as the name, so another top-level widget cannot pass for the
    // popover.
    for (int i = 0; i < app->childCount(); ++i) {
        QAccessibleInterface* child = app->child(i);
        listed = listed || (child && child->object() == w.popover.data() &&
                            child->text(QAccessible::Name) == QStringLiteral("Scan Folders"));
    }
    EXPECT_TRUE(listed) << "the popover is not a child of the application";
}

TEST(AppPopover, PressesInsideWorkAndOnlyTheAnchorsPressIsTakenWhenItCloses) {
    {
        PopoverWindow w;
        w.open();
        QTest::mouseClick(w.first, Qt::LeftButton);
        EXPECT_EQ(w.firstClicks, 1);
        EXPECT_TRUE(w.popover && w.popover->isVisible()) << "a press inside closed it";
        QTest::mouseClick(w.other, Qt::LeftButton);
        EXPECT_TRUE(w.closed());
        EXPECT_EQ(w.otherClicks, 1) << "a press elsewhere goes on to its control";
    }
    {
        // A fresh window, because the popover of the block above is already gone.
        PopoverWindow w;
        w.open();
        QTest::mouseClick(w.anchor, Qt::LeftButton);
        EXPECT_TRUE(w.closed());
        EXPECT_EQ(w.anchorClicks, 0) << "the anchor's press would open it again";
    }
}

TEST(AppPopover, ItGrowsWithContentThatWrapsWhileItIsOpen) {
    PopoverWindow w;
    w.open();
    // The fixed width makes the long text wrap, so the only way to fit the note is to grow in
    // height.
    w.popover->setFixedWidth(200);
    auto* note =
        new QLabel(QString(QStringLiteral("A note that wraps onto several lines. ")).repeated(8));
    note->setWordWrap(true);
    w.popover->layout()->addWidget(note);
    ASSERT_TRUE(testing::eventually([&] {
        return note->isVisible() && note->height() >= note->heightForWidth(note->width());
    })) << "note "
        << note->height() << " of " << note->heightForWidth(note->width());
}

TEST(AppPopover, EscapeAndChangesOfItsOwnerCloseIt) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each one gets its
        // window as an argument.
        void (*act)(PopoverWindow&);
    };
    const Case cases[] = {
        {"Escape", [](PopoverWindow& w) { QTest::keyClick(w.popover.data(), Qt::Key_Escape); }},
        {"the owner hides", [](PopoverWindow& w) { w.window.hide(); }},
        {"the owner's window moves",
         [](PopoverWindow& w) { w.window.move(w.window.pos() + QPoint(40, 30)); }},
        {"the owner's window resizes", [](PopoverWindow& w) { w.window.resize(500, 360); }},
    };
    for (const Case& c : cases) {
        PopoverWindow w;
        w.open();
        c.act(w);
        EXPECT_TRUE(w.closed()) << c.what;
    }
    PopoverWindow w;
    w.open();
    QTest::keyClick(w.popover.data(), Qt::Key_Tab);
    // Staying open cannot be polled for, so this gives a delayed close time to happen before the
    // check.
    QTest::qWait(50);
    EXPECT_TRUE(w.popover && w.popover->isVisible()) << "another key closed it";
}

}  // namespace
}  // namespace tovra::ui
