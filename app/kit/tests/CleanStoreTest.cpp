// The Clean store over a scripted engine and a clock moved by hand: how scan events become the
// result, the selection rules, the plan it writes, the apply run's outcome and the saved values.

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <filesystem>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::ScriptedEngine;
using testing::spinUntil;
using C = CleanStore::Category;
using E = EngineEvent;

// The title falls back to the id, read from s.id because the parameter has already been moved
// from. Tests that don't look at titles can then pass the id alone.
E section(std::string id, std::string title = "", bool needsAdmin = false) {
    E::Section s;
    s.id = std::move(id);
    s.title = title.empty() ? s.id : std::move(title);
    s.needsAdmin = needsAdmin;
    return E{s};
}

// Builds a final group that counts towards the selection from the start: its size is known and the
// engine ticks it by default. The bytes are the size of the whole group, not of one entry, so
// group("caches", "g", 100, true, 4) is 100 bytes in four entries.
E group(std::string sectionID, std::string id, qint64 bytes, bool selectable = true,
        qint64 count = 1) {
    E::Item i;
    i.section = std::move(sectionID);
    i.id = std::move(id);
    i.label = i.id;
    i.bytes = bytes;
    i.sizeKnown = true;
    i.count = count;
    i.selectable = selectable;
    i.selectedByDefault = true;
    i.risk = "safe";
    return E{i};
}

// A group the engine holds back for review: not selected unless the user ticks it.
E reviewGroup(std::string sectionID, std::string id, qint64 bytes, bool selectable = true) {
    // Starts from group() so that a review group differs from a plain one only in its default tick
    // and its risk. get returns a pointer into the event, so the two writes below change the event
    // that is returned.
    E e = group(std::move(sectionID), std::move(id), bytes, selectable);
    e.get<E::Item>()->selectedByDefault = false;
    e.get<E::Item>()->risk = "review";
    return e;
}

// Sets only what a running size report needs and leaves the other fields at their defaults. The
// size is optional because the engine may name a group before it has a figure for it, and such an
// event must add nothing to the running sums.
E provisional(std::string sectionID, std::string id, std::optional<qint64> bytes) {
    E::Item i;
    i.section = std::move(sectionID);
    i.id = std::move(id);
    i.bytes = bytes;
    i.provisional = true;
    return E{i};
}

// Builds one entry of a group's detail list. The item id is "g" whichever group is asked for, so
// the tests that load "g#1" and "g#2" also show that a list is filed under the requested id and
// not under the id in its events.
E pathItem(std::string path, std::optional<qint64> bytes, bool sizeKnown = true,
           std::optional<std::string> coveredBy = std::nullopt) {
    E::Item i;
    i.id = "g";
    // The label must be copied before the next line moves the path away; with the two swapped it
    // would be taken from a moved-from string.
    i.label = path;
    i.path = std::move(path);
    i.bytes = bytes;
    i.sizeKnown = sizeKnown;
    i.coveredBy = std::move(coveredBy);
    return E{i};
}

E skippedEvent(std::string path, std::string reason) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    return E{s};
}

E env(std::string admin, std::optional<bool> fda) {
    E::Env e;
    e.admin = std::move(admin);
    e.fullDiskAccess = fda;
    return E{e};
}

E sectionEnd(std::string id) {
    return E{E::SectionEnd{std::move(id)}};
}

// No size and a size of zero are different events, but neither may change the freed sum: after
// 100, nullopt and 0 the apply test still expects 100.
E removed(std::optional<qint64> bytes) {
    E::Removed r;
    r.bytes = bytes;
    return E{r};
}

// The cancelled flag lets a run end without an error and still say that it was interrupted, a case
// the store has to tell apart from a complete clean.
E summary(qint64 bytes, std::optional<qint64> freeAfter = std::nullopt, bool cancelled = false) {
    E::Summary s;
    s.bytes = bytes;
    s.freeAfter = freeAfter;
    s.cancelled = cancelled;
    return E{s};
}

// A refusal and a failure are separate kinds because an apply run that has already finished a
// section reports the first as expired and the second as failed.
EngineError refused() {
    return EngineError{EngineError::Refused{"plan is older than allowed"}};
}
EngineError failed() {
    return EngineError{EngineError::Failed{1, "boom"}};
}

// Every store built by makeStore works with the same engine, clock and settings file. Recorded
// calls and saved categories therefore carry over from one store to the next within a test, and
// tests with several stores look at the last call or clear the list first.
class CleanStoreTest : public ::testing::Test {
  protected:
    CleanStoreTest()
        : settings_(q(tmp_.path() / "defaults.ini"), QSettings::IniFormat),
          plans_(tmp_.path() / "plans") {}

    // By default the store has an askpass helper and a free space reader that answers 1000. Tests
    // pass their own values only where one of these decides the outcome.
    std::unique_ptr<CleanStore> makeStore(
        bool askpass = true,
        CleanStore::FreeSpace free = [] { return std::optional<qint64>(1000); }) {
        return std::make_unique<CleanStore>(engine_, q(plans_), clock_, settings_, askpass,
                                            std::move(free));
    }

    // A dry run whose engine writes a plan listing `entries` (section, id) and reports `events`.
    void enqueueScan(std::vector<E> events,
                     std::vector<std::pair<std::string, std::string>> entries = {},
                     std::optional<EngineError> end = std::nullopt) {
        EnginePlan plan;
        plan.command = "clean";
        plan.run = "r_abc";
        plan.createdAt = "2026-12-16T03:21:00Z";
        plan.engineVersion = "0.1.0";
        // An empty section string becomes an entry with no section at all, which the plan test
        // uses to show that such entries are left out of what is applied.
        for (auto& [s, id] : entries)
            plan.selected.push_back({s.empty() ? std::nullopt : std::optional(s), id, {}});
        // The plan is only remembered here and reaches the disk once the run has been started. A
        // second call before that scan would replace this plan while both scripts stay queued, so
        // each enqueueScan needs its scan before the next one.
        pendingPlan_ = plan;
        engine_.enqueue({{std::move(events)}, end});
    }

    // Runs a scan to its end; the plan is written where the engine would write it.
    void scanToEnd(CleanStore& store, std::optional<QString> external = std::nullopt) {
        // The order is start, write, wait: the plan has to be on disk before the run's end is
        // handled, since the store takes the dry run's result from it. With no pending plan
        // nothing is written, which is how a test scans without a script.
        store.scan(external);
        if (pendingPlan_) {
            ASSERT_TRUE(pendingPlan_->write(q(plans_ / "clean.json")));
            pendingPlan_.reset();
        }
        store.waitUntilIdle();
    }

    std::vector<std::string> ids(const std::vector<CleanStore::Group>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups)
            out.push_back(g.id);
        return out;
    }

    // Members are built in the order of declaration and destroyed in reverse. The directory comes
    // first because settings_ and plans_ take their paths from it, and it has to outlive both.
    base::TempDir tmp_;
    QSettings settings_;
    fs::path plans_;
    ScriptedEngine engine_;
    FakeClock clock_;
    // Set by enqueueScan and cleared as soon as it is written, so a later scan without a script
    // does not get the plan of an earlier one.
    std::optional<EnginePlan> pendingPlan_;
};

