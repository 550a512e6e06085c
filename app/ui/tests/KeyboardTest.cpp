// The keyboard rules every screen relies on: Return presses the focused button before any
// default key of the window, lists move, tick and open by keys, chips step with the arrows,
// and a screen reader reads the keyboard's row only while the list has focus.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tests/support/Eventually.h"

#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/FocusedButtonKeys.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

// Both halves of a key stroke go straight to the handler, and the focus widget is passed as an
// argument, so no window has to be shown or active for the table to hold.
TEST(FocusedButtonKeys, ReturnPressesTheFocusedPlainButtonAndKeepsTheWindowsDefaultOut) {
    QWidget window;
    int pressed = 0;
    auto* plain = new QPushButton("Smart Scan", &window);
    QObject::connect(plain, &QPushButton::clicked, [&] { ++pressed; });
    auto* box = new QCheckBox("Include", &window);
    auto* other = new QPushButton("Other", &window);
    auto* tick = new TriStateCheckbox(CheckState::on, true, "Task", nullptr, &window);
    // Here target is the widget the event is addressed to and focus is the one said to hold the
    // keyboard. The single taken flag is the expected answer for both the override and the press.
    struct Case {
        const char* what;
        QWidget* target;
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool taken;
    };
    const Case cases[] = {
        {"Return on the focused button", plain, plain, Qt::Key_Return, Qt::NoModifier, true},
        {"keypad Enter", plain, plain, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"a button without focus", plain, other, Qt::Key_Return, Qt::NoModifier, false},
        {"a check box keeps the default", box, box, Qt::Key_Return, Qt::NoModifier, false},
        {"so does a kit tick box", tick, tick, Qt::Key_Return, Qt::NoModifier, false},
        {"Ctrl+Return is no press", plain, plain, Qt::Key_Return, Qt::ControlModifier, false},
        {"Space is the button's own", plain, plain, Qt::Key_Space, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pressed = 0;
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        // Qt creates events already accepted, so without this reset the acceptance check below
        // would pass even if the handler never touched the event.
        override.ignore();
        EXPECT_EQ(FocusedButtonKeys::handles(c.target, &override, c.focus), c.taken);
        // An accepted override is what keeps a window's Return shortcut from running.
        EXPECT_EQ(override.isAccepted(), c.taken);
        // Qt offers a ShortcutOverride before the KeyPress of the same stroke, and the pair is
        // replayed in that order.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(FocusedButtonKeys::handles(c.target, &press, c.focus), c.taken);
        // The count is read after both events, so a 1 also shows that the override alone did not
        // click. Were each event to click, the first case would give 2.
        EXPECT_EQ(pressed, c.taken && c.target == plain ? 1 : 0);
    }
    // Same button, key and focus as the first case, so only the disabled state can turn the answer
    // to false.
    plain->setEnabled(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(FocusedButtonKeys::handles(plain, &press, plain));

    // A loading button takes the key (no default runs) but does not act.
    int ran = 0;
    ConfirmButton loading("Clean", true, ButtonSize::large, [&] { ++ran; });
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(FocusedButtonKeys::handles(&loading, &again, &loading));
    EXPECT_EQ(ran, 0);
}

// The title repeats the id, which lets a test compare the name a row reads out with the id it
// expects.
CheckNode checkNode(const QString& id, CheckState state = CheckState::on) {
    CheckNode n;
    n.id = id;
    n.title = id;
    n.valueText = "1 KB";
    n.state = state;
    return n;
}

// The list writes to expanded and its callback to toggled. Both are declared before window, so
// they are destroyed after it and the list it owns, and the list never outlives what it refers to.
struct ListKeys {
    QSet<QString> expanded;
    QStringList toggled;
    QWidget window;
    QPushButton* before;
    CheckGroupList* list;

    ListKeys() {
        CheckNode g = checkNode("g");
        // Since expanded starts empty, the group starts closed and the rows are g (0) and locked
        // (1). Once open they are g, a, b, locked.
        g.expandable = true;
        g.children = std::vector{checkNode("a"), checkNode("b", CheckState::off)};
        CheckNode locked = checkNode("locked", CheckState::off);
        locked.selectable = false;
        auto* column = new QVBoxLayout(&window);
        before = new QPushButton("Before", &window);
        column->addWidget(before);
        list = new CheckGroupList({g, locked}, Binding<QSet<QString>>::to(expanded), "Loading…",
                                  CheckListStyle::stacked,
                                  [this](const CheckNode& n) { toggled << n.id; });
        column->addWidget(list);
        AppEnvironment::setStaticRendering(list, true);
        window.resize(500, 400);
        window.show();
        list->setFocus(Qt::TabFocusReason);
        // Delivers the pending show and focus events, so that a test starts from a settled window.
        QApplication::processEvents();
    }
    // The view's row number indexes the lines currently listed, so the same row can mean another
    // node after the group opens: row 1 is locked while closed and a while open.
    QString current() const {
        const QModelIndex i = list->currentIndex();
        return i.isValid() ? list->line(std::size_t(i.row())).node->id : QString("none");
    }
    // The key is sent to the list itself, so these steps work even where the platform does not
    // activate the window.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(list, k, m); }
};

TEST(CheckGroupListKeys, TabReachesItAndArrowsSpaceRightAndLeftWorkTheTree) {
    ListKeys f;
    EXPECT_TRUE(f.list->focusPolicy() & Qt::TabFocus);
    f.list->setCurrentIndex(f.list->model()->index(0, 0));
    EXPECT_EQ(f.current(), "g");
    f.key(Qt::Key_Right);  // opens the group
    EXPECT_TRUE(f.expanded.contains("g"));
    f.key(Qt::Key_Right);  // steps into it
    EXPECT_EQ(f.current(), "a");
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.current(), "b");
    f.key(Qt::Key_Space);
    // Space was pressed on b before moving up to a, which is why the expected order is b, a.
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Space);
    EXPECT_EQ(f.toggled, (QStringList{"b", "a"}));
    f.key(Qt::Key_Left);  // out to the group
    EXPECT_EQ(f.current(), "g");
    f.key(Qt::Key_Left);  // closes it
    EXPECT_FALSE(f.expanded.contains("g"));
    // With the group closed, the next row is locked. Were the children still listed, Down would
    // land on a.
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.current(), "locked");
    f.toggled.clear();
    f.key(Qt::Key_Space);  // a row without an enabled box ticks nothing
    EXPECT_TRUE(f.toggled.isEmpty());

    // Return is not the list's: it goes on to the window's default key.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Qt passes an ignored key press on to the parent widgets, so the event stays unaccepted only
    // if neither the list nor its window takes it.
    QApplication::sendEvent(f.list, &ret);
    EXPECT_FALSE(ret.isAccepted());
}

