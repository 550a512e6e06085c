// The Uninstall store over a scripted engine and a clock moved by hand: how the list run reads
// apps, the filter, sort and search rules, the dry-run previews with their default and with-data
// selection, the selected plan, the outcome of removal runs and the close-app questions.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/kit/engine/EngineReplies.h"
#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::ScriptedEngine;
using testing::slurp;
using E = EngineEvent;
using Store = UninstallStore;
using Script = ScriptedEngine::Script;

using namespace testing::uninstall;

// Drives one store from list run to dry run to removal and checks its public state after each
// step. A test queues scripts on the engine, calls a store method that starts a run, then waits
// with waitUntilIdle or spins until a wanted phase shows. Scripts are used up in the order they
// were queued, so a script has to be queued before the run meant to take it. Engine, clock and
// quitter outlive a renewed store, so the recorded calls and questions add up over a whole test,
// while ticks, previews and phase start afresh.
class UninstallStoreTest : public ::testing::Test {
  protected:
    UninstallStoreTest() { renew(); }
    // A new store over the same engine, clock and plans folder.
    void renew() {
        store = std::make_unique<Store>(engine, q(tmp.path() / "plans"), clock, &quitter);
        QObject::connect(store.get(), &Store::changed, [this] { ++changes; });
    }

    ScriptedEngine& scripted() { return engine.scripted; }
    // Queues one run that delivers the events as a single batch and then ends, normally without an
    // error or with the given one. Tests that need several batches, or a run that stays open,
    // build the Script themselves.
    void enqueue(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        scripted().enqueue(Script{{EngineEventBatch(events.begin(), events.end())}, end});
    }
    // Runs a complete, successful list run, replacing the apps the store had. The ASSERT leaves
    // only this helper when it fails, so the calling test goes on with whatever state the store is
    // in.
    void list(const std::vector<AppSpec>& apps) {
        std::vector<E> events;
        for (const auto& a : apps)
            events.push_back(appItem(a));
        enqueue(events);
        store->load();
        store->waitUntilIdle();
        ASSERT_EQ(store->phase(), Store::Phase::of(Store::Phase::list));
    }
    // Ticks an app and lets its dry run (the given events) finish.
    void tickWithPreview(const QString& path, std::vector<E> events) {
        // Queued before the toggle, because the tick is what starts the dry run that takes this
        // script.
        enqueue(std::move(events));
        store->toggle(path);
        store->waitUntilIdle();
    }
    // A fresh store with A and B ticked, both previewed by one dry run.
    void tickAandB() {
        renew();
        list(kThree);
        std::vector<E> both = previewOf("sa", "/apps/a.desktop");
        for (E& e : previewOf("sb", "/apps/b.desktop"))
            both.push_back(std::move(e));
        tickWithPreview("/apps/a.desktop", both);
        // B's preview already came with A's dry run, so this tick starts no run of its own. Tests
        // that count calls rely on that: one list and one dry run so far.
        store->toggle("/apps/b.desktop");
    }
    // Needs at least one call to have been made, and means the newest call at that moment. Tests
    // copy the arguments or the reply channel out of it before another run starts.
    const ScriptedEngine::Call& lastCall() { return scripted().calls.back(); }

    base::TempDir tmp;
    PlanLeavingEngine engine;
    FakeClock clock;
    RecordingQuitter quitter;
    // Declared after the engine, clock and quitter because members are destroyed in reverse order:
    // the store goes first, while the objects it was given still exist.
    std::unique_ptr<Store> store;
    // Counts changed signals over the whole test, renewed stores included, so a test compares it
    // with an earlier value and not with zero.
    int changes = 0;
};

// ---- state and list run -----------------------------------------------------------------------

TEST_F(UninstallStoreTest, ANewStoreIsIdleWithNothingChosen) {
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::idle));
    EXPECT_EQ(store->sort(), Store::Sort::size);
    EXPECT_EQ(store->filter(), Store::Filter::all);
    EXPECT_EQ(store->expandedGroups(), (std::set<QString>{"remove", "personal"}));
    EXPECT_FALSE(store->showFiles());
    EXPECT_FALSE(store->withData());
    EXPECT_FALSE(store->canRemove());
    EXPECT_EQ(store->selectedBytes(), 0);
    // Building a store starts no run; the first list needs a call to load().
    EXPECT_TRUE(scripted().calls.empty());
    store->waitUntilIdle();  // nothing in flight: returns at once
}

