/*
 * Checks the selection model behind lists and grids: a set of selected ids, a cursor that keys
 * move, and an anchor where ranges begin. Keys and clicks each take the current id list as an
 * argument, so the state may name ids that the list does not hold, and many cases start that way.
 * Tables cover single steps from a given state; the later tests chain steps, then look at repeated
 * ids, long lists and the mapping from Qt keys.
 */
#include <gtest/gtest.h>

#include "app/ui/search/ListSelection.h"

namespace tovra::ui {
namespace {
namespace selection_test {

using K = SelectionKey;
using Sel = ListSelection<int>;

// Ids run from 0 to n - 1, so in these lists an id is also its position and the expected values
// can be read as either.
IdList<int> list(int n) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
        ids.push_back(i);
    }
    return makeIdList(std::move(ids));
}

struct Expect {
    std::vector<int> selected;
    std::optional<int> cursor;
    std::optional<int> anchor;
};

// Selections are compared as sets, so the order of ids in a case does not matter; what names the
// case that failed.
void expectState(const Sel& s, const Expect& e, const std::string& what) {
    const Sel::Set want(std::unordered_set<int>(e.selected.begin(), e.selected.end()));
    EXPECT_EQ(s.selected, want) << what;
    EXPECT_EQ(s.cursor, e.cursor) << what;
    EXPECT_EQ(s.anchor, e.anchor) << what;
}

// One key press with its state before and after. A columns value of 1 means a plain list and a
// larger one a grid; page counts rows, so a page step in a grid covers columns times page items.
struct MoveCase {
    const char* what;
    Sel start;
    int count;
    K key;
    bool extend;
    int columns;
    int page;
    Expect after;
};

TEST(ListSelection, KeyMoves) {
    // Up and down step by the number of columns, left and right by one item and only in a grid.
    // Page down from 2 with 4 columns and page 3 gives 2 + 12 = 14, or 11 when the list has 12
    // items. Without a usable cursor, up, page up and end land on the last item, the other keys
    // tried here on the first. A plain move puts selection, cursor and anchor on one id; an
    // extending move replaces the selection with the run from anchor to cursor.
    const MoveCase cases[] = {
        {"empty list leaves everything", Sel{{3}, 3, 1}, 0, K::down, false, 1, 1, {{3}, 3, 1}},
        {"no cursor: up lands last", Sel{}, 10, K::up, false, 1, 1, {{9}, 9, 9}},
        {"no cursor: pageUp lands last", Sel{}, 10, K::pageUp, false, 1, 5, {{9}, 9, 9}},
        {"no cursor: end lands last", Sel{}, 10, K::end, false, 1, 1, {{9}, 9, 9}},
        {"no cursor: down lands first", Sel{}, 10, K::down, false, 1, 1, {{0}, 0, 0}},
        {"no cursor: left lands first", Sel{}, 10, K::left, false, 4, 1, {{0}, 0, 0}},
        {"no cursor: pageDown first", Sel{}, 10, K::pageDown, false, 1, 3, {{0}, 0, 0}},
        {"cursor gone from list: down lands first",
         Sel{{42}, 42, 42},
         10,
         K::down,
         false,
         1,
         1,
         {{0}, 0, 0}},
        {"up on first stays", Sel{{0}, 0, 0}, 10, K::up, false, 1, 1, {{0}, 0, 0}},
        {"down on last stays", Sel{{9}, 9, 9}, 10, K::down, false, 1, 1, {{9}, 9, 9}},
        {"pageUp near top clamps", Sel{{2}, 2, 2}, 10, K::pageUp, false, 1, 5, {{0}, 0, 0}},
        {"pageDown near bottom clamps", Sel{{7}, 7, 7}, 10, K::pageDown, false, 1, 5, {{9}, 9, 9}},
        {"list: left keeps cursor, reduces selection",
         Sel{{1, 2, 3}, 2, 1},
         10,
         K::left,
         false,
         1,
         1,
         {{2}, 2, 2}},
        {"columns 0 acts as 1: right does not move",
         Sel{{4}, 4, 4},
         10,
         K::right,
         false,
         0,
         1,
         {{4}, 4, 4}},
        {"negative page acts as 1", Sel{{4}, 4, 4}, 10, K::pageDown, false, 1, -3, {{5}, 5, 5}},
        {"grid of 4: down moves a row", Sel{{2}, 2, 2}, 20, K::down, false, 4, 1, {{6}, 6, 6}},
        {"grid of 4: pageDown page 3",
         Sel{{2}, 2, 2},
         20,
         K::pageDown,
         false,
         4,
         3,
         {{14}, 14, 14}},
        {"grid of 4: pageDown past end",
         Sel{{2}, 2, 2},
         12,
         K::pageDown,
         false,
         4,
         3,
         {{11}, 11, 11}},
        {"grid: left from row start wraps to row above",
         Sel{{4}, 4, 4},
         12,
         K::left,
         false,
         4,
         1,
         {{3}, 3, 3}},
        {"grid: right from row end goes to next row",
         Sel{{3}, 3, 3},
         12,
         K::right,
         false,
         4,
         1,
         {{4}, 4, 4}},
        {"home and end", Sel{{5}, 5, 5}, 10, K::home, false, 1, 1, {{0}, 0, 0}},
        {"extend with neither anchor nor cursor", Sel{}, 10, K::down, true, 1, 1, {{0}, 0, 0}},
        {"extend re-seats a missing anchor on the cursor",
         Sel{{4}, 4, 77},
         10,
         K::down,
         true,
         1,
         1,
         {{4, 5}, 5, 4}},
        {"extend keeps an anchor in the list",
         Sel{{2, 3}, 3, 2},
         10,
         K::end,
         true,
         1,
         1,
         {{2, 3, 4, 5, 6, 7, 8, 9}, 9, 2}},
        {"extend upwards past the anchor",
         Sel{{5}, 5, 5},
         10,
         K::up,
         true,
         4,
         1,
         {{1, 2, 3, 4, 5}, 1, 5}},
        {"extend drops what was selected before",
         Sel{{0, 9}, 5, 5},
         10,
         K::down,
         true,
         1,
         1,
         {{5, 6}, 6, 5}},
    };
    for (const auto& c : cases) {
        // The table is const and move() changes the state in place, so each case works on a copy.
        Sel s = c.start;
        s.move(c.key, c.extend, list(c.count), c.columns, c.page);
        expectState(s, c.after, c.what);
    }
}

TEST(ListSelection, ShiftDownThriceThenUp) {
    const auto ids = list(10);
    Sel s;
    s.click(2, false, false, ids);
    for (int i = 0; i < 3; ++i) {
        s.move(K::down, true, ids, 1, 1);
    }
    expectState(s, {{2, 3, 4, 5}, 5, 2}, "three Shift+Down");
    // The range is made anew from the anchor, 2, to the cursor, now 4, so moving back towards the
    // anchor drops 5.
    s.move(K::up, true, ids, 1, 1);
    expectState(s, {{2, 3, 4}, 4, 2}, "then Shift+Up");
    s.move(K::down, false, ids, 1, 1);
    expectState(s, {{5}, 5, 5}, "a plain move leaves one item");
}

struct ClickCase {
    const char* what;
    Sel start;
    int id;
    bool extend;
    bool toggle;
    Expect after;
};

TEST(ListSelection, Clicks) {
    // Extending is tried first and needs both the anchor and the clicked id in the list, which
    // here holds 0 to 9. If it can be done, toggle is ignored; if there is no anchor, toggle
    // applies when set, and otherwise the click is plain. A toggle moves cursor and anchor to the
    // clicked id even when it deselects it, so both may rest on an item that is not selected.
    const ClickCase cases[] = {
        {"plain click", Sel{{1, 2}, 2, 1}, 5, false, false, {{5}, 5, 5}},
        {"plain click outside the list selects exactly it",
         Sel{{1}, 1, 1},
         99,
         false,
         false,
         {{99}, 99, 99}},
        {"shift click makes a range from the anchor",
         Sel{{3}, 3, 3},
         6,
         true,
         false,
         {{3, 4, 5, 6}, 6, 3}},
        {"shift click upwards", Sel{{6}, 6, 6}, 3, true, false, {{3, 4, 5, 6}, 3, 6}},
        {"shift+command with an anchor ranges and does not toggle",
         Sel{{3}, 3, 3},
         5,
         true,
         true,
         {{3, 4, 5}, 5, 3}},
        {"shift click without anchor acts plain",
         Sel{{3}, 3, std::nullopt},
         5,
         true,
         false,
         {{5}, 5, 5}},
        {"shift+command without anchor toggles",
         Sel{{3}, 3, std::nullopt},
         5,
         true,
         true,
         {{3, 5}, 5, 5}},
        {"shift click with anchor gone acts plain", Sel{{3}, 3, 77}, 5, true, false, {{5}, 5, 5}},
        {"shift click on an id not in the list acts plain",
         Sel{{3}, 3, 3},
         88,
         true,
         false,
         {{88}, 88, 88}},
        {"command click adds", Sel{{1}, 1, 1}, 4, false, true, {{1, 4}, 4, 4}},
        {"command click on the only selected item empties",
         Sel{{4}, 4, 4},
         4,
         false,
         true,
         {{}, 4, 4}},
    };
    for (const auto& c : cases) {
        Sel s = c.start;
        s.click(c.id, c.extend, c.toggle, list(10));
        expectState(s, c.after, c.what);
    }
}

TEST(ListSelection, CommandClickIntoARangeSpellsItOut) {
    const auto ids = list(10);
    Sel s;
    s.click(2, false, false, ids);
    s.click(6, true, false, ids);
    // Taking 4 out leaves a gap that no single range can describe, so the selection must now hold
    // 2, 3, 5 and 6 one by one.
    s.click(4, false, true, ids);
    expectState(s, {{2, 3, 5, 6}, 4, 4}, "toggled out of a Shift range");
}

TEST(ListSelection, Target) {
    const Sel s{{1, 2, 3}, 3, 1};
    // An action on a selected item applies to the whole selection; on an item outside it, to that
    // item alone.
    EXPECT_EQ(s.target(2), Sel::Set({1, 2, 3}));
    EXPECT_EQ(s.target(7), Sel::Set({7}));
    const auto ids = list(100);
    Sel range;
    range.click(10, false, false, ids);
    range.click(60, true, false, ids);
    // Both ends belong to the range: 60 - 10 + 1 = 51.
    EXPECT_EQ(range.target(30).size(), 51u);
    EXPECT_EQ(range.target(61), Sel::Set({61}));
}

TEST(ListSelection, FirstOccurrenceGivesThePosition) {
    // Id 5 stands at 1 and again at 4: a range to it runs from the first.
    const auto ids = makeIdList<int>({0, 5, 1, 2, 5, 3});
    Sel s;
    s.click(3, false, false, ids);
    // Id 3 stands at position 5 and the first 5 at position 1, so the range covers 5, 1, 2, 5, 3.
    // Measured from the second 5 it would hold only 5 and 3.
    s.click(5, true, false, ids);
    EXPECT_EQ(s.selected, Sel::Set({5, 1, 2, 3}));
    EXPECT_EQ(s.anchor, 3);
}

TEST(ListSelection, SliceAnswersByPositionAndById) {
    const auto ids = list(1000);
    Sel s;
    s.click(100, false, false, ids);
    // Selects positions 100 to 999, so 99 is the nearest one left out.
    s.move(K::end, true, ids, 1, 1);
    EXPECT_TRUE(s.selected.containsAt(ids, 500));
    EXPECT_FALSE(s.selected.containsAt(ids, 99));
    EXPECT_TRUE(s.selected.contains(999));
    EXPECT_FALSE(s.selected.contains(5));
    // Another list with the same ids is asked by id.
    const auto other = list(1000);
    EXPECT_TRUE(s.selected.containsAt(other, 100));
    EXPECT_FALSE(s.selected.containsAt(other, 99));
}

TEST(ListSelection, LongListsFindByIndexAndKeepFirstOccurrences) {
    // Long enough to be indexed; id 7 occurs again inside a later range.
    std::vector<int> raw;
    for (int i = 0; i < 10'000; ++i) {
        raw.push_back(i);
    }
    // Takes the place of id 9,000, so 7 now stands both at 7, outside the range selected below,
    // and at 9,000, inside it.
    raw[9'000] = 7;
    const auto ids = makeIdList(std::move(raw));
    Sel s;
    s.click(5'000, false, false, ids);
    s.click(9'500, true, false, ids);
    EXPECT_TRUE(s.selected.contains(7));  // at 9,000, though first seen at 7
    EXPECT_FALSE(s.selected.contains(8));
    EXPECT_TRUE(s.selected.contains(9'400));
    s.click(7, false, false, ids);
    // Counted from the second 7, the step would have reached 9,001 instead.
    s.move(K::down, false, ids, 1, 1);
    EXPECT_EQ(s.cursor, 8);  // moved from the first 7
    // The same range over ids without a repeat: 7 is not selected here, so it was the second 7
    // that counted above. Id 10,000 is one past the end of the list.
    const auto unique = list(10'000);
    Sel u;
    u.click(5'000, false, false, unique);
    u.click(9'500, true, false, unique);
    EXPECT_FALSE(u.selected.contains(7));
    EXPECT_FALSE(u.selected.contains(10'000));
}

TEST(SelectionKey, FromQtKeys) {
    EXPECT_EQ(selectionKey(Qt::Key_Up), K::up);
    EXPECT_EQ(selectionKey(Qt::Key_Down), K::down);
    EXPECT_EQ(selectionKey(Qt::Key_Left), K::left);
    EXPECT_EQ(selectionKey(Qt::Key_Right), K::right);
    EXPECT_EQ(selectionKey(Qt::Key_PageUp), K::pageUp);
    EXPECT_EQ(selectionKey(Qt::Key_PageDown), K::pageDown);
    EXPECT_EQ(selectionKey(Qt::Key_Home), K::home);
    EXPECT_EQ(selectionKey(Qt::Key_End), K::end);
    // Other keys give an empty optional, so a caller can tell them from a move.
    for (int other : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        EXPECT_FALSE(selectionKey(other).has_value());
    }
}

}  // namespace selection_test
}  // namespace
}  // namespace tovra::ui
