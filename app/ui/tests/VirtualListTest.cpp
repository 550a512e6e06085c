/*
 * Drives the list and grid views through synthetic key, mouse, focus and scroll events, then
 * checks which items they build, how the bound selection changes and which ids reach the
 * callbacks. Item ids are their own indexes in decimal, so an index passed to a view and an id
 * found in the selection can be compared directly. Harness holds the selection and the recorded
 * ids, and has to outlive the views it makes. Plain cells can only be built afresh, while the
 * KindCell functions let a view reuse a widget, which build and rebind counts then reveal. Tests
 * that write to the selection from outside mostly call refresh() before looking at the view.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include "app/ui/search/VirtualList.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {
namespace virtual_test {

struct Item {
    QString id;
};

std::vector<Item> items(int n) {
    std::vector<Item> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        out.push_back({QString::number(i)});
    }
    return out;
}

// The object name carries the id and a star when selected, as in "4*", so a test can read a cell's
// state without looking at pixels.
QWidget* plainCell(const Item& item, bool selected) {
    auto* w = new QWidget;
    w->setObjectName(item.id + (selected ? "*" : ""));
    return w;
}

// A list or grid with its callbacks recorded.
struct Harness {
    // The views read and write this object through a Binding, and the callbacks capture the
    // harness itself. Each test therefore declares its Harness before whatever owns the view, so
    // that the view is destroyed first.
    IdSelection selection;
    std::vector<IdSet> activated;
    std::vector<IdSet> spaced;
    std::vector<IdSet> menus;
    // Read once, when list() is called, so it has to be set before the view is made.
    bool withSpace = true;

    // Returns a shown view without a parent. The caller must own it, through a unique_ptr or by
    // giving it a parent.
    VirtualList* list(int n, qreal rowHeight = 20, QSize size = {300, 200}) {
        auto* view = new VirtualList(
            items(n), rowHeight, Binding<IdSelection>::to(selection),
            [this](const IdSet& ids) { activated.push_back(ids); },
            withSpace ? std::optional<VirtualItemsView::Action>(
                            [this](const IdSet& ids) { spaced.push_back(ids); })
                      : std::nullopt,
            [this](const IdSet& ids) {
                menus.push_back(ids);
                return std::vector<CheckNodeMenuAction>{};
            },
            VirtualList::Row<Item>(plainCell));
        view->resize(size);
        view->show();
        return view;
    }

    // At the default width of 470 the grid has four columns: they need 4 * 100 + 3 * 10 = 430, and
    // a fifth would need 540. There is no space action, which the arrow key test relies on.
    VirtualGrid* grid(int n, QSize size = {470, 400}) {
        auto* view = new VirtualGrid(
            items(n), QSizeF(100, 90), 10, Binding<IdSelection>::to(selection),
            [this](const IdSet& ids) { activated.push_back(ids); }, std::nullopt,
            [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
            VirtualGrid::Cell<Item>(plainCell));
        view->resize(size);
        view->show();
        return view;
    }
};

// Sends a key press and says whether the view took it.
bool press(QWidget* view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The event goes straight to the view, so keyboard focus is not needed. sendEvent delivers it
    // before returning, so the accepted flag already holds the handlers' answer.
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(view, &event);
    return event.isAccepted();
}

// Copies into a QSet so that comparisons don't depend on the order in which ids were selected.
QSet<QString> ids(const IdSet& set) {
    QSet<QString> out;
    for (const QString& id : set.ids()) {
        out.insert(id);
    }
    return out;
}

TEST(VirtualGrid, ColumnsAndPages) {
    // Even with no width there is one column, so moving by a row is never a step of zero.
    EXPECT_EQ(VirtualGrid::columns(0, 100, 10), 1);
    // Gaps lie only between columns: six take 6 * 100 + 5 * 10 = 650, so one unit less leaves
    // five.
    EXPECT_EQ(VirtualGrid::columns(650, 100, 10), 6);
    EXPECT_EQ(VirtualGrid::columns(649, 100, 10), 5);
    // A page is one row less than fits, so a row of the old page stays in view: 1000 holds ten
    // rows of 90 + 10, which gives 9. Where that would leave nothing, as with a height of 100, the
    // page is still 1.
    EXPECT_EQ(VirtualGrid::pageSize(1000, 90, 10), 9);
    EXPECT_EQ(VirtualGrid::pageSize(600, 140, 10), 3);
    EXPECT_EQ(VirtualGrid::pageSize(200, 90, 10), 1);
    EXPECT_EQ(VirtualGrid::pageSize(100, 90, 10), 1);
    // For lists the expected page is four rows less than fit: 900 / 28 holds 32, giving 28, and
    // 600 / 20 holds 30, giving 26. With rows of 150 only four fit, and the result is held at 1.
    EXPECT_EQ(VirtualList::pageSize(900, 28), 28);
    EXPECT_EQ(VirtualList::pageSize(600, 20), 26);
    EXPECT_EQ(VirtualList::pageSize(600, 150), 1);
    EXPECT_EQ(VirtualList::pageSize(600, -5), 1);
}

TEST(VirtualGrid, ColumnCountFollowsTheMeasuredWidth) {
    Harness h;
    std::unique_ptr<VirtualGrid> grid(
        new VirtualGrid(items(4), QSizeF(100, 90), 10, Binding<IdSelection>::to(h.selection), {},
                        std::nullopt, {}, VirtualGrid::Cell<Item>(plainCell)));
    EXPECT_EQ(grid->columnCount(), 5);  // before any measurement: a width of 600
    // Six columns need 650, yet the change from six to five comes between 670 and 669, so 20 of
    // the view's width is not available to cells.
    grid->resize(670, 300);
    grid->show();
    EXPECT_EQ(grid->columnCount(), 6);
    grid->resize(669, 300);
    EXPECT_EQ(grid->columnCount(), 5);
    // Narrower than a single cell, the grid still keeps one column.
    grid->resize(50, 300);
    EXPECT_EQ(grid->columnCount(), 1);
}

TEST(VirtualList, BuildsOnlyTheRowsInView) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(1'000'000, 20, {300, 200}));
    // Cell rectangles are in content coordinates, so they are compared with the scroll position
    // rather than with the viewport's own origin. The comparisons are strict: a row that merely
    // touches an edge must not be built.
    const auto visible = [&] {
        const int top = list->verticalScrollBar()->value();
        for (qsizetype i : list->builtIndexes()) {
            const QRectF r = list->cellRect(i);
            EXPECT_LT(r.top(), top + list->viewport()->height()) << i;
            EXPECT_GT(r.bottom(), top) << i;
        }
        // The rows cut by the top and bottom edges, and none more.
        EXPECT_LE(list->builtIndexes().size(), std::size_t(list->viewport()->height() / 20 + 1));
    };
    visible();
    EXPECT_EQ(list->builtIndexes().front(), 0);
    // Row 500,000 covers 10,000,000 to 10,000,020, so a top edge at 10,000,007 cuts through it and
    // it has to be the first one built. The odd 7 makes rows at both edges partly visible.
    list->verticalScrollBar()->setValue(20 * 500'000 + 7);
    visible();
    EXPECT_EQ(list->builtIndexes().front(), 500'000);
    list->resize(300, 400);
    visible();
    EXPECT_GE(list->builtIndexes().size(), 20u);
    // Rows are built as they come into view: a few views' worth, not the million.
    EXPECT_LT(list->buildCount(), 60);
}

TEST(VirtualGrid, BuildsOnlyTheCellsInView) {
    Harness h;
    std::unique_ptr<VirtualGrid> grid(h.grid(1'000'000, {470, 400}));
    // The limit on built cells below counts in rows of four, so it means nothing with another
    // column count.
    ASSERT_EQ(grid->columnCount(), 4);
    for (int value : {0, 100 * 250'000 + 55}) {
        grid->verticalScrollBar()->setValue(value);
        // Read back because the scroll bar clamps its value: 250,000 rows at a pitch of 100 end
        // near 25,000,000, so the second value lies past the end and stops at the last screenful.
        const int top = grid->verticalScrollBar()->value();
        // Without this, an empty grid would pass the loop below without checking anything.
        ASSERT_FALSE(grid->builtIndexes().empty());
        for (qsizetype i : grid->builtIndexes()) {
            const QRectF r = grid->cellRect(i);
            EXPECT_LT(r.top(), top + grid->viewport()->height());
            EXPECT_GT(r.bottom(), top);
        }
        // A height of 400 at a pitch of 100 can touch five rows at most, so six leaves one to
        // spare.
        EXPECT_LE(grid->builtIndexes().size(), 4u * 6u);
    }
}

TEST(VirtualList, KeysMoveExtendAndActivate) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(100));
    // With no cursor yet, Down lands on the first item instead of skipping to the second.
    EXPECT_TRUE(press(list.get(), Qt::Key_Down));
    EXPECT_EQ(h.selection.cursor, "0");
    EXPECT_TRUE(press(list.get(), Qt::Key_Down, Qt::ControlModifier));  // Ctrl moves as bare
    EXPECT_EQ(h.selection.cursor, "1");
    // Extending starts from item 1, where the last plain move ended, so item 0 stays out.
    EXPECT_TRUE(press(list.get(), Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(ids(h.selection.selected), (QSet<QString>{"1", "2"}));
    // Left and Right belong to the parents in a list.
    EXPECT_FALSE(press(list.get(), Qt::Key_Left));
    EXPECT_FALSE(press(list.get(), Qt::Key_Right));
    EXPECT_EQ(h.selection.cursor, "2");
    // The range still starts at item 1 and now runs to 99, which makes 99 items and not 100. The
    // refused Left and Right did not disturb its start.
    EXPECT_TRUE(press(list.get(), Qt::Key_End, Qt::ShiftModifier));
    EXPECT_EQ(h.selection.selected.size(), 99u);
    // The cursor's row was scrolled into view, at the bottom edge.
    const QRectF last = list->cellRect(99);
    // The view scrolls just far enough to show the whole row, so the row's bottom meets the
    // viewport's bottom.
    EXPECT_EQ(list->verticalScrollBar()->value() + list->viewport()->height(),
              qCeil(last.bottom()));
    EXPECT_TRUE(press(list.get(), Qt::Key_Return));
    ASSERT_EQ(h.activated.size(), 1u);
    EXPECT_EQ(h.activated[0].size(), 99u);
    EXPECT_TRUE(press(list.get(), Qt::Key_Space));
    ASSERT_EQ(h.spaced.size(), 1u);
    // A key the list has no use for must stay unaccepted so that a parent can handle it.
    EXPECT_FALSE(press(list.get(), Qt::Key_A));
}

TEST(VirtualList, ReturnAndSpacePassOnWhenTheyHaveNothingToDo) {
    Harness h;
    h.withSpace = false;
    std::unique_ptr<VirtualList> list(h.list(10));
    EXPECT_FALSE(press(list.get(), Qt::Key_Return));  // nothing selected
    // Home selects the first item, so the refusal of Space that follows can't be put down to an
    // empty selection.
    EXPECT_TRUE(press(list.get(), Qt::Key_Home));
    EXPECT_FALSE(press(list.get(), Qt::Key_Space));  // no onSpace, even with a selection
    EXPECT_TRUE(h.activated.empty());
    // Selected ids no longer among the items are activated all the same.
    h.selection.selected = IdSet{"gone", "also gone"};
    // No refresh() comes first: the key press works from the bound selection as it stands at that
    // moment.
    EXPECT_TRUE(press(list.get(), Qt::Key_Return));
    ASSERT_EQ(h.activated.size(), 1u);
    EXPECT_EQ(ids(h.activated[0]), (QSet<QString>{"gone", "also gone"}));
}

TEST(VirtualList, ReadsAsANamedList) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(5));
    list->setAccessibleName("Results");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::List);
    EXPECT_EQ(a->text(QAccessible::Name), "Results");
    EXPECT_TRUE(a->state().focusable);
    // Focused, the list reads so, not a nameless pane inside it; a press below the last row
    // focuses the list too.
    list->activateWindow();
    // A widget reports focus only while its window is active, so the checks below would fail if
    // they ran earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    // Five rows of 20 end at 100, so a press at 150 hits the viewport itself and no row.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(10, 150));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_TRUE(a->state().focused);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(list->viewport())->state().focused);
}

// The accessible name is the id, which lets a test tell from the accessibility tree alone which
// row reads as focused.
QWidget* describedCell(const Item& item, bool) {
    auto* w = new QWidget;
    AppAccessibility::describe(w, QAccessible::ListItem, QString());
    w->setAccessibleName(item.id);
    return w;
}

// While the list has the keyboard, the cursor's row reads as focused (a screen reader reads the
// row the keys reach); with the keyboard elsewhere no row reads as focused.
TEST(VirtualList, TheCursorsRowReadsAsFocusedWhileTheListHasTheKeyboard) {
    IdSelection selection;
    QWidget window;
    auto* list = new VirtualList(
        items(100), 20, Binding<IdSelection>::to(selection), [](const IdSet&) {}, std::nullopt,
        [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualList::Row<Item>(describedCell),
        VirtualList::Rebind<Item>([](QWidget* w, const Item& item, bool) {
            // A reused widget still has the name of its former item. Without this line the row
            // reached by a jump would be read out under the wrong id.
            w->setAccessibleName(item.id);
            return true;
        }),
        &window);
    list->resize(300, 200);
    auto* elsewhere = new QWidget(&window);
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->setGeometry(0, 210, 10, 10);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Collects names rather than a yes or no, so two rows reading as focused at once would also
    // fail. Hidden children are skipped, since they stand for no row on screen.
    const auto focusedRows = [&] {
        QStringList out;
        for (QWidget* w : list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible() && QAccessible::queryAccessibleInterface(w)->state().focused) {
                out << w->accessibleName();
            }
        }
        return out;
    };

    list->setFocus();
    EXPECT_EQ(focusedRows(), QStringList());  // no cursor yet
    press(list, Qt::Key_Down);
    EXPECT_EQ(focusedRows(), QStringList{"0"});
    press(list, Qt::Key_Down);
    EXPECT_EQ(focusedRows(), QStringList{"1"});
    // A jump: the rows in view are rebound, the one at the end is the focused one.
    press(list, Qt::Key_End, Qt::ShiftModifier);
    // The whole range from 1 to 99 is selected now, but only the cursor's row may read as focused.
    EXPECT_EQ(focusedRows(), QStringList{"99"});

    elsewhere->setFocus();
    EXPECT_EQ(focusedRows(), QStringList());
    // The cursor outlives the loss of focus, so the same row reads as focused again without
    // another key press.
    list->setFocus();
    EXPECT_EQ(focusedRows(), QStringList{"99"});
}

TEST(VirtualList, EmptyListStillTakesNavigationKeys) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(0));
    // The key is taken although there is nowhere to go, and the selection must stay at its default
    // with no cursor on a missing item.
    EXPECT_TRUE(press(list.get(), Qt::Key_Down));
    EXPECT_EQ(h.selection, IdSelection{});
}

TEST(VirtualList, ClicksSelectAndDoubleClickActivatesTheTarget) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(20));
    // Looks the widget up again on each use. These cells have no rebind function, so a selection
    // change replaces them and a kept pointer could dangle.
    const auto cell = [&](int i) { return list->cellWidget(i); };
    QTest::mouseClick(cell(2), Qt::LeftButton);
    EXPECT_EQ(ids(h.selection.selected), (QSet<QString>{"2"}));
    EXPECT_TRUE(list->focusedByUser());
    // Extends from the clicked item 2 to item 5, both included, which makes four.
    QTest::mouseClick(cell(5), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(h.selection.selected.size(), 4u);
    // Ctrl toggles one item: 3 was inside the range, so it drops out and the others stay.
    QTest::mouseClick(cell(3), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(ids(h.selection.selected), (QSet<QString>{"2", "4", "5"}));
    // The cells were rebuilt with their new selected state.
    EXPECT_EQ(cell(4)->objectName(), "4*");
    EXPECT_EQ(cell(3)->objectName(), "3");
    // A double click on an item of a larger selection: the first click already made it alone.
    QTest::mouseClick(cell(4), Qt::LeftButton);
    QTest::mouseDClick(cell(4), Qt::LeftButton);
    ASSERT_FALSE(h.activated.empty());
    // Checks the last activation, which must hold item 4 alone and not the earlier 2, 4 and 5.
    EXPECT_EQ(ids(h.activated.back()), (QSet<QString>{"4"}));
}

TEST(VirtualList, MenuReachesTheSelectionOrTheItemAloneAndKeepsTheSelection) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(20));
    h.selection.selected = IdSet{"1", "2", "3"};
    list->refresh();
    const auto openMenu = [&](int i) {
        QWidget* w = list->cellWidget(i);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &event);
    };
    // Item 2 is part of the selection, so its menu gets all three ids. Item 7 is not, so its menu
    // gets 7 alone, and unlike a click this leaves the selection as it was.
    openMenu(2);
    openMenu(7);
    ASSERT_EQ(h.menus.size(), 2u);
    EXPECT_EQ(ids(h.menus[0]), (QSet<QString>{"1", "2", "3"}));
    EXPECT_EQ(ids(h.menus[1]), (QSet<QString>{"7"}));
    EXPECT_EQ(ids(h.selection.selected), (QSet<QString>{"1", "2", "3"}));
}

TEST(VirtualList, CursorSetFromOutsideScrollsOnlyWhenPresent) {
    Harness h;
    std::unique_ptr<VirtualList> list(h.list(1000));
    h.selection.cursor = "500";
    // Row 500 starts at 20 * 500 = 10,000, far below the first 200, so showing it requires a
    // scroll.
    list->refresh();
    const int at = list->verticalScrollBar()->value();
    EXPECT_GT(at, 0);
    EXPECT_NE(list->cellWidget(500), nullptr);
    // With no cursor there is no row to reveal, so the position must hold instead of falling back
    // to the top.
    h.selection.cursor.reset();
    list->refresh();
    EXPECT_EQ(list->verticalScrollBar()->value(), at);
    h.selection.cursor = "0";
    list->refresh();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST(VirtualGrid, ArrowsMoveByRowsAndItems) {
    Harness h;
    std::unique_ptr<VirtualGrid> grid(h.grid(40));
    ASSERT_EQ(grid->columnCount(), 4);
    press(grid.get(), Qt::Key_Home);
    // Down moves by one row of four columns, from item 0 to item 4.
    EXPECT_TRUE(press(grid.get(), Qt::Key_Down));
    EXPECT_EQ(h.selection.cursor, "4");
    EXPECT_TRUE(press(grid.get(), Qt::Key_Right));
    EXPECT_EQ(h.selection.cursor, "5");
    // The range runs backwards from 5 to 4, and both ends count as selected.
    EXPECT_TRUE(press(grid.get(), Qt::Key_Left, Qt::ShiftModifier));
    EXPECT_EQ(ids(h.selection.selected), (QSet<QString>{"4", "5"}));
    // Item 3 ends the first row, which holds 0 to 3, so Right has to cross into the next one.
    h.selection = IdSelection{{"3"}, "3", "3"};
    press(grid.get(), Qt::Key_Right);
    EXPECT_EQ(h.selection.cursor, "4");              // from a row's end to the next row's start
    EXPECT_FALSE(press(grid.get(), Qt::Key_Space));  // no onSpace
}

// Cells of two kinds (items of blocks of 100 alternate between them) that a rebinding may move
// to another item of their kind only; each says which item it shows, to the eye and to
// assistive technologies.
struct KindCell : QWidget {
    int kind = 0;
};
// Item 500,000 is in block 5000, which is even and gives kind 0. Item 500,100 is in block 5001 and
// gives kind 1.
int kindOf(const Item& item) {
    return (item.id.toInt() / 100) % 2;
}
// Building and rebinding both go through here, so a reused cell can't keep the name, star or
// selected state of its former item. The kind is left alone because it is fixed when the cell is
// built.
void show(KindCell* cell, const Item& item, bool selected) {
    cell->setObjectName(item.id + (selected ? "*" : ""));
    cell->setAccessibleName("Item " + item.id);
    AppAccessibility::setSelected(cell, selected);
}
QWidget* kindCell(const Item& item, bool selected) {
    auto* cell = new KindCell;
    cell->kind = kindOf(item);
    // Lets a row hold the keyboard focus itself, which the test of a focused row scrolling away
    // needs.
    cell->setFocusPolicy(Qt::StrongFocus);
    AppAccessibility::describe(cell, QAccessible::ListItem, QString());
    show(cell, item, selected);
    return cell;
}
// Returning false tells the list to build a cell instead. The refusal comes before any change, so
// a widget of the wrong kind is left just as it was.
bool rebindKindCell(QWidget* widget, const Item& item, bool selected) {
    auto* cell = dynamic_cast<KindCell*>(widget);
    if (cell == nullptr || cell->kind != kindOf(item)) {
        return false;
    }
    show(cell, item, selected);
    return true;
}

bool readsSelected(QWidget* cell) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cell);
    return a != nullptr && a->state().selected;
}

TEST(VirtualList, AJumpRebindsTheRowsInViewAndTheyShowTheirNewItems) {
    Harness h;
    std::unique_ptr<VirtualList> list(new VirtualList(
        items(1'000'000), 20, Binding<IdSelection>::to(h.selection), {}, std::nullopt, {},
        VirtualList::Row<Item>(kindCell), VirtualList::Rebind<Item>(rebindKindCell)));
    list->resize(300, 200);
    list->show();
    // The baseline for later checks: a view 200 high shows ten rows of 20, and any reuse must
    // leave this count unchanged.
    const qint64 built = list->buildCount();
    ASSERT_GE(built, 10);
    const auto shown = [&](qsizetype i) {
        QWidget* w = list->cellWidget(i);
        return w == nullptr ? QString() : w->objectName();
    };
    // Checks both what the eye sees and what a screen reader gets. A failed ASSERT leaves only
    // this lambda, and the test itself goes on.
    const auto eachCellShowsItsItem = [&] {
        for (qsizetype i : list->builtIndexes()) {
            auto* cell = dynamic_cast<KindCell*>(list->cellWidget(i));
            ASSERT_NE(cell, nullptr);
            const Item item{QString::number(i)};
            EXPECT_EQ(cell->kind, kindOf(item)) << i;
            EXPECT_EQ(cell->accessibleName(), "Item " + item.id);
            EXPECT_TRUE(cell->isVisible());
            const bool selected = h.selection.selected.contains(item.id);
            EXPECT_EQ(cell->objectName(), item.id + (selected ? "*" : ""));
            EXPECT_EQ(readsSelected(cell), selected) << i;
        }
    };
    // Block 5000 is of the first rows' kind: every row in view is rebound, none built.
    list->verticalScrollBar()->setValue(20 * 500'000);
    EXPECT_EQ(list->buildCount(), built);
    EXPECT_GE(list->rebindCount(), 10);
    EXPECT_EQ(shown(500'000), "500000");
    eachCellShowsItsItem();
    // A click on a rebound row selects its new item, and the row shows it in place.
    QWidget* row = list->cellWidget(500'001);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(ids(h.selection.selected), (QSet<QString>{"500001"}));
    // The same pointer shows that the click rebound the row and did not replace it.
    EXPECT_EQ(list->cellWidget(500'001), row);
    EXPECT_EQ(shown(500'001), "500001*");
    // Back at the top nothing looks selected; back again, the selected row shows it.
    list->verticalScrollBar()->setValue(0);
    eachCellShowsItsItem();
    list->verticalScrollBar()->setValue(20 * 500'000);
    EXPECT_EQ(shown(500'001), "500001*");
    eachCellShowsItsItem();
    // Block 5001 is of the other kind: its rows are built, never forced onto the wrong kind.
    list->verticalScrollBar()->setValue(20 * 500'100);
    EXPECT_GT(list->buildCount(), built);
    eachCellShowsItsItem();
    // The pool stays a screenful and a small margin, however far the jumps went.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto children = list->viewport()->findChildren<KindCell*>(Qt::FindDirectChildrenOnly);
    EXPECT_LE(children.size(), qsizetype(list->builtIndexes().size() + 8));
}

TEST(VirtualList, FocusInARowThatScrollsAwayReturnsToTheList) {
    Harness h;
    QWidget window;
    auto* list = new VirtualList(items(1000), 20, Binding<IdSelection>::to(h.selection), {},
                                 std::nullopt, {}, VirtualList::Row<Item>(kindCell),
                                 VirtualList::Rebind<Item>(rebindKindCell), &window);
    // Qt hands the focus of a hidden widget to the next one in the chain, so without the list
    // stepping in, the focus could end up here.
    auto* after = new QWidget(&window);  // next in the focus chain
    after->setFocusPolicy(Qt::StrongFocus);
    after->setGeometry(0, 210, 50, 20);
    list->setGeometry(0, 0, 300, 200);
    window.resize(300, 240);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60'000));
    list->cellWidget(1)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list->cellWidget(1));
    // Items from 300 on are in block 3, which is odd, so the widget of row 1 can't be rebound to
    // any of them and has to leave the view while it holds the focus.
    list->verticalScrollBar()->setValue(20 * 300);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_TRUE(press(list, Qt::Key_Down));
    // Focus inside a row had not set a cursor, so Down starts at the first item.
    EXPECT_EQ(h.selection.cursor, "0");
}

TEST(VirtualList, SelectionChangesRebindTheRowsInPlace) {
    Harness h;
    std::unique_ptr<VirtualList> list(new VirtualList(
        items(50), 20, Binding<IdSelection>::to(h.selection), {}, std::nullopt, {},
        VirtualList::Row<Item>(kindCell), VirtualList::Rebind<Item>(rebindKindCell)));
    list->resize(300, 200);
    list->show();
    QWidget* third = list->cellWidget(2);
    const qint64 built = list->buildCount();
    EXPECT_TRUE(press(list.get(), Qt::Key_Down));
    EXPECT_TRUE(press(list.get(), Qt::Key_Down));
    EXPECT_TRUE(press(list.get(), Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(list->buildCount(), built);
    EXPECT_EQ(list->cellWidget(2), third);
    EXPECT_EQ(third->objectName(), "2*");
    // The first Down selected item 0 and the second moved on, so rebinding has to remove the star
    // as well as add it.
    EXPECT_EQ(list->cellWidget(0)->objectName(), "0");
    EXPECT_TRUE(readsSelected(third));
}

TEST(VirtualItems, StillRenderingBuildsAFixedFewAndTakesNoKeys) {
    Harness h;
    QWidget host;
    AppEnvironment::setStaticRendering(&host, true);
    auto* list = h.list(50);
    // Hands ownership to the host, whose setting the list is to follow. notifyChanged() comes
    // after this, once the list is below the host.
    list->setParent(&host);
    AppEnvironment::notifyChanged(&host);
    // The count is fixed and not taken from the size, since a height of 200 would show only ten
    // rows.
    EXPECT_EQ(list->builtIndexes().size(), 20u);
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(press(list, Qt::Key_Down));
    auto* few = h.list(5);
    few->setParent(&host);
    AppEnvironment::notifyChanged(&host);
    // With fewer items than the fixed count, all are built and no index runs past the end.
    EXPECT_EQ(few->builtIndexes().size(), 5u);
    auto* grid = h.grid(20, {470, 100});
    grid->setParent(&host);
    AppEnvironment::notifyChanged(&host);
    grid->show();
    EXPECT_EQ(grid->builtIndexes().size(), 12u);  // four columns, three rows
    // Cells keep their clicks.
    QTest::mouseClick(grid->cellWidget(1), Qt::LeftButton);
    // The mouse still selects although the keyboard is refused.
    EXPECT_EQ(h.selection.cursor, "1");
}

}  // namespace virtual_test
}  // namespace
}  // namespace tovra::ui
