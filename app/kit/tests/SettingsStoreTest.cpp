// The settings store: what each edit writes, that edits made in quick succession all reach the
// engine (a fake engine that answers slowly, and the real one on a temporary home), clamping,
// the engine configuration's line order, and the self-uninstall's guards.

#include "app/kit/features/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/kit/engine/ProcessSettingsSource.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/MemorySettings.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
// This home is only text for the ~ forms; the fake source keeps its lists in memory, so the folder
// need not exist.
const QString kHome = QStringLiteral("/home/a");

// The source is declared before the store because members are built in that order and the store
// takes it. The first load is needed as well: the store refuses list edits before a reading. Calls
// are then cleared, so a test sees only its own.
struct Fixture {
    std::shared_ptr<MemorySettings> source = std::make_shared<MemorySettings>();
    SettingsStore store{source, nullptr, kHome};
    Fixture() {
        store.load();
        EXPECT_TRUE(store.waitUntilIdle());
        source->calls.clear();
    }
};

TEST(SettingsStore, EachEditWritesWhatItShouldAndReadsBack) {
    using Op = std::function<void(SettingsStore&)>;
    // "before" changes what the fake holds, and null leaves the fixture's defaults. "calls" is the
    // exact list of writes and resets expected, in order; an empty one means that the edit must
    // not reach the engine at all.
    struct Case {
        const char* name;
        std::function<void(MemorySettings&)> before;
        Op op;
        std::vector<MemorySettings::Call> calls;
    };
    const auto lines = [](std::initializer_list<const char*> l) {
        QStringList out;
        for (const char* s : l)
            out.append(QString::fromUtf8(s));
        return out;
    };
    const std::vector<Case> cases = {
        {"an added pattern follows the defaults, once",
         nullptr,
         [](SettingsStore& s) {
             // A list still at its defaults is written out whole with the new entry behind them,
             // since the engine takes a full list. The second "/a" is dropped although both came
             // in the same call.
             s.addCleanPatterns({"/a", "/a"});
         },
         {{"write clean-list", lines({"~/.ssh", "FINDER_METADATA", "/a"})}}},
        {"a removed pattern goes wherever it is",
         nullptr,
         [](SettingsStore& s) { s.removeCleanPattern("FINDER_METADATA"); },
         {{"write clean-list", lines({"~/.ssh"})}}},
        {"keeping the Trash that is kept writes nothing",
         [](MemorySettings& m) {
             // The saved form ends in a slash and still counts as the Trash, so there is nothing
             // to change and no write.
             m.s.cleanList.state = EngineSettings::ListState::custom;
             m.s.cleanList.patterns = {"~/.Trash/"};
         },
         [](SettingsStore& s) { s.setKeepTrash(true); },
         {}},
        {"letting the Trash go removes every form of it",
         [](MemorySettings& m) {
             // "~/.Trash/", "$HOME/.Trash" and "/home/a/.Trash" are the same folder in three
             // spellings and all go. "/home/ab/.Trash" belongs to another home and stays; leaving
             // out just one spelling would keep the Trash protected after the switch went off.
             m.s.cleanList.state = EngineSettings::ListState::custom;
             m.s.cleanList.patterns = {"~/.Trash/", "/x", "$HOME/.Trash", "/home/a/.Trash",
                                       "/home/ab/.Trash"};
         },
         [](SettingsStore& s) { s.setKeepTrash(false); },
         {{"write clean-list", lines({"/x", "/home/ab/.Trash"})}}},
        {"a never-run id set again moves to the end",
         [](MemorySettings& m) {
             // The id is taken out and put at the end, so [a, b] becomes [b, a] and no id stands
             // twice.
             m.s.optimizeList.ids = {"a", "b"};
         },
         [](SettingsStore& s) { s.setNeverRun("a", true); },
         {{"write optimize-list", lines({"b", "a"})}}},
        {"scan folders are written in the home's ~ form",
         nullptr,
         [](SettingsStore& s) {
             // "/home/a/dev" turns into "~/dev", which the defaults already hold, so it is not
             // added again. "/home/a/code" becomes "~/code", and "/home/ab/x" lies outside the
             // home and keeps its full path.
             s.addScanFolders({"/home/a/code", "/home/ab/x", "/home/a/dev"});
         },
         {{"write purge-paths", lines({"~/dev", "~/www", "~/code", "/home/ab/x"})}}},
        {"the only saved limit removed resets the configuration",
         [](MemorySettings& m) {
             // Taking out the last value leaves nothing to save, so the configuration is reset
             // instead of being written empty.
             m.s.engineConf.values = {{"TOVRA_TIMEOUT_PKG_LIST_SEC", 40}};
         },
         [](SettingsStore& s) { s.setTimeout("TOVRA_TIMEOUT_PKG_LIST_SEC", std::nullopt); },
         {{"reset engine-conf", {}}}},
        {"the activity log off keeps saved limits, keys in order",
         [](MemorySettings& m) {
             // The log being off is stored as TOVRA_NO_OPLOG=1 beside the limits. The lines come
             // out sorted by key, whatever order the values were set in.
             m.s.engineConf.values = {{"TOVRA_TIMEOUT_PKG_LIST_SEC", 40},
                                      {"TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC", 9}};
         },
         [](SettingsStore& s) { s.setActivityLog(false); },
         {{"write engine-conf", lines({"TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC=9",
                                       "TOVRA_NO_OPLOG=1", "TOVRA_TIMEOUT_PKG_LIST_SEC=40"})}}},
        {"a key that is no time limit writes nothing",
         nullptr,
         [](SettingsStore& s) { s.setTimeout("TOVRA_SOMETHING", 5); },
         {}},
        {"reset all resets the four lists in order",
         nullptr,
         [](SettingsStore& s) { s.resetAll(); },
         {{"reset clean-list", {}},
          {"reset optimize-list", {}},
          {"reset purge-paths", {}},
          {"reset engine-conf", {}}}},
    };
    // Each case gets a fixture of its own, so no edit builds on the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.before) {
            c.before(*f.source);
            f.store.load();
            ASSERT_TRUE(f.store.waitUntilIdle());
            f.source->calls.clear();
        }
        // Counted after the reload above, so only reads caused by the edit itself are measured.
        const int readsBefore = f.source->reads;
        c.op(f.store);
        ASSERT_TRUE(f.store.waitUntilIdle());
        EXPECT_EQ(f.source->calls, c.calls);
        // One read back is enough even for the reset of all four lists. Cases that write nothing
        // are left out, as this test makes no claim about their reads.
        if (!c.calls.empty()) {
            EXPECT_EQ(f.source->reads, readsBefore + 1) << "one read back after the edit";
            EXPECT_EQ(*f.store.settings(), f.source->s) << "the store shows what the engine holds";
        }
        EXPECT_FALSE(f.store.busy());
    }
}

