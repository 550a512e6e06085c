// The disk explorer screen over a scripted engine: its texts (sizes, the Trash result line, the
// confirmation's items), the treemap built once per folder change, accessible names, and
// pictures of the overview, the browse panes, the confirmation and a result in every look.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>
#include <cmath>
#include <set>

#include "app/kit/features/disk/DiskList.h"
#include "app/kit/features/disk/DiskScreenText.h"
#include "app/kit/features/disk/DiskView.h"
#include "app/kit/features/disk/FirstThatFits.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::ScriptedEngine;
using testing::spinUntil;
using E = EngineEvent;
using S = DiskStore::SizeState;
namespace T = DiskScreenText;

// Builds an Entry event from its path alone: the name is what follows the last slash. "/r/a" gives
// the name "a" and, in the "tree" list, the parent "/r". Pass std::nullopt as `bytes` for a place
// whose size is not known.
E screenEntry(std::string path, std::optional<qint64> bytes, bool isDir = false,
              std::string list = "tree", std::string state = "complete",
              std::optional<std::string> kind = std::nullopt, std::optional<std::string> id = {}) {
    E::Entry e;
    e.list = std::move(list);
    e.path = path;
    e.name = path.substr(path.rfind('/') + 1);
    // Only tree entries get a parent. Entries for the "overview" list are places in their own
    // right and keep the default.
    if (e.list == "tree")
        e.parent = path.substr(0, path.rfind('/'));
    e.bytes = bytes;
    e.state = std::move(state);
    e.isDir = isDir;
    e.kind = std::move(kind);
    e.id = std::move(id);
    return E{e};
}

// `e` with the places below it that its measurement could not read.
E unreadBelow(E e, qint64 places) {
    // `e` must hold an Entry. Its content is copied out, changed and wrapped in a new event, so
    // the state given to screenEntry stays: a caller who wants a partial size has to pass
    // "partial" there as well.
    E::Entry entry = *e.get<E::Entry>();
    entry.skipped = places;
    return E{entry};
}

// Without a reason the path was removed, with one it was skipped. The reason goes through
// unchanged, so "busy:App" reaches the store with its part after the colon. The overview and
// browse scripts use the skipped form too, for a folder that a scan could not read.
E screenTrashEvent(std::string path, std::optional<std::string> skipReason = std::nullopt) {
    if (skipReason) {
        E::Skipped s;
        s.path = std::move(path);
        s.reason = *skipReason;
        return E{s};
    }
    E::Removed r;
    r.path = std::move(path);
    return E{r};
}

// Members are made from top to bottom and destroyed in reverse, so the store comes last: its
// volumes function reads `volumes` through `this`, and the engine and clock handed to it have to
// exist first. Keep that order when adding members.
class DiskScreen : public ::testing::Test {
  protected:
    // The rows here are made-up paths: none of them is looked for on disk.
    DiskScreen() {
        store.setGoneProbe([](const QString&) { return false; });
    }
    // Runs one whole scan. The script is queued before browse() starts the run that takes it, and
    // the wait returns only when that run has ended. A failed ASSERT_TRUE leaves just this helper,
    // not the test that called it.
    void browse(const QString& folder, std::vector<E> events) {
        engine.enqueue({{std::move(events)}, std::nullopt, false});
        store.browse(folder);
        ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    }
    // Moves whatever is ticked at the time of the call. Two scripts are queued in the order the
    // store asks for them, the move's and then the rescan's. With `end` set the move ends in that
    // error after its events.
    void trash(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        engine.enqueue({{std::move(events)}, end, false});
        engine.enqueue({{}, std::nullopt, false});  // the rescan that follows
        store.moveCheckedToTrash();
        ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    }

    ScriptedEngine engine;
    FakeClock clock;
    std::vector<DiskStore::Volume> volumes{{"/", "Disk", 500'000'000'000, 120'000'000'000, true}};
    // The lambda returns a copy of the vector at each call, so the store gets the figures as they
    // stand when it asks.
    DiskStore store{engine, clock, [this] { return volumes; }};
};

TEST(DiskScreenTexts, SizesAndHomePaths) {
    const QString size = ui::SizeText::format(4096);
    struct Case {
        std::optional<qint64> bytes;
        S state;
        bool provisional;
        QString text;
    };
    // The cases show which fact wins. An unavailable place reads as unknown even with 4096 bytes
    // at hand. With no size, a provisional row shows only the ellipsis and a settled one reads as
    // unknown. With a size, provisional adds the ellipsis and partial adds "+".
    const Case cases[] = {
        {4096, S::unavailable, false, L::text("size.unknown")},
        {std::nullopt, S::complete, true, "\u2026"},
        {std::nullopt, S::partial, false, L::text("size.unknown")},
        {4096, S::complete, true, size + "\u2026"},
        {4096, S::partial, false, size + "+"},
        {4096, S::complete, false, size},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::sizeText(c.bytes, c.state, c.provisional), c.text) << c.text.toStdString();
    // Why a size is not whole, in words.
    using U = DiskStore::Unread;
    // One folder and several take different words, several reasons are joined by commas, and no
    // reason leaves out the brackets. A timeout replaces the folder count altogether, as the
    // measurement then ended early and the number says little.
    const std::pair<U, QString> unread[] = {
        {U{1, {"no_permission"}}, "Not counted: 1 folder that could not be read (No permission)"},
        {U{3, {"failed", "no_permission"}},
         "Not counted: 3 folders that could not be read (Failed, No permission)"},
        {U{2, {}}, "Not counted: 2 folders that could not be read"},
        {U{1, {"timeout"}}, "Not all counted: measuring stopped at its time limit"},
    };
    for (const auto& [u, text] : unread)
        EXPECT_EQ(T::unreadText(u), text);
    EXPECT_EQ(T::unreadBrief({2, {"no_permission"}}), "2 folders unread \u00B7 No permission");
    EXPECT_EQ(T::unreadBrief({1, {}}), "1 folder unread");
    EXPECT_EQ(T::abbreviate("/Users/me/Movies", "/Users/me"), "~/Movies");
    EXPECT_EQ(T::abbreviate("/Users/me", "/Users/me"), "~");
    // The home folder is matched by whole path parts: "/Users/meg/x" starts with the letters of
    // "/Users/me" but does not lie in it, so it stays as it is.
    EXPECT_EQ(T::abbreviate("/Users/meg/x", "/Users/me"), "/Users/meg/x");
}