// ---- saved settings and derived values ----------------------------------------------------------

TEST_F(CleanStoreTest, ScanCategoriesAreReadAndSavedSorted) {
    // Nothing is saved yet, so this is the default set. Developer is the one category missing from
    // it and has to be chosen by the user.
    EXPECT_EQ(makeStore()->scanCategories(),
              (std::set<C>{C::system, C::apps, C::logs, C::trash, C::leftovers}));

    settings_.setValue("clean.scanCategories", QStringList{});
    EXPECT_TRUE(makeStore()->scanCategories().empty()) << "an empty list means scan nothing";

    // Unknown names are dropped one by one. They do not make the whole list invalid, which would
    // bring back the default set.
    settings_.setValue("clean.scanCategories", QStringList{"apps", "logs", "nonsense"});
    EXPECT_EQ(makeStore()->scanCategories(), (std::set<C>{C::apps, C::logs}));

    // The 5 expected below is the number of default categories. That it equals the stored value is
    // a coincidence; the stored number is not read as a count.
    settings_.setValue("clean.scanCategories", 5);
    EXPECT_EQ(makeStore()->scanCategories().size(), 5u) << "not a list: the default";

    auto store = makeStore();
    store->setScanCategories({C::trash, C::apps});
    EXPECT_EQ(settings_.value("clean.scanCategories").toStringList(),
              (QStringList{"apps", "trash"}));
    // Takes the key away behind the store's back and then sets the choice the store already holds.
    // A setter that returned early on an equal value would leave the key missing.
    settings_.remove("clean.scanCategories");
    store->setScanCategories({C::trash, C::apps});
    EXPECT_TRUE(settings_.contains("clean.scanCategories")) << "saved on every write";
}

// The choice is read back by a later run of the app from the file, not from this process's copy:
// a settings file keeps lists of none and of one in forms of their own.
TEST_F(CleanStoreTest, ScanCategoriesReadBackFromTheSettingsFileAsSaved) {
    const std::vector<std::set<C>> cases = {{}, {C::apps}, {C::trash, C::apps}};
    int run = 0;
    for (const auto& chosen : cases) {
        makeStore()->setScanCategories(chosen);
        // Pushes the choice to the disk before the file is copied. Without it the copy could miss
        // the last write, or the source might not exist yet on the first pass.
        settings_.sync();
        // A file of another name is read afresh: the process keeps no copy of it.
        const fs::path later = tmp_.path() / ("restart" + std::to_string(run++) + ".ini");
        fs::copy_file(tmp_.path() / "defaults.ini", later);
        QSettings reread(q(later), QSettings::IniFormat);
        // Built directly because makeStore would hand over settings_, whose values are still in
        // memory, instead of the settings read from the copy.
        CleanStore store(engine_, q(plans_), clock_, reread, true, [] { return std::nullopt; });
        EXPECT_EQ(store.scanCategories(), chosen) << chosen.size() << " categories";
    }
}

// The rows pin which rule wins. "user_Trash" is trash even in app_leftovers, so that id is matched
// before the section and without regard to case. In app_support the section wins, so "logseq" and
// "trashy" inside an id change nothing. Elsewhere a part of the id is enough: "catalog" contains
// "log" and counts as logs. Section names are case sensitive, so "System" falls through to apps.
TEST_F(CleanStoreTest, CategoryOfFollowsTheRulesInOrder) {
    struct Case {
        std::string id, section;
        C expected;
    } cases[] = {
        {"user_Trash", "app_leftovers", C::trash},
        {"x", "app_leftovers", C::leftovers},
        {"x", "dev_tools", C::developer},
        {"x", "project_artifacts", C::developer},
        {"x", "app_support", C::apps},
        {"g_app_cache_logseq", "app_support", C::apps},
        {"g_app_cache_trashy", "app_support", C::apps},
        {"x", "logs", C::logs},
        {"Crash_Reports", "user_caches", C::logs},
        {"catalog", "system", C::logs},
        {"x", "system", C::system},
        {"x", "time_machine", C::system},
        {"x", "user_caches", C::apps},
        {"x", "System", C::apps},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanStore::categoryOf(c.id, c.section), c.expected) << c.id << "/" << c.section;
}

TEST_F(CleanStoreTest, VisibleCategoriesSortBySizeStably) {
    auto store = makeStore();
    EXPECT_TRUE(store->visibleCategories().empty());
    // Both categories hold 100 bytes, so only the tie rule decides that apps comes before logs.
    // The next adoption lowers apps to 50 and the order turns round.
    store->adopt({group("user_caches", "a", 100), group("logs", "l", 100)}, {}, {});
    EXPECT_EQ(store->visibleCategories(), (std::vector<C>{C::apps, C::logs}));
    // Covers both halves of a visible section: empty_section has its event but no group, while
    // user_caches and logs have groups but no section event. None of the three may show.
    store->adopt({group("user_caches", "a", 50), group("logs", "l", 100), section("empty_section")},
                 {}, {});
    EXPECT_EQ(store->visibleCategories(), (std::vector<C>{C::logs, C::apps}));
    EXPECT_TRUE(store->visibleSections().empty()) << "no section event, no visible section";
}

TEST_F(CleanStoreTest, ResultsExpireAfterNineHundredSeconds) {
    auto store = makeStore();
    EXPECT_FALSE(store->isExpired());
    enqueueScan({group("user_caches", "a", 10)});
    scanToEnd(*store);
    // Exactly 900 seconds is still fresh; the limit itself belongs to the valid range.
    clock_.advance(900);
    EXPECT_FALSE(store->isExpired());
    // Half a second more makes the age 900.5 seconds. A comparison in whole seconds would still
    // read 900 and miss the expiry, so the age has to be compared in finer units.
    clock_.set(clock_.now().addMSecs(500));
    EXPECT_TRUE(store->isExpired());
}

// The first row meets every condition, and each later row breaks just one of them. A row that
// fails therefore names the condition that was not checked.
TEST_F(CleanStoreTest, CanUnlockOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* name;
        bool askpass = true;
        std::optional<QString> external;
        const char* admin = "none";
        bool systemSection = false;
        qint64 ageSeconds = 0;
        bool systemChosen = true;
        bool expected = false;
    } cases[] = {
        {"all hold", true, {}, "none", false, 0, true, true},
        {"no askpass", false, {}, "none", false, 0, true, false},
        {"external", true, QString("/media/u/usb"), "none", false, 0, true, false},
        {"rights cached", true, {}, "cached", false, 0, true, false},
        {"system scanned", true, {}, "none", true, 0, true, false},
        {"expired", true, {}, "none", false, 901, true, false},
        {"system not chosen", true, {}, "none", false, 0, false, false},
    };
    for (const auto& c : cases) {
        auto store = makeStore(c.askpass);
        // The choice is saved in settings_, which the rows share, so the row that changes it
        // stands last. A row after it would read back apps alone and fail for the wrong reason.
        if (!c.systemChosen)
            store->setScanCategories({C::apps});
        std::vector<E> events{env(c.admin, true), group("user_caches", "a", 10)};
        // A section event named system is what tells the store that the system items were scanned,
        // after which there is nothing left to unlock.
        if (c.systemSection)
            events.push_back(section("system"));
        enqueueScan(events);
        EXPECT_FALSE(store->canUnlock()) << c.name << ": outside results";
        scanToEnd(*store, c.external);
        clock_.advance(c.ageSeconds);
        EXPECT_EQ(store->canUnlock(), c.expected) << c.name;
        // The clock is shared too, so the age added for this row is taken off again and each row
        // starts at the same time.
        clock_.advance(-c.ageSeconds);
    }
}