TEST_F(UninstallStoreTest, TheListRunReadsEachAppItemByItsRules) {
    // The values stand in this order: path, name, bytes, size known, last used, source, protected,
    // selectable, bundle id and section. Each item tries one reading rule and leaves the values
    // after it at their defaults.
    list({
        {"/x/dup.desktop", "First", 1},
        {"/x/plain.desktop", "Plain", std::nullopt, false},
        {"/x/dup.desktop", "Second", 2, true, "2026-01-02T03:04:05Z", "steam"},
        {"", "No path"},
        {"/x/other.desktop", "Other section", 1, true, {}, {}, {}, true, {}, "leftovers"},
        {"/x/locked.desktop", "Locked", 1, true, {}, {}, std::nullopt, false},
        {"/x/open.desktop", "Open", 1, true, {}, {}, false, false, "org.open"},
        {"/x/bad-date.desktop", "Bad date", 1, true, "2026-01-02T03:04:05.5Z"},
    });
    EXPECT_EQ(scripted().calls.at(0).command, "uninstall");
    EXPECT_EQ(scripted().calls.at(0).arguments, QStringList{"--list"});
    // Eight items make five apps: the two with the same path become one, and the item without a
    // path and the one from another section are dropped.
    ASSERT_EQ(store->apps().size(), 5u);
    const Store::App& dup = store->apps()[0];
    EXPECT_EQ(dup.name, "Second");  // the later item, at the first item's place
    EXPECT_EQ(dup.source, "steam");
    EXPECT_EQ(dup.lastUsed, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    const Store::App& plain = store->apps()[1];
    EXPECT_EQ(plain.bundleId, "id:Plain");
    EXPECT_EQ(plain.source, "app");
    // An app without a size reads as 0 bytes, so sizeKnown is what tells it from an app that
    // really measures 0.
    EXPECT_EQ(plain.bytes, 0);
    EXPECT_FALSE(plain.sizeKnown);
    EXPECT_FALSE(plain.isProtected);
    EXPECT_TRUE(store->apps()[2].isProtected);   // not selectable, no word: protected
    EXPECT_FALSE(store->apps()[3].isProtected);  // an explicit false wins over not selectable
    EXPECT_EQ(store->apps()[3].bundleId, "org.open");
    EXPECT_EQ(store->apps()[4].lastUsed, std::nullopt);  // fractional seconds do not parse
    // Each path appears once, at the place where it first came up, even though the app's details
    // come from the later item.
    EXPECT_EQ(store->listedPaths(),
              (QStringList{"/x/dup.desktop", "/x/plain.desktop", "/x/locked.desktop",
                           "/x/open.desktop", "/x/bad-date.desktop"}));
}

TEST_F(UninstallStoreTest, ANewListDropsTicksAndHighlightOfAppsThatLeftOrBecameProtected) {
    list(kThree);
    tickWithPreview("/apps/a.desktop", previewOf("sa", "/apps/a.desktop"));
    // A second dry run is needed here, because the first one reported A alone.
    tickWithPreview("/apps/b.desktop", previewOf("sb", "/apps/b.desktop"));
    store->highlight("/apps/a.desktop");
    // A comes back marked as protected and B is missing, so the two ticks are dropped for
    // different reasons. The highlight needs only a listed app, protected or not.
    list({{"/apps/a.desktop", "Alpha", 1000, true, {}, {}, true}, {"/apps/c.desktop", "Gamma"}});
    EXPECT_TRUE(store->checked().empty());
    EXPECT_EQ(store->highlighted(), QString("/apps/a.desktop"));  // still listed
    EXPECT_TRUE(store->previews().count("/apps/a.desktop"));      // previews outlive list runs
    list({{"/apps/c.desktop", "Gamma"}});
    EXPECT_EQ(store->highlighted(), std::nullopt);
    // A list run without items is a success and empties the apps, unlike a failed run, which keeps
    // them.
    list({});
    EXPECT_TRUE(store->apps().empty());
}

TEST_F(UninstallStoreTest, AFailedListKeepsTheOldAppsAndOnlyOneListRunsAtATime) {
    list(kThree);
    // The run delivers a new app before it fails, which shows that items already received do not
    // reach apps() when the run ends in an error.
    scripted().enqueue(Script{{{appItem({"/apps/new.desktop", "New"})}},
                              EngineError{EngineError::Failed{1, "boom"}}});
    store->load();
    store->load();  // listing: ignored
    store->waitUntilIdle();
    // One call from the first list and one from the failing run; the load() made while listing
    // added none.
    EXPECT_EQ(scripted().calls.size(), 2u);
    EXPECT_EQ(store->phase(), Store::Phase::failedWith("list"));
    EXPECT_EQ(store->apps().size(), kThree.size());
    // The paths follow the latest run as its items arrive, while apps() is replaced only by a run
    // that succeeds. After a failure the two can therefore disagree.
    EXPECT_EQ(store->listedPaths(), QStringList{"/apps/new.desktop"});
    enqueue({});
    store->load();  // from a failure a new list run starts
    store->waitUntilIdle();
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::list));
}

// ---- filters, sort and search -----------------------------------------------------------------