TEST_F(DiskScreen, ResultLines) {
    browse("/r", {screenEntry("/r/a", 10), screenEntry("/r/b", 10), screenEntry("/r/c", 10),
                  screenEntry("/r/d", 10)});
    for (const char* p : {"/r/a", "/r/b", "/r/c"})
        store.toggle(p);
    // Three skips with two reasons: "protected" comes twice and is counted as 2, while "busy:App"
    // falls under the in-use text with its app name left out. Nothing was moved, and the line
    // still opens with a count of 0.
    trash({screenTrashEvent("/r/a", "protected"), screenTrashEvent("/r/b", "busy:App"),
           screenTrashEvent("/r/c", "protected")});
    const QString dot = " \u00B7 ";
    EXPECT_EQ(T::doneLine(store), L::format("disk.moved", "0") + dot +
                                      L::format("skip.line", L::text("skip.in_use"), "1") + dot +
                                      L::format("skip.line", L::text("skip.protected"), "2"));

    // The error's text stands alone: no moved or skipped counts are put beside it.
    trash({}, EngineError{EngineError::Failed{1, "x"}});
    EXPECT_EQ(T::doneLine(store), L::text("disk.trashFailed"));

    // A stopped run never reads as done: it says so and names what stayed.
    store.toggle("/r/d");
    // The third field, true, keeps the run open after its events, so that it can be stopped
    // halfway. The ticks are now a, b, c and d: the first three were skipped earlier and kept
    // theirs. Only a is removed here, which leaves "b, c, d" as not moved.
    engine.enqueue({{{screenTrashEvent("/r/a")}}, std::nullopt, true});
    store.moveCheckedToTrash();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning() || store.trashedCount() >= 0; }));
    // Gives the event loop time to hand the removal of /r/a to the store before the stop, since
    // the line checked below counts 1.
    QTest::qWait(20);
    engine.enqueue({{}, std::nullopt, false});
    store.stopTrash();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    const QString line = T::doneLine(store);
    EXPECT_TRUE(line.startsWith(L::format("disk.stopped", "1"))) << line.toStdString();
    EXPECT_TRUE(line.contains(L::format("disk.notMoved", "b, c, d"))) << line.toStdString();
    // The count of 1 appears only inside the stopped text, never in the words of a finished move.
    EXPECT_FALSE(line.contains(L::format("disk.moved", "1")));
}

// A ticked file another route removed: the move says in words that it is no longer there,
// with its path, and its tick goes; the bar counts only what the lists show ticked.
TEST_F(DiskScreen, AMoveOfAFileThatWasGoneSaysSoAndTheBarCountsWhatIsShown) {
    browse("/home/me/r",
           {screenEntry("/home/me/r/a", 10), screenEntry("/home/me/r/App.AppImage", 90'000'000)});
    store.toggle("/home/me/r/a");
    store.toggle("/home/me/r/App.AppImage");
    // The vanished file is told by the reason "other" together with the detail "not found". The
    // line then takes the "gone" words instead of a skip count, and the home folder given to
    // doneLine shortens the path to "~/r/App.AppImage".
    E::Skipped gone;
    gone.path = "/home/me/r/App.AppImage";
    gone.reason = "other";
    gone.detail = "not found";
    trash({screenTrashEvent("/home/me/r/a"), E{gone}});
    EXPECT_EQ(T::doneLine(store, "/home/me"), L::format("disk.moved", "1") + " \u00B7 " +
                                                  L::format("disk.gone", "~/r/App.AppImage"));
    EXPECT_TRUE(store.checked().empty()) << "the vanished file's tick goes with it";
    EXPECT_EQ(store.node("/home/me/r/App.AppImage"), nullptr);

    browse("/r", {screenEntry("/r/a", 10)});
    DiskView view(store, [] {});
    store.toggle("/r/a");
    // This path gets a tick but has no row. The store holds two ticks, yet the bar counts 1 and
    // the confirmation lists only /r/a, so a user is never asked about something the lists do not
    // show.
    store.toggle("/r/not-listed");
    // Lets pending events run before the bar is read, so the test does not depend on the bar being
    // updated inside toggle().
    QCoreApplication::processEvents();
    const auto summaries = view.findChildren<ui::ActionBarSummary*>();
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries.front()->count(), L::format("disk.selected", "1"));
    EXPECT_EQ(T::confirmContent(store, "/home/me").items, QStringList{"/r/a"});
}

TEST_F(DiskScreen, ConfirmationListsNestedPathsAndMarksUnknownSizes) {
    // /r/a/b lies inside /r/a, whose 100 bytes already hold its 40. /r/p is measured only in part
    // and so has a lower bound for a size.
    browse("/r", {screenEntry("/r/a", 100, true), screenEntry("/r/a/b", 40),
                  screenEntry("/r/p", 7, false, "tree", "partial")});
    store.toggle("/r/a");
    store.toggle("/r/a/b");
    store.toggle("/r/gone");
    auto c = T::confirmContent(store, "/home/me");
    // Both nested paths are listed, since both are ticked, but /r/gone has no row and drops out.
    // The total is 100 and not 140: a path below another ticked one adds nothing.
    EXPECT_EQ(c.items, (QStringList{"/r/a", "/r/a/b"}));
    EXPECT_EQ(c.totalText, ui::SizeText::format(100));
    store.toggle("/r/p");
    c = T::confirmContent(store, "/home/me");
    // 100 + 7 = 107, and one partial item is enough to put "+" on the whole total. The button's
    // title carries the same text, so the two cannot disagree.
    EXPECT_EQ(c.totalText, ui::SizeText::format(107) + "+");
    EXPECT_EQ(c.confirmTitle, L::format("disk.moveSize", ui::SizeText::format(107) + "+"));
}

TEST_F(DiskScreen, TreemapIsBuiltOncePerFolderChangeAndControlsAreNamed) {
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    browse("/r", {screenEntry("/r/a", 100, true), screenEntry("/r/b", 40)});
    // Lets rebuilds that are still pending happen before the count is taken. A late one would
    // otherwise look as if the highlight or the tick below had caused it.
    QTest::qWait(50);
    const int builds = view.cache().builds();
    ASSERT_NE(view.treemap(), nullptr);
    EXPECT_EQ(view.treemap()->root().children.size(), 2u);
    store.setHighlighted(QString("/r/b"));
    store.toggle("/r/b");
    store.setSort(DiskStore::Sort::name);
    EXPECT_EQ(view.cache().builds(), builds) << "ticks and highlights do not rebuild the tree";
    EXPECT_EQ(view.list()->listModel().row(0).path, "/r/a");
    // Compares pointers, not contents: an equal copy would fail here. Large folders make a second
    // tree costly.
    EXPECT_EQ(view.treemap()->sharedRoot(), view.cache().last())
        << "the treemap shows the cache's tree, not a copy of it";
    EXPECT_EQ(&view.list()->listModel().rows(), store.sharedRows().get())
        << "the list reads the store's rows in place";
    // Going into /r/a is a folder change, so here the count must rise. The new root is the folder
    // itself, with x as its one child.
    browse("/r/a", {screenEntry("/r/a/x", 5)});
    EXPECT_GT(view.cache().builds(), builds);
    EXPECT_EQ(view.treemap()->root().id, "/r/a") << "a rebuilt tree reaches the treemap";
    EXPECT_EQ(view.treemap()->root().children.size(), 1u);
    // Hidden buttons are left out. A visible one needs an accessible name or a text of its own,
    // because a button with an icon alone gives a screen reader nothing to say.
    for (auto* w : view.findChildren<QAbstractButton*>())
        if (w->isVisible())
            EXPECT_FALSE(w->accessibleName().isEmpty() && w->text().isEmpty())
                << w->metaObject()->className();
}