// ---- selection ----------------------------------------------------------------------------------

TEST_F(CleanStoreTest, GroupToggleWithSharedSections) {
    auto store = makeStore();
    // "caches" holds only selectable groups; "mixed" also one that is not selectable.
    store->adopt({group("caches", "a", 10), group("caches", "b", 20), group("mixed", "m1", 5),
                  group("mixed", "m2", 5, false)},
                 {}, {});

    // With a out, b still keeps the section in. Taking b out as well leaves no selectable group,
    // and the section itself then becomes excluded.
    store->toggleGroup("a");
    EXPECT_FALSE(store->excludedSections().count("caches"));
    store->toggleGroup("b");
    EXPECT_TRUE(store->excludedSections().count("caches")) << "last selectable group out";
    // Ticking a group inside an excluded section has to bring the section back, or the tick would
    // have no effect. The other groups must not return with it, so b stays out by its own id.
    store->toggleGroup("a");
    EXPECT_FALSE(store->excludedSections().count("caches"));
    EXPECT_EQ(store->excludedGroups(), (std::set<std::string>{"b"})) << "a comes back alone";

    store->toggleGroup("m1");
    EXPECT_FALSE(store->excludedSections().count("mixed")) << "a fixed group keeps it in";
    const auto before = store->excludedGroups();
    store->toggleGroup("m2");
    store->toggleGroup("no-such-group");
    EXPECT_EQ(store->excludedGroups(), before) << "not selectable or missing: nothing";

    store->toggleSection("mixed");
    const auto& groups = store->groups();
    // Index 3 is m2, which cannot be toggled alone. Only excluding its whole section takes it out.
    EXPECT_FALSE(store->isIncluded(groups[3])) << "excluded section takes its fixed group";
    store->toggleSection("mixed");
    // Index 2 is m1, which was switched off by itself earlier. Switching the section back on
    // clears that exclusion as well.
    EXPECT_TRUE(store->isIncluded(groups[2])) << "the section comes back whole";
}

TEST_F(CleanStoreTest, ExcludedPathsLowerSizeAndCountByTheirRules) {
    auto store = makeStore();
    // The group starts at 100 bytes and four entries, and the figures below are what is left of
    // these after each excluded path.
    enqueueScan({section("caches"), group("caches", "g", 100, true, 4)}, {{"caches", "g"}});
    scanToEnd(*store);
    engine_.enqueue({{{pathItem("/h/a", 30), pathItem("/h/b", 50, false),
                       pathItem("/h/a/in", 20, true, std::string("/h/a")), pathItem("/h/c", 90)}},
                     std::nullopt});
    // The exclusion is recorded although the size of the path is not known yet. It takes effect
    // once the list has arrived: 100 less 30 gives 70 bytes, and four entries become three.
    store->togglePath("/h/a");
    EXPECT_EQ(store->selectedBytes(), 100) << "entries not loaded: nothing lowers";
    store->loadChildren("g");
    ASSERT_TRUE(spinUntil([&] { return store->children().count("g") > 0; }));

    EXPECT_EQ(store->selectedBytes(), 70);
    EXPECT_EQ(store->selectedCount(), 3);
    store->togglePath("/h/b");  // size unknown: count only
    EXPECT_EQ(store->selectedBytes(), 70);
    EXPECT_EQ(store->selectedCount(), 2);
    // This entry lies inside /h/a, which is already excluded. Taking off its 20 bytes as well
    // would count them twice.
    store->togglePath("/h/a/in");  // covered by another entry: nothing
    EXPECT_EQ(store->selectedBytes(), 70);
    EXPECT_EQ(store->selectedCount(), 2);
    // Only 70 bytes remain and this entry claims 90, so the subtraction has to stop at zero. The
    // count still goes down by one, from two to one.
    store->togglePath("/h/c");
    EXPECT_EQ(store->selectedBytes(), 0) << "never below zero";
    EXPECT_EQ(store->selectedCount(), 1);
}

TEST_F(CleanStoreTest, CategoryOfFixedGroupsInASharedSection) {
    auto store = makeStore();
    // Two fixed log groups share a section with an app cache.
    store->adopt({group("shared", "app_log", 10, false), group("shared", "crash", 10, false),
                  group("shared", "cache", 10)},
                 {}, {});
    // A fixed group can only leave together with its whole section. While the app cache is
    // included it holds the section in, so logs is on but its switch could do nothing.
    EXPECT_TRUE(store->isOn(C::logs));
    EXPECT_FALSE(store->canToggle(C::logs));
    // With the cache out by its id, only the fixed log groups are left in the section. Excluding
    // the section now affects no other category, and the logs switch becomes usable.
    store->setCategory(C::apps, false);
    EXPECT_FALSE(store->excludedSections().count("shared"));
    EXPECT_TRUE(store->canToggle(C::logs));
    store->setCategory(C::logs, false);
    EXPECT_TRUE(store->excludedSections().count("shared"));
    EXPECT_FALSE(store->isOn(C::logs));
    EXPECT_EQ(store->selectedBytes(), 0);

    // Lifting the section's exclusion must not undo the user's choice for apps, so the cache keeps
    // its own exclusion by id.
    store->setCategory(C::logs, true);
    EXPECT_TRUE(store->isOn(C::logs)) << "the section comes back";
    EXPECT_FALSE(store->isOn(C::apps)) << "the app cache stays out by id";
    EXPECT_FALSE(store->isOn(C::trash));
    EXPECT_TRUE(store->canToggle(C::trash)) << "no groups";
}

// ---- scan ---------------------------------------------------------------------------------------

// Every section whose groups all fall into a switched-off category is left out of the scan, so
// the dry run and its record hold nothing of it.
TEST_F(CleanStoreTest, ScanSkipsEverySectionOfTheCategoriesSwitchedOff) {
    struct Case {
        std::set<C> on;
        QStringList skipped;
    } cases[] = {
        {{C::developer, C::trash}, {"app_support", "logs", "app_leftovers"}},
        {{C::system, C::apps},
         {"logs", "trash", "app_leftovers", "dev_tools", "project_artifacts"}},
        {{C::system, C::apps, C::logs, C::trash, C::leftovers, C::developer}, {}},
    };
    for (const Case& c : cases) {
        auto store = makeStore();
        store->setScanCategories(c.on);
        // The engine is shared by the three rows, so the calls are cleared for the count of one
        // below to hold on each pass.
        engine_.calls.clear();
        enqueueScan({});
        scanToEnd(*store);
        ASSERT_EQ(engine_.calls.size(), 1u);
        QStringList skipped;
        const QStringList& args = engine_.calls[0].arguments;
        // Stops one short of the end because each match reads the argument after it; an option in
        // last place would otherwise be read past the list.
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--skip-section")
                skipped << args[i + 1];
        EXPECT_EQ(skipped, c.skipped) << c.on.size() << " categories";
    }
}