TEST(SettingsStore, BusyAndPendingWhileAnEditWaitsThenAFailureIsShownAndReadBack) {
    Fixture f;
    // The delay keeps the write under way while the checks below run. The edit itself returns at
    // once, with the store busy and the change marked as pending.
    f.source->delay = std::chrono::milliseconds(50);
    f.store.setNeverRun("disk_verify", true);
    EXPECT_TRUE(f.store.busy());
    EXPECT_TRUE(f.store.isPending("neverRun.disk_verify"));
    // The pending value is the one asked for, so a switch can already show it before the engine
    // has answered. It is kept under "neverRun." and the id, and another id is not touched by it.
    EXPECT_EQ(f.store.pendingToggle("neverRun.disk_verify"), true);
    EXPECT_FALSE(f.store.isPending("neverRun.other"));
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_FALSE(f.store.busy());
    EXPECT_FALSE(f.store.isPending("neverRun.disk_verify"));
    EXPECT_EQ(f.store.pendingToggle("neverRun.disk_verify"), std::nullopt);

    // The engine's own words for the refusal become the message. The settings are read again, so
    // the view goes back to what the engine really holds, and the phase stays loaded because that
    // reading worked.
    f.source->failWrites = true;
    const int reads = f.source->reads;
    f.store.addCleanPatterns({"/x"});
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.errorMessage(), QStringLiteral("bad entry"));
    EXPECT_EQ(f.source->reads, reads + 1) << "read back after a failure too";
    EXPECT_EQ(f.store.phase(), SettingsStore::Phase::loaded);

    f.source->failWrites = false;
    f.store.addCleanPatterns({"/y"});
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.errorMessage(), std::nullopt) << "a later success clears the message";
}