TEST_F(DiskScreen, TreemapSizeTextsAreTheListsMadeWhenShown) {
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    // The sizes differ and c is partial, so the tooltips below cover both a plain size and one
    // ending in "+".
    browse("/r", {screenEntry("/r/a", 100'000, true), screenEntry("/r/b", 40'000, false),
                  screenEntry("/r/c", 30'000, false, "tree", "partial")});
    ASSERT_NE(view.treemap(), nullptr);
    for (const auto& child : view.treemap()->root().children)
        EXPECT_FALSE(child.detail) << "no text is kept for each tile";
    // The treemap holds one function that makes a size text when asked, instead of a string for
    // each tile. Tooltips and the accessible value are both given this function.
    const auto& detail = view.treemap()->detailText();
    const auto& tiles = view.treemap()->tiles();
    ASSERT_EQ(tiles.size(), 3u);
    for (const auto& tile : tiles) {
        // A tile's id is its path, which leads back to the store's node. The expected text is
        // built from that node with the same sizeText the list uses, so map and list cannot show
        // different sizes for one place.
        const DiskStore::Node* n = store.node(tile.id());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(
            ui::Treemap::tooltipText(tile, &detail),
            n->name + QStringLiteral(" \u00B7 ") + T::sizeText(n->bytes, n->state, n->provisional));
    }
    EXPECT_TRUE(ui::Treemap::accessibilityValue(view.treemap()->root(), &detail)
                    .contains(QStringLiteral("c ") + T::sizeText(30'000, S::partial, false)));
}

// The permission probe's answer builds the browse panes again only when it changes what they
// show (a partial scan's notice).
TEST_F(DiskScreen, TheProbesAnswerKeepsTheShownPanes) {
    // The view is local to the test and the store belongs to the fixture, so the view goes first
    // and never outlives the store it shows.
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    // An open run without events holds the scan still: no unreadable place is reported, so the
    // probe's answer has no notice to add or take away.
    engine.enqueue({{}, std::nullopt, true});
    store.browse("/r");
    // The answer is queued to this thread: it cannot have come before these lines.
    ASSERT_FALSE(view.fullDiskAccess().has_value());
    ui::Treemap* map = view.treemap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(spinUntil([&] { return view.fullDiskAccess().has_value(); }));
    // The same pointer means the same widget. Panes built again would have made a new treemap, and
    // what the user was doing in the old one would be lost.
    EXPECT_EQ(view.treemap(), map);
    // Ends the run that was kept open, so that the test does not finish with a scan still going.
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
}

// While a folder is measured again its old tiles stay, dimmed, and the header's line counts
// the scan; the header's controls stay the same widgets through it.
TEST_F(DiskScreen, AScanDimsTheMapAndCountsInTheSameHeader) {
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    browse("/r", {screenEntry("/r/a", 100, true), screenEntry("/r/b", 40)});
    ASSERT_NE(view.treemap(), nullptr);
    EXPECT_EQ(view.treemap()->opacity(), 1.0);
    ui::StageHeader* header = view.header();
    ASSERT_NE(header, nullptr);
    // Asks the view for its header at each call instead of keeping a pointer, and gives an empty
    // text when there is no header or subtitle, so it can be polled while the screen changes.
    const auto line = [&] {
        ui::TitleRow* shown = view.header();
        return shown && shown->subtitleLabel() ? shown->subtitleLabel()->text() : QString();
    };
    const QString before = line();
    // True only when a loader and the tiles are visible at the same time; a loader that had
    // replaced the map would not count. isVisibleTo(&view) leaves the state of the window itself
    // out of the question.
    const auto loaderOverTiles = [&] {
        for (auto* loader : view.findChildren<ui::LoadingView*>())
            if (loader->isVisibleTo(&view) && view.treemap()->isVisibleTo(&view))
                return true;
        return false;
    };
    EXPECT_FALSE(loaderOverTiles());

    // The rescan gets an open run with no events, so the screen stays in its scanning state for as
    // long as the checks need.
    engine.enqueue({{}, std::nullopt, true});
    store.rescan();
    ASSERT_TRUE(store.scanning());
    // Read straight after rescan(), with no turn of the event loop between: the dimming has to
    // happen within the call, or the old tiles would look current for a moment.
    EXPECT_EQ(view.treemap()->opacity(), 0.4);
    EXPECT_TRUE(loaderOverTiles()) << "the faded tiles are measured again under the loader";
    EXPECT_EQ(view.header(), header);
    EXPECT_EQ(line(), T::statusLine(store).value_or(QString()));
    EXPECT_NE(line(), before);
    E::Progress progress;
    progress.done = 7;
    progress.bytes = 7000;
    engine.deliverToOpenRuns({screenEntry("/r/c", 7000), E{progress}});
    // Delivered events arrive later, so this polls. Both sides are read anew on each turn, which
    // means the header has to catch up with the store's own line and not with a text fixed
    // beforehand.
    ASSERT_TRUE(spinUntil([&] { return line() == T::statusLine(store).value_or(QString()); }));
    EXPECT_EQ(view.header(), header);
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_EQ(view.treemap()->opacity(), 1.0);
    EXPECT_FALSE(loaderOverTiles());
    EXPECT_EQ(view.header(), header);
    // With the run ended the count is gone, and the line reads as it did before the rescan.
    EXPECT_EQ(line(), before);
}

TEST_F(DiskScreen, TrashPhaseChangesFadeTheNewBarIn) {
    DiskView view(store, [] {});
    // The result stays while the test looks at it, however slow the fade runs.
    view.setResultDismissDelay(std::chrono::hours(1));
    view.resize(1100, 720);
    view.show();
    browse("/r", {screenEntry("/r/a", 100, true), screenEntry("/r/b", 40)});
    EXPECT_FALSE(view.barPhase()->isVisible()) << "nothing ticked: no bar";
    store.toggle("/r/b");
    EXPECT_TRUE(view.barPhase()->isVisible());
    // The content widget stands for the phase: a new phase brings a new widget, a change within a
    // phase keeps the old one. The checks below compare this pointer.
    QWidget* selection = view.barPhase()->content();
    store.toggle("/r/a");
    EXPECT_EQ(view.barPhase()->content(), selection) << "a new count is the same phase";
    // Kept open without events, so that the running bar stays up while it is looked at.
    engine.enqueue({{}, std::nullopt, true});
    store.moveCheckedToTrash();
    EXPECT_NE(view.barPhase()->content(), selection) << "the running bar is a new phase";
    // Has to be read before the event loop runs again; waiting here would let the fade reach 1.0.
    EXPECT_LT(view.barPhase()->contentOpacity(), 1.0) << "and it fades in";
    engine.deliverToOpenRuns({screenTrashEvent("/r/b")});
    // Has to be queued before the move is finished, because the store starts the rescan by itself
    // once the move ends.
    engine.enqueue({{}, std::nullopt, false});  // the rescan after it
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    EXPECT_TRUE(spinUntil([&] { return view.barPhase()->contentOpacity() == 1.0; }));

    // The result line stands beside its button, whole, not squeezed out by it.
    auto* line = view.findChild<ui::AppLabel*>(QStringLiteral("diskDoneLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    // The label must be at least as wide as its text drawn on one line. Being visible is not
    // enough, since a layout can shrink a label and cut its text off.
    EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text()))
        << line->text().toStdString();

    // Then it goes by itself.
    view.setResultDismissDelay(std::chrono::milliseconds(0));
    // The hour-long delay was set before this result came up, so the new delay of 0 has to reach
    // the result already on show. If it only counted for the next one, the phase would not become
    // idle here.
    EXPECT_TRUE(spinUntil([&] { return store.trashPhase() == DiskStore::TrashPhase::idle; }));
}

TEST_F(DiskScreen, AModeChangeFadesTheNewBodyInAndARebuildWithinAModeDoesNot) {
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.bodyPhase()->contentOpacity() == 1.0; }))
        << "the first body fades in too";
    QWidget* overview = view.bodyPhase()->content();

    // The run's events come later, but the mode changes within browse() itself, so the new content
    // is compared before the scan has delivered anything.
    engine.enqueue({{{screenEntry("/r/a", 100, true)}}, std::nullopt, false});
    store.browse("/r");
    QWidget* browsing = view.bodyPhase()->content();
    EXPECT_NE(browsing, overview);
    EXPECT_LT(view.bodyPhase()->contentOpacity(), 1.0) << "the browse panes fade in";
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    ASSERT_TRUE(spinUntil([&] { return view.bodyPhase()->contentOpacity() == 1.0; }));

    // A failed scan replaces the panes with its card inside the same mode: no new phase.
    engine.enqueue({{}, EngineError{EngineError::Failed{1, "x"}}, false});
    store.browse("/q");
    // The wait is for the failure itself. By then the body still has to be the widget from the
    // first browse, at full opacity: another fade here would make the whole screen blink for a
    // change inside it.
    ASSERT_TRUE(spinUntil([&] { return store.scanFailed(); }));
    EXPECT_EQ(view.bodyPhase()->content(), browsing);
    EXPECT_EQ(view.bodyPhase()->contentOpacity(), 1.0);

    // Going back is a mode change as well, so it brings a new widget and starts a fade.
    store.showOverview();
    EXPECT_NE(view.bodyPhase()->content(), browsing);
    EXPECT_LT(view.bodyPhase()->contentOpacity(), 1.0);

    // A still picture shows each mode whole at once.
    ui::AppEnvironment::setStaticRendering(&view, true);
    engine.enqueue({{}, std::nullopt, false});
    store.browse("/r");
    // Read straight after browse(), where an animated view was below 1.0 earlier in this test. A
    // picture taken at this moment would otherwise show a half-faded body.
    EXPECT_EQ(view.bodyPhase()->contentOpacity(), 1.0);
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
}

// Cards in distinct columns, counted by where they stand.
int diskGridColumns(const DiskView& view) {
    // Cards of an earlier build may still wait for deletion. This deletes them now, so that their
    // positions are not counted with those of the new cards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* grid = view.findChild<QWidget*>("diskCardGrid");
    if (grid == nullptr)
        return 0;
    // A set keeps each x once, so cards below each other count as one column: five cards in four
    // columns give 4. Only direct children are taken, since a box inside a card has an x of its
    // own.
    std::set<int> xs;
    for (auto* card : grid->findChildren<ui::SurfaceBox*>(Qt::FindDirectChildrenOnly))
        xs.insert(card->x());
    return int(xs.size());
}

TEST_F(DiskScreen, OverviewCardsStandInTheColumnsTheirWidthHolds) {
    std::vector<E> places;
    // Five places are one more than the largest number of columns tested, so even the widest
    // window has a full first row.
    for (const char* id : {"home", "applications", "system_library", "user_library", "caches"})
        places.push_back(
            screenEntry(std::string("/p/") + id, 1000, true, "overview", "complete", "root", id));
    // Has to be queued before the view is made, because the view's constructor starts loading the
    // overview by itself.
    engine.enqueue({{places}, std::nullopt, false});
    DiskView view(store, [] {});
    view.resize(1440, 900);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
    // The cards' column is the width less the 32-point margins, the ring's 320 and 16 between;
    // inside it the scroll view keeps 16 and the grid 2 on each side: 4 columns need 1,040.
    const std::pair<int, int> widths[] = {{1440, 4}, {1180, 3}, {1000, 2}, {860, 1}};
    // By the figures above, 1180 leaves 1180 - 64 - 320 - 16 - 32 - 4 = 744 for the cards, which
    // holds 3 columns. In the same way 1000 leaves 564 for 2 and 860 leaves 424 for 1. The widths
    // go downwards, so each step has to take a column away from a grid already laid out.
    for (auto [width, columns] : widths) {
        view.resize(width, 760);
        EXPECT_TRUE(spinUntil([&] { return diskGridColumns(view) == columns; }, 120000))
            << width << " wide: " << diskGridColumns(view) << " columns, not " << columns;
    }
}

TEST_F(DiskScreen, OverviewCardsEnterOnceLiftOnHoverAndShowTheirPlaceIcon) {
    // The view's own first load takes this empty, open run, which leaves the overview without
    // cards until the test loads it again.
    engine.enqueue({{}, std::nullopt, true});
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    // The probe's answer rebuilds the body; the places come after it.
    ASSERT_TRUE(spinUntil([&] { return view.fullDiskAccess().has_value(); }));
    // The clock stands still: the first place is shown at once, the second only at the end.
    engine.enqueue(
        {{{screenEntry("/h", 10, true, "overview", "complete", "root", "home"),
           screenEntry("/h/.cache", 5, true, "overview", "complete", "insight", "homebrew_cache")}},
         std::nullopt,
         true});
    store.loadOverview();
    // One place of two: the store holds the second back while its clock does not move, which gives
    // the test a moment with a single card.
    ASSERT_TRUE(spinUntil([&] { return store.overview().size() == 1; }));
    // The argument is a null pointer used only for its type, which picks the class to look for.
    // Widgets waiting for deletion are cleared first, or the cards of the previous build would be
    // counted too.
    auto live = [&](auto* kind) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChildren<std::remove_pointer_t<decltype(kind)>*>().size();
    };
    EXPECT_EQ(live(static_cast<ui::HoverLift*>(nullptr)), 1);
    EXPECT_EQ(live(static_cast<ui::StaggeredAppear*>(nullptr)), 1) << "the first card enters";

    // At the end both places are shown, on rebuilt cards: only the new one enters.
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
    ASSERT_EQ(store.overview().size(), 2u);
    EXPECT_EQ(live(static_cast<ui::HoverLift*>(nullptr)), 2) << "every card lifts";
    // Still 1 although there are two cards: the entrance belongs to a place newly shown, not to a
    // widget newly made. Otherwise each rebuild would play it again for all the cards.
    EXPECT_EQ(live(static_cast<ui::StaggeredAppear*>(nullptr)), 1) << "the first does not again";
    QStringList icons;
    for (auto* icon : view.findChildren<ui::SymbolView*>("diskCardIcon"))
        icons << icon->symbol();
    // The home place has an icon of its own; the cache folder gets the plain folder.
    EXPECT_EQ(icons, (QStringList{"house", "folder"}));
}

// A switch of the look, light to dark and back, reaches the cards' titles, whose style sheets
// held the colour of the look they were made in.
TEST_F(DiskScreen, CardTitlesTakeTheNewLooksColour) {
    // The appearance is shared by the whole process. The setting found here is put back at the
    // end, so that other tests run in the look they expect.
    ui::AppAppearance& look = ui::AppAppearance::shared();
    const ui::AppearanceSetting was = look.appearanceSetting();
    // Set outright, so that the cards are made in the light look whatever the setting was before.
    look.setAppearanceSetting(ui::AppearanceSetting::light);
    engine.enqueue({{}, std::nullopt, true});
    DiskView view(store, [] {});
    view.resize(1100, 720);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.fullDiskAccess().has_value(); }));
    engine.enqueue({{{screenEntry("/h", 10, true, "overview", "complete", "root", "home")}},
                    std::nullopt,
                    true});
    store.loadOverview();
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
    const QString title = T::rowTitle(store.overview().front());
    // Finds a visible button by its accessible name and gives its style sheet. When there is none
    // it returns a sentence saying so, which then shows up in the failure message.
    auto colourOf = [&](const QString& name) {
        for (auto* b : view.findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(&view))
                return b->styleSheet();
        return QStringLiteral("no button named ") + name;
    };
    for (const ui::AppearanceSetting setting :
         {ui::AppearanceSetting::dark, ui::AppearanceSetting::light}) {
        // Dark comes first, as the cards were made in light and a style sheet left alone would
        // fail at once. Going back to light then shows that the titles follow each switch and not
        // just the first.
        look.setAppearanceSetting(setting);
        const bool dark = setting == ui::AppearanceSetting::dark;
        EXPECT_TRUE(colourOf(title).contains(ui::AppPalette::textPrimary.resolve(dark).name()))
            << colourOf(title).toStdString();
    }
    look.setAppearanceSetting(was);
}

