// The Updates store over a scripted engine and a clock moved by hand: check events into rows,
// the phases, ticks and filters, the selected plan built from the ticked rows only, each way an
// update run ends, ignoring through the engine, release notes as plain lines, and the pending
// count written for Smart Scan and the menu bar.

#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/kit/features/updates/UpdatesStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::slurp;
using E = EngineEvent;
using Script = testing::ScriptedEngine::Script;
using UKind = UpdatesStore::Phase::Kind;
using SKind = UpdatesStore::Status::Kind;
using Filter = UpdatesStore::Filter;

// An empty path falls back to "/apps/" plus the id, so "b" gets "/apps/b"; a row with no path at
// all needs its path reset afterwards. Every row goes from version 1.0 to 2.0.
E updateItem(const std::string& id, const std::string& name, std::optional<std::string> source,
             bool selectable = true, std::optional<std::string> path = {}) {
    E::Item i;
    i.section = "updates";
    i.id = id;
    i.label = name;
    i.path = path ? path : std::optional<std::string>("/apps/" + id);
    i.source = std::move(source);
    i.current = "1.0";
    i.available = "2.0";
    i.selectable = selectable;
    i.selectedByDefault = true;  // never ticks a row
    return E{i};
}

// The current argument takes a row's name, not its id: the update run test passes "B" and then
// expects "b" as the current id.
E progressOf(qint64 done, std::optional<qint64> total, std::optional<std::string> current = {},
             std::optional<std::string> stage = {}) {
    return E{E::Progress{"updates", done, total, std::move(current), {}, std::move(stage)}};
}

E updatedEvent(const std::string& id, const std::string& to) {
    return E{E::Updated{"updates", id, std::nullopt, "1.0", to, "brew"}};
}

// The path argument may also carry a bare id; the update run test uses both forms to show that the
// store matches a row by either.
E skippedEvent(const std::string& path, const std::string& reason) {
    return E{E::Skipped{"updates", path, reason, std::string("why")}};
}

// Each test gets its own temporary directory, settings file, engine and clock. Store calls take
// their engine runs from the queued scripts, so a test queues a script before the call that needs
// it.
class UpdatesStoreTest : public ::testing::Test {
  protected:
    // The callback captures this and appends to recorded, so a test can count how often the store
    // reports and with what number.
    UpdatesStoreTest()
        : defaults(q(tmp.path() / "defaults.ini"), QSettings::IniFormat),
          store(engine, q(tmp.path() / "plans"), defaults, clock,
                [this](int n, const QDateTime& at) { recorded.emplace_back(n, at); }) {}

    // All events go into a single batch, and end is the error the run finishes with, if any. With
    // open set, the run stays alive after its events until the test finishes it or the store stops
    // it.
    void enqueue(std::vector<E> events, std::optional<EngineError> end = std::nullopt,
                 bool open = false) {
        engine.scripted.enqueue(
            Script{{EngineEventBatch(events.begin(), events.end())}, end, open});
    }
    // A failed ASSERT here returns from this helper only, so the calling test carries on after the
    // failure is reported.
    void checkOf(std::vector<E> items) {
        enqueue(std::move(items));
        store.check();
        store.waitUntilIdle();
        ASSERT_EQ(store.phase().kind, UKind::results);
    }
    QStringList ids(const std::vector<UpdatesStore::Update>& rows) {
        QStringList out;
        for (const auto& u : rows)
            out << u.id;
        return out;
    }
    // The result refers to an element of the store's list, so use it at once, before a check, an
    // ignore or a dismissal changes the rows. An unknown id throws, which ends the test as failed.
    const UpdatesStore::Update& row(const QString& id) {
        for (const auto& u : store.updates())
            if (u.id == id)
                return u;
        throw std::runtime_error("no row");
    }
    nlohmann::json selectedPlan() const {
        return nlohmann::json::parse(slurp(tmp.path() / "plans" / "updates-selected.json"));
    }