// A list the engine could not read shows no entries; an edit made from that empty view would
// write it back without them. Every edit of such a list is refused with the reason, and nothing
// is written; a reset still goes through. The same holds before any reading.
TEST(SettingsStore, AnUnreadableProtectListIsNeverWrittenFromItsEmptyView) {
    Fixture f;
    f.source->s.cleanList.state = EngineSettings::ListState::unreadable;
    f.source->s.optimizeList.state = EngineSettings::ListState::unreadable;
    f.store.load();
    ASSERT_TRUE(f.store.waitUntilIdle());
    f.source->calls.clear();
    // Each edit would take the list shown as its starting point: adding, removing, the Trash
    // switch and the never-run switch, which covers both lists marked unreadable above.
    const std::vector<std::function<void()>> edits = {
        [&] { f.store.addCleanPatterns({"/srv/new"}); },
        [&] { f.store.removeCleanPattern("~/.ssh"); },
        [&] { f.store.setKeepTrash(true); },
        [&] { f.store.setNeverRun("disk_verify", true); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        ASSERT_TRUE(f.store.waitUntilIdle());
        EXPECT_TRUE(f.source->callsSoFar().empty()) << "edit " << i;
        EXPECT_EQ(f.store.errorMessage(), L::text(QStringLiteral("settings.protection.locked")))
            << "edit " << i;
    }
    // A reset does not depend on the entries shown, so it cannot lose any by mistake and is the
    // way out of an unreadable list.
    f.store.resetCleanList();
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.source->callsSoFar(),
              (std::vector<MemorySettings::Call>{{QStringLiteral("reset clean-list"), {}}}));

    // This store shares the source but never loads. The one call counted below is still the reset
    // from above, so its edit added nothing.
    SettingsStore unread(f.source, nullptr, kHome);
    unread.addCleanPatterns({"/srv/new"});
    ASSERT_TRUE(unread.waitUntilIdle());
    EXPECT_EQ(f.source->callsSoFar().size(), 1u) << "nothing written before a reading";
}

