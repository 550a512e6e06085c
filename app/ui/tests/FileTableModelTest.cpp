/*
 * Checks the file table's rules as plain functions on rows, ids and values, with no widget
 * created. The header's state is worked out from rows and selection, and select-all is then given
 * that state, so the two are tested as a pair. Highlight moves work on ids alone and return the
 * new id, or nothing when the table is empty.
 */
#include <gtest/gtest.h>

#include "app/ui/lists/FileTableModel.h"

namespace tovra::ui {
namespace {

using S = CheckState;
using C = FileTableColumn;

// The id doubles as the name, and fields not set here keep their defaults, so two rows built from
// one id start equal.
FileTableRow row(const QString& id, bool selectable = true) {
    FileTableRow r;
    r.id = id;
    r.name = id;
    r.selectable = selectable;
    return r;
}

TEST(FileTableModel, ColumnsRoundTripTheirRawValues) {
    for (C column : FileTableColumns::all) {
        EXPECT_EQ(FileTableColumns::fromRawValue(FileTableColumns::rawValue(column)), column);
    }
    // One raw value is spelt out, since a round trip alone would still pass if the text itself
    // changed.
    EXPECT_EQ(FileTableColumns::rawValue(C::detail), "detail");
    EXPECT_EQ(FileTableColumns::fromRawValue("Size"), std::nullopt);
    EXPECT_EQ(FileTableColumns::fromRawValue(""), std::nullopt);
}

TEST(FileTableModel, SortToggling) {
    struct Case {
        FileTableSort from;
        C clicked;
        FileTableSort expected;
    };
    // A click on the current column flips its direction. A click on another column ignores the old
    // direction: name and detail start at true, date and size at false, so {size, true} clicked on
    // name gives {name, true}.
    const Case cases[] = {
        {{C::name, true}, C::name, {C::name, false}},
        {{C::name, false}, C::name, {C::name, true}},
        {{C::size, false}, C::size, {C::size, true}},
        {{C::size, true}, C::name, {C::name, true}},
        {{C::name, false}, C::detail, {C::detail, true}},
        {{C::name, true}, C::date, {C::date, false}},
        {{C::date, true}, C::size, {C::size, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from.toggled(c.clicked), c.expected);
    }
}

TEST(FileTableModel, HeaderStateAndSelectAll) {
    const std::vector<FileTableRow> rows = {row("A"), row("B"), row("C", false)};
    struct Case {
        const char* name;
        QSet<QString> selection;
        S header;
        QSet<QString> afterSelectAll;
    };
    // Only A and B count towards the header. Off or mixed adds both; on removes both. Ids outside
    // the selectable rows pass through untouched, so {A, B, C} reads on and becomes {C}.
    const Case cases[] = {
        {"partly chosen", {"A"}, S::mixed, {"A", "B"}},
        {"all selectable chosen clears them, never C", {"A", "B"}, S::on, {}},
        {"only the unselectable row", {"C"}, S::off, {"C", "A", "B"}},
        {"on with C kept", {"A", "B", "C"}, S::on, {"C"}},
        {"a stray id stays", {"X"}, S::off, {"X", "A", "B"}},
        {"stray id after select-all", {"X", "A", "B"}, S::on, {"X"}},
        {"empty", {}, S::off, {"A", "B"}},
    };
    for (const Case& c : cases) {
        const S shown = FileTableRules::headerState(rows, c.selection);
        EXPECT_EQ(shown, c.header) << c.name;
        EXPECT_EQ(FileTableRules::selectAll(rows, c.selection, shown), c.afterSelectAll) << c.name;
    }
    EXPECT_EQ(FileTableRules::headerState({}, {"A"}), S::off);
    const std::vector<FileTableRow> none = {row("P", false), row("Q", false)};
    // With no selectable row the header must read off, not on because "all of none" are chosen,
    // and select-all then has nothing to add.
    EXPECT_EQ(FileTableRules::headerState(none, {"P"}), S::off);
    EXPECT_EQ(FileTableRules::selectAll(none, {"P"}, S::off), QSet<QString>{"P"});
}

TEST(FileTableModel, ToggleOneRow) {
    EXPECT_EQ(FileTableRules::toggled({"A"}, "B"), (QSet<QString>{"A", "B"}));
    EXPECT_EQ(FileTableRules::toggled({"A", "B"}, "A"), QSet<QString>{"B"});
}

TEST(FileTableModel, HighlightMoves) {
    const std::vector<QString> ids = {"a", "b", "c"};
    struct Case {
        std::optional<QString> from;
        int by;
        std::vector<QString> ids;
        std::optional<QString> expected;
    };
    // Steps are clamped to the list: b at index 1 moved by 5 gives 6, cut to 2, which is c. With
    // the duplicated b, the step goes from index 1 to 2, where the id is b again.
    const Case cases[] = {
        {std::nullopt, +1, ids, "a"},     // down from nothing: first row
        {std::nullopt, -1, ids, "c"},     // up from nothing: last row
        {QString("gone"), +1, ids, "a"},  // a highlight that is no row counts as none
        {QString("gone"), -1, ids, "c"},
        {QString("a"), +1, ids, "b"},
        {QString("c"), +1, ids, "c"},  // stops at the last row
        {QString("a"), -1, ids, "a"},  // and at the first
        {QString("b"), +5, ids, "c"},
        {QString("a"), 0, ids, "a"},
        {std::nullopt, 0, ids, "c"},           // a zero step from nothing counts as up
        {QString("a"), +1, {}, std::nullopt},  // an empty table clears it
        {std::nullopt, -1, {}, std::nullopt},
        {QString("b"), +1, {"a", "b", "b", "c"}, "b"},  // the first match is where it stands
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileTableRules::moved(c.from, c.by, c.ids), c.expected)
            << c.from.value_or("<none>").toStdString() << " " << c.by;
    }
}

TEST(FileTableModel, HighlightedRowIsTheFirstMatch) {
    std::vector<FileTableRow> rows = {row("a"), row("b")};
    EXPECT_EQ(FileTableRules::highlighted(rows, std::nullopt), nullptr);
    EXPECT_EQ(FileTableRules::highlighted(rows, QString("zz")), nullptr);
    // The result points into the caller's vector and is no copy, so it is valid only while that
    // vector keeps its elements in place.
    EXPECT_EQ(FileTableRules::highlighted(rows, QString("b")), &rows[1]);
    EXPECT_EQ(FileTableRules::ids(rows), (std::vector<QString>{"a", "b"}));
}

TEST(FileTableModel, RowEqualityComparesEveryField) {
    FileTableRow a = row("a");
    FileTableRow b = a;
    EXPECT_EQ(a, b);
    b.badgeTint = QColor(10, 20, 30);
    EXPECT_NE(a, b);
    a.badgeTint = QColor(10, 20, 30);
    EXPECT_EQ(a, b);
    b.flagged = true;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tovra::ui