    base::TempDir tmp;
    testing::uninstall::PlanLeavingEngine engine;
    FakeClock clock;
    QSettings defaults;
    std::vector<std::pair<int, QDateTime>> recorded;
    // Declared last because it is built from the members above and its callback writes to
    // recorded: members are constructed in this order and destroyed in reverse, so the store goes
    // first.
    UpdatesStore store;
};

TEST_F(UpdatesStoreTest, ANewStoreShowsNothingAndCannotUpdate) {
    EXPECT_EQ(store.phase().kind, UKind::idle);
    EXPECT_TRUE(store.visible().empty());
    EXPECT_EQ(store.filters(), std::vector<Filter>{Filter::all});
    EXPECT_EQ(store.resultsAge(), std::nullopt);
    EXPECT_FALSE(store.isExpired());
    EXPECT_FALSE(store.canUpdate());
    EXPECT_EQ(store.updatedCount(), 0);
    UpdatesStore::Update u;
    u.id = "x";
    u.selectable = true;
    // The row is selectable, yet both flags are false, because the store is idle and shows no
    // results to pick from.
    EXPECT_EQ(store.status(u), (UpdatesStore::Status{SKind::pick, false, false}));
}

TEST_F(UpdatesStoreTest, CheckEventsBecomeSortedUntickedRowsAndRecordThePendingCount) {
    // The input mixes the edge cases: "b" comes twice with different sources, "a2" has no source,
    // "n" cannot be selected, and the last item belongs to another section and must not become a
    // row.
    enqueue({progressOf(5, 12), updateItem("b", "Bravo", "sparkle"),
             updateItem("a10", "App 10", "brew"), updateItem("a2", "app 2", std::nullopt),
             updateItem("n", "Locked", "appstore", false), updateItem("b", "Bravo", "brew"),
             E{E::Item{.section = "apps", .id = "other", .label = "Other"}}});
    store.check();
    // Read before waiting, while the run has not yet been handled to its end.
    EXPECT_EQ(store.phase().kind, UKind::checking);
    store.check();  // refused while one runs
    store.waitUntilIdle();
    ASSERT_EQ(engine.scripted.calls.size(), 1u);
    EXPECT_EQ(engine.scripted.calls[0].command, "updates");
    EXPECT_EQ(engine.scripted.calls[0].arguments,
              (QStringList{"--dry-run", "--plan-out", q(tmp.path() / "plans" / "updates.json")}));
    EXPECT_EQ(store.phase().kind, UKind::results);
    EXPECT_EQ(store.stageDone(), 5);
    // Case is ignored and digits compare as numbers, so "app 2" comes before "App 10".
    EXPECT_EQ(store.stageTotal(), 12);
    // One row per id (the later event wins), in natural name order; nothing is ticked.
    EXPECT_EQ(ids(store.updates()), (QStringList{"a2", "a10", "b", "n"}));
    EXPECT_EQ(row("b").source, "brew");
    EXPECT_EQ(row("a2").source, "");
    EXPECT_TRUE(store.selected().empty());
    EXPECT_EQ(store.checkedAt(), clock.now());
    EXPECT_EQ(defaults.value("updates.lastCount").toInt(), 3) << "the locked row is not pending";
    EXPECT_EQ(defaults.value("updates.lastCheck").toDateTime(), clock.now());
    // One report for the whole check, not one for each row.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first, 3);
}