TEST(SettingsStore, EditsMadeOneMillisecondApartAreAllKept) {
    Fixture f;
    // A slow engine: the second edit is made while the first is still being written.
    f.source->delay = std::chrono::milliseconds(30);
    // The first write takes 30 ms and the pauses are 1 ms, so later edits arrive before the store
    // has read anything back. Each must be worked out from the result of the one before it: built
    // on the list as shown, the second write would hold "/second" but not "/first".
    f.store.addCleanPatterns({"/first"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.store.addCleanPatterns({"/second"});
    f.store.setNeverRun("a", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.store.setNeverRun("b", true);
    f.store.setTimeout("TOVRA_TIMEOUT_PKG_LIST_SEC", 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.store.setActivityLog(false);
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.source->s.cleanList.patterns,
              (std::vector<std::string>{"~/.ssh", "FINDER_METADATA", "/first", "/second"}));
    EXPECT_EQ(f.source->s.optimizeList.ids, (std::vector<std::string>{"a", "b"}));
    // The limit and the log switch are separate edits of one configuration, so both values must
    // survive, just as both entries of a list do.
    EXPECT_EQ(f.source->s.engineConf.values,
              (std::map<std::string, std::int64_t>{{"TOVRA_NO_OPLOG", 1},
                                                   {"TOVRA_TIMEOUT_PKG_LIST_SEC", 40}}));
}

TEST(SettingsStore, TimeLimitsAreClampedToWhatTheEngineTakes) {
    // The range is 1 to 3600 with both ends allowed: 0 and -5 become 1, 3601 and 5000 become 3600.
    // A value out of range is moved to the nearest end and saved, not refused.
    const std::vector<std::pair<int, int>> cases = {
        {0, 1}, {-5, 1}, {1, 1}, {60, 60}, {3600, 3600}, {3601, 3600}, {5000, 3600}};
    for (const auto& [asked, saved] : cases) {
        SCOPED_TRACE(asked);
        Fixture f;
        f.store.setTimeout("TOVRA_TIMEOUT_QUICK_DETECT_SEC", asked);
        ASSERT_TRUE(f.store.waitUntilIdle());
        EXPECT_EQ(f.source->s.engineConf.values.at("TOVRA_TIMEOUT_QUICK_DETECT_SEC"), saved);
        EXPECT_TRUE(f.store.timeoutIsSaved("TOVRA_TIMEOUT_QUICK_DETECT_SEC"));
    }
}

TEST(SettingsStore, DerivedStateAndPathForms) {
    Fixture f;
    EXPECT_TRUE(f.store.cleanListIsDefault());
    EXPECT_EQ(f.store.cleanPatterns(), (QStringList{"~/.ssh", "FINDER_METADATA"}));
    EXPECT_TRUE(f.store.scanFoldersAreDefault());
    EXPECT_EQ(f.store.abbreviate("/home/a"), "~");
    EXPECT_EQ(f.store.abbreviate("/home/a/x"), "~/x");
    // Only a whole path component counts as the home, so "/home/ab/x" is not shortened. In the
    // same way expand replaces "~" alone or before a slash and leaves "~other/x" as it is.
    EXPECT_EQ(f.store.abbreviate("/home/ab/x"), "/home/ab/x");
    EXPECT_EQ(f.store.expand("~"), "/home/a");
    EXPECT_EQ(f.store.expand("~/x"), "/home/a/x");
    EXPECT_EQ(f.store.expand("~other/x"), "~other/x");

    // The two unreadable lists are shown differently on purpose: the protection list shows the
    // patterns it was given, here none, while the scan folders fall back to their defaults.
    f.source->s.cleanList.state = EngineSettings::ListState::unreadable;
    f.source->s.cleanList.patterns = {};
    f.source->s.purgePaths.state = EngineSettings::ListState::unreadable;
    f.source->failReads = false;
    f.store.load();
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_TRUE(f.store.cleanListUnreadable());
    EXPECT_EQ(f.store.cleanPatterns(), QStringList{}) << "an unreadable list shows its patterns";
    EXPECT_EQ(f.store.scanFolders(), (QStringList{"~/dev", "~/www"}))
        << "an unreadable purge list shows its defaults";

    // A reload that fails after a good one leaves the phase and the settings as they were and only
    // adds a message, so the panes keep showing what was read.
    f.source->failReads = true;
    f.store.load();
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.phase(), SettingsStore::Phase::loaded)
        << "a failed reload keeps what was read";
    EXPECT_TRUE(f.store.settings().has_value());
    EXPECT_TRUE(f.store.errorMessage().has_value());
}

TEST(SettingsStore, IgnoreListAndPreviewText) {
    // Spaces and tabs around a line are removed before it is judged, so the indented "#x" is a
    // comment too. Blank lines are dropped.
    EXPECT_EQ(SettingsStore::parseIgnoreList(
                  "# Tovra ignored updates\n\n   org.a.app  \norg.b@2.0\n\t#x\n"),
              (QStringList{"org.a.app", "org.b@2.0"}));
    const std::vector<std::pair<QString, QString>> ids = {
        {"org.b@2.0", "org.b"}, {"org.a", "org.a"}, {"@1.0", "1.0"}, {"@", "@"}};
    for (const auto& [entry, id] : ids)
        EXPECT_EQ(SettingsStore::ignoredId(entry), id) << entry.toStdString();
    // The colour codes are stripped, the done line and both spellings of the dry run banner are
    // left out, and the remaining line loses the blanks at its ends.
    EXPECT_EQ(
        SettingsStore::plain("\x1b[1;32m✓ done\x1b[0m\nDRY RUN\nDry run only\n  Would write x  \n"),
        "Would write x");
    // Entries between the colons are compared whole. The empty one in "::" does no harm, but a
    // slash at the end makes a different entry, so the second PATH does not match.
    EXPECT_TRUE(SettingsStore::pathHolds("/bin::/home/a/.local/bin", "/home/a/.local/bin"));
    EXPECT_FALSE(SettingsStore::pathHolds("/bin:/home/a/.local/bin/", "/home/a/.local/bin"));
}

// ---- the app's own removal

SettingsStore::SwitchOffs switchOffs(QStringList& log, bool menuBarOffWorks, QString battery,
                                     bool& appExists) {
    // The log and the flag for the app's existence are held by reference, so the caller must keep
    // both alive as long as the store may call these functions. The menu bar always reports itself
    // on and the login start off, so "login off" in a log would mean that a switch already off was
    // turned off again.
    SettingsStore::SwitchOffs s;
    s.menuBarEnabled = [] { return true; };
    s.disableMenuBar = [&log, menuBarOffWorks] {
        log.append("menu bar off");
        return menuBarOffWorks;
    };
    s.launchAtLoginEnabled = [] { return false; };
    s.disableLaunchAtLogin = [&log] {
        log.append("login off");
        return true;
    };
    s.batteryHelperStatus = [battery] { return battery; };
    // The answer comes through the callback, at once and always as a failure, which lets the tests
    // count the battery helper among the things that stayed on.
    s.unregisterBatteryHelper = [&log](std::function<void(bool)> done) {
        log.append("battery off");
        done(false);
    };
    s.removeDockTile = [&log](const QString&) { log.append("dock"); };
    s.exists = [&appExists](const QString&) { return appExists; };
    return s;
}

TEST(SettingsStore, UninstallPreviewCountsOnlyForTheChoiceItWasMadeFor) {
    Fixture f;
    // The two choices differ only in the logs. That one flag must be enough for a preview made for
    // the first to say nothing about the second.
    const UninstallChoice a{{"/usr/local/bin"}, false, false, true};
    UninstallChoice b = a;
    b.logs = true;
    f.store.previewUninstall("/app", a);
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.uninstallPreviewChoice(), a);
    EXPECT_EQ(f.store.uninstallPreview(), QStringList{"/app"});

    // A sheet opened again starts with nothing confirmed.
    f.store.clearUninstallPreview();
    EXPECT_TRUE(f.store.uninstallPreview().isEmpty());
    EXPECT_EQ(f.store.uninstallPreviewChoice(), std::nullopt);

    // A preview overtaken by a clear does not come back.
    f.source->delay = std::chrono::milliseconds(40);
    // The clear comes while the preview is still held up for 40 ms, so its late answer must be
    // dropped and not fill the sheet again.
    f.store.previewUninstall("/app", a);
    f.store.clearUninstallPreview();
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.uninstallPreviewChoice(), std::nullopt);

    // A failed preview confirms nothing; a change of choice drops the old proof at once.
    f.store.previewUninstall("/app", a);
    ASSERT_TRUE(f.store.waitUntilIdle());
    // The delay set above still holds, so the first check after the next preview runs while that
    // one is under way: the proof for the earlier choice is gone before the engine has answered.
    f.source->failUninstall = true;
    f.store.previewUninstall("/app", b);
    EXPECT_EQ(f.store.uninstallPreviewChoice(), std::nullopt);
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.uninstallPreviewChoice(), std::nullopt);
    EXPECT_TRUE(f.store.uninstallPreview().isEmpty());
    // The refusal is kept in the engine's words for the sheet, until a preview goes through.
    EXPECT_EQ(f.store.uninstallPreviewError(), QStringLiteral("refused"));
    f.source->failUninstall = false;
    f.store.previewUninstall("/app", b);
    ASSERT_TRUE(f.store.waitUntilIdle());
    EXPECT_EQ(f.store.uninstallPreviewError(), std::nullopt);
}