TEST_F(UninstallStoreTest, FiltersTestStrictlyAndOfferSourceChipsOnlyWhenUsed) {
    // A fixed time on a whole second keeps the ages below exact, and the dates made from it carry
    // no fraction, which would not parse.
    clock.set(QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc()));
    const auto ago = [&](qint64 s) {
        return clock.now().addSecs(-s).toString(Qt::ISODate).toStdString();
    };
    struct Case {
        AppSpec app;
        Store::Filter filter;
        bool passes;
    };
    // The cases sit on both sides of each limit. Exactly 1,000,000,000 bytes is not large and one
    // byte more is; 90 days are 90 x 86,400 = 7,776,000 seconds, which is not yet rarely used, and
    // one second more is. An unknown size is not large whatever number comes with it, and an app
    // with no date counts as rarely used.
    const std::vector<Case> cases = {
        {{"/1", "GB exactly", 1'000'000'000}, Store::Filter::large, false},
        {{"/2", "GB plus one", 1'000'000'001}, Store::Filter::large, true},
        {{"/3", "Unknown huge", 5'000'000'000, false}, Store::Filter::large, false},
        {{"/4", "90 days", 1, true, ago(7'776'000)}, Store::Filter::rarelyUsed, false},
        {{"/5", "90 days and a second", 1, true, ago(7'776'001)}, Store::Filter::rarelyUsed, true},
        {{"/6", "Never used", 1}, Store::Filter::rarelyUsed, true},
        {{"/7", "Cask", 1, true, {}, "cask"}, Store::Filter::cask, true},
        {{"/8", "Steam", 1, true, {}, "steam"}, Store::Filter::cask, false},
        {{"/9", "Steam", 1, true, {}, "steam"}, Store::Filter::steam, true},
    };
    for (const auto& c : cases) {
        // Each case replaces the whole list with its one app, so the app at index 0 is the one
        // under test.
        list({c.app});
        EXPECT_EQ(store->matches(store->apps().at(0), c.filter), c.passes) << c.app.name;
    }

    using F = Store::Filter;
    list({{"/a", "A"}, {"/b", "B", 1, true, {}, "steam"}});
    // The steam chip is there because B has that source; no app comes from a cask, so that chip is
    // left out. The second list has no steam app and loses the chip again.
    EXPECT_EQ(store->filters(), (std::vector<F>{F::all, F::rarelyUsed, F::large, F::steam}));
    list({{"/a", "A"}});
    EXPECT_EQ(store->filters(), (std::vector<F>{F::all, F::rarelyUsed, F::large}));
    store->setSearch("nothing matches");
    EXPECT_TRUE(store->visibleApps().empty());
    EXPECT_EQ(store->count(F::all), 1);  // chip counts ignore the search
}

// Keeps the order of the apps, so comparing the result checks the sequence as well as which apps
// are there.
std::vector<QString> uninstallNames(const std::vector<Store::App>& apps) {
    std::vector<QString> out;
    for (const auto& a : apps)
        out.push_back(a.name);
    return out;
}

TEST_F(UninstallStoreTest, SortsOrderTheVisibleListAndKeepListOrderForTies) {
    list({{"/1", "b app", 0},
          {"/2", "Zed", 500},
          {"/3", "alpha", 500},
          {"/4", "Unknown2", 9, false, "2020-01-01T00:00:00Z"},
          {"/5", "Unknown1", 9, false},
          {"/6", "Item 10", 10, true, "2021-01-01T00:00:00Z"},
          {"/7", "Item 9", 10, true, "2019-01-01T00:00:00Z"},
          {"/8", "Beta", 1, true, "2022-01-01T00:00:00Z"}});
    // Largest first. Zed stays before alpha at 500 bytes and Item 10 before Item 9 at 10 bytes, as
    // listed. Unknown sizes come last, even after the known 0 of "b app", so their stated 9 does
    // not count. Unknown1 goes before Unknown2 although it was listed later, so list order does
    // not decide among unknown sizes.
    store->setSort(Store::Sort::size);
    EXPECT_EQ(uninstallNames(store->visibleApps()),
              (std::vector<QString>{"Zed", "alpha", "Item 10", "Item 9", "Beta", "b app",
                                    "Unknown1", "Unknown2"}));
    // Letter case is ignored, which puts "b app" between alpha and Beta, and digits compare as
    // numbers, which puts Item 9 before Item 10.
    store->setSort(Store::Sort::name);
    EXPECT_EQ(uninstallNames(store->visibleApps()),
              (std::vector<QString>{"alpha", "b app", "Beta", "Item 9", "Item 10", "Unknown1",
                                    "Unknown2", "Zed"}));
    // After the four apps without a date come the dated ones, oldest first: 2019, 2020, 2021 and
    // 2022.
    store->setSort(Store::Sort::lastUsed);  // never used first, in list order
    EXPECT_EQ(uninstallNames(store->visibleApps()),
              (std::vector<QString>{"b app", "Zed", "alpha", "Unknown1", "Item 9", "Unknown2",
                                    "Item 10", "Beta"}));
}

TEST_F(UninstallStoreTest, SearchTrimsSpacesAndTabsIgnoresCaseAndLooksAtBundleIds) {
    // Notes is the larger app, so the default size sort puts it first when a blank search lets
    // both through.
    list({{"/1", "Café Editor", 1, true, {}, {}, {}, true, "org.cafe.editor"},
          {"/2", "Notes", 2, true, {}, {}, {}, true, "com.writer.notes"}});
    // "cafe edit" fails on both texts: the name has an accented letter, and the bundle id has a
    // dot where the search has a space. Ignoring case works beyond plain ASCII, as the accented
    // capital in the third search shows.
    const std::vector<std::pair<QString, std::vector<QString>>> cases = {
        {"  notes\t", {"Notes"}},  {"   ", {"Notes", "Café Editor"}},
        {"CAFÉ", {"Café Editor"}}, {"cafe edit", {}},  // no accent folding
        {"writer", {"Notes"}},     {"notes\n", {}},    // a line break is kept
    };
    for (const auto& [search, names] : cases) {
        store->setSearch(search);
        EXPECT_EQ(uninstallNames(store->visibleApps()), names) << search.toStdString();
    }
    const int before = changes;
    store->setSearch(store->search());
    EXPECT_EQ(changes, before);  // an equal value is no change
}

// ---- selection and previews -------------------------------------------------------------------

TEST_F(UninstallStoreTest, TickingStartsOneDryRunWhoseEventsBecomeThePreview) {
    list(kThree);
    std::vector<E> events = previewOf("sa", "/apps/a.desktop");
    // This warning names section "sa" and so belongs to A's preview. The four events added after
    // it must leave no trace, each for its own reason: no section, a section nobody opened, a
    // group that is not for apps, and an app section without a path.
    events.insert(events.begin() + 1, warningOf("sa", "Runs as a service"));
    events.push_back(warningOf(std::nullopt, "no section"));
    events.push_back(fileItem({"ghost", "/elsewhere/x"}));             // unknown section
    events.push_back(appSection("other", "/apps/x.desktop", "misc"));  // not an app group
    events.push_back(appSection("nopath", std::nullopt));
    tickWithPreview("/apps/a.desktop", events);

    ASSERT_EQ(scripted().calls.size(), 2u);
    const QStringList args = lastCall().arguments;
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], "--dry-run");
    EXPECT_EQ(args[1], "--plan-out");
    // Each dry run writes its plan under a name with eight hex digits, unlike the selected plan,
    // whose name is fixed. Only the file name is matched, since the folder is a temporary one.
    EXPECT_TRUE(QFileInfo(args[2]).fileName().contains(
        QRegularExpression("^uninstall-[0-9A-F]{8}\\.json$")))
        << args[2].toStdString();
    EXPECT_EQ(args[3], "/apps/a.desktop");
    EXPECT_EQ(store->highlighted(), QString("/apps/a.desktop"));
    ASSERT_EQ(store->previews().size(), 1u);
    const Store::Preview& p = store->previews().at("/apps/a.desktop");
    EXPECT_EQ(p.section, "sa");
    EXPECT_EQ(p.bundleId, QString("org.example.sa"));
    EXPECT_EQ(p.files.size(), 4u);
    EXPECT_EQ(p.warnings, QStringList{"Runs as a service"});
    EXPECT_TRUE(store->previewing().empty());

    store->highlight("/apps/a.desktop");  // a preview exists: nothing new
    store->toggle("/apps/a.desktop");     // unticking keeps the highlight
    EXPECT_EQ(store->highlighted(), QString("/apps/a.desktop"));
    // A protected app may be highlighted for display but can be neither ticked nor previewed, and
    // a path that is not listed is ignored. No script is queued for these calls, and the call
    // count below shows that none of them started a run.
    store->highlight("/apps/p.desktop");  // protected: highlighted, never previewed
    store->toggle("/apps/p.desktop");
    store->toggle("/apps/none.desktop");
    store->waitUntilIdle();
    EXPECT_EQ(scripted().calls.size(), 2u);
    EXPECT_EQ(store->highlighted(), QString("/apps/p.desktop"));
    EXPECT_TRUE(store->checked().empty());
}

TEST_F(UninstallStoreTest, ADryRunThatFailsOrLeavesNoPlanAppliesNothing) {
    list(kThree);
    // The run delivers a full preview and then fails, which shows that events received before the
    // error are not kept.
    scripted().enqueue(
        Script{{previewOf("sa", "/apps/a.desktop")}, EngineError{EngineError::Failed{1, "x"}}});
    store->highlight("/apps/a.desktop");
    // The path is marked as previewing as soon as the highlight asks for the dry run, before any
    // event arrives, and the mark must go when the run fails.
    EXPECT_EQ(store->previewing(), std::set<QString>{"/apps/a.desktop"});
    store->waitUntilIdle();
    EXPECT_TRUE(store->previews().empty());
    EXPECT_TRUE(store->previewing().empty());

    // This run ends without an error but leaves no plan file, and a preview without its plan is
    // not applied either.
    engine.leavesPlan = false;
    enqueue(previewOf("sa", "/apps/a.desktop"));
    store->highlight("/apps/a.desktop");  // no preview yet: tried again
    store->waitUntilIdle();
    EXPECT_EQ(scripted().calls.size(), 3u);
    EXPECT_TRUE(store->previews().empty());
    EXPECT_TRUE(store->selectedFiles().empty());
}

TEST_F(UninstallStoreTest, DefaultSelectionIsAppliedOncePerFileAndWithDataSwitchesPersonalFiles) {
    list(kThree);
    // Both apps share one config file; B has a personal file that is not data.
    std::vector<E> a = previewOf("sa", "/apps/a.desktop");
    a.push_back(fileItem({"sa", "/shared/conf", "config", "safe", true, true}));
    tickWithPreview("/apps/a.desktop", a);
    // A's personal data and cache are not chosen by default. The bundle is missing from the set
    // too, though it does go with the app: it is counted and planned without being in here.
    EXPECT_EQ(store->selectedFiles(), (std::set<QString>{"/home/u/sa/config", "/shared/conf"}));
    store->toggleFile("/shared/conf");  // the user unticks it

    store->setWithData(true);
    EXPECT_TRUE(store->selectedFiles().count("/home/u/sa/data"));
    // B's preview brings the shared file up again as ticked by default. The default was already
    // applied to that path once, so the user's untick stands.
    std::vector<E> b = previewOf("sb", "/apps/b.desktop");
    b.push_back(fileItem({"sb", "/shared/conf", "config", "safe", true, true}));
    b.push_back(fileItem({"sb", "/home/u/sb/notes", "data", "personal", true, true, false}));
    tickWithPreview("/apps/b.desktop", b);
    EXPECT_FALSE(store->selectedFiles().count("/shared/conf"));    // not ticked again
    EXPECT_TRUE(store->selectedFiles().count("/home/u/sb/data"));  // with data on first sight

    // Turning the switch off unticks the data files of both apps. The notes file is personal too,
    // but its last flag says it is not data, so it keeps its default tick.
    store->setWithData(false);
    EXPECT_FALSE(store->selectedFiles().count("/home/u/sa/data"));
    EXPECT_FALSE(store->selectedFiles().count("/home/u/sb/data"));
    EXPECT_TRUE(store->selectedFiles().count("/home/u/sb/notes"));  // personal, not data
}

TEST_F(UninstallStoreTest, FilesHeldForReviewAreChosenOnlyByHand) {
    list(kThree);
    std::vector<E> a = previewOf("sa", "/apps/a.desktop");
    a.push_back(fileItem({"sa", "/etc/a-app", "config", "review", false, false}));
    a.push_back(fileItem({"sa", "/home/u/sa/maybe", "config", "review", true, false}));
    tickWithPreview("/apps/a.desktop", a);
    EXPECT_FALSE(store->selectedFiles().count("/etc/a-app"));
    EXPECT_FALSE(store->selectedFiles().count("/home/u/sa/maybe"));
    // Turning on the data switch must not sweep in a file held for review; only the explicit
    // toggle below may add it.
    store->setWithData(true);  // the data switch is for personal files only
    EXPECT_FALSE(store->selectedFiles().count("/home/u/sa/maybe"));
    store->toggleFile("/home/u/sa/maybe");
    EXPECT_TRUE(store->selectedFiles().count("/home/u/sa/maybe"));
}

TEST_F(UninstallStoreTest, SelectedBytesCountWhatThePreviewsTakeOrTheAppSizeWithoutOne) {
    list(kThree);
    tickWithPreview("/apps/a.desktop", previewOf("sa", "/apps/a.desktop"));
    // A: its bundle (500, not selectable but an app) and its default config (20).
    EXPECT_EQ(store->selectedBytes(), 520);
    const Store::Preview& p = store->previews().at("/apps/a.desktop");
    // The bundle always goes with its app, so toggling its path neither takes it out nor changes
    // the byte count.
    store->toggleFile("/apps/a.desktop");  // a bundle path in the set changes nothing
    EXPECT_TRUE(store->isSelected(p.files[0]));
    EXPECT_FALSE(store->isSelected(p.files[2]));  // the cache, unticked by the engine
    store->toggleFile("/home/u/sa/cache");
    // The cache adds its 30 bytes to the 520 from before.
    EXPECT_EQ(store->selectedBytes(), 550);

    enqueue({}, EngineError{EngineError::Failed{1, "x"}});  // B's dry run fails: its own size
    store->toggle("/apps/b.desktop");
    enqueue({}, EngineError{EngineError::Failed{1, "x"}});  // C's size is unknown: nothing
    store->toggle("/apps/c.desktop");
    store->waitUntilIdle();
    // A's 550 from its preview, plus 2000 for B from the app list, plus nothing for C, makes 2550.
    EXPECT_EQ(store->selectedBytes(), 2550);
    EXPECT_EQ(uninstallNames(store->checkedApps()),
              (std::vector<QString>{"Alpha", "Beta", "Gamma"}));
    // Apps without a preview do not block the removal; remove() makes a new dry run for them
    // first.
    EXPECT_TRUE(store->canRemove());
}

TEST_F(UninstallStoreTest, ADroppedPathSelectsTheAppItNamesOnceCleaned) {
    list(kThree);
    enqueue(previewOf("sa", "/apps/a.desktop"));
    // Cleaning drops the "." and lets ".." cancel "x", which leaves "/apps/a.desktop". The answer
    // comes back before the dry run has finished.
    EXPECT_TRUE(store->select("/apps/./x/../a.desktop"));
    store->waitUntilIdle();
    EXPECT_TRUE(store->checked().count("/apps/a.desktop"));
    store->highlight("/apps/b.desktop");
    // Unlike toggle(), a second select() of the same app must not untick it.
    EXPECT_TRUE(store->select("/apps/a.desktop"));  // already ticked: only highlighted
    EXPECT_TRUE(store->checked().count("/apps/a.desktop"));
    EXPECT_EQ(store->highlighted(), QString("/apps/a.desktop"));
    EXPECT_FALSE(store->select("/apps/p.desktop"));
    EXPECT_FALSE(store->select("/apps/A.desktop"));  // letter case counts
}

// ---- removal ----------------------------------------------------------------------------------

TEST_F(UninstallStoreTest, AFreshDryRunIsReusedAndTheSelectedPlanListsExactlyTheChoice) {
    tickAandB();
    store->toggleFile("/home/u/sb/config");  // untick B's config
    // The last second at which the dry run still counts as fresh: at 840 seconds, which is 14
    // minutes, the next test sees it made again.
    clock.advance(839);
    enqueue({});
    store->remove(false);
    store->waitUntilIdle();
    ASSERT_EQ(scripted().calls.size(), 3u);  // list, the dry run, the removal: no new dry run
    const QString plan = q(tmp.path() / "plans" / "uninstall-selected.json");
    // With false the plan is the only argument after the option; a permanent removal adds
    // "--permanent" at the end.
    EXPECT_EQ(lastCall().arguments, (QStringList{"--apply-plan", plan}));
    ASSERT_TRUE(lastCall().replies);
    const auto doc = nlohmann::json::parse(slurp(plan.toStdString()));
    EXPECT_EQ(doc["run"], "r-1");
    EXPECT_EQ(doc["createdAt"], "2027-01-15T08:00:00Z");
    EXPECT_EQ(doc["excludedPaths"], nlohmann::json::array({"/keep"}));
    const auto entry = [](std::string s, std::string path) {
        return nlohmann::json{{"id", "f:" + path}, {"path", path}, {"section", s}};
    };
    // The array is compared in order: A's files first, then B's, each bundle before the rest. B's
    // config is missing because it was unticked, and the data and cache files because they were
    // never chosen.
    EXPECT_EQ(doc["selected"], nlohmann::json::array({entry("sa", "/apps/a.desktop"),
                                                      entry("sa", "/home/u/sa/config"),
                                                      entry("sb", "/apps/b.desktop")}));
}

TEST_F(UninstallStoreTest, AnOldOrPartialDryRunIsMadeAgainWhilePreparing) {
    tickAandB();
    clock.advance(840);
    // The last value keeps the run open until finishOpenRuns(), so the preparing phase lasts long
    // enough to be seen. The run previews A only, and the removal still goes ahead.
    scripted().enqueue(Script{{previewOf("sa", "/apps/a.desktop")}, std::nullopt, true});
    store->remove(true);
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::list));  // until the next turn
    // remove() puts off the new dry run to a later turn of the event loop, so the phase has to be
    // waited for and cannot be read right after the call.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store->phase() == Store::Phase::of(Store::Phase::preparing); }, 5000));
    const QStringList args = lastCall().arguments;
    // The first three arguments are the dry-run option, the plan option and the plan's path. The
    // rest shows that one run covers all ticked apps.
    EXPECT_EQ(args.mid(3), (QStringList{"/apps/a.desktop", "/apps/b.desktop"}));
    // The removal starts once the open dry run ends, so its script must be waiting before
    // finishOpenRuns().
    enqueue({summaryOf(0)});
    scripted().finishOpenRuns();
    testing::spinUntil([&] { return store->phase().kind == Store::Phase::done; });
    EXPECT_EQ(lastCall().arguments.last(), "--permanent");
    EXPECT_TRUE(store->lastRemovalPermanent());

    // A new dry run that reports no preview of the first app cannot be used.
    renew();
    list(kThree);
    // A is left ticked without a preview, which forces remove() to make a dry run of its own. The
    // one queued next reports only B, which is not ticked.
    enqueue({}, EngineError{EngineError::Failed{1, "x"}});
    store->toggle("/apps/a.desktop");
    store->waitUntilIdle();
    enqueue(previewOf("sb", "/apps/b.desktop"));
    store->remove(false);
    testing::spinUntil([&] { return store->phase().kind == Store::Phase::failed; });
    EXPECT_EQ(store->phase(), Store::Phase::failedWith("remove"));
}

// One way a removal run can end, with the state the store must show afterwards. An empty end means
// that the run exits without an error.
struct UninstallOutcomeCase {
    const char* name;
    std::vector<E> events;
    std::optional<EngineError> end;
    Store::Phase phase;
    // Set only when the phase is done although the run stopped early. A run that failed before
    // doing anything has a failed phase and no interruption.
    std::optional<QString> interruption;
    QStringList removed;
    // Stays empty when a run fails at once, since that is a failure to try again and not a removal
    // cut short.
    QStringList notReached;
    // The summary's figure when there is one, otherwise the sum of the known sizes of the removed
    // apps.
    qint64 bytes;
};

TEST_F(UninstallStoreTest, EachWayARemovalEndsHasItsOutcome) {
    const auto refused = EngineError{EngineError::Refused{"plan too old"}};
    const auto failed = EngineError{EngineError::Failed{1, "x"}};
    const auto done = Store::Phase::of(Store::Phase::done);
    // What arrived before the error decides the outcome. After a summary the removal counts as
    // finished, even though B's section never ended. With no events at all the phase is failed,
    // "expired" for a refusal and "remove" for other errors. With some events but no summary, even
    // a mere skip, it is done with an interruption, and apps whose section did not end are not
    // reached.
    const std::vector<UninstallOutcomeCase> cases = {
        {"clean",
         {sectionEnd("sa"), sectionEnd("sb"), summaryOf(777)},
         {},
         done,
         {},
         {"/apps/a.desktop", "/apps/b.desktop"},
         {},
         777},
        {"error after summary",
         {sectionEnd("sa"), summaryOf(5)},
         failed,
         done,
         {},
         {"/apps/a.desktop"},
         {},
         5},
        {"refused at once", {}, refused, Store::Phase::failedWith("expired"), {}, {}, {}, 0},
        {"failed at once", {}, failed, Store::Phase::failedWith("remove"), {}, {}, {}, 0},
        {"refused after one",
         {sectionEnd("sb")},
         refused,
         done,
         "expired",
         {"/apps/b.desktop"},
         {"/apps/a.desktop"},
         2000},  // no summary: the removed apps' known sizes
        {"failed after a skip",
         {skippedOf("/home/u/sa/config", "busy:Alpha")},
         failed,
         done,
         "engine",
         {},
         {"/apps/a.desktop", "/apps/b.desktop"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a new store, so no ticks, previews or removed apps carry over from
        // the case before.
        tickAandB();
        store->highlight("/apps/b.desktop");
        enqueue(c.events, c.end);
        store->remove(false);
        store->waitUntilIdle();
        EXPECT_EQ(store->phase(), c.phase);
        EXPECT_EQ(store->interruption(), c.interruption);
        EXPECT_EQ(store->removedApps(), c.removed);
        EXPECT_EQ(store->notReached(), c.notReached);
        EXPECT_EQ(store->removedBytes(), c.bytes);
        EXPECT_EQ(store->removalPaths(), (QStringList{"/apps/a.desktop", "/apps/b.desktop"}));
        for (const QString& p : c.removed) {
            EXPECT_FALSE(store->app(p));
            EXPECT_FALSE(store->checked().count(p));
            EXPECT_FALSE(store->previews().count(p));
        }
        // B is highlighted before each run, so the highlight must survive unless B itself was
        // removed.
        EXPECT_EQ(store->highlighted().has_value(), !c.removed.contains("/apps/b.desktop"));
        // One record remains for each removed app, although the app itself has left the list.
        EXPECT_EQ(store->removedInfo().size(), size_t(c.removed.size()));
        // This covers the error after a summary too: only one of the two sections ended there, yet
        // progress is full.
        if (c.phase.kind == Store::Phase::done && !c.interruption)
            EXPECT_EQ(store->progress(), 1.0);
    }
    // The skip's reason word was kept as "in_use".
    ASSERT_EQ(store->skipped().size(), 1u);
    // Reads the store of the last case in the table, the only one with a skip, so a case added
    // after it would break this check. The engine's word was "busy:Alpha".
    EXPECT_EQ(store->skipped()[0].reason, "in_use");
}

TEST_F(UninstallStoreTest, ACancelledRemovalIsToldAsStoppedWithTheAppsNotReached) {
    // The engine, interrupted after A, skips B as not reached and ends with a cancelled
    // summary and a normal exit: nothing about it may read as a finished removal.
    tickAandB();
    enqueue({sectionEnd("sa"), skippedOf("/apps/b.desktop", "not_reached"), summaryOf(520, true)});
    store->remove(false);
    store->waitUntilIdle();
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::done));
    EXPECT_EQ(store->interruption(), QString("stopped"));
    EXPECT_EQ(store->notReached(), QStringList{"/apps/b.desktop"});
    EXPECT_LT(store->progress(), 1.0);

    // Stopped before anything: still a stop, not a failure to try again.
    tickAandB();
    // The cancelled summary is what makes this a stop. The same run without any event and with an
    // error would be a failed removal.
    enqueue({summaryOf(0, true)});
    store->remove(false);
    store->waitUntilIdle();
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::done));
    EXPECT_EQ(store->interruption(), QString("stopped"));
    EXPECT_EQ(store->notReached(), (QStringList{"/apps/a.desktop", "/apps/b.desktop"}));

    // Stopped once both apps were finished: nothing was left undone, so the removal is done
    // as a whole one is, with no stop told and its progress full.
    tickAandB();
    // The summary still says cancelled, but both sections ended, and that outweighs the flag.
    enqueue({sectionEnd("sa"), sectionEnd("sb"), summaryOf(520, true)});
    store->remove(false);
    store->waitUntilIdle();
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::done));
    EXPECT_EQ(store->interruption(), std::nullopt);
    EXPECT_TRUE(store->notReached().isEmpty());
    EXPECT_EQ(store->progress(), 1.0);
}