TEST_F(UpdatesStoreTest, FiltersListOnlySourcesWithRowsAndNeverChangeTheRows) {
    checkOf({updateItem("s", "S", "sparkle"), updateItem("b1", "B1", "brew"),
             updateItem("b2", "B2", "brew"), updateItem("gimp", "GIMP", "deb"),
             updateItem("org.x.Paint", "Paint", "flatpak")});
    // The filter for everything comes first, and appstore is absent because no row has that
    // source.
    EXPECT_EQ(store.filters(), (std::vector<Filter>{Filter::all, Filter::sparkle, Filter::brew,
                                                    Filter::deb, Filter::flatpak}));
    store.setFilter(Filter::deb);
    EXPECT_EQ(ids(store.visible()), (QStringList{"gimp"}));
    EXPECT_EQ(store.countOf(Filter::flatpak), 1);
    EXPECT_EQ(UpdatesStore::filterFrom("flatpak"), Filter::flatpak);
    // A second check replaces the rows instead of adding to them, so the deb and flatpak rows are
    // gone and three remain.
    checkOf({updateItem("s", "S", "sparkle"), updateItem("b1", "B1", "brew"),
             updateItem("b2", "B2", "brew")});
    store.setFilter(Filter::brew);
    EXPECT_EQ(ids(store.visible()), (QStringList{"b1", "b2"}));
    EXPECT_EQ(store.updates().size(), 3u);
    EXPECT_EQ(store.countOf(Filter::all), 3);
    // A filter that is not on offer can still be set; it just matches nothing.
    store.setFilter(Filter::appstore);
    EXPECT_TRUE(store.visible().empty());
    EXPECT_EQ(UpdatesStore::filterFrom("brew"), Filter::brew);
    EXPECT_EQ(UpdatesStore::filterFrom("apt"), std::nullopt);
}

TEST_F(UpdatesStoreTest, TicksOnlySelectableRowsWhileShowingResults) {
    store.toggle("a");  // idle: nothing
    EXPECT_TRUE(store.selected().empty());
    checkOf({updateItem("a", "A", "brew"), updateItem("n", "N", "brew", false)});
    store.toggle("a");
    store.toggle("n");
    // An id with no row is ignored and does not enter the selection.
    store.toggle("ghost");
    EXPECT_EQ(store.selected(), std::set<QString>{"a"});
    EXPECT_EQ(store.status(row("a")), (UpdatesStore::Status{SKind::pick, true, true}));
    EXPECT_EQ(store.status(row("n")), (UpdatesStore::Status{SKind::pick, false, false}));
    EXPECT_TRUE(store.canUpdate());
    // A second toggle clears the tick, and with nothing ticked there is nothing to update.
    store.toggle("a");
    EXPECT_FALSE(store.canUpdate());
}

TEST_F(UpdatesStoreTest, ResultsTurnStaleAfterFifteenMinutesAndAreCheckedAgainAfterAnHour) {
    checkOf({updateItem("a", "A", "brew")});
    store.toggle("a");
    // Both limits are tested on each side. Results still count as fresh at exactly 900 seconds and
    // are expired at 901.
    clock.advance(900);
    EXPECT_TRUE(store.canUpdate());
    EXPECT_FALSE(store.isExpired());
    clock.advance(1);
    EXPECT_FALSE(store.canUpdate());
    EXPECT_TRUE(store.isExpired());
    // Brings the total age to 3599 seconds, one short of the hour, so no second run starts; the
    // next single second makes 3600 and does start one.
    clock.advance(3599 - 901);
    store.checkIfStale();
    EXPECT_EQ(engine.scripted.calls.size(), 1u);
    clock.advance(1);
    enqueue({});
    store.checkIfStale();
    store.waitUntilIdle();
    EXPECT_EQ(engine.scripted.calls.size(), 2u);
}

TEST_F(UpdatesStoreTest, FailedAndStoppedChecks) {
    // The run delivers a row and then fails, which shows that rows are kept while the check time
    // and the pending count are written only for a check that succeeds.
    enqueue({updateItem("a", "A", "brew")}, EngineError{EngineError::Failed{1, "x"}});
    store.check();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase(), UpdatesStore::Phase::failedWith("check"));
    EXPECT_EQ(store.updates().size(), 1u) << "rows received so far stay";
    EXPECT_EQ(store.checkedAt(), std::nullopt);
    EXPECT_FALSE(defaults.contains("updates.lastCount"));
    // A failed screen always checks again.
    enqueue({}, std::nullopt, true);
    store.checkIfStale();
    ASSERT_EQ(store.phase().kind, UKind::checking);
    store.stop();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, UKind::idle) << "stopped before any row";
}