TEST(SettingsStore, UninstallRunsOnceAndTellsWhatCouldNotBeTurnedOff) {
    Fixture f;
    QStringList log;
    bool appExists = true;
    f.store.switchOffs = switchOffs(log, false, "needs_approval", appExists);
    // The delay keeps the first run going while the second is asked for. The second call returns
    // false and its callback is not called, which is why one result is expected in the end.
    f.source->delay = std::chrono::milliseconds(30);
    std::vector<bool> results;
    const UninstallChoice choice{{}, false, false, true};
    EXPECT_TRUE(f.store.uninstall("/app", choice, [&](bool gone) { results.push_back(gone); }));
    EXPECT_FALSE(f.store.uninstall("/app", choice, [&](bool gone) { results.push_back(gone); }))
        << "a second run while one runs is refused";
    // The end is known only through the callback, so the test runs until a result is there, for up
    // to 60000 ms, before it reads the log.
    ASSERT_TRUE(testing::spinUntil([&] { return !results.empty(); }, 60000));
    f.store.waitUntilIdle();
    EXPECT_EQ(results, std::vector<bool>{true});
    // The login start was off and is skipped, while a battery helper that waits for approval is
    // still taken out. The Dock tile comes last, after the app has gone.
    EXPECT_EQ(log, (QStringList{"menu bar off", "battery off", "dock"}));
    // Neither failure stops the uninstall; they are gathered to be told afterwards.
    EXPECT_EQ(f.store.switchOffFailures().size(), 2) << "the menu bar and the battery helper";
    const auto calls = f.source->callsSoFar();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "uninstall");
}

