// The Projects store over a scripted engine and a clock moved by hand: how dry-run items become
// artifacts grouped by project, the order, search and skips, the selected plan, each way an apply
// run ends, stopping, taking over Smart Scan results, and the scan folder list file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/kit/features/projects/ProjectsStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::slurp;
using E = EngineEvent;
using ProjStore = ProjectsStore;
using Script = testing::ScriptedEngine::Script;
using ProjKind = ProjectsStore::Phase::Kind;

// Tests fill this by position, as in {"/p/a", 10, "~/a"}, so the order of the fields is part of
// every call; a new field belongs at the end.
struct ArtifactSpec {
    std::string path;
    qint64 bytes = 100;
    // Unset or empty makes the store work the project out from the path; a value is used as it
    // stands.
    std::optional<std::string> project = std::nullopt;
    bool byDefault = true;
    bool selectable = true;
    bool sizeKnown = true;
    // Unset takes the last part of the path, as in projectItem().
    std::optional<std::string> label = std::nullopt;
    std::string section = "projects";
    bool provisional = false;
};

E projectItem(const ArtifactSpec& s) {
    E::Item i;
    i.section = s.section;
    i.id = "id:" + s.path;
    i.label = s.label ? *s.label : s.path.substr(s.path.rfind('/') + 1);
    // An empty path in the spec means an item that carries no path at all, which the store has to
    // leave out.
    if (!s.path.empty())
        i.path = s.path;
    i.bytes = s.bytes;
    i.sizeKnown = s.sizeKnown;
    i.selectedByDefault = s.byDefault;
    i.selectable = s.selectable;
    i.provisional = s.provisional;
    i.project = s.project;
    return E{i};
}

// The event leaves its optional value unset, so the deleted bytes a test expects come from the
// size the scan gave for the same path.
E purgeRemoved(const std::string& path) {
    return E{E::Removed{"projects", path, std::nullopt, ""}};
}

class ProjectsStoreTest : public ::testing::Test {
  protected:
    ProjectsStoreTest() : defaults(q(tmp.path() / "defaults.ini"), QSettings::IniFormat) {
        renew();
    }
    // Builds a new store over the same files, settings and engine, as a restart of the app would.
    // Tests that write the list file by hand call it so that the file is read again. The home path
    // is fixed text, so "~" forms are the same on every machine.
    void renew() {
        store = std::make_unique<ProjStore>(engine, q(tmp.path() / "plans"), q(listFile()),
                                            QStringLiteral("/Users/user"), clock, defaults);
    }
    // The "conf" folder is not created here; a test that writes the file by hand has to create it
    // first.
    fs::path listFile() const { return tmp.path() / "conf" / "purge-paths.list"; }
    // A different file from "purge.json", which the scan asks the engine to write. This one holds
    // what is selected at removal.
    fs::path selectedPlan() const { return tmp.path() / "plans" / "purge-selected.json"; }

    // Queues one run that delivers all its events in a single batch, then ends normally or with
    // the given error. It has to come before the call that starts the run.
    void enqueue(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        engine.scripted.enqueue(Script{{EngineEventBatch(events.begin(), events.end())}, end});
    }
    // Scans exactly these items and waits for the results. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void scanOf(const std::vector<ArtifactSpec>& specs) {
        std::vector<E> events;
        for (const auto& s : specs)
            events.push_back(projectItem(s));
        enqueue(events);
        store->scan();
        store->waitUntilIdle();
        ASSERT_EQ(store->phase().kind, ProjKind::results);
    }
    // Reduces projects to their keys, so that a test compares content and order in one step.
    static QStringList keys(const std::vector<ProjStore::Project>& projects) {
        QStringList out;
        for (const auto& p : projects)
            out << p.path;
        return out;
    }
    static QStringList labels(const ProjStore::Project& p) {
        QStringList out;
        for (const auto& a : p.artifacts)
            out << a.label;
        return out;
    }

    base::TempDir tmp;
    // Declared after the temporary folder it lives in and before the store that uses it; the store
    // comes last so that it is destroyed first.
    QSettings defaults;
    testing::uninstall::PlanLeavingEngine engine;
    FakeClock clock;
    std::unique_ptr<ProjStore> store;
};