// Some sections can hold groups of several categories and are not skipped as a whole. Events of a
// switched-off category can therefore still arrive, and the store has to drop them itself; the
// script sends two such log events to prove it.
TEST_F(CleanStoreTest, ScanRunsTheDryRunAndTurnsEventsIntoTheResult) {
    auto store = makeStore();
    store->setScanCategories({C::apps, C::trash});
    E::Start start;
    start.freeBytes = 4242;
    // The script repeats itself on purpose. A second section event for caches must not add a
    // section or change the title. The later final event for a, 30 bytes, replaces the earlier one
    // of 1 byte and keeps its place in the list.
    enqueueScan({E{start}, env("none", std::nullopt), section("caches", "Caches"),
                 section("caches", "Caches again"), provisional("caches", "a", 10),
                 provisional("caches", "b", std::nullopt), provisional("logs_s", "app_log", 5),
                 provisional("caches", "a", 30), group("caches", "a", 1), group("logs", "l", 7),
                 group("caches", "a", 30), group("caches", "user_trash", 3),
                 skippedEvent("/x", "busy:1234"), skippedEvent("/y", "protected")});
    scanToEnd(*store, QString("/media/u/usb"));

    ASSERT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(engine_.calls[0].command, "clean");
    EXPECT_EQ(
        engine_.calls[0].arguments,
        (QStringList{"--dry-run", "--plan-out", q(plans_ / "clean.json"), "--external",
                     "/media/u/usb", "--skip-section", "logs", "--skip-section", "app_leftovers",
                     "--skip-section", "dev_tools", "--skip-section", "project_artifacts"}));
    // No unlock is held, so the scan must not ask for administrator rights.
    EXPECT_TRUE(engine_.calls[0].environment.isEmpty());

    EXPECT_EQ(store->phase().kind, CleanStore::Phase::results);
    EXPECT_EQ(store->freeBytes(), 4242);
    EXPECT_EQ(store->fullDiskAccess(), std::nullopt);
    ASSERT_EQ(store->sections().size(), 1u);
    EXPECT_EQ(store->sections()[0].title, "Caches");
    // What a switched-off category reports (the log group, the provisional log size) is
    // neither shown nor counted, running sums included.
    EXPECT_EQ(ids(store->groups()), (std::vector<std::string>{"a", "user_trash"}));
    EXPECT_EQ(store->groups()[0].bytes, 30);
    // The second provisional size of a replaces the first, giving 30 and not 40. Group b reports
    // no size, the 5 bytes of app_log belong to a switched-off category, and final sizes such as
    // the 3 bytes of user_trash are not added to this sum.
    EXPECT_EQ(store->liveBytes(), 30);
    EXPECT_EQ(store->liveBySection().at("caches"), 30);
    EXPECT_EQ(store->liveBytes(C::logs), 0);
    EXPECT_EQ(store->visibleCategories(), (std::vector<C>{C::apps, C::trash}));
    ASSERT_EQ(store->skipped().size(), 2u);
    // A reason with a process number behind "busy:" is reduced to one fixed word, while other
    // reasons pass through unchanged.
    EXPECT_EQ(store->skipped()[0].reason, "in_use");
    EXPECT_EQ(store->skipped()[1].reason, "protected");
    EXPECT_FALSE(store->currentSection());
    EXPECT_EQ(store->externalVolume(), QString("/media/u/usb"));
    // Categories not chosen for the scan start switched off.
    EXPECT_TRUE(store->isOn(C::apps));
    EXPECT_TRUE(store->isOn(C::trash));
    EXPECT_FALSE(store->isOn(C::logs));
    EXPECT_EQ(store->excludedCategories(),
              (std::set<C>{C::system, C::logs, C::leftovers, C::developer}));
    EXPECT_FALSE(store->planFile().isEmpty());
}

// The engine ticks no developer cache, as Smart Scan shows them; Clean scans the category only
// when the user chose it for the scan, and then wants it whole.
TEST_F(CleanStoreTest, DeveloperCachesAreScannedAndTickedOnlyWhenTheUserAskedForThem) {
    for (const bool asked : {false, true}) {
        auto store = makeStore();
        // The first pass saves the default set again, so the second pass reads it back and adds
        // developer to it.
        std::set<C> chosen = store->scanCategories();
        if (asked)
            chosen.insert(C::developer);
        store->setScanCategories(chosen);
        // The script is the same in both passes and reports the developer groups even when the
        // section was skipped. This shows that the store filters them and does not rely on the
        // engine to keep quiet.
        enqueueScan({section("user_caches"), section("dev_tools"), group("user_caches", "g", 10),
                     reviewGroup("dev_tools", "pip", 20), reviewGroup("dev_tools", "npm", 30)},
                    {{"user_caches", "g"}, {"dev_tools", "pip"}, {"dev_tools", "npm"}});
        scanToEnd(*store);
        EXPECT_EQ(engine_.calls.back().arguments.contains("dev_tools"), !asked);
        EXPECT_EQ(store->isOn(C::developer), asked);
        // When asked for, the two review groups are ticked without a tick from the user: 10 + 20 +
        // 30 makes 60. Otherwise only the 10 bytes of g count.
        EXPECT_EQ(store->selectedBytes(), asked ? 60 : 10) << asked;
        // Left out of the scan: no row, no size, and nothing of it in the plan to apply.
        const auto shown = store->visibleCategories();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), C::developer), asked ? 1 : 0);
        EXPECT_EQ(store->groups(C::developer).size(), asked ? 2u : 0u);
        const auto plan = store->writeSelectedPlan();
        ASSERT_TRUE(plan);
        auto written = EnginePlan::read(*plan);
        ASSERT_TRUE(written);
        EXPECT_EQ(written.value().selected.size(), asked ? 3u : 1u) << asked;
    }
}

TEST_F(CleanStoreTest, ScanEndsAndGuards) {
    auto store = makeStore();
    // The third field keeps the run open until it is stopped or finishOpenRuns is called. Without
    // it the run could end by itself, and the guards below would be tested on a store that is no
    // longer scanning.
    engine_.enqueue({{}, std::nullopt, true});
    store->scan();
    store->scan();
    store->adopt({group("c", "a", 1)}, q(plans_ / "smart-clean.json"), clock_.now());
    EXPECT_EQ(engine_.calls.size(), 1u) << "no second run while scanning";
    EXPECT_TRUE(store->groups().empty()) << "no adoption while scanning";
    store->stop();
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::idle) << "stopped with nothing found";
    EXPECT_TRUE(store->stoppedEarly());

    engine_.enqueue({{{group("c", "a", 1)}}, std::nullopt, true});
    store->scan();
    // The group has to arrive before the stop. That is what separates this case, which ends in
    // results, from the one above, which goes back to idle.
    ASSERT_TRUE(spinUntil([&] { return !store->groups().empty(); }));
    store->stop();
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::results);

    // During a scan both kinds of error lead to the same "engine" failure; the special meaning of
    // a refusal exists only for an apply run. No scan time is recorded, so the rows that stay are
    // not taken for a complete result.
    for (const EngineError& e : {refused(), EngineError{EngineError::DiskFull{}}}) {
        enqueueScan({group("c", "a", 1)}, {}, e);
        scanToEnd(*store);
        EXPECT_EQ(store->phase(), CleanStore::Phase::failedWith("engine"));
        EXPECT_EQ(store->groups().size(), 1u) << "what arrived stays";
        EXPECT_FALSE(store->scannedAt());
    }
}

