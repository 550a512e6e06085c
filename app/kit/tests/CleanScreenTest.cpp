// The Clean screen's decisions (tree nodes, node ids, notes, header, bars, strip figures, the
// partial-clean notice, home-path abbreviation) and offscreen pictures of its phases, light and
// dark, 1× and 2×, written to build/<preset>/screenshots/ to be looked at.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QKeySequence>
#include <QPointer>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QSettings>
#include <QTest>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/features/Features.h"
#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanTree.h"
#include "app/kit/features/clean/CleanView.h"
#include "app/kit/features/clean/PartialCleanNotice.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/controls/AppPopover.h"
#include "app/ui/controls/SelectTile.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using C = CleanStore::Category;
using E = EngineEvent;
namespace CSM = CleanScreenModel;

// The id doubles as the label and the count is fixed at 2, so tests vary just the section, id,
// size and the two flags. An item built here carries a section and no path; pathEvent builds the
// reverse, which is what a load of one group's children returns.
E groupEvent(std::string section, std::string id, qint64 bytes, bool selectable = true,
             bool sizeKnown = true) {
    E::Item i;
    i.section = std::move(section);
    i.id = std::move(id);
    i.label = i.id;
    i.bytes = bytes;
    i.sizeKnown = sizeKnown;
    i.count = 2;
    i.selectable = selectable;
    i.selectedByDefault = true;
    return E{i};
}

// Each path item gets the same id "x", so the tests tell rows apart by path alone. The order of
// the events handed to the engine is the order the rows are expected in.
E pathEvent(std::string path, qint64 bytes) {
    E::Item i;
    i.id = "x";
    // The label must be cut out before the next line moves the string away. "/a/one" gives "one";
    // a path without a slash gives itself, since rfind then returns npos and npos + 1 wraps to 0.
    i.label = path.substr(path.rfind('/') + 1);
    i.path = std::move(path);
    i.bytes = bytes;
    i.sizeKnown = true;
    return E{i};
}

E sectionEvent(std::string id, std::string title) {
    E::Section s;
    s.id = std::move(id);
    s.title = std::move(title);
    return E{s};
}