TEST_F(UninstallStoreTest, ProgressFollowsSectionsAndTheCurrentAppByName) {
    tickAandB();
    // The run is held open because the current app can only be seen while removing. The section
    // belongs to B, so the name comes from the app list and the text in the event is not used.
    scripted().enqueue(Script{{{progressOf("sb", 0, "ignored")}}, std::nullopt, true});
    store->remove(false);
    testing::spinUntil([&] { return store->currentApp().has_value(); });
    EXPECT_EQ(store->currentApp(), QString("Beta"));
    EXPECT_EQ(store->currentPath(), QString("/apps/b.desktop"));
    scripted().finishOpenRuns();
    store->waitUntilIdle();

    renew();
    list(kThree);
    std::vector<E> all;
    for (const auto& [s, p] :
         {std::pair{"sa", "/apps/a.desktop"}, std::pair{"sb", "/apps/b.desktop"},
          std::pair{"sc", "/apps/c.desktop"}})
        for (E& e : previewOf(s, p))
            all.push_back(std::move(e));
    tickWithPreview("/apps/a.desktop", all);
    store->toggle("/apps/b.desktop");
    store->toggle("/apps/c.desktop");
    scripted().enqueue(
        Script{{{sectionEnd("sa")}, {progressOf("zz", 2, "Somebody")}}, std::nullopt, true});
    store->remove(false);
    testing::spinUntil([&] { return store->currentApp() == QString("Somebody"); });
    EXPECT_EQ(store->currentPath(), std::nullopt);
    // One ended section alone would give 1/3. The 2 in the progress event, over three apps, gives
    // 2/3.
    EXPECT_DOUBLE_EQ(store->progress(), 2.0 / 3.0);
    EXPECT_EQ(store->removedApps(), QStringList{"/apps/a.desktop"});
    store->dismissDone();  // removing: ignored
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::removing));
    scripted().finishOpenRuns();
    store->waitUntilIdle();
    // From a finished removal dismissDone() starts a new list run, which needs a script waiting
    // for it.
    enqueue({});
    store->dismissDone();
    EXPECT_EQ(store->phase(), Store::Phase::of(Store::Phase::listing));
    store->waitUntilIdle();
}