// The tool reads the selected plan: every key of the check's plan goes back as it was (those
// this app knows nothing of too), and the ticked rows in the list's order, whatever their
// paths; a row without a path names its id alone.
TEST_F(UpdatesStoreTest, TheSelectedPlanNamesTheTickedRowsInOrderAndKeepsEveryOtherKey) {
    E pathless = updateItem("b", "B", "sparkle");
    // Reset by hand, since passing no path to updateItem would give the row its default one.
    pathless.get<E::Item>()->path.reset();
    checkOf({updateItem("a", "A", "brew", true, std::string("/z/A.app")), pathless,
             updateItem("c", "C", "appstore", true, std::string("/a/C.app")),
             updateItem("d", "D", "deb")});
    // Replaces the plan left by the check with known contents. The temporary stream closes at the
    // end of the statement, so the text is on disk before the store reads it. Its old selection,
    // "d", is not ticked and must disappear.
    std::ofstream(tmp.path() / "plans/updates.json")
        << R"({"v":1,"command":"updates","run":"r_1","createdAt":"2027-01-15T08:00:00Z",)"
           R"("engineVersion":"9.9","selected":[{"id":"d"}],"toolNote":{"kept":[1,"x/y"]}})";
    // Ticked in reverse, and with "/z" ahead of "/a" among the paths, so neither the order of
    // ticking nor a sort by path could give the expected a, b, c.
    for (const char* id : {"c", "b", "a"})
        store.toggle(id);
    const auto plan = store.writeSelectedPlan();
    ASSERT_TRUE(plan);
    // Compared as exact text: the JSON library writes object keys in alphabetical order, so "v"
    // moves from first to last while its value is unchanged.
    EXPECT_EQ(slurp(tmp.path() / "plans/updates-selected.json"),
              R"({"command":"updates","createdAt":"2027-01-15T08:00:00Z","engineVersion":"9.9",)"
              R"("run":"r_1","selected":[{"id":"a","path":"/z/A.app"},{"id":"b"},)"
              R"({"id":"c","path":"/a/C.app"}],"toolNote":{"kept":[1,"x/y"]},"v":1})");
    // Valid JSON, but an array and not an object, so there are no keys to carry over and no plan
    // is returned. The check's plan is read again on each call.
    std::ofstream(tmp.path() / "plans/updates.json") << "[1]";
    EXPECT_FALSE(store.writeSelectedPlan());
}

// What the check looked at arrives beside its rows: apps per source, and the system's own
// packages with updates; neither is a row, and a new check starts them afresh.
TEST_F(UpdatesStoreTest, TheCheckRecordsWhatItLookedAt) {
    const auto counted = [](const std::string& section, const std::string& id, E::Int count) {
        E::Item i;
        i.section = section;
        i.id = id;
        i.label = id;
        i.count = count;
        // The same source on every item, even the one for "sparkle", so the names expected below
        // cannot have come from this field.
        i.source = "deb";
        return E{i};
    };
    checkOf({updateItem("gimp", "GIMP", "deb"), counted("updates_checked", "sparkle", 0),
             counted("updates_checked", "deb", 12), counted("updates_checked", "flatpak", 2),
             counted("updates_elsewhere", "system_packages", 145)});
    EXPECT_EQ(ids(store.updates()), (QStringList{"gimp"}));
    EXPECT_EQ(store.checkedSources(),
              (std::vector<UpdatesStore::Checked>{{"sparkle", 0}, {"deb", 12}, {"flatpak", 2}}));
    // 0 + 12 + 2 = 14: the system packages are counted apart, and a source with no apps still
    // keeps its entry.
    EXPECT_EQ(store.checkedApps(), 14);
    EXPECT_EQ(store.systemUpdates(), 145);
    checkOf({});
    EXPECT_TRUE(store.checkedSources().empty());
    // Empty rather than zero, which keeps "not reported" distinct from "no updates".
    EXPECT_EQ(store.systemUpdates(), std::nullopt);
}

