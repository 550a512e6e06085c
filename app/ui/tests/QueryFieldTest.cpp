/*
 * Tests the search field and its key hints. A Recorder supplies the field's callbacks and stores
 * what they report, so a test can send keys or clicks to the field and compare the record. Text
 * travels through a binding to the recorder's string, while chips change only when the owner
 * passes new inputs. Later tests cover the order of the parts, Tab order, still rendering and the
 * look of the hints. Any Recorder whose callbacks are still set has to outlive the field that uses
 * them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "app/ui/search/KeyHints.h"
#include "app/ui/search/QueryField.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {
namespace query_test {

using K = SelectionKey;

// The callbacks from inputs() hold this object's address, so it must neither move nor be destroyed
// before the field. The tests declare it ahead of the field, which gives the right order of
// destruction.
struct Recorder {
    QString text;
    std::vector<std::pair<K, bool>> moves;
    std::vector<QString> removed;
    std::vector<Qt::KeyboardModifiers> submits;
    int cleared = 0;
    int scoped = 0;

    // Leaves onClear and onScope unset, so a test that needs them adds its own. With withMove
    // false, onMove stays empty too, which is how the field is told to keep the navigation keys
    // for itself.
    QueryField::Inputs inputs(std::vector<QueryChip> chips = {}, bool withMove = true) {
        QueryField::Inputs in;
        in.prompt = "Search files";
        in.chips = std::move(chips);
        in.onRemoveChip = [this](const QString& id) { removed.push_back(id); };
        in.removeChipLabel = "Remove";
        in.clearLabel = "Clear search";
        if (withMove) {
            in.onMove = [this](K key, bool extend) { moves.emplace_back(key, extend); };
        }
        in.onSubmit = [this](Qt::KeyboardModifiers m) { submits.push_back(m); };
        return in;
    }
};

// Sends the key straight to the editor, so it needs neither an active window nor focus and works
// even on a hidden editor. Backspace carries its control character as text, as a real key press
// would; other keys carry none.
bool press(QueryField& field, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods, key == Qt::Key_Backspace ? "\b" : QString());
    QApplication::sendEvent(field.editor(), &event);
    return event.isAccepted();
}

TEST(QueryField, NavigationKeysBecomeMoves) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<std::pair<K, bool>> move;
    };
    // Only Shift turns a move into an extending one; Control or Alt with an arrow still gives a
    // plain move. Home and End become moves only with Control, since without it they move the
    // caret in the text. Left and Right stay with the text in both cases tried.
    const Case cases[] = {
        {Qt::Key_Up, Qt::ShiftModifier, std::pair{K::up, true}},
        {Qt::Key_Up, Qt::ControlModifier, std::pair{K::up, false}},
        {Qt::Key_Down, Qt::AltModifier, std::pair{K::down, false}},
        {Qt::Key_PageUp, {}, std::pair{K::pageUp, false}},
        {Qt::Key_PageDown, Qt::ShiftModifier, std::pair{K::pageDown, true}},
        {Qt::Key_Home, {}, std::nullopt},  // the field's own
        {Qt::Key_End, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Home, Qt::ControlModifier, std::pair{K::home, false}},
        {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, std::pair{K::end, true}},
        {Qt::Key_Left, {}, std::nullopt},
        {Qt::Key_Right, Qt::ControlModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh recorder and field for each row, so the record holds the moves of that one key
        // and a size of 1 also rules out a double report.
        Recorder r;
        QueryField field(Binding<QString>::to(r.text), r.inputs());
        press(field, c.key, c.mods);
        if (c.move) {
            ASSERT_EQ(r.moves.size(), 1u) << c.key;
            EXPECT_EQ(r.moves[0], *c.move) << c.key;
        } else {
            EXPECT_TRUE(r.moves.empty()) << c.key;
        }
    }
}

TEST(QueryField, WithoutOnMoveTheKeysStayWithTheField) {
    Recorder r;
    r.text = "abc";
    QueryField field(Binding<QString>::to(r.text), r.inputs({}, false));
    field.editor()->setCursorPosition(3);
    // The caret goes from 3 to 0 and back again, so the editor itself has handled both keys.
    QTest::keyClick(field.editor(), Qt::Key_Home);
    EXPECT_EQ(field.editor()->cursorPosition(), 0);
    QTest::keyClick(field.editor(), Qt::Key_End);
    EXPECT_EQ(field.editor()->cursorPosition(), 3);
}

TEST(QueryField, BackspaceRemovesTheLastChipOnlyWhenEmpty) {
    Recorder r;
    QueryField field(Binding<QString>::to(r.text),
                     r.inputs({{"a", "Images"}, {"b", "Today"}, {"c", "Large"}}));
    // The text is empty, so the key asks for the last of the three chips. The field reports only
    // the id; the recorder notes it and removes nothing.
    QTest::keyClick(field.editor(), Qt::Key_Backspace);
    EXPECT_EQ(r.removed, (std::vector<QString>{"c"}));
    EXPECT_TRUE(r.moves.empty());
    // With text it deletes a character and asks nothing.
    QTest::keyClicks(field.editor(), "xy");
    EXPECT_EQ(r.text, "xy");
    QTest::keyClick(field.editor(), Qt::Key_Backspace);
    // The same key now shortens "xy" to "x", and the list of removed chips keeps its single entry
    // from before.
    EXPECT_EQ(r.text, "x");
    EXPECT_EQ(r.removed.size(), 1u);
}

TEST(QueryField, ClearAndSubmit) {
    Recorder r;
    QueryField empty(Binding<QString>::to(r.text), r.inputs());
    EXPECT_TRUE(empty.clearButton()->isHidden());
    QueryField chips(Binding<QString>::to(r.text), r.inputs({{"a", "Images"}}));
    // Chips alone are enough to show the clear button, even while the text is empty.
    EXPECT_FALSE(chips.clearButton()->isHidden());
    QTest::mouseClick(chips.clearButton(), Qt::LeftButton);  // no onClear: empties the text
    EXPECT_TRUE(r.text.isEmpty());

    r.text = "report";
    // A copy of the inputs, so onClear can be added before the field is built from them.
    auto in = r.inputs();
    in.onClear = [&] { ++r.cleared; };
    QueryField custom(Binding<QString>::to(r.text), in);
    QTest::mouseClick(custom.clearButton(), Qt::LeftButton);
    EXPECT_EQ(r.cleared, 1);
    EXPECT_EQ(r.text, "report");  // onClear alone decides

    // Of the modifiers tried, Control reaches onSubmit, while Shift with Alt arrives as no
    // modifier. Both presses still submit, hence two entries.
    QTest::keyClick(custom.editor(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(custom.editor(), Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_EQ(r.submits.size(), 2u);
    EXPECT_EQ(r.submits[0], Qt::ControlModifier);
    EXPECT_EQ(r.submits[1], Qt::NoModifier);
}

TEST(QueryField, PartsInOrderAndNamed) {
    Recorder r;
    r.text = "x";
    auto in = r.inputs({{"a", "Images"}});
    in.scopeTitle = "This Mac";
    in.onScope = [&] { ++r.scoped; };
    in.isBusy = true;
    QueryField field(Binding<QString>::to(r.text), in);
    auto* row = qobject_cast<QHBoxLayout*>(field.layout());
    ASSERT_NE(field.scopeButton(), nullptr);
    EXPECT_EQ(row->indexOf(field.scopeButton()), 0);
    // The glyph after it only decorates: assistive technologies pass it by.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row->itemAt(1)->widget())->state().invisible);
    ASSERT_NE(field.busyIndicator(), nullptr);
    // Positions are compared with each other instead of with fixed numbers, so the editor, busy
    // indicator and clear button must keep this order whatever else sits between them.
    EXPECT_LT(row->indexOf(field.editor()), row->indexOf(field.busyIndicator()));
    EXPECT_LT(row->indexOf(field.busyIndicator()), row->indexOf(field.clearButton()));
    QTest::mouseClick(field.scopeButton(), Qt::LeftButton);
    EXPECT_EQ(r.scoped, 1);
    // The name joins removeChipLabel and the chip's title, so that the buttons of several chips
    // can be told apart by ear.
    EXPECT_EQ(field.chipTokens()[0]->removeButton()->accessibleName(), "Remove Images");
    QTest::mouseClick(field.chipTokens()[0]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(r.removed, (std::vector<QString>{"a"}));
    EXPECT_EQ(field.clearButton()->accessibleName(), "Clear search");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field.editor())->role(),
              QAccessible::EditableText);
}

// Tab walks the bar as it reads, from the scope to clear; a chip removed from the keyboard
// leaves the keyboard in the text.
TEST(QueryField, TabFollowsTheBarAndARemovedChipLeavesTheKeysInTheText) {
    Recorder r;
    // The text is not empty, so the clear button is shown and can be one of the Tab stops.
    r.text = "x";
    std::vector<QueryChip> chips = {{"a", "Images"}, {"b", "Today"}};
    auto in = r.inputs(chips);
    in.scopeTitle = "This Mac";
    QWidget host;
    auto* before = new QLineEdit(&host);
    auto* field = new QueryField(Binding<QString>::to(r.text), in);
    auto* layout = new QHBoxLayout(&host);
    layout->addWidget(before);
    layout->addWidget(field);  // placed after it was built, as screens do
    auto* after = new QLineEdit(&host);
    layout->addWidget(after);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    before->setFocus();
    std::vector<QWidget*> stops;
    // Six presses starting from the field before the bar: the scope, two chip buttons, the editor,
    // the clear button, and finally the field after the bar. The last stop shows that Tab also
    // gets out again.
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(QApplication::focusWidget(), nullptr) << i;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(stops,
              (std::vector<QWidget*>{field->scopeButton(), field->chipTokens()[0]->removeButton(),
                                     field->chipTokens()[1]->removeButton(), field->editor(),
                                     field->clearButton(), after}));
    field->setFocus();  // the field's focus is its text's
    EXPECT_EQ(QApplication::focusWidget(), field->editor());
    // Plays the owner's part: it drops the chip from the list and hands the field new inputs while
    // the chip button's own key press is still being handled. The field has to survive its chips
    // being replaced at that moment.
    in.onRemoveChip = [&](const QString& id) {
        std::erase_if(chips, [&](const QueryChip& c) { return c.id == id; });
        in.chips = chips;
        field->setInputs(in);
    };
    // The field was built with the earlier callback, so the changed inputs must be passed once
    // before the key press. The chip is looked up afterwards, since new inputs may replace the
    // chip widgets.
    field->setInputs(in);
    field->chipTokens()[0]->removeButton()->setFocus();
    QTest::keyClick(field->chipTokens()[0]->removeButton(), Qt::Key_Space);
    ASSERT_EQ(chips.size(), 1u);
    // The button that had focus belonged to the removed chip, so focus has to go to the editor or
    // further typing would be lost.
    EXPECT_EQ(QApplication::focusWidget(), field->editor());
}

TEST(QueryField, StillRenderingShowsThePromptAndTakesNoKeys) {
    Recorder r;
    QWidget host;
    // Set before the field is built under this host, so the field finds the flag on its parent
    // from the start.
    AppEnvironment::setStaticRendering(&host, true);
    auto* field = new QueryField(Binding<QString>::to(r.text), r.inputs(), &host);
    EXPECT_TRUE(field->editor()->isHidden());
    press(*field, Qt::Key_Down);
    EXPECT_TRUE(r.moves.empty());
}

TEST(KeyHints, CapsBarsAndChips) {
    KeyCap blank("");
    // Even a cap without text is 18 wide, so short keys line up; a longer word such as "Return"
    // widens the cap.
    EXPECT_EQ(blank.sizeHint().width(), 18);
    EXPECT_GE(blank.sizeHint().height(), 16);
    KeyCap longer("Return");
    EXPECT_GT(longer.sizeHint().width(), 18);
    KeyHintBar none({});
    EXPECT_EQ(none.sizeHint().width(), 0);
    // Two hints share the same key on purpose: entries with equal keys must both be kept, which a
    // lookup by key would not do.
    KeyHintBar bar({{"↩", "Open"}, {"↩", "Open with"}, {"Space", "Quick look"}});
    ASSERT_EQ(bar.entries().size(), 3u);
    EXPECT_EQ(bar.entries()[2]->accessibleName(), "Space Quick look");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar.entries()[0])->role(),
              QAccessible::StaticText);
    // A narrow bar does not squeeze an entry.
    bar.resize(40, bar.sizeHint().height());
    bar.show();
    // At 40 wide the bar has less room than its entries want, yet the second one keeps its full
    // width.
    EXPECT_EQ(bar.entries()[1]->width(), bar.entries()[1]->sizeHint().width());
    // Equality needs both parts to match: chips with the same title but different ids differ, and
    // so do chips with the same id but different titles.
    EXPECT_NE((QueryChip{"a", "Images"}), (QueryChip{"b", "Images"}));
    EXPECT_NE((QueryChip{"a", "Images"}), (QueryChip{"a", "Photos"}));
    EXPECT_NE((KeyHint{"↩", "Open"}), (KeyHint{"↩", "Open with"}));
}

TEST(QueryFieldShots, FieldChipsAndHints) {
    static QString text = "quarterly";
    shots::shootBoth("search-query", []() -> QWidget* {
        auto* page = new shots::Page(520);
        Recorder r;
        auto in = r.inputs({{"kind", "Documents"}, {"date", "This week"}});
        // The recorder lives only until this builder returns, while the page lives on to be
        // painted. The callbacks that point to it are therefore emptied before the field gets the
        // inputs.
        in.onMove = {};
        in.onSubmit = {};
        in.onRemoveChip = {};
        in.scopeTitle = "Home";
        in.isBusy = true;
        page->add(new QueryField(Binding<QString>::to(text), in));
        // Static for the same reason as the other string: the binding must stay valid after the
        // builder has returned.
        static QString empty;
        auto plain = r.inputs();
        plain.onMove = {};
        plain.onSubmit = {};
        plain.onRemoveChip = {};
        page->add(new QueryField(Binding<QString>::to(empty), plain));
        page->add(new KeyHintBar(
            {{"↩", "Open"}, {"Ctrl ↩", "Show in folder"}, {"Space", "Preview"}, {"⎋", "Close"}}));
        return page;
    });
}

}  // namespace query_test
}  // namespace
}  // namespace tovra::ui