TEST_F(ProjectsStoreTest, ItemsBecomeArtifactsKeyedByTheirProject) {
    // Ten items give six artifacts. The one from another section, the one without a path and the
    // provisional one are dropped, and the second "/Users/user/node_modules" replaces the first:
    // it keeps 7 bytes and the later place. "/Users/user2" only shares its first letters with the
    // home path, so it is not shortened to "~".
    scanOf({{"/Users/user/src/app/node_modules", 1, std::nullopt, true, false},
            {"/Users/user/node_modules"},
            {"/Volumes/Work/app/build"},
            {"/Users/user2/app/build"},
            {"/Users/user/x/target", 1, ""},
            {"/Users/user/y/dist", 1, "~/named"},
            {"/Users/user/other", 1, std::nullopt, true, true, true, std::nullopt, "installers"},
            {""},
            {"/Users/user/prov", 1, std::nullopt, true, true, true, std::nullopt, "projects", true},
            {"/Users/user/node_modules", 7}});
    EXPECT_EQ(engine.scripted.calls.at(0).command, "purge");
    EXPECT_EQ(engine.scripted.calls.at(0).arguments,
              (QStringList{"--dry-run", "--plan-out", q(tmp.path() / "plans" / "purge.json")}));
    QStringList got;
    for (const auto& a : store->artifacts())
        got << a.path + " → " + a.project;
    EXPECT_EQ(
        got, (QStringList{"/Users/user/src/app/node_modules → ~/src/app",
                          "/Volumes/Work/app/build → /Volumes/Work/app",
                          "/Users/user2/app/build → /Users/user2/app", "/Users/user/x/target → ~/x",
                          "/Users/user/y/dist → ~/named", "/Users/user/node_modules → ~"}));
    const ProjStore::Artifact& last = store->artifacts().back();
    EXPECT_EQ(last.bytes, 7);
    // The items set neither age nor recent. A folder of unknown age counts as recent, which is the
    // cautious reading.
    EXPECT_EQ(last.ageLabel, "unknown");
    EXPECT_TRUE(last.recent);
    EXPECT_FALSE(last.cloud);
    // The name is the last part of the key; a key without one, such as "//", is its own name.
    EXPECT_EQ(ProjStore::nameOf("~/src/app"), "app");
    EXPECT_EQ(ProjStore::nameOf("~"), "~");
    EXPECT_EQ(ProjStore::nameOf("//"), "//");
    // Not selectable means not chosen for the user; the user can still choose it.
    EXPECT_FALSE(store->selected().count("/Users/user/src/app/node_modules"));
    store->toggle("/Users/user/src/app/node_modules");
    EXPECT_TRUE(store->selected().count("/Users/user/src/app/node_modules"));
}

TEST_F(ProjectsStoreTest, ProjectsAreOrderedBySizeThenKeyAndSearchNarrowsThem) {
    // All three projects measure 20: "/a" has one folder of 20, "~/a" has 10 + 10, and
    // "~/node-tools" has 20 plus an unmeasured 500 that is not added. Only the key can then order
    // them.
    scanOf({{"/p/a/build", 10, "~/a", false, true, true, "build"},
            {"/p/a/Build", 10, "~/a", false, true, true, "Build"},
            {"/p/b/node_modules", 20, "/a", false},
            {"/p/c/unknown", 500, "~/node-tools", false, true, false, "cache"},
            {"/p/c/node_modules", 20, "~/node-tools", false}});
    // Equal sizes by key in plain order ("/a" before "~/a"); an unmeasured size counts nothing.
    EXPECT_EQ(keys(store->projects()), (QStringList{"/a", "~/a", "~/node-tools"}));
    // Both have 10 bytes, so the names decide, and in plain character order the capital comes
    // first.
    EXPECT_EQ(labels(store->projects()[1]), (QStringList{"Build", "build"}));
    // Within a project the stored bytes order the rows, measured or not.
    EXPECT_EQ(labels(store->projects()[2]), (QStringList{"cache", "node_modules"}));

    // A search of white space alone filters nothing. Otherwise the ends are trimmed and case is
    // ignored, so "NODE " finds "node".
    store->setSearch(" \t ");
    EXPECT_EQ(keys(store->visibleProjects()), keys(store->projects()));
    store->setSearch("NODE ");
    const auto visible = store->visibleProjects();
    EXPECT_EQ(keys(visible), (QStringList{"/a", "~/node-tools"}));
    // In "/a" the match is on the folder, so only matching folders would be listed; where the
    // project key matches, all its folders stay, "cache" included.
    EXPECT_EQ(labels(visible[0]), QStringList{"node_modules"});
    EXPECT_EQ(labels(visible[1]), (QStringList{"cache", "node_modules"}));  // the key matched

    store->skipProject("~/node-tools");
    EXPECT_EQ(keys(store->visibleProjects()), QStringList{"/a"});
    store->setSearch("zzz");
    EXPECT_TRUE(store->visibleProjects().empty());
}

