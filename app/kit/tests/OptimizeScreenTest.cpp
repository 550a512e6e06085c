// The Optimize screen: its decisions as tables over a store fed by a scripted engine (row
// texts, chips, states, the machine card's meters, the bottom bar), the view's own behaviour
// (the first check, placeholders, picking, the info button's popover, the context menu), and
// screenshots of every phase in each look.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/optimize/OptimizeScreenModel.h"
#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/features/optimize/OptimizeView.h"
#include "app/kit/features/optimize/TaskInfoButton.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/lists/TaskRow.h"
#include "app/ui/motion/AppScaleFade.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace OSM = OptimizeScreen;
using testing::ScriptedEngine;
using Outcome = OptimizeStore::Outcome;
using Phase = OptimizeStore::Phase;
using Kind = ui::StatusChip::Kind;

// The state goes in as free text, so a test can send a word the store does not know. The made-up
// title shows whether a screen text came from the engine or from the translations.
EngineEvent task(const std::string& id, const std::string& state, std::string detail = "") {
    return {EngineEvent::TaskResult{id, "Engine title of " + id, state, detail}};
}
// Looks up the expected text by its key, so the tests hold in whatever language the strings are
// loaded.
QString t(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// Holds one store with its scripted engine, fake clock and list file. A test calls make() first,
// since check() and entry() dereference store_.
class OptimizeScreenTest : public ::testing::Test {
  protected:
    // Replaces the current store, so a reference from an earlier make() is dead after the next
    // call. The defaults are 6 of 16 GiB memory in use, two hours of uptime, and a 250 GiB disk
    // with 70 free and 60 available.
    OptimizeStore& make(bool admin = true,
                        std::optional<OptimizeStore::SystemInfo> info = OptimizeStore::SystemInfo{
                            6LL << 30, 16LL << 30, 7200,
                            platform::DiskSpace{250LL << 30, 70LL << 30, 60LL << 30}}) {
        // The info value is copied into its lambda and stays fixed for this store, while the
        // running apps are read through this, so a later change to running_ shows at the next
        // call.
        store_ = std::make_unique<OptimizeStore>(
            engine_, testing::q(dir_.path() / "optimize.list"), admin, [info] { return info; },
            [this] { return running_; }, clock_);
        return *store_;
    }
    // Runs one whole check with the given events. The script must be queued before check() asks
    // the engine for it, and the wait makes the new entries readable on return.
    void check(std::vector<EngineEvent> events) {
        engine_.enqueue({{std::move(events)}, std::nullopt});
        store_->check();
        store_->waitUntilIdle();
    }
    // The id must already be in the store, because the result of task() is dereferenced untested.
    // An id outside the catalogue, such as unknown_id, gets there by way of a check's events.
    const OptimizeStore::Entry& entry(const std::string& id) { return *store_->task(id); }
    // Keeps the order of OSM::chips, so comparisons also pin which chip comes first.
    std::vector<QString> chipTexts(const std::string& id) {
        std::vector<QString> out;
        for (const auto& c : OSM::chips(*store_, entry(id)))
            out.push_back(c.text);
        return out;
    }

    base::TempDir dir_;
    ScriptedEngine engine_;
    FakeClock clock_;
    std::set<std::string> running_;
    // Declared last so that it is destroyed first, while the engine, the clock and the running_
    // set that its lambda reads still exist.
    std::unique_ptr<OptimizeStore> store_;
};

TEST_F(OptimizeScreenTest, SubtitlesFollowResultThenPreview) {
    auto& store = make(false);
    // Protected before the check, so its skipped preview must read as protected and not as any
    // other reason for skipping.
    store.setProtected("sqlite_vacuum", true);
    // One task for each wording: five states that give a fixed reason, then two whose own detail
    // must come through, one of them for an id outside the catalogue.
    check({task("network_optimization", "applied"), task("sqlite_vacuum", "skipped"),
           task("saved_state_cleanup", "skipped"), task("fix_broken_configs", "failed"),
           task("cache_refresh", "attention"), task("coreduet_cleanup", "unavailable"),
           task("disk_verify", "unchanged", "all clean"), task("unknown_id", "applied", "x")});
    struct Case {
        const char* id;
        QString subtitle;
    };
    for (const Case& c : {Case{"sqlite_vacuum", t("optimize.reason.protected")},
                          Case{"saved_state_cleanup", t("optimize.reason.skipped")},
                          Case{"fix_broken_configs", t("optimize.reason.failed")},
                          Case{"cache_refresh", t("optimize.reason.attention")},
                          Case{"coreduet_cleanup", t("optimize.reason.unavailable")},
                          Case{"disk_verify", "all clean"}, Case{"unknown_id", "x"}})
        EXPECT_EQ(OSM::subtitle(store, entry(c.id)), c.subtitle) << c.id;
    // The preview is still the same skipped result. Without the protection the subtitle falls
    // through to the open apps reason, while saved_state_cleanup with the same state got the
    // general one: the wording depends on the task too.
    store.setProtected("sqlite_vacuum", false);
    EXPECT_EQ(OSM::subtitle(store, entry("sqlite_vacuum")), t("optimize.reason.appsOpen"));

    // An administrator task skipped in the run, without and with the helper.
    engine_.enqueue({{}, std::nullopt});
    // The script holds no events, so the skipped outcome below is the store's own doing and not
    // something the engine reported.
    store.run();
    store.waitUntilIdle();
    ASSERT_EQ(entry("network_optimization").result, Outcome::skipped);
    EXPECT_EQ(OSM::subtitle(store, entry("network_optimization")),
              t("optimize.result.adminSkipped"));
    // This destroys the first store. The reference named store must not be used from here on, but
    // entry() follows store_ and so reads the new one.
    auto& helped = make(true);
    check({task("network_optimization", "applied"), task("cache_refresh", "applied", "fonts")});
    // An applied preview starts ticked, so this toggle takes cache_refresh out of the run.
    helped.toggle("cache_refresh");
    // The engine reports the unticked task anyway and stays silent on the ticked one. The first
    // must get no result and the second must end as skipped, here with the plain wording because
    // this store has the helper.
    engine_.enqueue({{{task("cache_refresh", "applied")}}, std::nullopt});
    helped.run();
    helped.waitUntilIdle();
    EXPECT_EQ(OSM::subtitle(helped, entry("network_optimization")), t("optimize.result.skipped"));
    EXPECT_FALSE(entry("cache_refresh").result) << "not in the run";
    EXPECT_EQ(OSM::subtitle(helped, entry("cache_refresh")), "fonts") << "from its preview";

    // With the helper, sudo can still give no rights: the row says so, and only for that run.
    check({task("network_optimization", "applied")});
    // The tick matters: without it the task would not be in the run and the result queued next
    // would not reach its row.
    ASSERT_TRUE(helped.checked().count("network_optimization"));
    engine_.enqueue(
        {{{task("network_optimization", "skipped", "needs administrator")}}, std::nullopt});
    helped.run();
    helped.waitUntilIdle();
    EXPECT_EQ(OSM::subtitle(helped, entry("network_optimization")),
              t("optimize.result.adminRefused"));
    // A new check drops the refusal of the last run, so the next outcome starts from a clean row.
    check({task("network_optimization", "applied")});
    engine_.enqueue({{{task("network_optimization", "applied")}}, std::nullopt});
    helped.run();
    helped.waitUntilIdle();
    EXPECT_EQ(OSM::subtitle(helped, entry("network_optimization")), t("optimize.result.applied"));

    // No sudo on the machine: the row says so and how to get it, in the words every screen uses.
    check({task("network_optimization", "applied")});
    // The same skipped state as the refusal above. The detail alone tells a missing sudo from
    // rights that were not given.
    engine_.enqueue({{{task("network_optimization", "skipped",
                            "sudo is not installed. To get it, as root: apt install sudo")}},
                     std::nullopt});
    helped.run();
    helped.waitUntilIdle();
    EXPECT_EQ(OSM::subtitle(helped, entry("network_optimization")),
              AdminPrompt::unavailableText(true));
    // Pins the shared wording itself, since the comparison above would also pass if that text lost
    // its install command.
    EXPECT_TRUE(AdminPrompt::unavailableText(true).contains("apt install sudo"));
}

TEST_F(OptimizeScreenTest, ChipsNotesAndDimming) {
    // Both apps run, yet the chip for sqlite_vacuum below names Mail alone: a chip lists the
    // running apps that matter to its own task.
    running_ = {"org.mozilla.firefox", "com.apple.mail"};
    auto& store = make(false);
    // Gives one row two chips at once, the protection and the need for an administrator, so that
    // their order can be checked.
    store.setProtected("network_optimization", true);
    check({task("network_optimization", "applied"), task("sqlite_vacuum", "applied"),
           task("disk_verify", "applied"), task("cache_refresh", "applied"),
           task("periodic_maintenance", "unchanged"), task("coreduet_cleanup", "unavailable")});
    EXPECT_EQ(chipTexts("network_optimization"),
              (std::vector<QString>{t("optimize.chip.never"), t("optimize.chip.admin")}));
    // Index 1 is the administrator chip. It is a warning here because the store was made without
    // the helper.
    EXPECT_EQ(OSM::chips(store, entry("network_optimization"))[1].kind, Kind::warning);
    EXPECT_EQ(chipTexts("sqlite_vacuum"),
              std::vector<QString>{L::format(QStringLiteral("optimize.chip.close"), "Mail")});
    EXPECT_EQ(chipTexts("disk_verify"), std::vector<QString>{t("optimize.chip.report")});
    EXPECT_EQ(chipTexts("cache_refresh"), std::vector<QString>{t("optimize.chip.safe")});
    // An unchanged task has nothing to do, so needing an administrator would be noise on its row.
    EXPECT_TRUE(chipTexts("periodic_maintenance").empty()) << "admin chip only when in play";

    EXPECT_EQ(OSM::notes(store, entry("network_optimization")),
              QStringList{t("optimize.note.adminLater")});
    EXPECT_EQ(OSM::notes(store, entry("disk_verify")), QStringList{t("optimize.note.report")});
    EXPECT_TRUE(OSM::notes(store, entry("cache_refresh")).isEmpty());

    // Two separate grounds for dimming: the first row is protected, the second is unavailable.
    // They part ways after the run, when the outcome lifts the first and leaves the second.
    EXPECT_TRUE(OSM::dimmed(store, entry("network_optimization")));
    EXPECT_TRUE(OSM::dimmed(store, entry("coreduet_cleanup")));
    EXPECT_FALSE(OSM::dimmed(store, entry("cache_refresh")));
    engine_.enqueue({{}, std::nullopt});
    store.run();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, Phase::done);
    EXPECT_FALSE(OSM::dimmed(store, entry("network_optimization"))) << "not in done";
    EXPECT_TRUE(OSM::dimmed(store, entry("coreduet_cleanup")));
    // The chip asking to close Mail outlives the run, whereas the safe chip gives way to the
    // outcome.
    EXPECT_TRUE(chipTexts("sqlite_vacuum").size() == 1 && chipTexts("cache_refresh").empty())
        << "no safe chip on a row that shows its outcome";
}