TEST_F(UpdatesStoreTest, AnUpdateRunRecordsOutcomesAndEndsDone) {
    checkOf({updateItem("a", "A", "brew"), updateItem("b", "B", "sparkle"),
             updateItem("c", "C", "appstore"), updateItem("d", "D", "brew"),
             updateItem("e", "E", "brew", false)});
    for (const char* id : {"a", "b", "c"})
        store.toggle(id);
    // Three of these settle a ticked row: "a" is updated, "b" is found by path and "c" by id.
    // "/elsewhere" matches no row and must leave no outcome. The run stays open so the state in
    // the middle of it can be examined.
    enqueue({progressOf(0, 3, "B", "update"), updatedEvent("a", "2.1"),
             skippedEvent("/apps/b", "signature"), skippedEvent("c", "running"),
             skippedEvent("/elsewhere", "failed"), E{E::Summary{}}},
            std::nullopt, true);
    clock.advance(60);
    store.update();
    ASSERT_EQ(store.phase().kind, UKind::updating);
    // No event has been handled yet, so the first ticked row stands as the current one and the
    // other ticked rows wait.
    EXPECT_EQ(store.currentId(), "a");
    EXPECT_EQ(store.status(row("a")).kind, SKind::running);
    EXPECT_EQ(store.status(row("b")).kind, SKind::waiting);
    EXPECT_EQ(store.status(row("d")), (UpdatesStore::Status{SKind::pick, false, false}));
    store.toggle("d");  // no ticks while updating
    store.check();      // nor a check
    EXPECT_EQ(engine.scripted.calls.size(), 2u);
    EXPECT_EQ(engine.scripted.calls[1].arguments,
              (QStringList{"--apply-plan", q(tmp.path() / "plans" / "updates-selected.json")}));
    // The open run will not end by itself, so the test waits for the outcomes instead of for the
    // store to become idle.
    EXPECT_TRUE(testing::spinUntil([&] { return store.outcomes().size() == 3; }));
    // Taken from the progress event that names "B"; the outcomes that follow it do not move the
    // current row.
    EXPECT_EQ(store.currentId(), "b");
    engine.scripted.finishOpenRuns();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, UKind::done);
    EXPECT_EQ(store.interruption(), std::nullopt);
    EXPECT_EQ(store.updatedCount(), 1);
    EXPECT_EQ(store.status(row("a")).kind, SKind::done);
    // The reason decides the status: "signature" counts as a failure, while "running" only means
    // the row was skipped. Both are listed as left alone.
    EXPECT_EQ(store.status(row("b")).kind, SKind::failed);
    EXPECT_EQ(store.status(row("c")).kind, SKind::skipped);
    ASSERT_EQ(store.leftAlone().size(), 2u);
    EXPECT_EQ(store.leftAlone()[1].reason, "running");
    // Still pending: b, c and d; e cannot be chosen and is not counted.
    EXPECT_EQ(defaults.value("updates.lastCount").toInt(), 3);
    EXPECT_EQ(recorded.back().first, 3);
    EXPECT_EQ(store.checkedAt(), clock.now().addSecs(-60)) << "the run does not refresh the age";
    // Dismissing removes the updated row "a" and clears the outcomes. "b" and "c" keep their
    // ticks, so they can be tried again without choosing them anew.
    store.dismissDone();
    EXPECT_EQ(store.phase().kind, UKind::results);
    EXPECT_EQ(ids(store.updates()), (QStringList{"b", "c", "d", "e"}));
    EXPECT_EQ(store.selected(), (std::set<QString>{"b", "c"}));
    EXPECT_TRUE(store.outcomes().empty());
}