// The engine reports a failure both times, and whether the app still exists decides what it means.
// If it stays, the result is false, a message is shown and the Dock tile is kept. If it is gone
// all the same, the uninstall counts as done, without a message, and the tile is removed.
TEST(SettingsStore, UninstallFailureKeepsTheAppUnlessItIsGone) {
    for (bool appStays : {true, false}) {
        SCOPED_TRACE(appStays);
        Fixture f;
        QStringList log;
        bool appExists = appStays;
        f.store.switchOffs = switchOffs(log, true, "not_found", appExists);
        f.source->failUninstall = true;
        std::optional<bool> result;
        f.store.uninstall("/app", {}, [&](bool gone) { result = gone; });
        ASSERT_TRUE(testing::spinUntil([&] { return result.has_value(); }, 60000));
        EXPECT_EQ(*result, !appStays);
        EXPECT_EQ(f.store.errorMessage().has_value(), appStays);
        EXPECT_EQ(log.contains("dock"), !appStays);
        EXPECT_FALSE(log.contains("battery off")) << "a helper not registered is left alone";
        // After a failure the sheet may try again.
        if (appStays)
            EXPECT_FALSE(f.store.uninstalling());
    }
}

// ---- fingerprint sudo

TEST(SettingsStore, FingerprintStateComesFromTheLastTouchidTask) {
    using T = SettingsStore::TouchID;
    using Task = EngineEvent::TaskResult;
    // The result word is judged first, so "unavailable" means unsupported even beside "enabled".
    // Otherwise the state decides, and no task, no state or an unknown word all count as failed
    // instead of being taken for off.
    const std::vector<std::pair<std::optional<Task>, T>> states = {
        {std::nullopt, T::failed},
        {Task{"touchid", "", "unavailable", "enabled"}, T::unsupported},
        {Task{"touchid", "", "unchanged", std::nullopt}, T::failed},
        {Task{"touchid", "", "unchanged", "enabled"}, T::enabled},
        {Task{"touchid", "", "unchanged", "disabled"}, T::disabled},
        {Task{"touchid", "", "unchanged", "other"}, T::failed},
    };
    for (const auto& [task, state] : states)
        EXPECT_EQ(SettingsStore::touchIDState(task), state);

    // The engine is declared before the store, which keeps a plain pointer to it, so it is
    // destroyed after the store.
    testing::ScriptedEngine engine;
    auto source = std::make_shared<MemorySettings>();
    SettingsStore store(source, &engine, kHome);
    // A preview whose hint proposes a change; other sections and ids are ignored.
    engine.enqueue({{{EngineEvent{Task{"touchid", "", "unchanged", "disabled"}},
                      EngineEvent{EngineEvent::Hint{"other", "/x", std::string("touchid_add")}},
                      EngineEvent{EngineEvent::Hint{"touchid", "/etc/pam.d/sudo",
                                                    std::string("touchid_add")}}}},
                    std::nullopt});
    store.previewTouchID(true);
    ASSERT_TRUE(store.waitUntilIdle());
    ASSERT_TRUE(store.touchIDChange().has_value());
    EXPECT_EQ(*store.touchIDChange(), (SettingsStore::TouchIDChange{true, "/etc/pam.d/sudo"}));
    EXPECT_EQ(engine.calls.back().arguments, (QStringList{"enable", "--dry-run"}));

    // A failed change says so and checks again.
    engine.enqueue({{{EngineEvent{Task{"touchid", "", "failed", std::nullopt}}}}, std::nullopt});
    engine.enqueue({{{EngineEvent{Task{"touchid", "", "unchanged", "disabled"}}}}, std::nullopt});
    store.applyTouchID(true);
    // The proposed change is dropped as soon as it is applied, not when the engine answers, so it
    // cannot be confirmed a second time.
    EXPECT_EQ(store.touchIDChange(), std::nullopt);
    EXPECT_TRUE(store.busy());
    // Both conditions are needed, as the state comes from the second run and the store must have
    // finished as well. The message of the failed first run has to outlast that check.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store.touchID() == SettingsStore::TouchID::disabled && !store.busy(); },
        60000));
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_TRUE(store.errorMessage().has_value());
    EXPECT_EQ(engine.calls.back().arguments, QStringList{"status"});
}

// ---- the real engine