// Gives each test its own temporary directory, settings file, scripted engine and hand-driven
// clock, so no real scan is run and ages change only when a test moves the clock. A store is a
// local of the test body and is therefore destroyed before the members it was built from.
class CleanScreen : public ::testing::Test {
  protected:
    // The settings path is taken from tmp_, so tmp_ has to stay declared above settings_: members
    // are constructed in declaration order, whatever the initialiser list says, and are destroyed
    // in reverse.
    CleanScreen() : settings_(testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat) {}
    // Plans go below the temporary directory and the last argument gives a constant figure, so
    // results don't depend on the machine's disk. Call it once per test: two stores would share
    // the engine, clock, settings and plan folder.
    std::unique_ptr<CleanStore> makeStore() {
        return std::make_unique<CleanStore>(engine_, testing::q(tmp_.path() / "plans"), clock_,
                                            settings_, true,
                                            [] { return std::optional<qint64>(100'000'000'000); });
    }
    base::TempDir tmp_;
    QSettings settings_;
    testing::ScriptedEngine engine_;
    FakeClock clock_;
};

// A plain prefix test would turn "/home/bobby/x" into "~by/x"; the match has to end at a slash or
// at the end of the path. A trailing slash on the home is tolerated, while one on the path is
// kept, so "/home/bob/" becomes "~/". A home of "/" shortens nothing, or every absolute path would
// gain a tilde.
TEST(HomePath, OnlyWholeComponentsAreAbbreviated) {
    struct Case {
        const char* path;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/bob/.cache/x", "/home/bob", "~/.cache/x"},
        {"/home/bob", "/home/bob", "~"},
        {"/home/bob/", "/home/bob", "~/"},
        {"/home/bobby/x", "/home/bob", "/home/bobby/x"},
        {"/srv/x", "/home/bob", "/srv/x"},
        {"/home/bob/x", "/home/bob/", "~/x"},
        {"/home/bob/x", "/", "/home/bob/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abbreviateHomePath(c.path, c.home), c.expected) << c.path << " in " << c.home;
}

// With both lists filled the text has three lines: title and reason, the finished part, then the
// unfinished names joined by ", ". With both empty the list lines drop out altogether, leaving one
// line. An unknown raw reason gives an empty optional instead of some default reason.
TEST(PartialCleanNoticeText, LinesAndKind) {
    PartialCleanNotice stopped{PartialCleanNotice::Reason::stopped, {"Caches"}, {"Logs", "Trash"}};
    const QStringList lines = stopped.text().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(L::text("clean.partialTitle") + u' '));
    EXPECT_EQ(lines[2], L::format("clean.partialUnfinished", QStringLiteral("Logs, Trash")));
    EXPECT_EQ(stopped.kind(), PartialCleanNotice::Kind::info);

    PartialCleanNotice expired{PartialCleanNotice::Reason::expired, {}, {}};
    EXPECT_FALSE(expired.text().contains(u'\n'));
    EXPECT_EQ(expired.kind(), PartialCleanNotice::Kind::warning);
    EXPECT_EQ(PartialCleanNotice::reasonFromRaw("failed"), PartialCleanNotice::Reason::failed);
    EXPECT_FALSE(PartialCleanNotice::reasonFromRaw("random"));
}

// Both group ids and paths may contain '#', so cutting at the first or the last one gives wrong
// answers. "caches#old" is a group here, not path "old" of "caches", and "caches#/h/x#1" must keep
// its "#1". The known groups decide the cut, and an id that matches none of them gives no
// reference.
TEST_F(CleanScreen, NodeIDsSplitAtTheExactGroupID) {
    const std::vector<CleanStore::Group> groups{{"caches", "s", "", 0, true, 0, true},
                                                {"caches#old", "s", "", 0, true, 0, true}};
    struct Case {
        QString node;
        std::optional<CleanTree::NodeRef> expected;
    } cases[] = {
        {"caches", CleanTree::NodeRef{"caches", std::nullopt}},
        {"caches#old", CleanTree::NodeRef{"caches#old", std::nullopt}},
        {CleanTree::pathNodeID("caches", "/h/x#1"), CleanTree::NodeRef{"caches", "/h/x#1"}},
        {CleanTree::pathNodeID("caches#old", "/h/y"), CleanTree::NodeRef{"caches#old", "/h/y"}},
        {"unknown#/p", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanTree::splitNodeID(c.node, groups), c.expected) << c.node.toStdString();
}

// Path ids are widened eight bytes at a time: every length around a word, and a non-ASCII or
// broken byte in the first word, a later one and the tail, reads as the whole path decoded.
TEST(CleanTreeIDs, PathIDsHoldTheWholeDecodedPath) {
    // "/h/abcd", "/h/abcde" and "/h/abcdef" are 7, 8 and 9 bytes, one on each side of a word.
    // "/h/abcd\xFF" has its broken byte as the last of the first word; in
    // "/h/abcdefghijk\xC3\xA9xyz" the accented letter fills bytes 14 and 15, the end of the
    // second. When adding a case, don't put a hex digit straight after a \x escape: the compiler
    // reads it as part of the escape.
    const std::string paths[] = {"",
                                 "/h/a",
                                 "/h/abcd",
                                 "/h/abcde",
                                 "/h/abcdef",
                                 "/h/x/0123456789abc",
                                 "/h/\xC3\xA9t\xC3\xA9",
                                 "/h/abcdefgh/\xE6\x97\xA5",
                                 "/h/abcdefghij\xC3\xA9",
                                 "/h/abcdefgh\xFF/x",
                                 "/h/abcd\xFF",
                                 "/h/0123456789abcdefghijklmnopqrstuvwxyz",
                                 "/h/abcdefghijk\xC3\xA9xyz",
                                 "/h/0123456789abcdef/\xE6\x97\xA5/0123456789"};
    // The expected text comes from decoding the whole path at once, so valid UTF-8 and broken
    // bytes alike are held to what pathFromBytes makes of them.
    for (const auto& path : paths)
        EXPECT_EQ(CleanTree::pathNodeID("g", path), QStringLiteral("g#") + pathFromBytes(path))
            << path;
}

// Groups come largest first. The two of 300 bytes tie and keep the order they were adopted in, so
// rows don't swap places between refreshes. The "fixed" group can't be ticked and has no known
// size: it comes last and its value reads as unknown although the event carries 1 byte.
TEST_F(CleanScreen, GroupNodesSortBySizeAndShowPathStates) {
    auto store = makeStore();
    store->adopt(
        {sectionEvent("user_caches", "User caches"), groupEvent("user_caches", "small1", 300),
         groupEvent("user_caches", "big", 1000), groupEvent("user_caches", "small2", 300),
         groupEvent("user_caches", "fixed", 1, false, false)},
        std::nullopt, std::nullopt);
    auto nodes = CleanTree::groupNodes(*store, C::apps);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].id, "big");
    EXPECT_EQ(nodes[1].id, "small1");
    EXPECT_EQ(nodes[2].id, "small2");
    EXPECT_EQ(nodes[3].valueText, L::text("size.unknown"));
    EXPECT_EQ(nodes[3].chips.size(), 1u) << "a fixed group says it goes with its section";
    EXPECT_TRUE(nodes[0].subtitle->startsWith("User caches \u00B7 "));
    // Groups come with the result but their paths don't: they arrive through a separate
    // loadChildren, and until then a node has neither form of children.
    EXPECT_FALSE(nodes[0].children || nodes[0].run) << "not loaded";
}

// A loaded group's paths come as a run over the store's list: its rows are the nodes of the
// paths in the stored order, made one by one, with the texts, the state and the chip of each.
// A new result with the same group and as many paths is another run, showing its own paths.
std::vector<ui::CheckNode> runRows(const ui::CheckNode& group) {
    // The loop condition tests the run before reading its count, so a group that isn't loaded
    // gives an empty list instead of a dereference of nothing.
    std::vector<ui::CheckNode> rows;
    for (std::size_t i = 0; group.run && i < group.run->count; ++i)
        rows.push_back(group.run->node(i));
    return rows;
}

// Three results are loaded in turn for the same group "g". The nodes of the earlier rounds are
// kept on purpose, so that old runs can be asked again after the store has moved on.
TEST_F(CleanScreen, PathRowsBelongToTheirResultAndKeepTheListOrder) {
    auto store = makeStore();
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    const QString planFile = testing::q(tmp_.path() / "clean.json");
    ASSERT_TRUE(plan.write(planFile));
    // One round: adopt a result, script the engine's answer, then ask for the children. The answer
    // must be queued before loadChildren starts the run. The round number moves the result's time
    // on, so each adopted result differs from the one before. Loading isn't finished when
    // loadChildren returns, hence the spin.
    auto loadedNodes = [&](std::vector<E> paths, int round) {
        store->adopt({groupEvent("user_caches", "g", 10)}, planFile, clock_.now().addSecs(round));
        engine_.enqueue({{std::move(paths)}, std::nullopt});
        store->loadChildren("g");
        EXPECT_TRUE(testing::spinUntil([&] { return store->children().count("g") > 0; }));
        return CleanTree::groupNodes(*store, C::apps);
    };
    E inner = pathEvent("/a/one/inner", 3);
    // The inner path lies within "/a/one", whose size already includes it. Its row stays listed
    // and ticked, but a chip names the path it is counted in.
    inner.get<E::Item>()->coveredBy = "/a/one";
    auto first = loadedNodes({pathEvent("/a/one", 5), inner}, 1);
    ASSERT_TRUE(first[0].run);
    EXPECT_FALSE(first[0].children);
    EXPECT_EQ(first[0].run->count, 2u);
    auto rows = runRows(first[0]);
    EXPECT_EQ(rows[0].id, "g#/a/one");
    EXPECT_EQ(first[0].run->id(0), "g#/a/one");
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("/a/one"));
    EXPECT_TRUE(rows[0].subtitleIsPath);
    ASSERT_EQ(rows[1].chips.size(), 1u);
    EXPECT_EQ(rows[1].chips[0].text, L::format("clean.countedIn", QStringLiteral("/a/one")));
    EXPECT_EQ(rows[1].state, ui::CheckState::on);
    store->togglePath("/a/one");
    // Nodes are asked for afresh after each toggle and the new state is read from those. Here the
    // path is off; once the whole group is left out as well, its rows can no longer be ticked one
    // by one.
    EXPECT_EQ(CleanTree::groupNodes(*store, C::apps)[0].run->node(0).state, ui::CheckState::off);
    store->toggleGroup("g");
    EXPECT_FALSE(CleanTree::groupNodes(*store, C::apps)[0].run->node(1).selectable)
        << "a group left out leaves its paths untickable";

    // Again two paths under the same group id, so neither the id nor the count tells this run from
    // the first; the key has to.
    auto second = loadedNodes({pathEvent("/b/two", 5), pathEvent("/b/three", 4)}, 2);
    EXPECT_NE(second[0].run->key, first[0].run->key) << "another result, other rows";
    EXPECT_EQ(runRows(second[0])[0].id, "g#/b/two");
    EXPECT_EQ(runRows(second[0])[0].title, "two");
    // A list may still hold the first run while the store has the new paths. Asked for row 0, that
    // run answers with an empty id, not with "g#/b/two", so a late click can't hit a path of
    // another result.
    EXPECT_EQ(first[0].run->node(0).id, QString()) << "the old run shows no paths of the new";

    std::vector<E> many;
    // Sizes fall as i grows, so list order, size order and the number in the name agree and each
    // row can be checked from its index. Row 2500 must be "/c/f2500" with 17,500 bytes.
    for (int i = 0; i < 20'000; ++i)
        many.push_back(pathEvent("/c/f" + std::to_string(i), 20'000 - i));
    auto third = loadedNodes(std::move(many), 3);
    ASSERT_EQ(third[0].run->count, 20'000u);
    // Takes both ends and the rows on either side of 2500, 8192 and 16384, where an index that is
    // off by one would show. find has to undo node: the id made for row i leads back to i.
    for (int i : {0, 1, 2499, 2500, 8191, 8192, 16383, 16384, 19999}) {
        const auto node = third[0].run->node(std::size_t(i));
        EXPECT_EQ(node.id, "g#/c/f" + QString::number(i)) << i;
        EXPECT_EQ(node.title, "f" + QString::number(i)) << i;
        EXPECT_EQ(node.valueText, ui::SizeText::format(20'000 - i)) << i;
        EXPECT_EQ(third[0].run->find(node.id), std::optional<std::size_t>(i)) << i;
    }
    // Two ways to miss: a path that isn't in the list, and a path that is but under another
    // group's prefix. Both give no row instead of the nearest one.
    EXPECT_EQ(third[0].run->find("g#/c/none"), std::nullopt);
    EXPECT_EQ(third[0].run->find("h#/c/f1"), std::nullopt);
}

// Ids of plain and of non-ASCII paths: each reads as its own path.
TEST_F(CleanScreen, PathRowIdsOfPlainAndOtherPaths) {
    auto store = makeStore();
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    const QString planFile = testing::q(tmp_.path() / "clean.json");
    ASSERT_TRUE(plan.write(planFile));
    store->adopt({groupEvent("user_caches", "g", 10)}, planFile, clock_.now());
    const std::string paths[] = {"/h/a", "/h/\xC3\xA9t\xC3\xA9",
                                 "/h/0123456789abcdefghijklmnopqrstuvwxyz", "/h/abcd\xFF"};
    std::vector<E> events;
    for (const auto& p : paths)
        events.push_back(pathEvent(p, 1));
    engine_.enqueue({{std::move(events)}, std::nullopt});
    store->loadChildren("g");
    ASSERT_TRUE(testing::spinUntil([&] { return store->children().count("g") > 0; }));
    const auto nodes = CleanTree::groupNodes(*store, C::apps);
    // This has to stop the test on a mismatch, because the loop below reads rows up to the number
    // of paths.
    ASSERT_EQ(nodes[0].run->count, std::size(paths));
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        const QString want = QStringLiteral("g#") + pathFromBytes(paths[i]);
        // The id comes by three ways, run->id, the full node and the lookup by find, and they must
        // agree for each path, the one ending in a broken byte included.
        EXPECT_EQ(nodes[0].run->id(i), want) << paths[i];
        EXPECT_EQ(nodes[0].run->node(i).id, want) << paths[i];
        EXPECT_EQ(nodes[0].run->find(want), std::optional<std::size_t>(i)) << paths[i];
    }
}

// The third argument says whether admin rights are missing in this view of the row. "app_log"
// can't be ticked by itself, so the logs row names the section that takes it along, by its title
// "Shared" and not by its id.
TEST_F(CleanScreen, RowNoteRules) {
    auto store = makeStore();
    store->adopt({sectionEvent("shared", "Shared"), groupEvent("shared", "app_log", 10, false),
                  groupEvent("shared", "cache", 10)},
                 std::nullopt, std::nullopt);
    EXPECT_EQ(CleanTree::rowNote(*store, C::logs, false),
              L::format("clean.cleanedWith", QStringLiteral("Shared")));
    EXPECT_TRUE(CleanTree::rowNote(*store, C::apps, true).startsWith(CleanTree::note(C::apps)));
    EXPECT_TRUE(CleanTree::rowNote(*store, C::system, true).endsWith(L::text("clean.needsAdmin")))
        << "no rights, no system section: the note says so";
}

// Content and footer are worked out from the store and the clock at each call. The same store goes
// from tiles to tree to stale with nothing but the clock moving between the last two.
TEST_F(CleanScreen, HeaderContentAndFooterFollowThePhase) {
    auto store = makeStore();
    EXPECT_EQ(CSM::content(*store), CSM::Content::tiles);
    EXPECT_EQ(CSM::footer(*store), CSM::Footer::idle);
    EXPECT_EQ(CSM::baseSubtitle(*store), L::text("clean.startDetail"));

    store->adopt({groupEvent("user_caches", "a", 10)}, std::nullopt, clock_.now());
    EXPECT_EQ(CSM::content(*store), CSM::Content::tree);
    EXPECT_EQ(CSM::footer(*store), CSM::Footer::results);
    clock_.advance(900);
    EXPECT_EQ(CSM::content(*store), CSM::Content::tree) << "900 s is fresh";
    // Half a second more makes the results 900.5 s old. The limit is compared more finely than
    // whole seconds: cut down to 900, this age would still count as fresh.
    clock_.set(clock_.now().addMSecs(500));
    EXPECT_EQ(CSM::content(*store), CSM::Content::stale);
    EXPECT_EQ(CSM::footer(*store), CSM::Footer::none);

    store->adopt({}, std::nullopt, clock_.now());
    EXPECT_EQ(CSM::content(*store), CSM::Content::empty);
    // An empty result ages like any other. The age is checked before the emptiness, so an old
    // "nothing found" is not presented as the current state.
    clock_.advance(1000);
    EXPECT_EQ(CSM::content(*store), CSM::Content::stale) << "stale before empty";
}

// The list and the extra sentence about the trash follow what is ticked, not what was found: with
// the trash category switched off its group is still in the result, yet one item and the plain
// message remain.
TEST_F(CleanScreen, ConfirmationListsIncludedCategoriesAndTrash) {
    auto store = makeStore();
    store->adopt({groupEvent("user_caches", "a", 10), groupEvent("user_trash", "user_trash", 20)},
                 std::nullopt, std::nullopt);
    auto content = CSM::confirmContent(*store);
    EXPECT_EQ(content.items.size(), 2);
    EXPECT_TRUE(content.message.endsWith(L::text("clean.confirmTrash")));
    store->setCategory(C::trash, false);
    content = CSM::confirmContent(*store);
    EXPECT_EQ(content.items.size(), 1);
    EXPECT_EQ(content.message, L::text("clean.confirmMessage"));
}

TEST(CleanScreenFigures, ErrorCardSaysWhenTheDiskIsFull) {
    // A separate object, not EngineDiskSpace::shared(), so raising the flag here leaves the other
    // tests alone.
    EngineDiskSpace space;
    EXPECT_EQ(CSM::errorCard(space),
              (CSM::ErrorCard{L::text("clean.scanFailed"), L::text("smart.failedDetail")}));
    space.report(QStringLiteral("clean"), 3);
    EXPECT_EQ(CSM::errorCard(space), (CSM::ErrorCard{L::text("engine.diskFull.title"),
                                                     L::text("engine.diskFull.message")}));
}

// The table fits n columns from 232n - 12 pixels up: two from 452, three from 684, six from 1380,
// and one pixel less gives one column fewer. There is always at least one column, even at width 0.
TEST(CleanScreenFigures, TileColumnsAreAsManyAsTheWidthHolds) {
    const struct {
        int width, columns;
    } cases[] = {{0, 1}, {219, 1}, {451, 1}, {452, 2}, {683, 2}, {684, 3}, {1379, 5}, {1380, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(CSM::tileColumns(c.width), c.columns) << c.width;
}

// The header is kept while what it shows stays the same, and made anew when the results age.
TEST_F(CleanScreen, HeaderIsRemadeOnlyWhenItChanges) {
    auto store = makeStore();
    CleanView view(*store, {}, {});
    view.resize(1100, 700);
    view.show();
    // Deleted widgets may still be children until their deferred deletion is delivered, so that is
    // flushed first; without it the search could return a button of a header already replaced.
    auto scanAgain = [&]() -> QWidget* {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* w : view.findChildren<QWidget*>())
            if (w->accessibleName() == L::text("smart.scanAgain"))
                return w;
        return nullptr;
    };
    store->adopt({groupEvent("user_caches", "a", 10)}, std::nullopt, clock_.now());
    // A QPointer turns null when its widget is destroyed. That lets the last line check that the
    // old header is really gone, and not just missing from the search.
    QPointer<QWidget> shown = scanAgain();
    ASSERT_TRUE(shown);
    store->setOpenCategory(CleanStore::Category::apps);
    // Compares the object itself: a rebuilt header with an identical button would fail here.
    EXPECT_EQ(scanAgain(), shown.data()) << "nothing in the header changed";
    // The results become 1000 s old, past the 900 s that count as fresh, before the next change
    // reaches the view, so that change finds another header to show.
    clock_.advance(1000);
    store->setOpenCategory(std::nullopt);
    EXPECT_EQ(scanAgain(), nullptr) << "stale results offer no scan again";
    EXPECT_FALSE(shown);
}

TEST_F(CleanScreen, TheBarIsBuiltOncePerPhaseSoOneStopHoldsEscape) {
    auto store = makeStore();
    CleanView view(*store, {}, {});
    view.resize(1100, 700);
    view.show();
    // Unlike scanAgain above, this does not flush deferred deletions, so a button that has been
    // replaced but not yet destroyed is counted as well. That is what makes the later comparison
    // strict.
    auto escapeHolders = [&] {
        QList<QAbstractButton*> found;
        for (auto* b : view.findChildren<QAbstractButton*>())
            if (b->shortcut() == QKeySequence(Qt::Key_Escape))
                found << b;
        return found;
    };
    E::Section scanning;
    scanning.id = "user_caches";
    scanning.title = "User caches";
    E::Item live;
    live.section = "user_caches";
    live.id = "browser_cache";
    live.bytes = 640'000'000;
    // A provisional item feeds the live byte count while the scan runs. The wait below for
    // liveBytes() > 0 relies on it to know that the scanning phase has reached the view.
    live.provisional = true;
    // The trailing true leaves the run open after its events, so the store stays in the scanning
    // phase until the stop button ends it.
    engine_.enqueue(
        {{{E{scanning}, groupEvent("user_caches", "a", 10), E{live}}}, std::nullopt, true});
    store->scan();
    ASSERT_TRUE(testing::spinUntil([&] { return store->liveBytes() > 0; }));
    // Clears what is left of the idle phase's bar, so the count that follows covers the scanning
    // bar alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto holders = escapeHolders();
    ASSERT_EQ(holders.size(), 1);
    const QPointer<QAbstractButton> stop = holders.front();
    // Changes within the phase update the bar in place: no second holder of the key, even
    // one waiting to be deleted.
    for (int i = 0; i < 3; ++i) {
        // The signal is sent by hand with nothing changed in the store: a view that rebuilt its
        // bar at each notice would show up here.
        emit store->changed();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(escapeHolders(), QList<QAbstractButton*>{stop.data()});
    clock_.advance(10);  // past the first moment, when a stop is not yet taken
    stop->click();
    store->waitUntilIdle();
    // A scan stopped after it delivered a group ends in results, not back at the start; the group
    // found so far is kept.
    ASSERT_EQ(store->phase().kind, CleanStore::Phase::Kind::results);
    // The results say they are incomplete.
    QCoreApplication::processEvents();
    const QString stopped = L::text("smart.stopped");
    bool told = false;
    for (QWidget* w : view.findChildren<QWidget*>())
        told = told || w->accessibleName() == stopped;
    EXPECT_TRUE(told);
}

TEST_F(CleanScreen, TilesRearrangeWithTheWidth) {
    auto store = makeStore();
    CleanView view(*store, {}, {});
    view.resize(1200, 700);
    view.show();
    // Counts columns by the distinct left edges of the tiles, measured in the view's coordinates;
    // tiles below one another share an edge and collapse in the set. Events are processed first so
    // that a resize has been laid out.
    auto columns = [&] {
        QApplication::processEvents();
        std::set<int> lefts;
        for (auto* tile : view.findChildren<ui::SelectTile*>())
            lefts.insert(tile->mapTo(&view, QPoint(0, 0)).x());
        return lefts.size();
    };
    // Taken once and read again after resizing, so the tiles must be rearranged within the same
    // parent. Expected counts come from the grid's own width, since the view is wider than the
    // grid by whatever surrounds it.
    auto* grid = view.findChildren<ui::SelectTile*>().first()->parentWidget();
    EXPECT_EQ(columns(), std::size_t(CSM::tileColumns(grid->width())));
    EXPECT_GE(columns(), 4u);
    view.resize(560, 700);
    EXPECT_EQ(columns(), std::size_t(CSM::tileColumns(grid->width())));
    EXPECT_EQ(columns(), 2u);
    view.resize(300, 700);
    EXPECT_EQ(columns(), 1u);
}

// The failed run alone doesn't bring up the disk-full card, even though its error is DiskFull: the
// plain failure shows until the shared flag is raised. The card then follows the flag both ways
// with no new scan.
TEST_F(CleanScreen, ErrorCardFollowsTheDiskFullFlag) {
    auto store = makeStore();
    CleanView view(*store, {}, {});
    engine_.enqueue({{}, EngineError{EngineError::DiskFull{}}});
    store->scan();
    store->waitUntilIdle();
    ASSERT_EQ(CSM::content(*store), CSM::Content::error);
    auto shows = [&](const QString& text) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* label : view.findChildren<ui::AppLabel*>())
            if (label->text() == text)
                return true;
        return false;
    };
    EXPECT_TRUE(shows(L::text("clean.scanFailed")));
    EngineDiskSpace::shared().report(QStringLiteral("clean"), 3);
    EXPECT_TRUE(shows(L::text("engine.diskFull.title")));
    // The flag lives in a process-wide object, so reporting 0 both checks that the card goes back
    // and leaves later tests with the flag down.
    EngineDiskSpace::shared().report(QStringLiteral("clean"), 0);
    EXPECT_FALSE(shows(L::text("engine.diskFull.title")));
}

// Four skipped paths with four reasons go in, the last one unknown to the program, and each must
// still come out as text that can be shown and read aloud.
TEST_F(CleanScreen, SkippedPopoverIsReachableAndEveryReasonReadsAsWords) {
    auto store = makeStore();
    CleanView view(*store, {}, {});
    view.resize(960, 720);
    view.show();
    std::vector<E> result{sectionEvent("user_caches", "User caches"),
                          groupEvent("user_caches", "browser_cache", 1'000)};
    // Reasons the scan gives, with words of their own or only a group's.
    const std::vector<std::string> reasons{"whitelist", "no_permission", "in_use", "unheard_of"};
    for (const auto& reason : reasons) {
        E::Skipped s;
        s.path = "/tmp/x/" + reason;
        s.reason = reason;
        result.push_back(E{s});
    }
    store->adopt(result, std::nullopt, clock_.now());
    view.setShowSkipped(true);
    ui::AppPopover* pop = view.skippedPopover();
    ASSERT_TRUE(pop);
    EXPECT_TRUE(pop->isVisible());
    EXPECT_NE(pop->windowType(), Qt::Popup)
        << "a pop-up window is left out of the accessibility tree";
    auto* list = pop->findChild<QListView*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->accessibleName(), L::format(QStringLiteral("smart.skipped %lld"), 4));
    ASSERT_EQ(list->model()->rowCount(), 4);
    // The reason words sit under UserRole, and the accessible text must end with ", " and those
    // same words, so that a screen reader hears why a path was skipped and not just which one.
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        const QString reason = index.data(Qt::UserRole).toString();
        EXPECT_FALSE(reason.startsWith(QLatin1String("skip."))) << reason.toStdString();
        EXPECT_TRUE(
            index.data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral(", ") + reason));
    }
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::UserRole).toString(),
              L::text("clean.skip.whitelist"));
    view.setShowSkipped(false);
}

// A category added without a symbol mapping fails here, and the message names it by its raw value.
TEST(CleanScreenFigures, EveryCategorySymbolIsMapped) {
    for (auto c : CleanStore::allCategories)
        EXPECT_TRUE(ui::AppSymbols::freedesktopName(CleanTree::presentation(c).symbol))
            << CleanStore::rawValue(c).toStdString();
}

// The limits belong to the higher step: 0.75 already warns and 0.9 is already danger. A share
// below zero gets the calm tint, and a disk that couldn't be read counts as share 0.
TEST(CleanScreenFigures, SharesTintsAndPercentages) {
    EXPECT_EQ(CSM::usedTint(0.75), ui::AppPalette::accentWarning);
    EXPECT_EQ(CSM::usedTint(0.9), ui::AppPalette::accentDanger);
    EXPECT_EQ(CSM::usedTint(-0.5), ui::AppPalette::accentConfirm);
    EXPECT_EQ(CSM::usedShare(std::nullopt), 0);

    // df's figures of a disk that keeps a large reserve for root: 270.55 GB, 227.75 GB free,
    // 61.6 GB of it available: 42.8 GB used, 41 % in use (not the 77 % of used ÷ total).
    const platform::DiskSpace lived{270'550'000'000, 227'750'000'000, 61'600'000'000};
    EXPECT_NEAR(CSM::usedShare(lived), 0.41, 0.001);
    EXPECT_EQ(CSM::diskAfterPercent(lived, 0), 41);
    // Percentages are rounded up: 32.8 / 104.4 is 31.4 %, which reads 32 where rounding to the
    // nearest would give 31.
    EXPECT_EQ(CSM::diskAfterPercent(lived, 10'000'000'000), 32) << "32.8 GB of the same 104.4";
    EXPECT_EQ(CSM::diskAfterPercent(lived, -5), 41);
    EXPECT_EQ(CSM::diskAfterPercent(std::nullopt, 0), std::nullopt);
    // The bar above that figure ends its first part where the figure says: 10 GB of two
    // ticked groups (an off one frees nothing), over the 104.4 GB the user can fill.
    const QList<ui::ShareBar::Segment> freed = {
        {"caches", ui::AppPalette::accentInfo, 6'000'000'000, true},
        {"logs", ui::AppPalette::accentWarning, 4'000'000'000, true},
        {"trash", ui::AppPalette::accentDanger, 9'000'000'000, false}};
    // What stays used goes in front of the freed parts, which follow unchanged, so three groups
    // make four segments. The first is 42.8 - 6 - 4 = 32.8 GB; the trash, being off, is not
    // subtracted though its segment is still passed on.
    const auto bar = CSM::diskAfterBar(lived, freed);
    ASSERT_EQ(bar.segments.size(), 4);
    ASSERT_TRUE(bar.total);
    EXPECT_EQ(*bar.total, 104'400'000'000.0);
    EXPECT_EQ(bar.segments[0].value, 32'800'000'000.0);
    EXPECT_EQ(int(std::ceil(bar.segments[0].value / *bar.total * 100)),
              CSM::diskAfterPercent(lived, 10'000'000'000));
    EXPECT_EQ(bar.segments.mid(1), freed);
    // Without disk figures there is no first part and no total, just the freed groups.
    const auto unread = CSM::diskAfterBar(std::nullopt, freed);
    EXPECT_EQ(unread.segments, freed);
    EXPECT_EQ(unread.total, std::nullopt);
    const auto done = CSM::doneDisk(lived);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->used, 42'800'000'000);
    EXPECT_EQ(done->free, 61'600'000'000);
    EXPECT_EQ(done->span, 104'400'000'000) << "the bar spans what is not root's";
    EXPECT_EQ(done->total, 270'550'000'000);
    EXPECT_FALSE(done->full);

    // 1,000 bytes keeping 100 for root: full from 90 % of the 900 the user has.
    EXPECT_TRUE(CSM::doneDisk(platform::DiskSpace{1000, 190, 90})->full) << "exactly 0.9 is full";
    EXPECT_FALSE(CSM::doneDisk(platform::DiskSpace{1000, 191, 91})->full);
    EXPECT_FALSE(CSM::doneDisk(platform::DiskSpace{0, 0, 0}));
    EXPECT_FALSE(CSM::doneDisk(std::nullopt));
}

// ---- the registry and the view -----------------------------------------------------------------

TEST_F(CleanScreen, RegistryBuildsTheCleanFeature) {
    // The context hands over plain pointers to the fixture's engine and clock, which outlive the
    // feature because they are members and the feature is a local.
    FeatureContext context{&engine_, "/engine", testing::q(tmp_.path() / "plans"), &clock_};
    auto features = builtFeatures();
    ASSERT_TRUE(features.count(TovraScreen::clean));
    auto feature = features.at(TovraScreen::clean)(context);
    ASSERT_TRUE(feature);
    feature->startScan();
    ASSERT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(engine_.calls[0].command, "clean");
    // makeView returns a bare pointer that the test takes over. Being declared after the feature,
    // the view is destroyed before it.
    std::unique_ptr<QWidget> view(feature->makeView({}));
    EXPECT_EQ(view->accessibleName(), L::text("nav.clean"));
}

// Both the group id and the first path hold a '#', so the node id "caches#v2#/h/.cache/x#1" has
// three. Toggling it must leave out exactly "/h/.cache/x#1", which also covers the split from the
// side of the view.
TEST_F(CleanScreen, TogglingAPathNodeWhoseNameHoldsAHash) {
    auto store = makeStore();
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    const QString planFile = testing::q(tmp_.path() / "plan.json");
    ASSERT_TRUE(plan.write(planFile));
    store->adopt({groupEvent("user_caches", "caches#v2", 100)}, planFile, clock_.now());
    // Queued before the view exists, because expanding the group in the list is what makes the
    // store load its children. The open category is set ahead too, so that the view has a list to
    // expand.
    engine_.enqueue(
        {{{pathEvent("/h/.cache/x#1", 60), pathEvent("/h/.cache/y", 40)}}, std::nullopt});
    store->setOpenCategory(C::apps);
    CleanView view(*store, {}, {});
    view.resize(900, 700);
    ASSERT_TRUE(view.groupList());
    view.groupList()->toggleExpansion(CleanTree::groupNodes(*store, C::apps)[0]);
    ASSERT_TRUE(testing::spinUntil([&] { return store->children().count("caches#v2") > 0; }));
    const auto nodes = CleanTree::groupNodes(*store, C::apps);
    ASSERT_EQ(nodes[0].run->count, 2u);
    EXPECT_EQ(nodes[0].run->node(0).id, "caches#v2#/h/.cache/x#1");
    view.toggleNode(nodes[0].run->node(0).id);
    EXPECT_EQ(store->excludedPaths(), (std::set<std::string>{"/h/.cache/x#1"}));
    // The two paths are 60 and 40 bytes; leaving out the first keeps 40 of 100. The group is then
    // half ticked, and toggling it clears the rest instead of ticking everything again.
    EXPECT_EQ(store->selectedBytes(), 40);
    view.toggleNode("caches#v2");
    EXPECT_EQ(store->selectedBytes(), 0) << "the group node toggles the whole group";
}

// The held group is larger and so comes first. It is off without any toggle because its event says
// so, and its last chip marks it; the ordinary group beside it is on and has no chip, so neither
// state leaks from one row to the next.
TEST_F(CleanScreen, AGroupHeldForReviewIsShownUntickedAndMarked) {
    auto store = makeStore();
    E held = groupEvent("app_leftovers", "g_flatpak_org_gone_app", 100);
    held.get<E::Item>()->selectedByDefault = false;
    held.get<E::Item>()->risk = "review";
    store->adopt({held, groupEvent("app_leftovers", "g_flatpak_org_old", 10)}, std::nullopt,
                 clock_.now());
    const auto nodes = CleanTree::groupNodes(*store, C::leftovers);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].state, ui::CheckState::off);
    ASSERT_FALSE(nodes[0].chips.empty());
    EXPECT_EQ(nodes[0].chips.back().text, L::text("clean.reviewItem"));
    EXPECT_EQ(nodes[1].state, ui::CheckState::on);
    EXPECT_TRUE(nodes[1].chips.empty());
}

// An unlock that came back without rights shows why, instead of the same card as before.
TEST_F(CleanScreen, AnUnlockWithoutRightsSaysWhy) {
    auto store = makeStore();
    E::Env none;
    none.admin = "none";
    // Builds a new view at each call, so the card reflects the store's state and not what an
    // earlier view remembered. Without a locked card it returns a readable text, which then
    // appears in the failure message.
    const auto body = [&] {
        CleanView view(*store, {}, {});
        for (auto* card : view.findChildren<ui::StateCard*>())
            if (card->kind() == ui::StateCard::Kind::locked)
                return card->accessibleName();
        return QString("no locked card");
    };
    engine_.enqueue({{{E{none}, groupEvent("user_caches", "caches", 100)}}, std::nullopt});
    store->scan();
    store->waitUntilIdle();
    EXPECT_TRUE(body().contains(L::text("clean.unlockHelp"))) << body().toStdString();
    // The second run reports no rights either. The scan is the same as before; only having gone
    // through unlockSystem changes the card from the help text to the refusal.
    engine_.enqueue({{{E{none}, groupEvent("user_caches", "caches", 100)}}, std::nullopt});
    store->unlockSystem();
    store->waitUntilIdle();
    ASSERT_TRUE(store->canUnlock()) << "the user may try again";
    EXPECT_TRUE(body().contains(L::text("clean.unlockDeclined"))) << body().toStdString();
}

// Opening a category brings its list down from under its row while the open one goes up and
// away; the screen around them is not rebuilt.
TEST_F(CleanScreen, OpeningACategorySlidesItsListInAndTheOpenOneOut) {
    auto store = makeStore();
    store->adopt(
        {groupEvent("user_caches", "caches", 100), groupEvent("user_logs", "app_logs", 50)},
        std::nullopt, clock_.now());
    store->setOpenCategory(C::apps);
    CleanView view(*store, {}, {});
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(view.groupList());
    QPointer<ui::CheckGroupList> apps = view.groupList();
    auto* appsRow = apps->window()->findChildren<ui::SwitchRow*>().value(0);
    ASSERT_TRUE(appsRow);

    store->setOpenCategory(C::logs);
    ASSERT_TRUE(view.groupList());
    EXPECT_NE(view.groupList(), apps.data());
    EXPECT_EQ(view.groupList()->line(0).node->id, "app_logs");
    // The list sits two widgets below its reveal. Another layer between them would make this cast
    // give null and stop the test at the next line.
    auto* logs = qobject_cast<ui::AppReveal*>(view.groupList()->parentWidget()->parentWidget());
    ASSERT_TRUE(logs) << "the new list comes in through a reveal";
    // No events have been processed since the category changed, so the slide has begun but can't
    // be complete, and the closing list must still exist.
    EXPECT_LT(logs->progress(), 1);
    EXPECT_TRUE(apps) << "the list that closes stays until it has gone out of sight";
    EXPECT_EQ(appsRow, view.findChildren<ui::SwitchRow*>().value(0)) << "rows are kept";
    // Waits for both movements: the new list fully open and the old one destroyed, which the
    // QPointer shows by turning null. The large limit only matters on failure, as the wait ends as
    // soon as both hold.
    ASSERT_TRUE(testing::spinUntil([&] { return logs->progress() == 1 && !apps; }, 120000));
    EXPECT_GT(logs->height(), 0);

    store->setOpenCategory(std::nullopt);
    // The view gives up its current list at once, while the reveal stays until it has closed; the
    // wait below covers that second part.
    EXPECT_EQ(view.groupList(), nullptr);
    ASSERT_TRUE(
        testing::spinUntil([&] { return view.findChildren<ui::AppReveal*>().empty(); }, 120000));

    const auto curve = CSM::openingCurve();
    EXPECT_EQ(curve.duration, 0.2);
    EXPECT_EQ(curve.easing.type(), QEasingCurve::BezierSpline);
    // Halfway through the time the curve must have covered 0.75 to 0.85 of the way, where an even
    // movement would be at 0.5.
    EXPECT_NEAR(curve.easing.valueForProgress(0.5), 0.8, 0.05) << "fast out, slow in";
}

// ---- pictures ----------------------------------------------------------------------------------

class CleanShots : public testing::LookShots {
  protected:
    // For shots that settle quickly. Phases with longer movements call shootAs directly with 1200
    // or 1500.
    QImage shoot(QWidget* widget, const QString& name) {
        return shootAs(widget, QStringLiteral("clean"), name, 400);
    }
    // Samples one pixel near the left edge at half height. The gap between 0.3 and 0.7 lets shades
    // change but fails a picture drawn in the wrong look or on a middle grey.
    void expectTone(const QImage& shot) {
        const QColor corner = shot.pixelColor(4, shot.height() / 2);
        if (GetParam().dark)
            EXPECT_LT(corner.lightnessF(), 0.3);
        else
            EXPECT_GT(corner.lightnessF(), 0.7);
    }
    base::TempDir tmp_;
    QSettings settings_{testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat};
    testing::ScriptedEngine engine_;
    FakeClock clock_;
};

// One store and one view go through all phases in turn, so each step starts from what the last one
// left: every open run has to be ended before the next adopt or scan.
TEST_P(CleanShots, Phases) {
    // Fixed figures keep the pictures the same on each machine: 355 GB used of the 475 GB that can
    // be filled, 74.7 %. The store is given the same 120 GB as the space available here.
    const VolumeFacts volume{[] {
                                 return std::optional(platform::DiskSpace{
                                     500'000'000'000, 145'000'000'000, 120'000'000'000});
                             },
                             [] { return std::optional<QString>("Home"); }};
    CleanStore store(engine_, testing::q(tmp_.path() / "plans"), clock_, settings_, true,
                     [] { return std::optional<qint64>(120'000'000'000); });
    CleanView view(
        store, {}, [] {}, volume);
    // Makes Qt paint the widget's background, which expectTone needs for its pixel at the edge.
    view.setAutoFillBackground(true);
    view.resize(960, 720);
    expectTone(shoot(&view, "idle"));

    E::Section scanning;
    scanning.id = "user_caches";
    scanning.title = "User caches";
    E::Item live;
    live.section = "user_caches";
    live.id = "browser_cache";
    live.bytes = 640'000'000;
    live.provisional = true;
    engine_.enqueue({{{E{scanning}, E{live}}}, std::nullopt, true});
    store.scan();
    ASSERT_TRUE(testing::spinUntil([&] { return store.liveBytes() > 0; }));
    shoot(&view, "scanning");
    // The scripted scan was left open for the picture; stopping it and waiting returns the store
    // to rest before the finished result is adopted.
    store.stop();
    store.waitUntilIdle();

    const std::vector<E> result{
        sectionEvent("user_caches", "User caches"),
        sectionEvent("logs", "Logs"),
        sectionEvent("trash", "Trash"),
        groupEvent("user_caches", "browser_cache", 1'400'000'000),
        groupEvent("user_caches", "thumbnails", 350'000'000),
        groupEvent("user_caches", "pip_cache", 90'000'000),
        groupEvent("logs", "app_logs", 120'000'000),
        groupEvent("trash", "user_trash", 800'000'000),
    };
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    plan.selected = {{std::string("user_caches"), "browser_cache", {}}};
    const QString planFile = testing::q(tmp_.path() / "smart-clean.json");
    // The plan has to be on disk before adopt is given its name, since loading children and
    // cleaning later work from this result.
    ASSERT_TRUE(plan.write(planFile));
    store.adopt(result, planFile, clock_.now());
    store.setOpenCategory(C::apps);
    store.toggleGroup("thumbnails");
    shoot(&view, "results");
    shootAtWindowSizes(&view, QStringLiteral("clean"), QStringLiteral("results"), 400);
    const std::string home = QDir::homePath().toStdString();
    // The three sizes add up to the group's 1.4 GB. Leaving out "Code Cache" below takes 380 MB
    // off, so the details picture shows a partly ticked group at 1.02 GB.
    engine_.enqueue({{{pathEvent(home + "/.cache/browser/Cache_Data", 900'000'000),
                       pathEvent(home + "/.cache/browser/Code Cache", 380'000'000),
                       pathEvent(home + "/.cache/browser/GPUCache", 120'000'000)}},
                     std::nullopt});
    store.setExpandedGroups({"browser_cache"});
    store.loadChildren("browser_cache");
    ASSERT_TRUE(testing::spinUntil([&] { return store.children().count("browser_cache") > 0; }));
    store.togglePath(home + "/.cache/browser/Code Cache");
    shoot(&view, "details");
    view.setConfirmClean(true);
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    view.setConfirmClean(false);

    // A scan that left paths in place: the action bar's popover lists them.
    clock_.advance(1);
    std::vector<E> withSkipped = result;
    for (const char* name : {"locked.db", "Cookies-journal", "index.lock"}) {
        E::Skipped s;
        s.path = home + "/.cache/browser/" + name;
        // "index.lock" gets the permission reason and the other two are busy, so the popover shows
        // both kinds.
        s.reason = name[0] == 'i' ? "permission" : "busy:812";
        withSkipped.push_back(E{s});
    }
    store.adopt(withSkipped, planFile, clock_.now());
    view.setShowSkipped(true);
    ASSERT_TRUE(view.skippedPopover());
    shoot(view.skippedPopover(), "skipped");
    view.setShowSkipped(false);

    // Cleaning: a run that stays open.
    clock_.advance(1);
    store.adopt(result, planFile, clock_.now());
    E::Section cleaningSection;
    cleaningSection.title = "User caches";
    E::Skipped skipped;
    skipped.path = QDir::homePath().toStdString() + "/.cache/locked.db";
    skipped.reason = "busy:1234";
    E::Summary summary;
    summary.bytes = 1'700'000'000;
    // Matches the rest of the story: 120 GB available before plus the 1.7 GB cleaned makes 121.7
    // GB.
    summary.freeAfter = 121'700'000'000;
    engine_.enqueue(
        {{{E{cleaningSection}, E{E::SectionEnd{"user_caches"}}, E{skipped}, E{summary}}},
         std::nullopt,
         true});
    store.clean();
    ASSERT_TRUE(testing::spinUntil([&] { return store.cleaningProgress() > 0; }));
    // The bar of the new phase fades in over the moment's length.
    shootAs(&view, QStringLiteral("clean"), QStringLiteral("cleaning"), 1200);
    // Ends the run that was left open for the cleaning picture; without it waitUntilIdle would
    // have nothing to bring the store to its done phase.
    engine_.finishOpenRuns();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, CleanStore::Phase::done);
    // The summary enters with its own fade after the phase's.
    shootAs(&view, QStringLiteral("clean"), QStringLiteral("done"), 1500);

    // A scan that found nothing: the empty state's title and message one group.
    clock_.advance(1);
    store.adopt({}, std::nullopt, clock_.now());
    ASSERT_EQ(CSM::content(store), CSM::Content::empty);
    // The found figure counts down to nothing first.
    shootAtWindowSizes(&view, QStringLiteral("clean"), QStringLiteral("nothing"), 1500);
}

INSTANTIATE_TEST_SUITE_P(Looks, CleanShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