TEST(CheckGroupListKeys, AScreenReaderReadsTheKeyboardsRowOnlyWhileTheListHasFocus) {
    ListKeys f;
    f.list->setCurrentIndex(f.list->model()->index(1, 0));
    // Gathers the name of each row that reports itself focused, so two focused rows would show up
    // as two entries. A missing interface adds nothing.
    auto focusedRows = [&] {
        QStringList out;
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(f.list);
        for (int i = 0; view != nullptr && i < view->childCount(); ++i) {
            if (QAccessibleInterface* row = view->child(i); row && row->state().focused) {
                out << row->text(QAccessible::Name);
            }
        }
        return out;
    };
    // A widget has focus only in an active window, which depends on the platform, so the row is
    // checked only when focus really arrived.
    if (f.list->hasFocus()) {
        EXPECT_EQ(focusedRows(), QStringList{"locked"});
    }
    f.before->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(focusedRows().isEmpty());
    // The keyboard comes back on the same row.
    f.list->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(f.current(), "locked");
}

TEST(FilterChipsKeys, OneTabStopWhoseArrowsPickTheNeighbouringChip) {
    // Starting on all, the keys go to large, then old, then stay on old, then back to large. The
    // stay writes nothing, so four presses give three signals.
    FilterChips chips({{"all", "All", 3}, {"large", "Large", 1}, {"old", "Old", 2}}, "all");
    EXPECT_TRUE(chips.focusPolicy() & Qt::TabFocus);
    QSignalSpy written(&chips, &FilterChips::selectionWritten);
    QTest::keyClick(&chips, Qt::Key_Right);
    QTest::keyClick(&chips, Qt::Key_Right);
    QTest::keyClick(&chips, Qt::Key_Right);  // the last stays
    QTest::keyClick(&chips, Qt::Key_Left);
    // Stops the test here if a signal is missing, since the lines below index up to the third.
    ASSERT_EQ(written.count(), 3);
    EXPECT_EQ(written[0][0].toString(), "large");
    EXPECT_EQ(written[1][0].toString(), "old");
    EXPECT_EQ(written[2][0].toString(), "large");
    EXPECT_EQ(chips.selection().toString(), "large");
}