// The list's keys and what a screen reader reads of it: the arrows move the store's highlight,
// Space previews the highlighted row, Ctrl+Space ticks it, and every row is a checkable item
// whose checked state follows the ticks.
TEST(DiskListKeys, ArrowsSpaceTickAndTheCheckedStateAScreenReaderReads) {
    std::vector<QString> highlighted, toggled;
    int previews = 0;
    // The callbacks go by position: the first is a tick, the second a highlight, the fifth a
    // preview. The empty ones are not needed by the keys pressed in this test.
    DiskList list({[&](const QString& p) { toggled.push_back(p); },
                   [&](const QString& p) { highlighted.push_back(p); },
                   {},
                   {},
                   [&] { ++previews; }});
    auto rows = std::make_shared<DiskStore::RowList>();
    for (const char* name : {"big.bin", "mid.bin", "small.bin"}) {
        DiskStore::Node n;
        n.path = QStringLiteral("/h/") + name;
        n.name = name;
        n.bytes = 10;
        rows->push_back(std::make_shared<const DiskStore::Node>(n));
    }
    list.resize(400, 300);
    list.show(rows, 10, {"/h/mid.bin"}, std::nullopt);
    // DiskList has a show() of its own that takes rows, and in C++ it hides the one it inherits,
    // so the widget's show() has to be named with its class.
    list.QWidget::show();
    QTest::keyClick(&list, Qt::Key_Space);  // nothing highlighted: no preview
    EXPECT_EQ(previews, 0);
    QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_EQ(highlighted, std::vector<QString>{"/h/big.bin"});
    // The test stands in for the store: it takes the highlight the list reported and hands it back
    // through setMarks, so the next Down starts from that row. The tick on mid.bin is passed again
    // because the call sets both marks.
    list.setMarks({"/h/mid.bin"}, highlighted.back());
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(highlighted.back(), "/h/mid.bin");
    list.setMarks({"/h/mid.bin"}, highlighted.back());
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(toggled.empty()) << "Space previews, it does not tick";
    QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(toggled, std::vector<QString>{"/h/mid.bin"});

    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(view, nullptr);
    // Returns checkable and checked for the first row whose accessible name starts with `prefix`;
    // the name may go on after the file's name. A row that is not found gives false for both,
    // which fails the checks below, as they all expect a checkable row.
    auto state = [&](const QString& prefix) -> std::pair<bool, bool> {
        for (int i = 0; i < view->childCount(); ++i)
            if (QAccessibleInterface* row = view->child(i);
                row && row->text(QAccessible::Name).startsWith(prefix))
                return {bool(row->state().checkable), bool(row->state().checked)};
        return {false, false};
    };
    EXPECT_EQ(state("mid.bin"), std::pair(true, true));
    EXPECT_EQ(state("big.bin"), std::pair(true, false));
    // Only the ticks change, while the highlight stays on mid.bin. That mid.bin now reads as
    // unchecked shows that the checked state comes from the tick and not from the highlight.
    list.setMarks({"/h/big.bin"}, highlighted.back());
    EXPECT_EQ(state("mid.bin"), std::pair(true, false));
    EXPECT_EQ(state("big.bin"), std::pair(true, true));
}