// Follows the left-hand control of a row through ready, running and done. The second argument of
// pick is whether the box can be clicked.
TEST_F(OptimizeScreenTest, StatusesByPhase) {
    auto& store = make();
    check({task("cache_refresh", "applied"), task("sqlite_vacuum", "attention"),
           task("disk_verify", "unchanged"), task("coreduet_cleanup", "failed")});
    using S = ui::TaskStatus;
    // Both rows can be picked, but an applied preview starts ticked and one needing attention
    // starts unticked, so the user has to choose it.
    EXPECT_EQ(OSM::status(store, entry("cache_refresh")), S::pick(ui::CheckState::on, true));
    EXPECT_EQ(OSM::status(store, entry("sqlite_vacuum")), S::pick(ui::CheckState::off, true));
    EXPECT_EQ(OSM::status(store, entry("disk_verify")), S::fine());
    EXPECT_EQ(OSM::status(store, entry("coreduet_cleanup")), S::failed());
    // The final true keeps the scripted run open after its events, which lets the test look at the
    // store in the middle of a run.
    engine_.enqueue({{{task("cache_refresh", "attention")}}, std::nullopt, true});
    store.run();
    // Waits for the one result rather than for idle, since the store stays busy until
    // finishOpenRuns().
    ASSERT_TRUE(testing::spinUntil([&] { return entry("cache_refresh").result.has_value(); }));
    EXPECT_EQ(OSM::status(store, entry("cache_refresh")), S::attention());
    EXPECT_EQ(OSM::status(store, entry("sqlite_vacuum")), S::pick(ui::CheckState::off, false))
        << "boxes are enabled only while ready";
    engine_.finishOpenRuns();
    store.waitUntilIdle();
    // Finishing the run does not bring the boxes back: the phase is now done, not ready.
    EXPECT_EQ(OSM::status(store, entry("sqlite_vacuum")), S::pick(ui::CheckState::off, false));
}