// An unlock the app holds, from this screen or another, carries to every later scan: a scan then
// asks for the system items as the unlock did, and only when it would scan them at all.
TEST_F(CleanStoreTest, AScanAsksForTheSystemItemsWhileTheAppHoldsAnUnlock) {
    const struct {
        const char* what;
        bool held;
        bool askpass;
        std::optional<QString> external;
        bool asks;
    } cases[] = {
        {"no unlock held", false, true, std::nullopt, false},
        {"an unlock held", true, true, std::nullopt, true},
        {"held, but no askpass helper", true, false, std::nullopt, false},
        {"held, scanning another volume", true, true, QStringLiteral("/media/u/stick"), false},
    };
    for (const auto& c : cases) {
        auto store = makeStore(c.askpass);
        // The store asks this function when it starts a scan. It refers to the loop's case, which
        // is fine because the store is destroyed at the end of the same pass.
        store->setAdminHeld([&] { return c.held; });
        enqueueScan({env(c.asks ? "cached" : "none", true), group("caches", "a", 10)});
        scanToEnd(*store, c.external);
        EXPECT_EQ(engine_.calls.back().environment.contains("TOVRA_REQUEST_ADMIN"), c.asks)
            << c.what;
        EXPECT_EQ(store->adminRequested(), c.asks) << c.what;
    }
}

TEST_F(CleanStoreTest, UnlockRescansAsAdministratorKeepingChoices) {
    auto store = makeStore();
    enqueueScan({env("none", false), group("caches", "a", 10), group("caches", "b", 10),
                 group("caches", "gone", 10)});
    scanToEnd(*store);
    store->toggleGroup("a");
    store->toggleGroup("gone");
    // The path belongs to the group that the rescan no longer reports, and its entries were never
    // loaded. It shows that path exclusions are kept without being matched against the new groups.
    store->togglePath("/h/gone/file");
    ASSERT_TRUE(store->canUnlock());

    enqueueScan({env("cached", true), section("system"), group("system", "sys", 10),
                 group("caches", "a", 10), group("caches", "b", 10)});
    // Starts the rescan itself, so scanToEnd cannot be used: it would ask for a second scan. The
    // two lines below do its work of writing the plan by hand.
    store->unlockSystem();
    ASSERT_TRUE(pendingPlan_->write(q(plans_ / "clean.json")));
    pendingPlan_.reset();
    store->waitUntilIdle();

    ASSERT_EQ(engine_.calls.size(), 2u);
    EXPECT_EQ(engine_.calls[1].environment.value("TOVRA_REQUEST_ADMIN"), "1");
    EXPECT_FALSE(engine_.calls[1].arguments.contains("--external"));
    EXPECT_TRUE(store->adminAvailable());
    EXPECT_TRUE(store->systemScanned());
    // The exclusion of a survives the rescan, while that of "gone" is dropped because no group
    // with that id came back.
    EXPECT_EQ(store->excludedGroups(), (std::set<std::string>{"a"}));
    EXPECT_EQ(store->excludedPaths(), (std::set<std::string>{"/h/gone/file"}));
    EXPECT_FALSE(store->canUnlock());
}

TEST_F(CleanStoreTest, AdoptingTheSameResultTwiceReplaysOnlyWhenNotOnShow) {
    auto store = makeStore();
    const QString plan = q(plans_ / "smart-clean.json");
    const QDateTime at = clock_.now();
    // A result is recognised by its plan file together with its time. Adopting the same pair again
    // while it is on show must not reset what the user has switched off since.
    store->adopt({group("caches", "a", 10), group("caches", "b", 10)}, plan, at);
    store->toggleGroup("a");
    store->adopt({group("caches", "a", 10), group("caches", "b", 10)}, plan, at);
    EXPECT_TRUE(store->excludedGroups().count("a")) << "same result on show: nothing happens";
    store->adopt({group("caches", "a", 10)}, std::nullopt, at);
    EXPECT_EQ(store->groups().size(), 1u) << "without a plan it always replays";
}