TEST_F(ProjectsStoreTest, SkippedProjectsLeaveTheTotalsAndThePlanUntilShownAgain) {
    scanOf({{"/p/a/build", 10, "~/a"}, {"/p/a/dist", 5, "~/a", false}, {"/p/b/build", 20, "~/b"}});
    // 10 + 20: the dist folder of 5 was not chosen by default and does not count.
    EXPECT_EQ(store->selectedBytes(), 30);
    EXPECT_EQ(store->selectedProjectCount(), 2);
    store->skipProject("~/b");
    EXPECT_EQ(store->selectedBytes(), 10);
    EXPECT_EQ(store->selectedProjectCount(), 1);
    // The plan pairs each chosen path with the id from the scan. The skipped "~/b" is absent,
    // although its folder is still ticked.
    ASSERT_TRUE(store->writeSelectedPlan());
    const auto plan = nlohmann::json::parse(slurp(selectedPlan()));
    EXPECT_EQ(plan["selected"],
              nlohmann::json::parse(R"([{"id":"id:/p/a/build","path":"/p/a/build"}])"));
    EXPECT_FALSE(plan.contains("excludedPaths"));
    store->unskipAll();
    EXPECT_EQ(store->selectedBytes(), 30);

    // The project's box brings back what the engine chose in it; a folder it held back comes
    // in only by its own tick.
    store->toggleProject("~/a");  // what the engine chose is in: none of it
    EXPECT_EQ(store->selectedBytes(), 20);
    store->toggleProject("~/a");
    EXPECT_EQ(store->selectedBytes(), 30);
    EXPECT_FALSE(store->selected().count("/p/a/dist"));
    store->toggle("/p/a/dist");
    EXPECT_EQ(store->selectedBytes(), 35);
    // With dist ticked by hand the project is fully chosen, 10 + 5, and one toggle clears both.
    store->toggleProject("~/a");  // all chosen: none of it
    EXPECT_EQ(store->selectedBytes(), 20);
}

TEST_F(ProjectsStoreTest, EachWayAnApplyRunEndsHasItsOutcome) {
    const EngineError refused{EngineError::Refused{"stale plan"}};
    const EngineError failed{EngineError::Failed{1, "boom"}};
    E skip{E::Skipped{"projects", "/p/c", "busy:held", std::nullopt}};
    E::Summary summary;
    summary.bytes = 3;
    // Each row gives the events, the error that ends the run and the outcome expected. An error
    // before any work fails the phase, and its kind picks the reason; an error after some work
    // still ends in done, with the interruption named.
    const struct {
        const char* name;
        std::vector<E> events;
        std::optional<EngineError> end;
        ProjStore::Phase phase;
        std::optional<QString> interruption;
        QStringList notReached;
        qint64 bytes;
    } cases[] = {
        {"refused first", {}, refused, ProjStore::Phase::failedWith("expired"), {}, {}, 0},
        {"failed first", {}, failed, ProjStore::Phase::failedWith("delete"), {}, {}, 0},
        {"failed after work",
         {purgeRemoved("/p/a"), skip, purgeRemoved("/p/d")},
         failed,
         ProjStore::Phase::of(ProjKind::done),
         "engine",
         {"/p/b", "/p/e"},
         10},
        {"failed after summary",
         {purgeRemoved("/p/a"), E{summary}},
         failed,
         ProjStore::Phase::of(ProjKind::done),
         std::nullopt,
         {},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so a new scan must also clear the outcome left by the case
        // before.
        scanOf({{"/p/a", 10},
                {"/p/b", 20},
                {"/p/c", 30},
                {"/p/d", 40, {}, true, true, false},
                {"/p/e", 50}});
        enqueue(c.events, c.end);
        store->remove();
        store->waitUntilIdle();
        EXPECT_EQ(store->phase(), c.phase);
        EXPECT_EQ(store->interruption(), c.interruption);
        EXPECT_EQ(store->notReached(), c.notReached);
        EXPECT_EQ(store->deletedBytes(), c.bytes);
    }
    // Results older than 900 seconds are refused before any file is written.
    fs::remove(selectedPlan());
    scanOf({{"/p/a", 10}});
    // One second past the limit. The removal is refused within the call, so there is nothing to
    // wait for and no run is queued.
    clock.advance(901);
    store->remove();
    EXPECT_EQ(store->phase(), ProjStore::Phase::failedWith("expired"));
    EXPECT_FALSE(fs::exists(selectedPlan()));
}

TEST_F(ProjectsStoreTest, AStoppedApplyEndsStoppedWithWhatItDidNotReach) {
    scanOf({{"/p/a", 10}, {"/p/b", 20}, {"/p/c", 30}});
    engine.scripted.enqueue(Script{{{purgeRemoved("/p/a")}}, std::nullopt, true});
    store->remove();
    // The stop must come after the first removal was taken in; with nothing deleted yet, /p/a
    // could also be counted as not reached.
    ASSERT_TRUE(testing::spinUntil([&] { return !store->deleted().empty(); }));
    store->stop();
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, ProjKind::done);
    // A stop by the user and an error from the engine both end in done; this value tells them
    // apart.
    EXPECT_EQ(store->interruption(), "stopped");
    EXPECT_EQ(store->notReached(), (QStringList{"/p/b", "/p/c"}));
}