// Drilling down and backing up by keys, the same in the list and on the folder map: Return,
// Right and Ctrl+Down open the highlighted row, Left and Ctrl+Up go back up; other keys, Up
// without Ctrl among them, are not browse keys.
TEST(DiskListKeys, ReturnRightAndCtrlDownOpenLeftAndCtrlUpGoBack) {
    using K = DiskList::BrowseKey;
    // Enter on the number pad arrives with KeypadModifier and still has to open. Shift+Right does
    // not, so an extra modifier is not simply ignored. Plain Up is no browse key because it moves
    // the highlight.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        K expected;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, K::open}, {Qt::Key_Enter, Qt::KeypadModifier, K::open},
        {Qt::Key_Right, Qt::NoModifier, K::open},  {Qt::Key_Down, Qt::ControlModifier, K::open},
        {Qt::Key_Left, Qt::NoModifier, K::back},   {Qt::Key_Up, Qt::ControlModifier, K::back},
        {Qt::Key_Up, Qt::NoModifier, K::none},     {Qt::Key_Right, Qt::ShiftModifier, K::none},
        {Qt::Key_Space, Qt::NoModifier, K::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskList::browseKey(QKeyEvent(QEvent::KeyPress, c.key, c.mods)), c.expected)
            << c.key << " " << int(c.mods);

    std::vector<QString> opened;
    int backs = 0;
    std::optional<QString> highlighted;
    // Here the third callback opens a row and the sixth goes back. The highlight is kept in a
    // variable, in place of the store.
    DiskList list({{},
                   [&](const QString& p) { highlighted = p; },
                   [&](const DiskStore::Node& n) { opened.push_back(n.path); },
                   {},
                   {},
                   [&] { ++backs; }});
    auto rows = std::make_shared<DiskStore::RowList>();
    for (const char* name : {"/h/sub", "/h/file"}) {
        DiskStore::Node n;
        n.path = name;
        n.isDir = n.path == "/h/sub";
        rows->push_back(std::make_shared<const DiskStore::Node>(n));
    }
    list.show(rows, 10, {}, std::nullopt);
    // Gives the key straight to handleKey, with no window or focus needed, then hands the
    // highlight back as the store would. The result says whether the list used the key.
    auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        const bool used = list.handleKey(&e);
        list.setMarks({}, highlighted);
        return used;
    };
    EXPECT_TRUE(press(Qt::Key_Return)) << "nothing highlighted: the key is still used";
    EXPECT_TRUE(opened.empty());
    press(Qt::Key_Down);
    EXPECT_EQ(highlighted, QString("/h/sub"));
    press(Qt::Key_Return);
    list.resize(400, 300);
    list.QWidget::show();
    QTest::keyClick(&list, Qt::Key_Right);  // as the list takes it from the window
    press(Qt::Key_Down, Qt::ControlModifier);
    // One entry each for Return, Right and Ctrl+Down. All three name /h/sub, so Ctrl+Down opened
    // the highlighted row and did not move on to /h/file.
    EXPECT_EQ(opened, (std::vector<QString>{"/h/sub", "/h/sub", "/h/sub"}));
    press(Qt::Key_Left);
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(backs, 2);
}