class SettingsStoreRealEngine : public ::testing::Test {
  protected:
    // The order of these members matters. The folder comes first because the rest take their paths
    // from it, and the environment is set before the source and the store are built. This way the
    // real engine works in the temporary home and not in the files of whoever runs the tests.
    base::TempDir dir_;
    fs::path home() const { return dir_.path(); }
    base::ScopedEnv home_{"HOME", home().string()};
    base::ScopedEnv config_{"XDG_CONFIG_HOME", (home() / ".config").string()};
    base::ScopedEnv data_{"XDG_DATA_HOME", (home() / ".local/share").string()};
    base::ScopedEnv cache_{"XDG_CACHE_HOME", (home() / ".cache").string()};
    base::ScopedEnv state_{"XDG_STATE_HOME", (home() / ".local/state").string()};
    std::shared_ptr<ProcessSettingsSource> source_ =
        std::make_shared<ProcessSettingsSource>(QStringLiteral(TOVRA_REAL_ENGINE_DIR));
    SettingsStore store_{source_, nullptr, QString::fromStdString(home().string())};
};

TEST_F(SettingsStoreRealEngine, TwoEditsOneMillisecondApartAreBothInTheEnginesList) {
    store_.load();
    ASSERT_TRUE(store_.waitUntilIdle());
    // The message is read only when the check fails, which is when there is one to print; after a
    // good load it may be empty.
    ASSERT_EQ(store_.phase(), SettingsStore::Phase::loaded) << store_.errorMessage()->toStdString();
    // These are the same quick edits as in the test with the slow fake, now with the time that
    // real engine runs take. No wait stands between them, so they have to queue up in the store.
    store_.addCleanPatterns({"/srv/one"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    store_.addCleanPatterns({"/srv/two"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    store_.setNeverRun("disk_verify", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    store_.setNeverRun("sqlite_vacuum", true);
    ASSERT_TRUE(store_.waitUntilIdle());
    // The lists are read from the source again and not taken from the store, so this tests what
    // the engine has saved and not only what the store believes.
    const auto read = source_->read();
    ASSERT_TRUE(read.hasValue());
    const auto& patterns = read.value().cleanList.patterns;
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), "/srv/one"), patterns.end());
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), "/srv/two"), patterns.end());
    // The home is new, so no other ids can be there and the list must match exactly, in the order
    // of the edits.
    EXPECT_EQ(read.value().optimizeList.ids,
              (std::vector<std::string>{"disk_verify", "sqlite_vacuum"}));
}

TEST_F(SettingsStoreRealEngine, TheConfigurationFileKeepsItsLinesInKeyOrder) {
    store_.load();
    ASSERT_TRUE(store_.waitUntilIdle());
    // The values are set in an order that is not the order of their keys, so the sorted lines
    // expected below cannot come about by chance. The 5000 is over the limit and is saved as 3600.
    store_.setTimeout("TOVRA_TIMEOUT_PKG_LIST_SEC", 40);
    store_.setActivityLog(false);
    store_.setTimeout("TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC", 5000);
    ASSERT_TRUE(store_.waitUntilIdle());
    ASSERT_TRUE(store_.settings().has_value());
    std::ifstream in(store_.settings()->engineConf.file);
    std::vector<std::string> lines;
    // Comment lines and blank ones are left out, so the text that the engine puts around the
    // values may change freely.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC=3600",
                                        "TOVRA_NO_OPLOG=1", "TOVRA_TIMEOUT_PKG_LIST_SEC=40"}));
    EXPECT_FALSE(store_.activityLog());
    EXPECT_EQ(store_.timeout("TOVRA_TIMEOUT_PKG_LIST_SEC"), 40);

    // Each value removed in turn; the last one resets the file.
    store_.setTimeout("TOVRA_TIMEOUT_PKG_LIST_SEC", std::nullopt);
    store_.setTimeout("TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC", std::nullopt);
    // Turning the log on again removes its key and does not store a value for "on", so after this
    // third edit no value is left.
    store_.setActivityLog(true);
    ASSERT_TRUE(store_.waitUntilIdle());
    EXPECT_TRUE(store_.settings()->engineConf.values.empty());
    EXPECT_TRUE(store_.activityLog());
    // With nothing saved, timeout gives the engine's own default, 30, and not the 40 set before.
    EXPECT_EQ(store_.timeout("TOVRA_TIMEOUT_PKG_LIST_SEC"), 30) << "the engine's default again";
}

}  // namespace
}  // namespace tovra::kit