TEST(AppShellFocus, TheKeyboardGoesToTheControlThatTookTheOldOnesPlaceElseTheFirst) {
    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    auto* hidden = new QPushButton("Gone", &screen);
    auto* first = new QPushButton("Scan again", &screen);
    auto* stop = new QPushButton("Stop", &screen);
    auto* unfocusable = new QPushButton("Label-like", &screen);
    unfocusable->setFocusPolicy(Qt::NoFocus);
    for (QPushButton* b : {hidden, first, unfocusable, stop}) {
        b->setAccessibleName(b->text());
        column->addWidget(b);
    }
    // Children count as visible only once their window is shown, so this comes before the lookups,
    // and the hide leaves just one button out.
    screen.show();
    hidden->hide();
    EXPECT_EQ(AppShell::focusReplacement(&screen, "Stop"), stop);
    EXPECT_EQ(AppShell::focusReplacement(&screen, "Gone"), first);
    // The name matches, but a control that takes no focus is passed over, just as the hidden one
    // is.
    EXPECT_EQ(AppShell::focusReplacement(&screen, "Label-like"), first);
    EXPECT_EQ(AppShell::focusReplacement(&screen, QString()), first);
    // A list named as the button that opens it: the same kind is taken.
    auto* list = new QCheckBox("Stop", &screen);
    list->setAccessibleName("Stop");
    column->addWidget(list);
    list->show();
    // Button and check box now share a name, so the class name decides. With a class that nothing
    // has, the name alone still finds the button.
    EXPECT_EQ(AppShell::focusReplacement(&screen, "Stop", "QCheckBox"), list);
    EXPECT_EQ(AppShell::focusReplacement(&screen, "Stop", "QRadioButton"), stop);
}

// A screen that swaps the part holding the focused button (a bar rebuilt for a new phase):
// the keyboard goes to the button that took its place, or to the screen's first control when
// none did, never to the sidebar.
TEST(AppShellFocus, ARebuiltPartKeepsTheKeyboardInTheScreen) {
    // The selection equals the value of the only sidebar item. The screen builder fills bar and
    // first, so it must have run before the first swap.
    QVariant selection = 1;
    AppPhaseSwitch* bar = nullptr;
    QPushButton* first = nullptr;
    auto button = [](const QString& name, QWidget* parent) {
        auto* b = new QPushButton(name, parent);
        b->setAccessibleName(name);
        return b;
    };
    AppShell shell({{"main", std::nullopt, false, {{1, "One", "folder", std::nullopt}}}},
                   ValueBinding<QVariant>::to(selection), nullptr, nullptr, [&](const QVariant&) {
                       auto* screen = new QWidget;
                       auto* column = new QVBoxLayout(screen);
                       first = button("Scan again", screen);
                       column->addWidget(first);
                       bar = new AppPhaseSwitch(AppMotion::Moment::screenSwitch, screen);
                       column->addWidget(bar);
                       return screen;
                   });
    AppEnvironment::setStaticRendering(&shell, true);
    shell.resize(1000, 700);
    shell.show();
    QApplication::setActiveWindow(&shell);
    // The application has no focus widget until a window is active, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    // Each call uses a new key and a new holder. The button is returned because two of them are
    // named Stop and only the pointer tells them apart.
    auto swap = [&](const QString& key, const QString& name) {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        QPushButton* made = button(name, holder);
        row->addWidget(made);
        bar->setPhase(key, holder);
        return made;
    };
    QPushButton* stop = swap("a", "Stop");
    stop->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), stop);
    QPushButton* again = swap("b", "Stop");
    // Polled, because the focus may move only after setPhase has returned. On failure the message
    // names the widget that holds the keyboard instead.
    EXPECT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == again; }))
        << "on "
        << (QApplication::focusWidget()
                ? QApplication::focusWidget()->objectName().toStdString() + " " +
                      QApplication::focusWidget()->accessibleName().toStdString()
                : "nothing");
    // Nothing in the new part is called Stop, so the keyboard falls back to the button above the
    // bar, which no swap replaces.
    swap("c", "Done");
    EXPECT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == first; }));
}

}  // namespace
}  // namespace tovra::ui