TEST(DiskScreenLayout, CardColumnsAndTheFirstArrangementThatFits) {
    // The widths stand on both sides of each step. The steps fit cards of at least 230 with 12
    // between them: 2 * 230 + 12 = 472, 3 * 230 + 24 = 714 and 4 * 230 + 36 = 956. One point less
    // gives a column less, and even a width of 0 gives one column, never none.
    const std::pair<int, int> columns[] = {{0, 1},   {230, 1}, {471, 1}, {472, 2},
                                           {713, 2}, {714, 3}, {955, 3}, {956, 4}};
    for (auto [width, count] : columns)
        EXPECT_EQ(DiskView::cardColumns(width), count) << width;

    // Inside a parent, as on the screen, so that nothing holds the row at its row width.
    QWidget parent;
    parent.resize(500, 200);
    auto* row = new FirstThatFits(8, 4, &parent);
    auto* a = new QWidget;
    auto* b = new QWidget;
    a->setFixedSize(100, 20);
    b->setFixedSize(60, 20);
    row->addWidget(a);
    row->addFlexibleSpace(20);
    row->addWidget(b);
    std::vector<bool> told;
    row->arranged = [&](bool side) { told.push_back(side); };
    // The flexible space counts with its least width of 20, and the 8 given to the constructor
    // adds nothing around it: 100 + 20 + 60 = 180. This is the width at which the arrangement
    // switches below.
    EXPECT_EQ(row->rowWidth(), 100 + 20 + 60);
    parent.show();
    // Exactly the row's width still fits side by side; 179, one less, stacks.
    row->resize(180, 60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->sideBySide());
    row->resize(179, 60);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->sideBySide()) << "too narrow: stacked";
    EXPECT_EQ(b->x(), 0) << "stacked: both at the leading edge";
    // QRect::bottom() is the last row inside the rectangle, so b has to start at least 4 below it,
    // the second number given to the constructor.
    EXPECT_GE(b->y(), a->geometry().bottom() + 4);
    row->resize(400, 60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->sideBySide());
    // QRect::right() is likewise the last column inside, so 399 is the very edge of a row 400
    // wide.
    EXPECT_EQ(b->geometry().right(), 399) << "side by side: the flexible space pushes it over";
    // The width is still 400, where the row has just stood side by side, so only the forced
    // setting can explain the stacking.
    row->setForced(false);
    EXPECT_FALSE(row->sideBySide()) << "forced stacked however wide";
    // Shown at its first, narrow size, then each change of arrangement, once.
    EXPECT_EQ(told, (std::vector<bool>{false, true, false, true, false}));
}