TEST(OptimizeScreenText, MetersUptimeEstimatesAndDoneLine) {
    using Info = OptimizeStore::SystemInfo;
    // With a total of zero there is nothing to divide by, so the meter has no fraction.
    EXPECT_FALSE(OSM::memoryMeter(Info{0, 0, 0, {}}).fraction);
    // Sizes are counted in powers of 1000: 3 GiB is 3,221,225,472 bytes and reads 3.22 GB, and 8
    // GiB reads 8.59 GB. The fraction comes from the raw bytes, 3 / 8 = 0.375.
    EXPECT_EQ(OSM::memoryMeter(Info{3LL << 30, 8LL << 30, 0, {}}),
              (OSM::Meter{L::format(QStringLiteral("optimize.memoryValue"), "3.22 GB", "8.59 GB"),
                          0.375, ui::AppPalette::accentConfirm}));
    // There is no disk meter at all, rather than an empty one, both when the disk is not known and
    // when its total is zero.
    EXPECT_FALSE(OSM::diskMeter(Info{0, 0, 0, std::nullopt}));
    EXPECT_FALSE(OSM::diskMeter(Info{0, 0, 0, platform::DiskSpace{0, 0, 0}}));
    // Each pair sits on either side of a colour limit. The share is used / (used + available),
    // here (900 - available) / 900: 225 gives 675 / 900 = 0.75 and turns to warning, 226 stays
    // just below. 90 gives 810 / 900 = 0.9 and turns to danger, 91 stays below.
    struct Disk {
        std::uint64_t available;
        ui::ColorPair tint;
    };
    // 1,000 bytes keeping 100 for root: used is 900 less what is available.
    for (const Disk& d :
         {Disk{226, ui::AppPalette::accentConfirm}, Disk{225, ui::AppPalette::accentWarning},
          Disk{91, ui::AppPalette::accentWarning}, Disk{90, ui::AppPalette::accentDanger}})
        EXPECT_EQ(
            OSM::diskMeter(Info{0, 0, 0, platform::DiskSpace{1000, d.available + 100, d.available}})
                ->tint,
            d.tint)
            << d.available;
    // df: 270.55 GB, 42.8 GB used, 61.6 GB available, 41 %; the reserve is not in use.
    const auto disk = OSM::diskMeter(
        Info{0, 0, 0, platform::DiskSpace{270'550'000'000, 227'750'000'000, 61'600'000'000}});
    ASSERT_TRUE(disk);
    // Used is total less free, 270.55 - 227.75 = 42.8. The text names the full size of the disk
    // although the fraction leaves the reserve out.
    EXPECT_EQ(disk->value,
              L::format(QStringLiteral("optimize.ofValue"), ui::SizeText::format(42'800'000'000),
                        ui::SizeText::format(270'550'000'000)));
    // 42.8 / (42.8 + 61.6) = 0.40996. Dividing by the total would give about 0.16 and disagree
    // with df.
    EXPECT_NEAR(*disk->fraction, 0.41, 0.001);

    // Uptime is cut down to whole units, never rounded up: 3599 seconds is 59 minutes and 86399 is
    // 23 hours. The unit changes exactly at one hour and at one day.
    struct Uptime {
        double seconds;
        QString text;
    };
    for (const Uptime& u :
         {Uptime{3599, L::format(QStringLiteral("optimize.uptime.minutes %lld"), qint64(59))},
          Uptime{3600, L::format(QStringLiteral("optimize.uptime.hours %lld"), qint64(1))},
          Uptime{86399, L::format(QStringLiteral("optimize.uptime.hours %lld"), qint64(23))},
          Uptime{86400, L::format(QStringLiteral("optimize.uptime.days %lld"), qint64(1))}})
        EXPECT_EQ(OSM::uptimeText(u.seconds), u.text) << u.seconds;

    // Estimates do round, with halves going up: 90 seconds is 1.5 minutes and reads 2, 145 is 2.42
    // and reads 2, 150 is 2.5 and reads 3. At 85 the text is still in seconds.
    for (auto [seconds, key, n] : {std::tuple{85, "optimize.aboutSeconds %lld", 85},
                                   std::tuple{90, "optimize.aboutMinutes %lld", 2},
                                   std::tuple{145, "optimize.aboutMinutes %lld", 2},
                                   std::tuple{150, "optimize.aboutMinutes %lld", 3}})
        EXPECT_EQ(OSM::estimateText(seconds), L::format(QString::fromLatin1(key), qint64(n)))
            << seconds;

    // The done count is there even when it is zero, with the skipped count joined on after a
    // middle dot.
    EXPECT_EQ(OSM::doneLine({{Outcome::skipped, 2}}),
              L::format(QStringLiteral("optimize.doneCount %lld"), qint64(0)) + " \u00b7 " +
                  L::format(QStringLiteral("optimize.count.skipped"), 2));
    // Unavailable tasks are left out of the line, so three of them add nothing.
    EXPECT_EQ(OSM::doneLine({{Outcome::applied, 1}, {Outcome::unavailable, 3}}),
              L::format(QStringLiteral("optimize.doneCount %lld"), qint64(1)));

    // A known id takes the translated text over the engine's. An unknown one falls back to the
    // engine's words, so a newer engine's message still reaches the user. Titles below follow the
    // same rule.
    EXPECT_EQ(OSM::diagnosisText({"diag_ok", "engine words"}), t("optimize.diag.diag_ok"));
    EXPECT_EQ(OSM::diagnosisText({"diag_never_heard", "engine words"}), "engine words");
    EXPECT_EQ(OSM::taskTitle({"unknown_id", "Engine title", "", {}, {}}), "Engine title");
    EXPECT_EQ(OptimizeTaskText::title("sqlite_vacuum", "VACUUM"), t("optimize.task.sqlite_vacuum"));
    // With no engine title to fall back on, the id itself is the last resort.
    EXPECT_EQ(OptimizeTaskText::title("unknown_id"), "unknown_id");
    // A row expects no text when the task did run, or had no need to. The askpass flag matters for
    // a lack of rights: false reads as skipped for want of an administrator, true as refused.
    struct Why {
        const char* state;
        const char* detail;
        bool askpass;
        std::optional<QString> text;
    };
    // The sudo detail here ends differently from the one in the subtitle test, and both must give
    // the same text, so the match cannot rest on the whole sentence. For failed and unavailable
    // the engine's detail follows a colon, and an empty detail leaves no colon behind.
    for (const Why& w : {
             Why{"applied", "", false, std::nullopt},
             Why{"unchanged", "", false, std::nullopt},
             Why{"skipped", "needs administrator", false, t("optimize.result.adminSkipped")},
             Why{"skipped", "needs administrator", true, t("optimize.result.adminRefused")},
             Why{"skipped", "sudo is not installed on this system", true,
                 AdminPrompt::unavailableText(true)},
             Why{"skipped", "protected", true, t("optimize.reason.protected")},
             Why{"skipped", "app is open", true, t("optimize.reason.appsOpen")},
             Why{"skipped", "stopped", true, t("optimize.result.stopped")},
             Why{"failed", "", true, t("optimize.result.failed")},
             Why{"failed", "fc-cache exited with status 1", true,
                 t("optimize.result.failed") + ": fc-cache exited with status 1"},
             Why{"unavailable", "no plocate or mlocate", true,
                 t("optimize.result.unavailable") + ": no plocate or mlocate"},
         })
        EXPECT_EQ(OptimizeTaskText::notRunReason(w.state, w.detail, w.askpass), w.text)
            << w.state << " " << w.detail;
}

TEST(OptimizeScreenText, FailureWordsFollowTheCodeAndTheDiskFullFlag) {
    // The disk space state is shared by the whole process, so it is set to a known value first. An
    // earlier test could otherwise turn these titles into the disk full ones.
    EngineDiskSpace::shared().report(QStringLiteral("clean"), 0);
    EXPECT_EQ(OSM::failureTitle(OptimizeStore::runFailed), t("optimize.runFailed"));
    EXPECT_EQ(OSM::failureMessage("run"), t("optimize.runFailedDetail"));
    EXPECT_EQ(OSM::failureTitle("engine"), t("optimize.checkFailed"));
    EXPECT_EQ(OSM::failureMessage("engine"), t("optimize.failedDetail"));
    // Reported under another feature's name, yet this screen changes its words as well, and for
    // the run and engine codes alike.
    EngineDiskSpace::shared().report(QStringLiteral("clean"), 3);
    EXPECT_EQ(OSM::failureTitle("run"), t("engine.diskFull.title"));
    EXPECT_EQ(OSM::failureMessage("engine"), t("engine.diskFull.message"));
    // Puts the shared state back, so that tests after this one in the same process see the
    // ordinary wording.
    EngineDiskSpace::shared().report(QStringLiteral("clean"), 0);
}

TEST_F(OptimizeScreenTest, BottomBarHoldsWhatThePhaseNeeds) {
    auto& store = make();
    // No check has been started yet, and the bar already shows the checking state, so the screen
    // does not flash an empty bar before its first check.
    EXPECT_EQ(OSM::bottomBar(store), OSM::Bar::checking);
    check({task("disk_verify", "unchanged"), task("cache_refresh", "unavailable")});
    EXPECT_EQ(OSM::bottomBar(store), OSM::Bar::none) << "nothing to recommend";
    // Attention leaves the task unticked, so the bar has its actions while canRun() is false: the
    // user can still tick something.
    check({task("disk_verify", "attention")});
    EXPECT_EQ(OSM::bottomBar(store), OSM::Bar::actions);
    EXPECT_FALSE(store.canRun());
    // The capital letter is on purpose. The word does not match the applied state, so the task
    // counts as failed and there is nothing to act on.
    check({task("disk_verify", "Applied")});
    EXPECT_EQ(OSM::bottomBar(store), OSM::Bar::none) << "failed";
}

// ---- the view

ui::TriStateCheckbox* boxOf(OptimizeView& view, const std::string& id) {
    // A row in a closed group is not built and row() gives null, which is passed on so callers can
    // assert on it.
    ui::TaskRow* row = view.row(id);
    return row ? row->checkbox() : nullptr;
}

TEST_F(OptimizeScreenTest, ShowingChecksOnceAndPlaceholdersWaitForIt) {
    auto& store = make();
    // Held open, so the view can be looked at while its check is still under way. It must be
    // queued before show(), which starts the check.
    engine_.enqueue({{}, std::nullopt, true});
    auto view = std::make_unique<OptimizeView>(store, MachineFacts{});
    view->resize(1000, 720);
    view->show();
    ASSERT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(store.phase().kind, Phase::checking);
    const auto rows = view->findChildren<ui::TaskRow*>();
    // Before any result arrives the rows come from the catalogue, one for each task and in its
    // order. The loop below relies on that order for names and for the first row being the one
    // that runs.
    ASSERT_EQ(std::size_t(rows.size()), OptimizeStore::catalog().size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->accessibleName(),
                  L::text(QStringLiteral("optimize.task.") +
                          QString::fromStdString(OptimizeStore::catalog()[i])));
        EXPECT_EQ(rows[i]->status(),
                  i == 0 ? ui::TaskStatus::running() : ui::TaskStatus::waiting());
    }
    engine_.finishOpenRuns();
    store.waitUntilIdle();
    view->hide();
    view->show();
    // A second view on the same store must not check again either: what counts is the store's
    // phase, not whether this view was shown before.
    view = std::make_unique<OptimizeView>(store, MachineFacts{});
    view->show();
    EXPECT_EQ(engine_.calls.size(), 1u) << "only an idle store is checked on showing";
}

TEST_F(OptimizeScreenTest, PickingRunningAndTheRunButton) {
    auto& store = make();
    check({task("cache_refresh", "applied"), task("sqlite_vacuum", "attention"),
           task("disk_verify", "unchanged")});
    OptimizeView view(store, MachineFacts{});
    view.resize(1000, 720);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Finds the button afresh on each call, because the bar is rebuilt as the store changes and a
    // kept pointer could dangle. Hidden buttons are passed over, and null means that no run button
    // is on screen.
    auto run = [&] {
        QApplication::processEvents();  // a rebuilt bar shows its new button on the next turn
        for (auto* b : view.findChildren<ui::ConfirmButton*>())
            if (b->isVisible())
                return b;
        return static_cast<ui::ConfirmButton*>(nullptr);
    };
    ASSERT_TRUE(run());
    EXPECT_TRUE(run()->isEnabled());
    ASSERT_TRUE(boxOf(view, "cache_refresh"));
    // cache_refresh was the sole tick, as the attention task starts without one, so this click
    // empties the pick and must disable the button.
    QTest::mouseClick(boxOf(view, "cache_refresh"), Qt::LeftButton);
    EXPECT_TRUE(store.checked().empty());
    EXPECT_FALSE(run()->isEnabled());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(store.phase().kind, Phase::ready) << "Return does nothing without a pick";
    QTest::mouseClick(boxOf(view, "sqlite_vacuum"), Qt::LeftButton);
    EXPECT_EQ(store.checked(), std::set<std::string>{"sqlite_vacuum"});
    EXPECT_FALSE(view.row("disk_verify")) << "the fine group starts closed";

    engine_.enqueue({{{task("sqlite_vacuum", "applied")}}, std::nullopt});
    QTest::mouseClick(run(), Qt::LeftButton);
    EXPECT_EQ(store.phase().kind, Phase::running);
    store.waitUntilIdle();
    // Asks the view for the row again instead of keeping a pointer from before the run.
    EXPECT_EQ(view.row("sqlite_vacuum")->status(), ui::TaskStatus::done());
}

// Return is the run button's key from the task list, where Space ticks, but a focused plain
// button (a task's info) takes Return for itself and nothing runs.
TEST_F(OptimizeScreenTest, ReturnFromTheTaskListRunsAndAFocusedButtonKeepsItsOwn) {
    auto& store = make();
    check({task("cache_refresh", "applied"), task("sqlite_vacuum", "applied")});
    OptimizeView view(store, MachineFacts{});
    view.resize(1000, 720);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Keys go where a user's keys go: to the focused widget, shortcuts first.
    auto press = [](Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, key);
        QApplication::processEvents();  // a rebuilt bar shows its new button on the next turn
    };
    const std::set<std::string> both{"cache_refresh", "sqlite_vacuum"};
    ASSERT_EQ(store.checked(), both);

    TaskInfoButton* info = view.row("cache_refresh")->findChild<TaskInfoButton*>();
    ASSERT_TRUE(info);
    info->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_TRUE(info->shown()) << "Return pressed the focused info button";
    EXPECT_EQ(store.phase().kind, Phase::ready) << "and not the run button";
    // The popover is closed and the view made active again before the next key, because
    // focusWidget() answers for the active window.
    info->click();
    ASSERT_FALSE(info->shown());
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    boxOf(view, "sqlite_vacuum")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_EQ(store.checked(), std::set<std::string>{"cache_refresh"});
    EXPECT_EQ(QApplication::focusWidget(), boxOf(view, "sqlite_vacuum")) << "focus stays put";
    // Three presses in all: the first unticked the box, this one ticks it and the next unticks it.
    // That shows the focus survives the rebuilds, and leaves cache_refresh as the pick.
    press(Qt::Key_Space);
    press(Qt::Key_Space);
    ASSERT_EQ(store.checked(), std::set<std::string>{"cache_refresh"});

    // Kept open so that the running phase lasts long enough for the wait below to see it.
    engine_.enqueue({{{task("cache_refresh", "applied")}}, std::nullopt, true});
    press(Qt::Key_Return);
    // A shortcut presses its button with a short animated click.
    EXPECT_TRUE(testing::spinUntil([&] { return store.phase().kind == Phase::running; }))
        << "Return on a box ran the pick";
    // One call for the check and one for the run: a single Return must not start two runs.
    ASSERT_EQ(engine_.calls.size(), 2u);
    // Had Return also toggled the focused box, sqlite_vacuum would be in this list.
    EXPECT_EQ(store.runIds(), std::vector<std::string>{"cache_refresh"}) << "the box kept its tick";
    engine_.finishOpenRuns();
    store.waitUntilIdle();
}

// The screen moves when its stage changes and only then: the check-again pill comes and goes
// with a scale and a fade, and the bottom bar's room eases to its new height, both on the
// results moment. Reduce Motion leaves only the fade; still rendering shows the end at once.
TEST_F(OptimizeScreenTest, TheScreenMovesOnAStageChangeAndOnlyThen) {
    auto& store = make();
    engine_.enqueue({{}, std::nullopt, true});
    OptimizeView view(store, MachineFacts{});
    view.resize(1000, 720);
    view.show();  // idle to checking is one stage
    // Both pointers are kept for the whole test, so the view has to reuse its pill and its
    // animation across stage changes instead of making new ones.
    ui::AppScaleFade* pill = view.checkAgainPill();
    const QVariantAnimation* motion = view.stageMotion();
    EXPECT_EQ(store.phase().kind, Phase::checking);
    EXPECT_FALSE(pill->isVisible());
    EXPECT_NE(motion->state(), QAbstractAnimation::Running);
    // The two animations may end at different moments, so both have to be at rest before a final
    // state is compared.
    auto settled = [&] {
        return testing::spinUntil(
            [&] { return !pill->isAnimating() && motion->state() != QAbstractAnimation::Running; });
    };
    // Needs a check that is being held open. The results are delivered first and the run closed
    // after, which takes the store from checking to ready.
    auto finishCheck = [&] {
        engine_.deliverToOpenRuns(
            {task("cache_refresh", "applied"), task("sqlite_vacuum", "attention")});
        engine_.finishOpenRuns();
        store.waitUntilIdle();
        ASSERT_EQ(store.phase().kind, Phase::ready);
    };

    finishCheck();
    // The expected duration and curve come from the motion table, so retuning that moment does not
    // break the test.
    const ui::AppAnimation results = ui::AppMotion::animation(ui::AppMotion::Moment::scanResults);
    EXPECT_TRUE(pill->isShown());
    EXPECT_TRUE(pill->isAnimating());
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    EXPECT_EQ(motion->duration(), results.durationMs());
    EXPECT_EQ(motion->easingCurve(), results.easing);
    ASSERT_TRUE(testing::spinUntil([&] { return pill->progress() > 0.05; }, 120000));
    // On a busy machine the first frame seen may already be the last one.
    if (pill->isAnimating() && pill->progress() < 1)
        EXPECT_LT(pill->frame().scale, 1) << "it grows as it fades in";
    ASSERT_TRUE(settled());
    EXPECT_EQ(pill->frame(), (ui::AppScaleFade::Frame{1, 1}));
    EXPECT_TRUE(pill->isVisible());

    // The pick changes but the phase stays ready, so nothing on the screen may move.
    store.toggle("cache_refresh");  // a change within the stage
    EXPECT_FALSE(pill->isAnimating());
    EXPECT_NE(motion->state(), QAbstractAnimation::Running);

    engine_.enqueue({{}, std::nullopt, true});
    store.check();  // back to checking: the pill goes, and is out of reach at once
    // isShown() is the target and flips at once, while the widget stays visible until its fade
    // ends. Mouse events pass through it in between, so a click on the fading pill cannot start
    // another check.
    EXPECT_FALSE(pill->isShown());
    EXPECT_TRUE(pill->isAnimating());
    EXPECT_TRUE(pill->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(motion->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(pill->isVisible());

    // An application-wide setting, put back once this part has settled so that later tests keep
    // their motion. The check being finished here is the one opened above.
    ui::AppAppearance::shared().setReduceMotionSetting(true);
    finishCheck();
    EXPECT_TRUE(pill->isAnimating());
    EXPECT_EQ(pill->frame().scale, 1) << "only the fade under Reduce Motion";
    // The bar takes its new height without easing, so the pill's fade is the one thing left
    // running.
    EXPECT_NE(motion->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(settled());
    ui::AppAppearance::shared().setReduceMotionSetting(false);

    // Set on this view alone. The pill is gone straight after check(), with no wait for it to
    // settle.
    ui::AppEnvironment::setStaticRendering(&view, true);
    engine_.enqueue({{}, std::nullopt, true});
    store.check();
    EXPECT_FALSE(pill->isAnimating());
    EXPECT_FALSE(pill->isVisible());
    EXPECT_NE(motion->state(), QAbstractAnimation::Running);
    // Closes the check still held open, so the store is idle before the view and the fixture are
    // torn down.
    engine_.finishOpenRuns();
    store.waitUntilIdle();
}

TEST_F(OptimizeScreenTest, InfoButtonOpensClosesAndProtects) {
    auto& store = make();
    check({task("cache_refresh", "applied", "Rebuilds the caches."),
           task("sqlite_vacuum", "applied")});
    OptimizeView view(store, MachineFacts{});
    view.resize(1000, 720);
    view.show();
    // Looked up by id each time, since a change in the store rebuilds the rows and their buttons
    // with them.
    auto infoOf = [&](const std::string& id) { return view.row(id)->findChild<TaskInfoButton*>(); };
    TaskInfoButton* info = infoOf("cache_refresh");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->accessibleName(),
              L::format(QStringLiteral("optimize.about"), t("optimize.task.cache_refresh")));
    QTest::mouseClick(info, Qt::LeftButton);
    ASSERT_TRUE(info->shown());
    QWidget* pop = info->popover();
    EXPECT_EQ(pop->width(), TaskInfoButton::popoverWidth);
    const auto labels = pop->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2) << "title and detail, no notes";
    EXPECT_EQ(labels[1]->text(), "Rebuilds the caches.");
    info->click();
    EXPECT_FALSE(info->shown()) << "a second click closes it";

    info->click();
    auto* protect = info->popover()->findChild<ui::SecondaryButton*>();
    ASSERT_TRUE(protect);
    EXPECT_EQ(protect->text(), t("optimize.neverRun"));
    protect->click();
    // Lets the rebuild of the row run. The old info pointer must not be used after this, so it is
    // fetched again below.
    QApplication::processEvents();
    EXPECT_EQ(store.protectedIds(), std::set<std::string>{"cache_refresh"});
    // Protecting a task also takes its tick away, or a protected task would still be in the next
    // run.
    EXPECT_EQ(store.checked(), std::set<std::string>{"sqlite_vacuum"});
    info = infoOf("cache_refresh");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->shown()) << "closed, and the row rebuilt";
    info->click();
    EXPECT_EQ(info->popover()->findChild<ui::SecondaryButton*>()->text(), t("optimize.allowAgain"));
    info->click();

    // While running the popover opens, its button disabled.
    engine_.enqueue({{}, std::nullopt, true});
    store.run();
    info = infoOf("sqlite_vacuum");
    info->click();
    ASSERT_TRUE(info->shown());
    EXPECT_FALSE(info->popover()->findChild<ui::SecondaryButton*>()->isEnabled());
    info->click();
    engine_.finishOpenRuns();
    store.waitUntilIdle();
}

TEST(TaskInfoButtonTest, LongDetailWrapsInsideTheWidthAndNotesFollow) {
    int calls = 0;
    // The detail is one unbroken word of 40 letters, then 600 letters of which each four become
    // three and a space, giving 150 short words. That tries both a word that is hard to fit and
    // plain wrapping.
    TaskInfoButton button("Title",
                          QString(40, u'w') + " " + QString(600, u'x').replace("xxxx", "xxx "),
                          {"note one", "note two"}, false, true, [&] { ++calls; });
    button.show();
    button.click();
    ASSERT_TRUE(button.shown());
    QWidget* pop = button.popover();
    EXPECT_EQ(pop->width(), TaskInfoButton::popoverWidth);
    // Four labels: the title, the detail and one for each of the two notes.
    EXPECT_EQ(pop->findChildren<QLabel*>().size(), 4);
    EXPECT_GT(pop->height(), 120) << "the detail wraps onto many lines";
    // The button inside the popover has two duties: it calls the handler once and closes the
    // popover.
    pop->findChild<ui::SecondaryButton*>()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(button.shown());
}

// ---- screenshots

class OptimizeShots : public testing::LookShots {};

// Walks a single store and view through all the phases in order, because each shot starts from the
// state the last one left. The store has no helper, so the administrator wording is in the
// pictures too.
TEST_P(OptimizeShots, EveryPhase) {
    ScriptedEngine engine;
    FakeClock clock;
    base::TempDir dir;
    OptimizeStore store(
        engine, testing::q(dir.path() / "optimize.list"), false,
        [] {
            // Chosen to show meters in different colours: memory is 6 / 16 = 0.375, while the disk
            // uses 210 of 210 + 30 GiB, 0.875, which falls in the warning range. 200000 seconds
            // reads as 2 days.
            return std::optional(OptimizeStore::SystemInfo{
                6LL << 30, 16LL << 30, 200000,
                platform::DiskSpace{250LL << 30, 40LL << 30, 30LL << 30}});
        },
        [] { return std::set<std::string>{"org.mozilla.firefox"}; }, clock);
    const MachineFacts machine{"LENOVO ThinkPad X1 Carbon", "Intel(R) Core(TM) i7-8650U CPU",
                               16LL << 30, "Debian GNU/Linux 12 (bookworm)"};
    store.setProtected("fix_broken_configs", true);
    engine.enqueue({{}, std::nullopt, true});
    OptimizeView view(store, machine);
    // Fills the view with its palette colour before painting, which the corner sample further down
    // depends on.
    view.setAutoFillBackground(true);
    view.resize(1100, 760);
    shootAs(&view, "optimize", "checking", 300);

    engine.finishOpenRuns();
    store.waitUntilIdle();
    // Feeds the results straight into the store with a time from the fake clock, without another
    // engine call. The list covers applied, attention, unchanged, skipped and unavailable rows,
    // and two hints for the diagnosis texts.
    store.adopt({task("cache_refresh", "applied", "Fonts, launchers and file types"),
                 task("fix_broken_configs", "applied"),
                 task("network_optimization", "applied"),
                 task("sqlite_vacuum", "applied", "2 databases"),
                 task("disk_verify", "attention", "1 error recorded on /dev/sda1"),
                 task("shared_file_list_repair", "unchanged", "nothing to repair"),
                 task("login_items_audit", "unchanged", "3 programs"),
                 task("spotlight_index_optimize", "skipped"),
                 task("quarantine_cleanup", "unavailable", "a macOS feature"),
                 task("notification_cleanup", "unavailable", "a macOS feature"),
                 {EngineEvent::Hint{"optimize", "Running for 40 days", "diag_uptime_long"}},
                 {EngineEvent::Hint{"optimize", "Disk almost full", "diag_disk_low"}}},
                clock.now());
    ASSERT_EQ(store.phase().kind, Phase::ready);
    // An attention task starts unticked, so this puts a tick on one and the shot shows it picked.
    store.toggle("disk_verify");
    const QImage ready = shootAs(&view, "optimize", "ready", 1500);
    shootAtWindowSizes(&view, "optimize", "ready", 1500);
    // Samples the left edge at half height, where there should be plain background. It catches a
    // shot taken in the wrong look, which would otherwise pass unnoticed.
    const QColor corner = ready.pixelColor(4, ready.height() / 2);
    if (GetParam().dark)
        EXPECT_LT(corner.lightnessF(), 0.3);
    else
        EXPECT_GT(corner.lightnessF(), 0.7);

    // One result and then a pause: progress gets above zero but the run does not end, which is the
    // state the running shot needs.
    engine.enqueue({{{task("cache_refresh", "applied")}}, std::nullopt, true});
    store.run();
    ASSERT_TRUE(testing::spinUntil([&] { return store.progress() > 0; }));
    shootAs(&view, "optimize", "running", 800);
    engine.finishOpenRuns();
    store.waitUntilIdle();
    shootAs(&view, "optimize", "done", 1200);

    // The scripted error ends the check in the failed phase with the engine code, and not with the
    // code of a failed run.
    engine.enqueue({{}, EngineError{EngineError::Failed{1, "x"}}});
    store.check();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase(), Phase::failedWith("engine"));
    shootAs(&view, "optimize", "failed", 1200);
}

// Repeats the test for each look, and the name function puts the look into the test's name so a
// failure says which one it was.
INSTANTIATE_TEST_SUITE_P(Looks, OptimizeShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
