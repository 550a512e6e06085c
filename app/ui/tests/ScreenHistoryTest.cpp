/*
 * Checks the back and forward stacks of a screen history, first as a plain value and then through
 * a selection binding and a toolbar. The table test replays short strings of steps with walk and
 * compares the current screen and both stacks; the others cover the size limit, copies and writing
 * through a binding. The toolbar works on a history held by the test, so changes made behind its
 * back show only after refresh().
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QString>

#include "app/ui/layout/ScreenHistory.h"
#include "app/ui/layout/ScreenHistoryToolbar.h"

namespace tovra::ui {
namespace {

using History = ScreenHistory<QString>;

// Screens are named by a single character here, so '<' and '>' cannot be screen names. Steps that
// cannot be taken are passed on as well, which lets the table cover going back or forward from an
// empty stack.
History walk(const QString& start, const QString& steps) {
    // Steps: a letter goes to that screen, '<' goes back, '>' goes forward.
    History h(start);
    for (QChar c : steps) {
        if (c == '<') {
            h.back();
        } else if (c == '>') {
            h.forward();
        } else {
            h.go(QString(c));
        }
    }
    return h;
}

TEST(ScreenHistory, StepsTable) {
    struct Case {
        const char* steps;
        const char* current;
        QStringList back;
        QStringList forward;
    };
    // Both stacks keep the nearest screen last. After "BCD<<<" the forward stack is D, C, B, and
    // the next forward step returns to B.
    const Case cases[] = {
        {"", "A", {}, {}},
        {"A", "A", {}, {}},       // going to the current screen changes nothing
        {"B<A", "A", {}, {"B"}},  // ... and keeps the forward stack
        {"BC<", "B", {"A"}, {"C"}},
        {"BC<>", "C", {"A", "B"}, {}},
        {"B<D", "D", {"A"}, {}},  // a new screen drops the forward entries
        {"<", "A", {}, {}},       // nothing to go back to
        {">", "A", {}, {}},
        {"BCD<<<<", "A", {}, {"D", "C", "B"}},
        {"BCD<<<>>>>", "D", {"A", "B", "C"}, {}},
    };
    for (const Case& c : cases) {
        const History h = walk("A", c.steps);
        EXPECT_EQ(h.current(), c.current) << c.steps;
        EXPECT_EQ(h.backStack(), c.back) << c.steps;
        EXPECT_EQ(h.forwardStack(), c.forward) << c.steps;
        EXPECT_EQ(h.canGoBack(), !c.back.isEmpty()) << c.steps;
        EXPECT_EQ(h.canGoForward(), !c.forward.isEmpty()) << c.steps;
    }
}

TEST(ScreenHistory, BackStackIsBoundedAtGoOnly) {
    ScreenHistory<int> h(0);
    // The 51 moves leave screens 0 to 50 behind, which is 51 entries for a limit of 50, so the
    // oldest one goes and 1 to 50 remain.
    for (int i = 1; i <= 51; ++i) {
        h.go(i);
    }
    ASSERT_EQ(h.backStack().size(), 50);
    EXPECT_EQ(h.backStack().front(), 1);  // screen 0 fell off the front

    h.setLimit(3);
    EXPECT_EQ(h.backStack().size(), 50);  // only the next go() trims
    // Leaving 51 adds it to the 50 entries, and the new limit then keeps the last three.
    h.go(100);
    EXPECT_EQ(h.backStack(), (QList<int>{49, 50, 51}));

    // Forward does not trim, so back-then-forward keeps what go() left.
    h.back();
    h.forward();
    EXPECT_EQ(h.backStack(), (QList<int>{49, 50, 51}));

    ScreenHistory<int> none(0);
    none.setLimit(0);
    // With a limit of 0 the move still happens, but the screen left behind is not kept.
    none.go(1);
    none.go(2);
    EXPECT_FALSE(none.canGoBack());
    EXPECT_EQ(none.current(), 2);
}

TEST(ScreenHistory, SelectionBindingNavigatesAndCopiesAreIndependent) {
    History stored("A");
    // The binding points at the test's own history, so set() acts on it like go(): the old screen
    // lands on the back stack.
    const auto selection = History::selection(ValueBinding<History>::to(stored));
    selection.set("B");
    EXPECT_EQ(selection.get(), "B");
    EXPECT_EQ(stored.backStack(), QStringList{"A"});

    History copy = stored;
    stored.back();
    EXPECT_EQ(copy.current(), "B");
    EXPECT_FALSE(copy == stored);

    // Writing the current screen leaves the history as it was, forward stack included.
    const History before = stored;
    selection.set("A");
    EXPECT_EQ(stored, before);
    EXPECT_TRUE(stored.canGoForward());
}

TEST(ScreenHistoryToolbar, ButtonsFollowTheHistoryAndStep) {
    History stored("A");
    auto* toolbar =
        screenHistoryToolbar(ValueBinding<History>::to(stored), "Back", "Forward", nullptr);
    // The toolbar is made without a parent, so the test has to delete it.
    std::unique_ptr<QWidget> owner(toolbar);
    EXPECT_FALSE(toolbar->backButton()->isEnabled());
    EXPECT_FALSE(toolbar->forwardButton()->isEnabled());
    EXPECT_EQ(toolbar->backButton()->toolTip(), "Back");
    EXPECT_EQ(toolbar->forwardButton()->accessibleName(), "Forward");

    stored.go("B");
    // The history changed outside the toolbar, so the buttons have to be told. After its own
    // clicks the toolbar updates them itself, as the checks below show without another refresh().
    toolbar->refresh();
    EXPECT_TRUE(toolbar->backButton()->isEnabled());
    int steps = 0;
    QObject::connect(toolbar, &ScreenHistoryToolbar::stepped, [&] { ++steps; });
    toolbar->backButton()->click();
    EXPECT_EQ(stored.current(), "A");
    EXPECT_FALSE(toolbar->backButton()->isEnabled());
    EXPECT_TRUE(toolbar->forwardButton()->isEnabled());
    toolbar->forwardButton()->click();
    EXPECT_EQ(stored.current(), "B");
    EXPECT_EQ(steps, 2);
}

}  // namespace
}  // namespace tovra::ui