TEST_F(ProjectsStoreTest, TakingOverTheSameSmartScanResultNeverBringsBackRemovedFolders) {
    const QString plan = q(tmp.path() / "smart-projects.json");
    // A small plan written by hand, as no scan of this store has left one; the removal below
    // starts from it.
    std::ofstream(plan.toStdString()) << R"({"v":1,"command":"purge","run":"s","createdAt":"x",)"
                                         R"("engineVersion":"1","selected":[]})";
    // The same time is passed each time, so that the store can tell it is offered the same result
    // again.
    const QDateTime at = clock.now();
    const std::vector<E> events{projectItem({"/p/a", 10, "~/a"}), projectItem({"/p/b", 20, "~/b"})};
    store->adopt(events, plan, at);
    store->skipProject("~/b");
    store->adopt(events, plan, at);  // shown already: the skip stays
    EXPECT_EQ(store->skippedProjects(), std::set<QString>{"~/b"});
    enqueue({purgeRemoved("/p/a")});
    store->remove();
    store->waitUntilIdle();
    ASSERT_EQ(store->phase().kind, ProjKind::done);
    // The same events still list /p/a, but it was deleted in the run above, so only /p/b may come
    // back. The skip from before the run is gone too.
    store->adopt(events, plan, at);
    EXPECT_EQ(store->phase().kind, ProjKind::results);
    ASSERT_EQ(store->artifacts().size(), 1u);
    EXPECT_EQ(store->artifacts()[0].path, "/p/b");
    EXPECT_TRUE(store->skippedProjects().empty());

    // Without a plan file the result cannot be applied.
    store->adopt(events, std::nullopt, at);
    store->remove();
    EXPECT_EQ(store->phase(), ProjStore::Phase::failedWith("delete"));
}

TEST_F(ProjectsStoreTest, TheEmptyFoldersChoiceIsSavedAndRescansResults) {
    // Before any scan there are no results to renew, so the engine must not be called.
    store->setIncludeEmpty(true);  // idle: only the preference
    EXPECT_TRUE(engine.scripted.calls.empty());
    EXPECT_TRUE(defaults.value(ProjStore::includeEmptyKey).toBool());
    // A new store reads the choice back from the settings, which proves it was saved and not only
    // kept in memory.
    renew();
    EXPECT_TRUE(store->includeEmpty());
    scanOf({{"/p/a"}});
    EXPECT_EQ(engine.scripted.calls.back().arguments.last(), "--include-empty");
    // Queued first because changing the choice while results are shown starts a scan by itself.
    enqueue({});
    store->setIncludeEmpty(false);
    EXPECT_EQ(store->phase().kind, ProjKind::scanning);
    store->waitUntilIdle();
    // One call from scanOf() and one from the change; idle changes added none.
    EXPECT_EQ(engine.scripted.calls.size(), 2u);
    EXPECT_FALSE(engine.scripted.calls.back().arguments.contains("--include-empty"));
}