TEST_F(UpdatesStoreTest, HowAnUpdateRunEndsOnRefusalsAndFailures) {
    // What arrived before the error decides the ending. With no outcome yet, the run fails, as
    // "expired" for a refusal or "update" otherwise. After an outcome it ends done and the error
    // becomes the interruption. Once a summary has arrived, a later error is not reported at all.
    const struct {
        std::vector<E> events;
        std::optional<EngineError> end;
        UpdatesStore::Phase phase;
        std::optional<QString> interruption;
    } cases[] = {
        {{},
         EngineError{EngineError::Refused{"old plan"}},
         UpdatesStore::Phase::failedWith("expired"),
         std::nullopt},
        {{},
         EngineError{EngineError::Failed{1, ""}},
         UpdatesStore::Phase::failedWith("update"),
         std::nullopt},
        {{updatedEvent("a", "2")},
         EngineError{EngineError::Refused{""}},
         UpdatesStore::Phase::of(UKind::done),
         "expired"},
        {{updatedEvent("a", "2")},
         EngineError{EngineError::DiskFull{}},
         UpdatesStore::Phase::of(UKind::done),
         "engine"},
        {{E{E::Summary{}}},
         EngineError{EngineError::Failed{1, ""}},
         UpdatesStore::Phase::of(UKind::done),
         std::nullopt},
        {{}, std::nullopt, UpdatesStore::Phase::of(UKind::done), std::nullopt},
    };
    for (const auto& c : cases) {
        // Joins failure and interruption to tell the cases apart: a refusal before any outcome
        // reads "expired-".
        SCOPED_TRACE((c.phase.failure + c.interruption.value_or("-")).toStdString());
        checkOf({updateItem("a", "A", "brew")});
        // This relies on the new check having cleared the ticks of the previous case; a surviving
        // tick would be switched off here and the update would not start.
        store.toggle("a");
        enqueue(c.events, c.end);
        store.update();
        store.waitUntilIdle();
        EXPECT_EQ(store.phase(), c.phase);
        EXPECT_EQ(store.interruption(), c.interruption);
    }
}

TEST_F(UpdatesStoreTest, NoPlanOrStaleResultsNeverStartAnUpdateRun) {
    engine.leavesPlan = false;
    checkOf({updateItem("a", "A", "brew")});
    store.toggle("a");
    store.update();
    // Checked without waiting, because the failure is set before update() returns: with no plan
    // from the check there is nothing to build the selected plan from.
    EXPECT_EQ(store.phase(), UpdatesStore::Phase::failedWith("update"));
    engine.leavesPlan = true;
    checkOf({updateItem("a", "A", "brew")});
    store.toggle("a");
    clock.advance(901);
    store.update();  // the button is off: nothing happens
    EXPECT_EQ(store.phase().kind, UKind::results);
    // Two calls for the two checks, so neither update() reached the engine.
    EXPECT_EQ(engine.scripted.calls.size(), 2u);
}

TEST_F(UpdatesStoreTest, IgnoreRemovesTheRowAndAsksTheEngineOnly) {
    checkOf({updateItem("a", "A", "brew"), updateItem("b", "B", "brew")});
    store.toggle("a");
    // Both scripts are queued first because the two ignores are issued back to back. The second
    // one fails, to show that the row stays removed and the phase stays at results.
    enqueue({});
    enqueue({}, EngineError{EngineError::Failed{1, ""}});
    store.ignore(row("a"), true);
    store.ignore(row("b"), false);
    store.waitUntilIdle();
    EXPECT_TRUE(store.updates().empty());
    EXPECT_TRUE(store.selected().empty());
    EXPECT_EQ(store.phase().kind, UKind::results);
    ASSERT_EQ(engine.scripted.calls.size(), 3u);
    EXPECT_EQ(engine.scripted.calls[1].arguments, (QStringList{"ignore", "a@2.0"}));
    EXPECT_EQ(engine.scripted.calls[2].arguments, (QStringList{"ignore", "b"}));
}

TEST(UpdatesNotesTest, ReleaseNotesBecomePlainLines) {
    // Blank text and text that is only a link give nothing. A bullet needs a plain li tag, in
    // either case; one with attributes is dropped like other tags. Entities are decoded once,
    // after tags are removed, so "&amp;lt;" becomes "&lt;" and a decoded "<b>" survives. In the
    // last case lines are trimmed, non-breaking spaces included, and the empty middle line
    // vanishes.
    const struct {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://example.org/notes", std::nullopt},
        {"Just a line", "Just a line"},
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"<ul><li>A</li><LI>B</li></ul>", "\u2022 A\n\u2022 B"},
        {"<li class=x>C</li>", "C"},
        {"one<BR>two", "onetwo"},
        {"&lt;b&gt; &amp;lt; &quot;", "<b> &lt; &quot;"},
        {"\t a \u00a0<br/> \u00a0 <br>b", "a\nb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdatesStore::notesText(c.in), c.out) << c.in.value_or("(none)").toStdString();
}

}  // namespace
}  // namespace tovra::kit