TEST_F(CleanStoreTest, AResultAlreadyCleanedIsNotAdoptedAgain) {
    auto store = makeStore();
    const QString plan = q(plans_ / "smart-clean.json");
    EnginePlan p;
    p.command = "clean";
    p.run = "r_1";
    p.createdAt = "2026-12-16T03:21:00Z";
    p.engineVersion = "0.1.0";
    p.selected = {{std::string("caches"), "a", {}}};
    // The plan has to exist on disk because clean() derives the selected plan from it; without the
    // file the clean would fail before it starts a run.
    ASSERT_TRUE(p.write(plan));
    const QDateTime at = clock_.now();
    const std::vector<E> events{section("caches"), group("caches", "a", 10)};
    store->adopt(events, plan, at);
    engine_.enqueue({{{sectionEnd("caches"), summary(10)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    store->dismissDone();
    ASSERT_EQ(store->phase().kind, CleanStore::Phase::idle);

    // The plan and the time are still those of the cleaned result, so the call is ignored although
    // no rows are on show. A time 60 seconds later is enough to make it a new result, even with
    // the same plan path.
    store->adopt(events, plan, at);
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::idle);
    EXPECT_TRUE(store->groups().empty()) << "the cleaned rows must not come back";
    store->adopt(events, plan, at.addSecs(60));
    EXPECT_EQ(store->groups().size(), 1u) << "a newer Smart Scan result is taken";
}

// ---- group details ------------------------------------------------------------------------------

TEST_F(CleanStoreTest, DetailsRunForTheDryRunAndSortStably) {
    auto store = makeStore();
    store->loadChildren("g");
    EXPECT_TRUE(engine_.calls.empty()) << "no plan, no run";

    enqueueScan({group("caches", "g#1", 100)});
    scanToEnd(*store);
    // The script mixes in an item without a path, which must not become an entry, and ends with an
    // error after the entries have been sent.
    engine_.enqueue({{{pathItem("/a", 10), pathItem("/b", 30), group("x", "no-path", 5),
                       pathItem("/c", 30), pathItem("/d", 20), pathItem("/e", std::nullopt)}},
                     failed()});
    store->loadChildren("g#1");
    // Asked for again before the first list has arrived. Together with the scan this must give two
    // engine calls, not three.
    store->loadChildren("g#1");
    ASSERT_TRUE(spinUntil([&] { return store->children().count("g#1") > 0; }));
    EXPECT_EQ(engine_.calls.back().arguments,
              (QStringList{"--detail-group", "g#1", "--run", "r_abc"}));
    EXPECT_EQ(engine_.calls.size(), 2u) << "one run while the first is under way";
    std::vector<std::string> paths;
    for (const auto& c : store->children().at("g#1"))
        paths.push_back(c.path);
    // Largest first: /b and /c both have 30 bytes and keep the order in which they came, then 20
    // and 10. An entry without a size goes last.
    EXPECT_EQ(paths, (std::vector<std::string>{"/b", "/c", "/d", "/a", "/e"}))
        << "a failed run keeps what arrived";

    store->loadChildren("g#1");
    EXPECT_EQ(engine_.calls.size(), 2u) << "loaded once per result";

    // Every field of a path arrives, its texts taken from the run's records.
    enqueueScan({group("caches", "g#2", 100)});
    scanToEnd(*store);
    E full =
        pathItem("/h/a long path that does not fit in a short string", 7, true, std::string("/h"));
    full.get<E::Item>()->label = "a label that does not fit in a short string either";
    full.get<E::Item>()->modified = "2026-01-02T03:04:05Z";
    engine_.enqueue({{{full}}, std::nullopt});
    store->loadChildren("g#2");
    ASSERT_TRUE(spinUntil([&] { return store->children().count("g#2") > 0; }));
    EXPECT_EQ(store->children().at("g#2"),
              (std::vector<CleanStore::Child>{{"/h/a long path that does not fit in a short string",
                                               "a label that does not fit in a short string either",
                                               7, true, std::string("/h"),
                                               std::string("2026-01-02T03:04:05Z")}}));
}

// A long list with many equal sizes: the order equals a full stable sort of what arrived (a
// short list would pass with any sort, since short runs are sorted by insertion).
TEST_F(CleanStoreTest, ALongDetailListIsInTheOrderOfAFullStableSort) {
    auto store = makeStore();
    enqueueScan({group("caches", "g", 100)});
    scanToEnd(*store);
    std::vector<E> items;
    std::vector<std::pair<qint64, std::string>> want;
    for (int i = 0; i < 3000; ++i) {
        // 7919 leaves 2 when divided by 13, so the sizes run 0, 2, 4 up to 12, then 1, 3 and so
        // on. That gives 13 different sizes over 3000 entries, about 230 entries to a size, in an
        // order that is far from sorted.
        const qint64 bytes = (i * 7919) % 13;
        items.push_back(pathItem("/p" + std::to_string(i), bytes));
        want.emplace_back(bytes, "/p" + std::to_string(i));
    }
    // The comparison looks at the size alone. If the path took part, equal sizes would no longer
    // show whether the order of arrival was kept.
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Split over reads, as the engine's output arrives.
    engine_.enqueue({{std::vector<E>(items.begin(), items.begin() + 1000),
                      std::vector<E>(items.begin() + 1000, items.end())},
                     std::nullopt});
    store->loadChildren("g");
    ASSERT_TRUE(spinUntil([&] { return store->children().count("g") > 0; }));
    std::vector<std::pair<qint64, std::string>> got;
    for (const auto& c : store->children().at("g"))
        got.emplace_back(c.bytes, c.path);
    EXPECT_EQ(got, want);
}

// Sizes that differ only in high bytes, or in several bytes at once, still sort largest first.
TEST_F(CleanStoreTest, ADetailListSortsSizesOfEveryMagnitude) {
    auto store = makeStore();
    enqueueScan({group("caches", "g", 100)});
    scanToEnd(*store);
    // The low bytes alone would give a wrong order: 300 ends in 44, and 2^20 + 1 ends in 1, which
    // is less than the 5 of /a. The pairs at 300 and at 2^40 check ties again. The shifts start
    // from a qint64 because a plain int is too narrow for 40 or 62 bits.
    const std::vector<std::pair<qint64, std::string>> arrived = {{5, "/a"},
                                                                 {qint64(1) << 40, "/b"},
                                                                 {300, "/c"},
                                                                 {qint64(1) << 40, "/d"},
                                                                 {0, "/e"},
                                                                 {(qint64(1) << 20) + 1, "/f"},
                                                                 {300, "/g"},
                                                                 {qint64(1) << 62, "/h"},
                                                                 {(qint64(1) << 40) + 256, "/i"}};
    std::vector<E> items;
    for (const auto& [bytes, path] : arrived)
        items.push_back(pathItem(path, bytes));
    engine_.enqueue({{items}, std::nullopt});
    store->loadChildren("g");
    ASSERT_TRUE(spinUntil([&] { return store->children().count("g") > 0; }));
    std::vector<std::string> got;
    for (const auto& c : store->children().at("g"))
        got.push_back(c.path);
    EXPECT_EQ(got,
              (std::vector<std::string>{"/h", "/i", "/b", "/d", "/f", "/c", "/g", "/a", "/e"}));
}

TEST_F(CleanStoreTest, ADetailListOfAnOlderResultIsDropped) {
    auto store = makeStore();
    enqueueScan({group("caches", "g", 100)});
    scanToEnd(*store);
    // Held open so that the detail run is still under way when the second scan replaces the result
    // it was asked for.
    engine_.enqueue({{{pathItem("/old", 10)}}, std::nullopt, true});
    store->loadChildren("g");

    enqueueScan({group("caches", "g", 100)});
    scanToEnd(*store);
    engine_.finishOpenRuns();
    // The condition is never true, so this uses up its whole time limit and gives late events the
    // chance to arrive. An immediate check would pass even if the old list came in a moment later.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(store->children().count("g")) << "the old run's paths leaked into the new result";
}

// ---- apply --------------------------------------------------------------------------------------

TEST_F(CleanStoreTest, SelectedPlanKeepsOnlyWhatIsIn) {
    auto store = makeStore();
    enqueueScan({group("out_section", "s1", 10), group("caches", "excluded", 10),
                 group("caches", "kept", 10), group("fixed", "fixed_out", 10, false),
                 group("fixed", "fixed_in", 10, false)},
                {{"out_section", "s1"},
                 {"caches", "excluded"},
                 {"", "no_section"},
                 {"fixed", "fixed_in"},
                 {"caches", "missing_group"},
                 {"caches", "kept"}});
    scanToEnd(*store);
    auto empty = store->writeSelectedPlan();
    ASSERT_TRUE(empty);
    auto all = EnginePlan::read(*empty);
    ASSERT_TRUE(all);
    // The plan lists six entries and only no_section falls out. missing_group stays although no
    // group event named it: an entry leaves the plan when it is excluded, not when its row is
    // missing.
    EXPECT_EQ(all->selected.size(), 5u) << "every entry with a section";
    EXPECT_EQ(all->excludedPaths, std::vector<std::string>{});

    store->toggleSection("out_section");
    store->toggleGroup("excluded");
    store->togglePath("/z");
    store->togglePath("/a");
    auto written = EnginePlan::read(*store->writeSelectedPlan());
    ASSERT_TRUE(written);
    std::vector<std::string> kept;
    for (const auto& e : written->selected)
        kept.push_back(e.id);
    // s1 goes with its section and "excluded" by its own id, which leaves three of the five in the
    // order of the engine's plan. The excluded paths, in contrast, come out sorted and not in the
    // order they were toggled.
    EXPECT_EQ(kept, (std::vector<std::string>{"fixed_in", "missing_group", "kept"}));
    EXPECT_EQ(written->excludedPaths, (std::vector<std::string>{"/a", "/z"}));
    EXPECT_EQ(written->run, "r_abc");
}

TEST_F(CleanStoreTest, AGroupHeldForReviewIsCleanedOnlyAfterItsOwnTick) {
    const std::string review = "g_flatpak_org_gone_app";
    // Writes the plan and reads it back from disk, so the checks look at what an apply run would
    // be given and not at the store's own state. A set is enough because the order is tested
    // elsewhere.
    auto planIDs = [&](CleanStore& store) {
        std::set<std::string> out;
        const auto plan = EnginePlan::read(*store.writeSelectedPlan());
        for (const auto& e : plan->selected)
            out.insert(e.id);
        return out;
    };
    auto store = makeStore();
    enqueueScan(
        {env("none", false), section("app_leftovers"), reviewGroup("app_leftovers", review, 500),
         group("app_leftovers", "g_old_cache", 100), section("user_caches"),
         group("user_caches", "g_cache_a", 50)},
        {{"app_leftovers", review},
         {"app_leftovers", "g_old_cache"},
         {"user_caches", "g_cache_a"}});
    scanToEnd(*store);
    // Returns a copy, so the group stays usable when the store's list changes. The id must be in
    // the current result, since the search result is dereferenced without a check.
    const auto byID = [&](const std::string& id) {
        return *std::find_if(store->groups().begin(), store->groups().end(),
                             [&](const auto& g) { return g.id == id; });
    };
    ASSERT_TRUE(byID(review).needsReview());
    EXPECT_FALSE(store->isIncluded(byID(review)));
    // The two groups the engine ticked give 100 + 50; the 500 bytes held for review are not in the
    // sum.
    EXPECT_EQ(store->selectedBytes(), 150);
    EXPECT_EQ(planIDs(*store), (std::set<std::string>{"g_old_cache", "g_cache_a"}));

    // Switching its category or its section back on brings back what the engine selected.
    store->setCategory(C::leftovers, false);
    store->setCategory(C::leftovers, true);
    store->toggleSection("app_leftovers");
    store->toggleSection("app_leftovers");
    EXPECT_FALSE(store->isIncluded(byID(review)));
    EXPECT_TRUE(store->isIncluded(byID("g_old_cache")));
    EXPECT_EQ(store->selectedBytes(), 150);

    // Its own tick takes it in, and the administrator rescan keeps that tick.
    store->toggleGroup(review);
    EXPECT_EQ(store->selectedBytes(), 650);
    // The rescan brings the ticked review group back next to a new one the user has not seen. Only
    // the first may be in the plan afterwards: a tick holds for its own group and not for others
    // of the same risk.
    enqueueScan(
        {env("cached", true), section("app_leftovers"), reviewGroup("app_leftovers", review, 500),
         reviewGroup("app_leftovers", "g_flatpak_org_new_gone", 70)},
        {{"app_leftovers", review}, {"app_leftovers", "g_flatpak_org_new_gone"}});
    store->unlockSystem();
    ASSERT_TRUE(pendingPlan_->write(q(plans_ / "clean.json")));
    pendingPlan_.reset();
    store->waitUntilIdle();
    EXPECT_EQ(planIDs(*store), (std::set<std::string>{review}));

    // A category of review groups alone has nothing else to bring back: its switch ticks them.
    store->setCategory(C::leftovers, false);
    store->setCategory(C::leftovers, true);
    // Both review groups are now ticked, 500 + 70. Without this exception the switch of such a
    // category could never turn it on.
    EXPECT_EQ(store->selectedBytes(), 570);

    // A Smart Scan result handed over keeps the engine's choice too.
    store->adopt({reviewGroup("app_leftovers", review, 500), group("user_caches", "g_cache_a", 50)},
                 std::nullopt, clock_.now());
    EXPECT_EQ(store->selectedBytes(), 50);
}

TEST_F(CleanStoreTest, CleanFollowsTheApplyRunAndRecordsIt) {
    auto store = makeStore();
    enqueueScan({section("a", "A", true), section("b", "B"), section("c", "C"), section("nothing"),
                 group("a", "ga", 100), group("b", "gb", 100), group("c", "gc", 100)},
                {{"a", "ga"}, {"b", "gb"}, {"c", "gc"}});
    scanToEnd(*store);
    // Replaces the scanned result with an empty one, and the scan after it has no script and
    // writes no plan. The clean that follows has nothing selected and must leave the phase as it
    // is.
    store->adopt({}, std::nullopt, std::nullopt);  // throw the result away
    scanToEnd(*store);                             // no script: an empty result
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::results);
    store->clean();
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::results) << "nothing selected";

    enqueueScan(
        {section("a", "A", true), section("b", "B"), section("c", "C"), group("a", "ga", 100),
         group("b", "gb", 100), group("c", "gc", 100), skippedEvent("/scan-skip", "x")},
        {{"a", "ga"}, {"b", "gb"}, {"c", "gc"}});
    scanToEnd(*store);
    // Only section a ends here. The end of "nothing" names a section that has no entry in the plan
    // and must not count as progress, and the run is held open so that the state halfway can be
    // checked.
    engine_.enqueue({{{section("a", "Cleaning A"), removed(100), removed(std::nullopt), removed(0),
                       sectionEnd("a"), sectionEnd("nothing")}},
                     std::nullopt,
                     true});
    store->clean();
    ASSERT_EQ(store->phase().kind, CleanStore::Phase::cleaning);
    EXPECT_EQ(engine_.calls.back().arguments,
              (QStringList{"--apply-plan", q(plans_ / "clean-selected.json")}));
    EXPECT_EQ(engine_.calls.back().environment.value("TOVRA_REQUEST_ADMIN"), "1");
    EXPECT_TRUE(store->skipped().empty()) << "the scan's skipped paths are dropped";
    ASSERT_TRUE(spinUntil([&] { return store->freedBytes() == 100; }));
    // One of the three sections in the selection has ended. Counting "nothing" as well would give
    // two thirds.
    EXPECT_DOUBLE_EQ(store->cleaningProgress(), 1.0 / 3.0);
    EXPECT_EQ(store->currentSection(), QString("Cleaning A"));
    engine_.finishOpenRuns();
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::done);
    // Sections b and c sent no end event, yet a run that ends normally counts as complete:
    // progress goes to full and there is no outcome to report.
    EXPECT_DOUBLE_EQ(store->cleaningProgress(), 1.0);
    EXPECT_FALSE(store->cleanOutcome());
}