// The label is a number and a unit. The recent flag picks between "active" and "changed" for "<1d"
// and for days, but "3mo" reads "changed" even when recent. A label that does not fit, such as an
// unknown unit, a space, no number or one too large, is shown as it came.
TEST(ProjectsStoreTexts, AgeLabels) {
    const struct {
        const char* label;
        bool recent;
        QString text;
    } cases[] = {
        {"unknown", true, L::text("projects.ageUnknown")},
        {"<1d", true, L::text("projects.activeToday")},
        {"<1d", false, L::text("projects.changedToday")},
        {"<3d", false, L::text("projects.activeThisWeek")},
        {"12d", false, L::format(QStringLiteral("projects.changedDays %lld"), qlonglong(12))},
        {"2d", true, L::format(QStringLiteral("projects.activeDays %lld"), qlonglong(2))},
        {"3mo", true, L::format(QStringLiteral("projects.changedMonths %lld"), qlonglong(3))},
        {"2y", false, L::format(QStringLiteral("projects.changedYears %lld"), qlonglong(2))},
        {"5w", false, "5w"},
        {"5 d", false, "5 d"},
        {"d", false, "d"},
        {"٣d", false, "٣d"},  // not ASCII digits
        {"99999999999999999999d", false, "99999999999999999999d"},
    };
    // Read as UTF-8, since one label holds digits outside ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(ProjStore::ageText(QString::fromUtf8(c.label), c.recent), c.text) << c.label;
}

// ---- the scan folder list file ----

TEST_F(ProjectsStoreTest, TheListFileLoadsItsEntriesAndAnUnreadableOneMeansTheDefaults) {
    EXPECT_TRUE(store->scanFolders().isEmpty());
    EXPECT_EQ(store->effectiveScanFolders(), ProjStore::defaultScanFolders());
    for (const char* folder : {"~/projects", "~/src", "~/code", "~/git", "~/workspace", "~/Code"})
        EXPECT_TRUE(store->effectiveScanFolders().contains(folder)) << folder;
    EXPECT_FALSE(store->effectiveScanFolders().contains("~/Library/CloudStorage"));
    // While the defaults are in force, those that are not there are the missing ones.
    for (const QString& folder : ProjStore::defaultScanFolders())
        EXPECT_NE(store->missingScanFolders().count(folder) > 0,
                  store->existingScanFolders().contains(folder))
            << folder.toStdString();

    fs::create_directories(listFile().parent_path());
    // Covers what the reader must cope with: spaces around an entry, a Windows line end, comments
    // with and without indent, a blank line, and the Unicode line separator, which splits like a
    // newline. The repeated "~/dev" is kept.
    std::ofstream(listFile()) << "  ~/dev  \r\n#x\n\n   # y\n/opt/src\xe2\x80\xa8~/dev\n";
    renew();
    EXPECT_EQ(store->scanFolders(), (QStringList{"~/dev", "/opt/src", "~/dev"}));
    EXPECT_EQ(store->effectiveScanFolders(), store->scanFolders());

    // The second line is not valid UTF-8. The whole file is then set aside, the good first line
    // included, and the defaults apply.
    std::ofstream(listFile()) << "~/dev\n\xff\xfe\n";
    renew();
    EXPECT_TRUE(store->scanFolders().isEmpty());
}

TEST_F(ProjectsStoreTest, MissingFoldersAreTestedWhereTheirEntriesPoint) {
    const QString home = q(tmp.path() / "home");
    fs::create_directories(tmp.path() / "home" / "Code");
    fs::create_directories(listFile().parent_path());
    std::ofstream(listFile()) << "~\n~/Code\n~/Gone\n~user/Code\n$HOME/Code\n";
    // A store of its own, because the shared one has a fixed home path and this test needs real
    // folders under home.
    ProjStore s(engine, q(tmp.path() / "plans"), q(listFile()), home, clock, defaults);
    // Only a bare "~" or a leading "~/" stands for home. "~user" and "$HOME" are taken as literal
    // names, so they count as missing although Code exists.
    EXPECT_EQ(s.missingScanFolders(), (std::set<QString>{"~/Gone", "~user/Code", "$HOME/Code"}));
}

