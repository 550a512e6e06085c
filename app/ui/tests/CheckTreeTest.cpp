/*
 * Checks the logic behind the check tree without showing a widget: folding child states, comparing
 * nodes, flattening a forest into lines, toggling expansion, building a row menu and tracking the
 * hovered row. The helpers build small nodes and turn the flattened lines into short strings, so a
 * whole tree layout can be compared as one list. Much of it rests on one distinction: absent
 * children are not loaded yet, while an empty list is loaded and has nothing in it. The expansion
 * and hover tests carry state from step to step, so the order of their calls matters.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "app/ui/lists/CheckTree.h"

namespace tovra::ui {
namespace {

// Leaving out children gives a node whose children are not loaded; passing an empty vector gives
// one that is loaded and has none. The id doubles as the title, so a failure names the node.
CheckNode node(const QString& id, std::optional<std::vector<CheckNode>> children = std::nullopt,
               bool expandable = true) {
    CheckNode n;
    n.id = id;
    n.title = id;
    n.expandable = expandable;
    n.children = std::move(children);
    return n;
}

// Leaves children absent and records just a count in the run, so a node standing for 100,000 rows
// costs no more to build than one standing for three.
CheckNode withRun(const QString& id, std::size_t count) {
    CheckNode n = node(id);
    auto run = std::make_shared<CheckNodeRun>();
    run->count = count;
    n.run = run;
    return n;
}

// "id" for a row, "id…" for a loading line, "id×N" for a run of N rows, each prefixed by its
// depth.
QStringList describe(const std::vector<CheckTreeLine>& lines) {
    QStringList out;
    for (const CheckTreeLine& line : lines) {
        // A loading or run line points at the parent node, so the parent's id is printed. A
        // loading line keeps the parent's depth, as in "0absent…", while a run line is one deeper,
        // as in "1many×100000".
        out << QString::number(line.depth) + line.node->id + (line.loading ? "…" : "") +
                   (line.run ? "×" + QString::number(line.node->run->count) : "");
    }
    return out;
}

TEST(CheckState, CombineFoldsChildren) {
    using S = CheckState;
    struct Case {
        std::vector<S> states;
        S expected;
    };
    // No children fold to off. Children that agree on on or off keep that state; a disagreement or
    // a single mixed child gives mixed.
    const Case cases[] = {
        {{}, S::off},
        {{S::on}, S::on},
        {{S::off, S::off}, S::off},
        {{S::on, S::off}, S::mixed},
        {{S::mixed}, S::mixed},
        {{S::on, S::on, S::mixed}, S::mixed},
        {{S::off, S::mixed, S::off}, S::mixed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combine(c.states), c.expected) << c.states.size();
    }
}

TEST(CheckNode, EqualityReachesGrandchildrenAndTellsAbsentFromEmptyChildren) {
    CheckNode a = node("a", std::vector{node("b", std::vector{node("c")})});
    // The copy is deep: changing a grandchild in b must leave a as it was, or the two would still
    // compare equal below.
    CheckNode b = a;
    EXPECT_EQ(a, b);
    (*(*b.children)[0].children)[0].dimmed = true;
    EXPECT_NE(a, b);
    CheckNode on = node("x");
    CheckNode off = on;
    off.state = CheckState::on;
    EXPECT_NE(on, off);
    EXPECT_NE(node("x"), node("x", std::vector<CheckNode>{}));
}

TEST(CheckTree, FlattenTable) {
    const std::vector<CheckNode> forest = {
        node("absent"),                           // children not loaded
        node("empty", std::vector<CheckNode>{}),  // loaded, none
        node("tree", std::vector{node("kid", std::vector{node("grand")}), node("kid2")}),
        node("flat", std::vector{node("shown")}, false),  // not expandable, but expanded
        node("flatAbsent", std::nullopt, false),          // not expandable, nothing to load
        withRun("many", 100'000),                         // loaded as a run
        withRun("none", 0),                               // a run of no rows
    };
    struct Case {
        const char* name;
        QSet<QString> expanded;
        QStringList expected;
    };
    const QStringList roots = {"0absent",     "0empty", "0tree", "0flat",
                               "0flatAbsent", "0many",  "0none"};
    // Lines come out depth first. With tree and kid expanded, "2grand" lands between "1kid" and
    // "1kid2", because a node's open subtree is finished before its next sibling.
    const Case cases[] = {
        {"nothing expanded", {}, roots},
        {"stray ids change nothing", {"nobody", "grand"}, roots},
        {"absent children show the loading line",
         {"absent"},
         {"0absent", "0absent…", "0empty", "0tree", "0flat", "0flatAbsent", "0many", "0none"}},
        {"empty children show nothing", {"empty"}, roots},
        {"only expanded levels open",
         {"tree"},
         {"0absent", "0empty", "0tree", "1kid", "1kid2", "0flat", "0flatAbsent", "0many", "0none"}},
        {"nested",
         {"tree", "kid"},
         {"0absent", "0empty", "0tree", "1kid", "2grand", "1kid2", "0flat", "0flatAbsent", "0many",
          "0none"}},
        {"a collapsed parent hides expanded children", {"kid"}, roots},
        {"non-expandable expanded node lists its children, never a loading line",
         {"flat", "flatAbsent"},
         {"0absent", "0empty", "0tree", "0flat", "1shown", "0flatAbsent", "0many", "0none"}},
        {"a run is one line of its rows one level down; an empty one shows nothing",
         {"many", "none"},
         {"0absent", "0empty", "0tree", "0flat", "0flatAbsent", "0many", "1many×100000", "0none"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(CheckTree::flatten(forest, c.expanded)), c.expected) << c.name;
    }
    EXPECT_TRUE(CheckTree::flatten({}, {"a"}).empty());
}

TEST(CheckTree, ExpandAsksForChildrenOnceAndNeverOnCollapse) {
    QSet<QString> expanded = {"other"};
    const CheckNode absent = node("a");
    // The result is true only when the node opens and its children still have to be loaded. The
    // set is changed in place either way, so the second call on the same node closes it again.
    EXPECT_TRUE(CheckTree::toggleExpansion(expanded, absent));
    EXPECT_EQ(expanded, (QSet<QString>{"other", "a"}));
    // Collapsing while the children are still loading asks for nothing.
    EXPECT_FALSE(CheckTree::toggleExpansion(expanded, absent));
    EXPECT_EQ(expanded, QSet<QString>{"other"});
    // Loaded children (even none) are never asked for again.
    EXPECT_FALSE(CheckTree::toggleExpansion(expanded, node("e", std::vector<CheckNode>{})));
    EXPECT_TRUE(expanded.contains("e"));
    EXPECT_FALSE(CheckTree::toggleExpansion(expanded, node("f", std::vector{node("g")})));
    // A run leaves children absent, so checking children alone would wrongly ask for a load here.
    EXPECT_FALSE(CheckTree::toggleExpansion(expanded, withRun("r", 3))) << "a run is loaded";
}

TEST(RowMenu, EmptyActionsGiveNoMenuAndEqualTitlesAllAppearInOrder) {
    // With no actions build returns null, so callers have to check the pointer before using the
    // menu.
    EXPECT_EQ(RowMenu::build({}, nullptr), nullptr);
    EXPECT_FALSE(RowMenu::exec({}, QPoint(), nullptr));
    QStringList ran;
    std::vector<CheckNodeMenuAction> actions = {
        {"Reveal", std::nullopt, [&] { ran << "first"; }},
        {"Reveal", QString("trash"), [&] { ran << "second"; }},
    };
    auto menu = RowMenu::build(actions, nullptr);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Reveal");
    EXPECT_TRUE(items[0]->icon().isNull());
    EXPECT_FALSE(items[1]->icon().isNull());
    // Triggering in reverse order shows that each item runs its own callback although both share a
    // title; a lookup by title would run the same one twice.
    items[1]->trigger();
    items[0]->trigger();
    EXPECT_EQ(ran, (QStringList{"second", "first"}));
}

TEST(HoverState, MovingStraightBetweenRowsKeepsTheNewerRowEitherOrder) {
    HoverState enterFirst;
    enterFirst.enter("a");
    enterFirst.enter("b");
    // A late leave from the old row is ignored and returns false, because the stored id already
    // belongs to the newer row. Clearing it regardless would drop the highlight from the row under
    // the pointer.
    EXPECT_FALSE(enterFirst.leave("a"));
    EXPECT_EQ(enterFirst.id, QString("b"));
    HoverState leaveFirst;
    leaveFirst.enter("a");
    EXPECT_TRUE(leaveFirst.leave("a"));
    leaveFirst.enter("b");
    EXPECT_EQ(leaveFirst.id, QString("b"));
    EXPECT_TRUE(leaveFirst.leave("b"));
    EXPECT_FALSE(leaveFirst.id.has_value());
}

}  // namespace
}  // namespace tovra::ui