// Goes through the four combinations. Rights are asked for only when there is a helper to ask with
// and the section that needs them is still in the selection.
TEST_F(CleanStoreTest, AdminIsRequestedOnlyForAnIncludedAdminSectionWithAskpass) {
    for (bool askpass : {true, false}) {
        for (bool excludeAdmin : {false, true}) {
            auto store = makeStore(askpass);
            enqueueScan({section("sys", "S", true), section("c"), group("sys", "gs", 10),
                         group("c", "gc", 10)},
                        {{"sys", "gs"}, {"c", "gc"}});
            scanToEnd(*store);
            if (excludeAdmin)
                store->toggleSection("sys");
            engine_.enqueue({{{summary(0)}}, std::nullopt});
            store->clean();
            store->waitUntilIdle();
            EXPECT_EQ(engine_.calls.back().environment.contains("TOVRA_REQUEST_ADMIN"),
                      askpass && !excludeAdmin)
                << askpass << excludeAdmin;
        }
    }
}

TEST_F(CleanStoreTest, SummaryReplacesTheRunningSumAndZeroIsStillAClean) {
    auto store = makeStore();
    enqueueScan({group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    engine_.enqueue({{{removed(100), summary(90, 5555)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    // The single removals added up to 100, but the engine's closing figure of 90 takes their place
    // and is not added to them.
    EXPECT_EQ(store->freedBytes(), 90);
    EXPECT_EQ(store->freeAfter(), 5555);

    enqueueScan({group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    engine_.enqueue({{{summary(0)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    // A summary that frees nothing still ends in done; zero bytes is a result and not a sign that
    // the run failed.
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::done);
    EXPECT_EQ(store->freedBytes(), 0);
}

TEST_F(CleanStoreTest, ExpiryAndMissingPlanStopTheCleanBeforeAnyRun) {
    auto store = makeStore();
    enqueueScan({group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    clock_.set(clock_.now().addMSecs(900'500));
    store->clean();
    EXPECT_EQ(store->phase(), CleanStore::Phase::failedWith("expired"));
    // The age is checked before anything is written, so an expired result leaves no selected plan
    // behind.
    EXPECT_FALSE(fs::exists(plans_ / "clean-selected.json"));

    enqueueScan({group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    clock_.advance(900);
    engine_.enqueue({{{summary(1)}}, std::nullopt});
    store->clean();
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::cleaning) << "900 s exactly is fresh";
    store->waitUntilIdle();

    store->dismissDone();
    // Adopted with a fresh time but no plan file, so expiry cannot be the cause of the failure
    // below. There is nothing to derive a selected plan from, and the engine must not be called.
    store->adopt({group("c", "g", 10)}, std::nullopt, clock_.now());
    const auto calls = engine_.calls.size();
    store->clean();
    EXPECT_EQ(store->phase(), CleanStore::Phase::failedWith("engine"));
    EXPECT_EQ(engine_.calls.size(), calls);
}

// What decides the phase is whether a section has ended, not whether bytes were freed. The first
// row frees 5 bytes before the refusal and still fails, while the third frees none but has
// finished a section and ends in done with an outcome.
TEST_F(CleanStoreTest, RunsThatEndEarlyReportWhatTheyDidNotReach) {
    struct Case {
        const char* name;
        std::vector<E> events;
        std::optional<EngineError> end;
        std::optional<CleanStore::CleanOutcome::Reason> reason;
        CleanStore::Phase::Kind phase;
        std::vector<std::string> finished, unfinished;
    } cases[] = {
        {"refused before any section",
         {removed(5)},
         refused(),
         std::nullopt,
         CleanStore::Phase::failed,
         {},
         {}},
        {"refused after one section",
         {sectionEnd("a"), removed(5)},
         refused(),
         CleanStore::CleanOutcome::Reason::expired,
         CleanStore::Phase::done,
         {"a"},
         {"b", "c"}},
        {"failed, nothing freed",
         {sectionEnd("a")},
         failed(),
         CleanStore::CleanOutcome::Reason::failed,
         CleanStore::Phase::done,
         {"a"},
         {"b", "c"}},
        {"interrupted engine ends normally but says so",
         {sectionEnd("a"), removed(7), summary(7, std::nullopt, true)},
         std::nullopt,
         CleanStore::CleanOutcome::Reason::stopped,
         CleanStore::Phase::done,
         {"a"},
         {"b", "c"}},
    };
    for (const auto& c : cases) {
        auto store = makeStore();
        enqueueScan({section("a"), section("b"), section("c"), group("a", "ga", 10),
                     group("b", "gb", 10), group("c", "gc", 10)},
                    {{"a", "ga"}, {"b", "gb"}, {"c", "gc"}});
        scanToEnd(*store);
        engine_.enqueue({{c.events}, c.end});
        store->clean();
        store->waitUntilIdle();
        EXPECT_EQ(store->phase().kind, c.phase) << c.name;
        if (c.reason) {
            ASSERT_TRUE(store->cleanOutcome()) << c.name;
            EXPECT_EQ(store->cleanOutcome()->reason, *c.reason) << c.name;
            EXPECT_EQ(store->cleanOutcome()->finishedSections, c.finished) << c.name;
            EXPECT_EQ(store->cleanOutcome()->unfinishedSections, c.unfinished) << c.name;
            // One of three sections was finished, so the progress must stay where it stopped and
            // not jump to full as it does after a complete run.
            EXPECT_LT(store->cleaningProgress(), 1.0) << c.name;
        } else {
            EXPECT_FALSE(store->cleanOutcome()) << c.name;
        }
    }
}

TEST_F(CleanStoreTest, DismissRefreshesFreeSpaceWithFallbacks) {
    // The reader below refers to this variable, so giving it a value later in the test changes
    // what the store reads from then on.
    std::optional<qint64> readable;
    auto store = makeStore(true, [&] { return readable; });
    // With no finished clean to dismiss, the call has to leave the store idle.
    store->dismissDone();
    EXPECT_EQ(store->phase().kind, CleanStore::Phase::idle);

    enqueueScan({E{E::Start{.freeBytes = 700}}, group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    engine_.enqueue({{{summary(10, 800)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    store->dismissDone();
    EXPECT_EQ(store->freeBytes(), 800) << "unreadable: the clean's free-after figure";
    EXPECT_TRUE(store->groups().empty());

    // The scan's start event sets the figure to 700 again, so the 800 of the previous clean cannot
    // be what the next check finds.
    enqueueScan({E{E::Start{.freeBytes = 700}}, group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    engine_.enqueue({{{summary(10)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    store->dismissDone();
    EXPECT_EQ(store->freeBytes(), 700) << "no free-after: the earlier figure";
    readable = 999;
    enqueueScan({group("c", "g", 10)}, {{"c", "g"}});
    scanToEnd(*store);
    engine_.enqueue({{{summary(10, 800)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    store->dismissDone();
    // A figure read at the time of the dismissal comes before the 800 the engine reported. The
    // order is therefore the reader, then the clean's summary, then the earlier figure.
    EXPECT_EQ(store->freeBytes(), 999);
}

TEST_F(CleanStoreTest, ChangedIsToldOncePerBatchAndNotForEqualValues) {
    auto store = makeStore();
    QSignalSpy spy(store.get(), &CleanStore::changed);
    // Both calls set the values a new store already has, so no signal may follow.
    store->setOpenCategory(std::nullopt);
    store->setExpandedGroups({});
    EXPECT_EQ(spy.count(), 0);
    store->setOpenCategory(C::logs);
    EXPECT_EQ(spy.count(), 1);
    enqueueScan({group("c", "a", 1), group("c", "b", 1), group("c", "d", 1)});
    // Drops the signal from the opened category, so the count below covers the scan alone.
    spy.clear();
    scanToEnd(*store);
    // The three groups arrive in one batch and share one signal. Telling each group by itself
    // would give five signals and make the screen refresh for every event.
    EXPECT_EQ(spy.count(), 3) << "start, one batch, end";
}

}  // namespace
}  // namespace tovra::kit