TEST_F(ProjectsStoreTest, AddingAndRemovingRewriteTheWholeFile) {
    const std::string header =
        "# Tovra scan folders for Projects (one per line, ~ allowed).\n"
        "# Delete all folders to use the defaults.\n";
    // Pins the header's exact length, so that a change to its text is noticed here.
    EXPECT_EQ(header.size(), 103u);
    fs::create_directories(listFile().parent_path());
    // A note written by hand does not survive: the first change rewrites the file as the header
    // followed by the entries.
    std::ofstream(listFile()) << "# someone's note\n\n";
    renew();
    // Paths are standardized before they are stored: the trailing slash goes, ".." is resolved,
    // and a home prefix becomes "~" only at a full path part, so "/Users/user2" stays as it is.
    const std::pair<const char*, const char*> adds[] = {
        {"/Users/user", "~"},
        {"/Users/user/Projects/", "~/Projects"},
        {"/Users/user/src/../Code", "~/Code"},
        {"/Volumes/Work/src", "/Volumes/Work/src"},
        {"/Users/user2/src", "/Users/user2/src"},
    };
    for (const auto& [path, entry] : adds) {
        EXPECT_TRUE(store->addScanFolder(path));
        EXPECT_EQ(store->scanFolders().last(), entry) << path;
    }
    const std::string full =
        header + "~\n~/Projects\n~/Code\n/Volumes/Work/src\n/Users/user2/src\n";
    EXPECT_EQ(slurp(listFile()), full);

    // Already listed, in its "~" form or as given: nothing changes and nothing is written.
    std::ofstream(listFile()) << "untouched";
    EXPECT_TRUE(store->addScanFolder("/Users/user/Code"));
    EXPECT_TRUE(store->addScanFolder("/Volumes/Work/src"));
    EXPECT_EQ(slurp(listFile()), "untouched");
    // The entries live in memory; the file changed behind the store's back is not read again, and
    // the next write replaces it.
    EXPECT_EQ(store->scanFolders().size(), 5);

    store->addScanFolder("/Users/user/Code/.");  // standardized to a listed entry
    store->removeScanFolder("~/Code");
    store->removeScanFolder("~/nothing");  // still written
    EXPECT_EQ(slurp(listFile()), header + "~\n~/Projects\n/Volumes/Work/src\n/Users/user2/src\n");
    // Removing the last entry leaves only the header, and an empty list means the defaults.
    for (const char* e : {"~", "~/Projects", "/Volumes/Work/src", "/Users/user2/src"})
        store->removeScanFolder(e);
    EXPECT_EQ(slurp(listFile()), header);
    EXPECT_EQ(store->effectiveScanFolders(), ProjStore::defaultScanFolders());
}

TEST_F(ProjectsStoreTest, AFolderWithAControlCharacterIsRefusedAndTheFileKept) {
    EXPECT_TRUE(store->addScanFolder("/Users/user/ok"));
    const std::string before = slurp(listFile());
    // Each of these is a control character or a Unicode line break, and a line break would split
    // one entry into two when the file is read back. Two literals are cut before "b" because it is
    // a hex digit and would be read as part of the escape.
    for (const char* bad : {"/Users/user/a\nb", "/Users/user/a\rb", "/Users/user/tab\x7f",
                            "/Users/user/a\xe2\x80\xa8"
                            "b",
                            "/Users/user/a\xc2\x85"
                            "b"}) {
        EXPECT_FALSE(store->addScanFolder(QString::fromUtf8(bad))) << bad;
        // The refused path is kept exactly as given, so the screen can explain which folder was
        // meant; the next accepted folder clears it.
        EXPECT_EQ(store->refusedFolder(), QString::fromUtf8(bad));
    }
    EXPECT_EQ(store->scanFolders(), QStringList{"~/ok"});
    EXPECT_EQ(slurp(listFile()), before);
    EXPECT_TRUE(store->addScanFolder("/Users/user/fine"));
    EXPECT_EQ(store->refusedFolder(), std::nullopt);
}

TEST_F(ProjectsStoreTest, AListThatCannotBeWrittenStillChangesInMemory) {
    fs::create_directories(tmp.path() / "ro");
    fs::permissions(tmp.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, such as root, may write in spite of the mode bits, and then the failure this
    // test needs cannot be produced.
    if (::access((tmp.path() / "ro").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that write anywhere";
    // The list file would need a new folder "sub" inside the read-only one, so saving must fail.
    ProjStore s(engine, q(tmp.path() / "plans"), q(tmp.path() / "ro" / "sub" / "purge-paths.list"),
                "/Users/user", clock, defaults);
    // The result tells whether the folder was accepted, not whether the file was saved.
    EXPECT_TRUE(s.addScanFolder("/Users/user/dev"));
    EXPECT_EQ(s.scanFolders(), QStringList{"~/dev"});
    EXPECT_EQ(s.effectiveScanFolders(), QStringList{"~/dev"});
    fs::permissions(tmp.path() / "ro", fs::perms::owner_all);
}

}  // namespace
}  // namespace tovra::kit