TEST_F(UninstallStoreTest, CloseAppQuestionsAskOnlyTheNamedAppAndAnswerRetryOrSkip) {
    tickAandB();
    scripted().enqueue(Script{
        {{needOf("close_app", "sa", "Alpha"), needOf("other", "q1", "?")}}, std::nullopt, true});
    store->remove(false);
    testing::spinUntil([&] { return store->closePrompt().has_value(); });
    // The bundle id comes from section "sa" as the dry run reported it, not from the question, and
    // is what the quitter needs later.
    EXPECT_EQ(store->closePrompt(), (Store::ClosePrompt{"sa", "Alpha", QString("org.example.sa")}));
    const auto replies = lastCall().replies;
    EXPECT_EQ(replies->sent(), QStringList{"q1=skip"});  // other kinds: skip, unasked
    // True means quit: the app is asked to close first, then the engine is told to retry. The
    // answer also clears the prompt, so a second answer has nothing to send.
    store->answerClosePrompt(true);
    EXPECT_EQ(quitter.asked, QStringList{"org.example.sa"});
    EXPECT_EQ(replies->sent(), (QStringList{"q1=skip", "sa=retry"}));
    EXPECT_EQ(store->closePrompt(), std::nullopt);
    store->answerClosePrompt(true);  // no prompt: nothing
    EXPECT_EQ(replies->sent().size(), 2);

    scripted().finishOpenRuns();
    store->waitUntilIdle();
    EXPECT_EQ(store->closePrompt(), std::nullopt);  // the end of the run clears it

    // Skip asks nobody; a section the removal does not know has no app to ask, yet "retry" is
    // still the answer to quit.
    for (const auto& [id, quit, answer] :
         {std::tuple{"sb", false, "sb=skip"}, std::tuple{"zz", true, "zz=retry"}}) {
        tickAandB();
        scripted().enqueue(Script{{{needOf("close_app", id, "Someone")}}, std::nullopt, true});
        store->remove(false);
        testing::spinUntil([&] { return store->closePrompt().has_value(); });
        store->answerClosePrompt(quit);
        // Each run has a reply channel of its own, so the list holds this run's answer alone.
        EXPECT_EQ(lastCall().replies->sent(), QStringList{answer});
        scripted().finishOpenRuns();
        store->waitUntilIdle();
    }
    // The quitter is shared by all the stores of this test, so the single entry from the first
    // part shows that neither the skip nor the unknown section asked an app to quit.
    EXPECT_EQ(quitter.asked, QStringList{"org.example.sa"});
}

}  // namespace
}  // namespace tovra::kit