TEST(DiskScreenTexts, FileIconsAndLastOpened) {
    // Unlike the made-up paths elsewhere in these tests, fileIcon looks at the disk, so the folder
    // and the file have to exist. The temporary folder keeps them apart from the user's own files.
    base::TempDir tmp;
    const QString root = QString::fromStdString(tmp.path().string());
    QDir().mkpath(root + "/folder");
    QFile file(root + "/notes.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto folder = DiskList::fileIcon(root + "/folder", true);
    EXPECT_EQ(folder, (DiskList::FileIcon{"folder", {}}));
    const auto notes = DiskList::fileIcon(root + "/notes.txt", false);
    // The theme name for a text file is left open, as it can differ between systems. The test asks
    // only for one that is not the folder's.
    EXPECT_FALSE(notes.themeName.isEmpty());
    EXPECT_NE(notes.themeName, "folder");
    // Nothing there any more: the symbols.
    EXPECT_EQ(DiskList::fileIcon(root + "/gone", true), (DiskList::FileIcon{{}, "folder.fill"}));
    EXPECT_EQ(DiskList::fileIcon(root + "/gone.txt", false), (DiskList::FileIcon{{}, "doc.fill"}));

    // A fixed time in UTC, passed in as the present, keeps the answers the same on any day and in
    // any time zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    DiskStore::Node n;
    // A node without an access time gives no text at all, so the row has nothing to show in its
    // place.
    EXPECT_EQ(T::lastOpened(n, now), std::nullopt);
    n.lastAccess = now.addDays(-3);
    EXPECT_EQ(T::lastOpened(n, now),
              L::format("disk.lastOpened", L::format("ago.days.other", "3")));
    // 3600 seconds are exactly one hour, which takes the singular text; the three days above took
    // the plural with its number.
    n.lastAccess = now.addSecs(-3600);
    EXPECT_EQ(T::lastOpened(n, now), L::format("disk.lastOpened", L::text("ago.hours.one")));
}

// ---- pictures ----------------------------------------------------------------------------------

class DiskShots : public testing::LookShots {
  protected:
    QImage shoot(QWidget* widget, const QString& name) {
        return shootAs(widget, QStringLiteral("disk"), name, 500);
    }
    // The share of the ring's band (its edges left out) drawn in `color`.
    double ringShare(const DiskView& view, const QImage& shot, ui::ColorPair color) {
        // Counts the pixels of the ring's band and those among them close to `color`. The centre
        // is worked out in the view's coordinates, so `shot` has to be a picture of the whole
        // view, taken at the look's scale.
        const ui::UsageRing* ring = view.ring();
        const qreal scale = GetParam().scale;
        const QColor want = color.resolve(GetParam().dark);
        const QPointF centre = QPointF(ring->mapTo(&view, QPoint(0, 0))) +
                               QPointF(ring->width() / 2.0, ring->height() / 2.0);
        // The radius of the band's middle line: the band is taken as 18 thick, so its middle lies
        // 9 inside the outer edge. For a ring 200 wide that is (200 - 18) / 2 = 91.
        const double radius = (std::min(ring->width(), ring->height()) - 18) / 2.0;
        int band = 0, hits = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                // Image pixels are divided by the scale to get back to the view's units: at a
                // scale of 2, pixel 300 is point 150.
                const QPointF p(x / scale - centre.x(), y / scale - centre.y());
                const double d = std::hypot(p.x(), p.y());
                // Keeps pixels up to 7 from the middle line, which is the half thickness of 9 less
                // 2. The edges are blended with the background and would match neither colour.
                if (std::abs(d - radius) > 9 - 2)
                    continue;
                ++band;
                const QColor c = shot.pixelColor(x, y);
                // The three channel differences together have to stay below 24, which allows for
                // small rounding in the drawing but not for a neighbouring colour.
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                        std::abs(c.blue() - want.blue()) <
                    24)
                    ++hits;
            }
        // Without a single pixel in the band the share is 0, which also avoids dividing by zero.
        return band ? double(hits) / band : 0;
    }

    // The external volume's name and free space read in their own colours, legibly.
    void checkExternalVolumeRow(const DiskView& view, const QImage& shot) {
        auto* row = view.findChild<QWidget*>("diskExternalVolume");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->accessibleName(), "Backup");
        const auto labels = row->findChildren<ui::AppLabel*>();
        // One label holds the name and the other the free space. A third would need a decision on
        // how its colour is checked.
        ASSERT_EQ(labels.size(), 2);
        const qreal scale = GetParam().scale;
        for (const ui::AppLabel* label : labels) {
            // The label's place in the view times the scale gives its place in the picture, where
            // the pixels are read.
            const QRect box(label->mapTo(&view, QPoint(0, 0)) * scale, label->size() * scale);
            // The top right corner of the label is taken as the background, so the text must not
            // reach into that corner.
            const QColor ground = shot.pixelColor(box.right(), box.top());
            QColor ink = ground;
            // The ink is the pixel with the highest contrast against the background. The edges of
            // letters are smoothed into in-between colours, so an average would be paler than the
            // colour the text is really drawn in.
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (ui::AppContrast::ratio(shot.pixelColor(x, y), ground) >
                        ui::AppContrast::ratio(ink, ground))
                        ink = shot.pixelColor(x, y);
            const QColor want = label->color().resolve(GetParam().dark);
            const std::string what = label->text().toStdString();
            EXPECT_LT(std::abs(ink.red() - want.red()) + std::abs(ink.green() - want.green()) +
                          std::abs(ink.blue() - want.blue()),
                      40)
                << what << ": " << ink.name().toStdString() << " for " << want.name().toStdString();
            // Being the right colour is not enough: it also has to be readable on the ground it
            // was really drawn on, which the label's colour alone cannot tell.
            EXPECT_GE(ui::AppContrast::ratio(ink, ground), ui::AppContrast::text)
                << what << ": " << ink.name().toStdString() << " on "
                << ground.name().toStdString();
        }
    }

    ScriptedEngine engine;
    FakeClock clock;
    // Not const, because the test below changes a free figure. The store asks for the volumes
    // through a function, so refreshVolumes() picks the change up.
    std::vector<DiskStore::Volume> volumes{
        // 500 GB, 120 GB free to the user and 100 GB more kept for root.
        {"/", "Macintosh HD", 500'000'000'000, 120'000'000'000, true, 100'000'000'000},
        {"/media/me/Backup", "Backup", 2'000'000'000'000, 900'000'000'000, false}};
};

TEST_P(DiskShots, OverviewBrowseConfirmAndResult) {
    DiskStore store(engine, clock, [this] { return volumes; });
    store.setGoneProbe([](const QString&) { return false; });
    // Each state a card can show is in here: whole sizes, a partial one with the skipped folder
    // that explains it, and a place with no size yet. The skipped path lies below /usr, whose
    // entry counts 1 unread place.
    engine.enqueue(
        {{{screenEntry("/home/me", 180'000'000'000, true, "overview", "complete", "root", "home"),
           screenTrashEvent("/usr/lib/locked", "no_permission"),
           unreadBelow(screenEntry("/usr", 40'000'000'000, true, "overview", "partial", "root",
                                   "system_library"),
                       1),
           screenEntry("/opt", 9'000'000'000, true, "overview", "complete", "root", "applications"),
           screenEntry("/home/me/.cache", 6'500'000'000, true, "overview", "complete", "insight",
                       "caches"),
           screenEntry("/home/me/Downloads/old", std::nullopt, true, "overview", "complete",
                       "insight", "old_downloads")}},
         std::nullopt,
         false});
    DiskView view(store, [] {});
    // Makes the view paint its own background, which a picture of the widget alone would otherwise
    // lack.
    view.setAutoFillBackground(true);
    view.resize(1180, 760);
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
    view.show();
    // Waits until the ring has finished filling; a picture taken earlier would have arcs too short
    // for the share measured below.
    ASSERT_TRUE(spinUntil([&] { return view.ring() && view.ring()->progress() == 1.0; }));
    const QImage overview = shoot(&view, "overview");
    shootAtWindowSizes(&view, QStringLiteral("disk"), QStringLiteral("overview"), 500);
    checkExternalVolumeRow(view, overview);
    // The partial card says why its size ends in "+".
    const auto why = view.findChildren<ui::AppLabel*>("diskCardUnread");
    // Exactly one: only /usr was partial, and a card whose size is whole must not carry the note.
    ASSERT_EQ(why.size(), 1);
    EXPECT_EQ(why[0]->text(), T::unreadText({1, {"no_permission"}}));
    EXPECT_TRUE(why[0]->isVisible());

    // Home holds 180 of the 400 GB the user can fill (root's reserve is no part of the ring):
    // its arc is that share, also when the overview is drawn anew (here for a new free figure)
    // right after. What the roots do not account for is what df calls used less them: 280 GB
    // used, 229 GB measured (home, /usr and /opt).
    EXPECT_NEAR(ringShare(view, overview, ui::UsageRing::rampColor(0)), 0.45, 0.03);
    // Reads the value beside the "other" label from the card around the ring, and gives an empty
    // text if there is no such line, so the comparison fails with something readable.
    const auto other = [&] {
        // The ring's card of the moment; the card it left may not be deleted yet.
        for (const auto* line : view.ring()->parentWidget()->findChildren<ui::InfoLine*>())
            if (line->label() == L::text("disk.other"))
                return line->value();
        return QString();
    };
    // 280 - 229 = 51. The cache folder's 6.5 GB are not taken off, as they lie inside home and are
    // already part of its 180.
    EXPECT_EQ(other(), ui::SizeText::format(51'000'000'000));
    volumes[0].free = 110'000'000'000;
    store.refreshVolumes();
    QCoreApplication::sendPostedEvents();  // the new card's layout, as before the next frame
    const QImage again = ui::WidgetSnapshot::render(&view, GetParam().scale);
    EXPECT_NEAR(ringShare(view, again, ui::UsageRing::rampColor(0)), 180.0 / 390, 0.03);
    // With 10 GB less free, used is 500 - 110 - 100 = 290. The measured 229 has not changed, so
    // what is left grows from 51 to 61.
    EXPECT_EQ(other(), ui::SizeText::format(61'000'000'000));

    std::vector<E> tree;
    const char* names[] = {"Movies",    "Photos",    "Projects",    "Music",
                           "Downloads", "Documents", "archive.tar", "notes.txt"};
    const qint64 sizes[] = {60'000'000'000, 42'000'000'000, 30'000'000'000, 12'000'000'000,
                            8'000'000'000,  5'000'000'000,  2'000'000'000,  40'000};
    // The first six become folders and the last two files. The order matters further on: index 2
    // is replaced by a partial Projects, and the last entry is held back from the first batch.
    for (int i = 0; i < 8; ++i)
        tree.push_back(screenEntry(std::string("/home/me/") + names[i], sizes[i], i < 6));
    // Projects could not be read whole: two folders in it are locked.
    tree[2] = unreadBelow(screenEntry("/home/me/Projects", sizes[2], true, "tree", "partial"), 2);

    // Seen while the scan still runs (its tiles dimmed), then once it has ended.
    engine.enqueue({{}, std::nullopt, true});
    store.browse("/home/me");
    // All entries but notes.txt, with the unreadable folder's event put in front, so that its
    // reason is known when Projects arrives with its 2 unread places.
    EngineEventBatch first(tree.begin(), tree.end() - 1);
    first.insert(first.begin(), screenTrashEvent("/home/me/Projects/a/locked", "no_permission"));
    engine.deliverToOpenRuns(first);
    ASSERT_TRUE(
        spinUntil([&] { return view.treemap() && !view.treemap()->root().children.empty(); }));
    clock.advance(1);  // the store shows the tree at most every 0.15 s
    engine.deliverToOpenRuns({tree.back()});
    // Waits for all eight tiles while the run is still open, so the next picture shows a full map
    // that is still being scanned.
    ASSERT_TRUE(spinUntil(
        [&] { return view.treemap() && view.treemap()->root().children.size() == tree.size(); }));
    shoot(&view, "browse-scanning");
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    // The highlight and the two ticks give the picture its marks. The same ticks are what the
    // confirmation lists and what the move further down acts on.
    store.setHighlighted(QString("/home/me/Photos"));
    store.toggle("/home/me/archive.tar");
    store.toggle("/home/me/Downloads");
    shoot(&view, "browse");
    {
        const DiskListModel& rows = view.findChild<DiskList*>()->listModel();
        const DiskStore::Node& projects = *store.node("/home/me/Projects");
        const QString reason = T::unreadText({2, {"no_permission"}});
        // The row shows the short form, while the full sentence goes to the screen reader, which
        // has no narrow column to fit it into.
        EXPECT_EQ(rows.subtitle(projects), T::unreadBrief({2, {"no_permission"}}));
        // Stays false when no row for Projects is found, so a missing row fails the check as well
        // as a wrong text does.
        bool read = false;
        for (int i = 0; i < rows.rowCount({}); ++i)
            if (rows.row(i).path == "/home/me/Projects")
                read = rows.data(rows.index(i), Qt::AccessibleTextRole).toString().endsWith(reason);
        EXPECT_TRUE(read) << "a screen reader reads why, after the size";
    }
    shootAtWindowSizes(&view, QStringLiteral("disk"), QStringLiteral("browse"), 500);

    view.setConfirm(true);
    // Time for the dialog to open before it is looked up and pictured.
    QTest::qWait(300);
    if (auto* sheet = view.findChild<QDialog*>())
        shoot(sheet, "confirm");
    // Closes the dialog again, so that it is not open over the result pictured next.
    view.setConfirm(false);

    // One item moves and one stays because it is in use, so the result line has both parts to
    // show. The summary's 2 GB are the size of archive.tar, the item that went.
    engine.enqueue({{{screenTrashEvent("/home/me/archive.tar"),
                      screenTrashEvent("/home/me/Downloads", "busy:Firefox"),
                      [] {
                          E::Summary s;
                          s.bytes = 2'000'000'000;
                          return E{s};
                      }()}},
                    std::nullopt,
                    false});
    // Answers the rescan after the move. With an empty script in its place, the panes behind the
    // result would have no rows or tiles.
    engine.enqueue({{tree}, std::nullopt, false});
    store.moveCheckedToTrash();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    shoot(&view, "result");

    // An empty folder: the map's note and the list's, each a group kept together.
    engine.enqueue({{}, std::nullopt, false});
    store.browse("/home/me/Empty");
    // Waits for both, so that the pictures show the empty folder's notes and not a scan that is
    // still settling.
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning() && !store.scanning(); }));
    shootAtWindowSizes(&view, QStringLiteral("disk"), QStringLiteral("empty-folder"), 500);
}

// Runs the picture test once for each look that allShotLooks() gives. GetParam() then holds that
// look's scale and whether it is dark, which the pixel checks above depend on.
INSTANTIATE_TEST_SUITE_P(Looks, DiskShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
