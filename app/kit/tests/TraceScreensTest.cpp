// The Privacy and Slim screens: their decisions as tables over stores fed by a scripted engine
// (content, bar and subtitle by phase, the tree's rows, the texts that fall back to the engine's
// words, the failure cards), the views' own behaviour (the close-app alert, the done notice,
// ticking rows) and screenshots of every phase in each look.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/features/privacy/PrivacyFeature.h"
#include "app/kit/features/privacy/PrivacyScreenModel.h"
#include "app/kit/features/privacy/PrivacyView.h"
#include "app/kit/features/slim/SlimScreenModel.h"
#include "app/kit/features/slim/SlimView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/TraceFixtures.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/CheckRow.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace PSM = PrivacyScreen;
namespace SSV = SlimScreen;
using testing::q;
using namespace testing::traces;

// Expected texts are named by key and looked up in the same table, so a change of wording does not
// break these tests. A few tests below compare literal English instead and do depend on it.
QString traceText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// Two apps with four options. Firefox is open, and its cookies option is held for review and
// starts unchosen, so the app begins with 1 of 2 chosen. Both Chromium options start chosen. The
// tests below count on these starting states and on the order of the entries, which they reach by
// index.
std::vector<E> traceBrowsers() {
    return {privacySection("privacy_firefox", "Firefox", {}, true),
            optionItem({"privacy_firefox", "firefox.history", 3, 12}),
            optionItem({"privacy_firefox", "firefox.cookies", 5, {}, "review", false}),
            privacySection("privacy_chromium", "Chromium"),
            optionItem({"privacy_chromium", "chromium.cache", 7}),
            optionItem({"privacy_chromium", "chromium.extension_state", 2})};
}

// Editor, Player and Tool can be slimmed, but Tool starts unchosen. Helper and Old are left alone,
// Helper with a stated reason and Old without one.
std::vector<E> traceApps() {
    return {
        slimItem({"/opt/Editor", "Editor", 300'000'000, 900'000'000}),
        slimItem({"/opt/Player", "Player", 120'000'000, {}, true, true, {}, true}),
        slimItem({"/opt/Tool", "Tool", 40'000'000, 60'000'000, true, false}),
        slimItem({"/opt/Helper", "Helper", 5, 80'000'000, false, true, std::string("needs_admin")}),
        slimItem({"/opt/Old", "Old", 5, {}, false, true})};
}

class TraceScreens : public ::testing::Test {
  protected:
    // The store is built on first use. After privacy_.reset() the next call builds a new one in
    // its first phase, over the same engine, clock and folder. References taken from here die with
    // that reset.
    PrivacyStore& privacy() {
        if (!privacy_)
            privacy_ = std::make_unique<PrivacyStore>(privacyEngine_, q(tmp_.path() / "p"), clock_,
                                                      &quitter_);
        return *privacy_;
    }
    SlimStore& slim() {
        if (!slim_)
            slim_ =
                std::make_unique<SlimStore>(slimEngine_, q(tmp_.path() / "s"), clock_, &quitter_);
        return *slim_;
    }
    // The script has to be queued before scan() starts the run that plays it. Because the helper
    // waits for the store to go idle, the caller can read the phase right after it. A given end
    // makes the run fail after its events were delivered. Tests that need a run to stay open queue
    // it themselves, with true as the third argument of enqueue.
    void scanPrivacy(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        privacyEngine_.enqueue(std::move(events), end);
        privacy().scan();
        privacy().waitUntilIdle();
    }
    void scanSlim(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        slimEngine_.enqueue(std::move(events), end);
        slim().scan();
        slim().waitUntilIdle();
    }

    base::TempDir tmp_;
    TracePlanEngine privacyEngine_{"privacy"};
    TracePlanEngine slimEngine_{"slim"};
    FakeClock clock_;
    TraceQuitter quitter_;
    // The stores are declared last so that they are destroyed first, while the engines, clock and
    // quitter handed to them still exist. Keep them below those members.
    std::unique_ptr<PrivacyStore> privacy_;
    std::unique_ptr<SlimStore> slim_;
};

TEST_F(TraceScreens, PrivacyShowsByPhaseAndAgeWhatItCanDo) {
    using C = PSM::Content;
    using F = PSM::Footer;
    auto& s = privacy();
    // Building the store starts no scan, so it can be checked here as it is before the first run.
    EXPECT_EQ(PSM::content(s), C::intro);
    EXPECT_EQ(PSM::footer(s), F::idle);
    EXPECT_EQ(PSM::subtitle(s), traceText("privacy.intro"));

    scanPrivacy(traceBrowsers());
    EXPECT_EQ(PSM::content(s), C::results);
    EXPECT_EQ(PSM::footer(s), F::results);
    EXPECT_TRUE(PSM::showsScanAgain(s));
    EXPECT_EQ(PSM::subtitle(s), PSM::foundLine(s));
    // 900 s is fresh, past it the list goes under the stale banner with no bar and no pill.
    clock_.advance(900);
    EXPECT_EQ(PSM::content(s), C::results);
    // The limit itself still counts as fresh: exactly 900 s passes above, and one millisecond
    // more, the smallest step QDateTime has, tips it over. An age of 900.000 s gives results and
    // 900.001 s gives staleResults.
    clock_.set(clock_.now().addMSecs(1));
    EXPECT_EQ(PSM::content(s), C::staleResults);
    EXPECT_EQ(PSM::footer(s), F::none);
    EXPECT_FALSE(PSM::showsScanAgain(s));
    EXPECT_NE(PSM::subtitle(s), PSM::foundLine(s));

    // A scan that finishes without sections is a result of its own kind. It replaces the stale
    // list and leads to the empty state, not back to the intro.
    scanPrivacy({});
    EXPECT_EQ(PSM::content(s), C::empty);
    EXPECT_EQ(PSM::footer(s), F::none);
    EXPECT_EQ(PSM::subtitle(s), traceText("privacy.intro"));

    // All the findings arrive before the run fails, and the failure still wins: a partial list is
    // not offered as results.
    scanPrivacy(traceBrowsers(), traceFailed(1));
    EXPECT_EQ(PSM::content(s), C::failure);
    EXPECT_EQ(PSM::failureTitle("scan", EngineDiskSpace::shared()),
              traceText("privacy.scanFailed"));
    // A failed scan has a title of its own, while the code "engine" gets the general one.
    EXPECT_EQ(PSM::failureTitle("engine", EngineDiskSpace::shared()), traceText("privacy.failed"));
}

TEST_F(TraceScreens, PrivacyRowsShowTheChoicePerAppAndWarnOnReviewedOptions) {
    scanPrivacy(traceBrowsers());
    auto& s = privacy();
    // This is a snapshot. Later toggles do not change it, so references into it, such as cookies
    // below, stay valid, and the state after a click has to be read by calling PSM::nodes again.
    const auto nodes = PSM::nodes(s);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].state, ui::CheckState::mixed);
    EXPECT_EQ(nodes[1].state, ui::CheckState::on);
    EXPECT_EQ(nodes[0].chips.size(), 1u);  // Firefox is open
    EXPECT_TRUE(nodes[1].chips.empty());
    // One of Firefox's two options is chosen, history but not cookies, which is also why its box
    // is mixed.
    EXPECT_EQ(nodes[0].subtitle,
              L::format(QStringLiteral("privacy.chosen"), QString("1"), QString("2")));
    const auto& cookies = (*nodes[0].children)[1];
    EXPECT_TRUE(cookies.subtitleWarning);
    EXPECT_EQ(cookies.subtitle, traceText("privacy.consequence.cookies"));
    EXPECT_EQ(cookies.state, ui::CheckState::off);
    // Titles: the shared text of an option's last part, else the engine's label; rows beat
    // entries.
    const auto& history = (*nodes[0].children)[0];
    EXPECT_EQ(history.title, traceText("privacy.option.history"));
    // The history option carries both 3 files and 12 entries, and the 12 is what the row shows.
    // The extension option below has only its 2 files, so it shows those.
    EXPECT_EQ(history.valueText, L::format(QStringLiteral("privacy.entries %lld"), qint64(12)));
    const auto& extension = (*nodes[1].children)[1];
    EXPECT_EQ(extension.title, "label of chromium.extension_state");
    EXPECT_EQ(extension.valueText, L::format(QStringLiteral("privacy.files %lld"), qint64(2)));

    // A click on an app's box takes it out when what the engine chose is in, else brings that
    // back; the option held for review comes in only by its own click.
    PSM::toggle(s, "privacy_firefox");
    EXPECT_EQ(PSM::nodes(s)[0].state, ui::CheckState::off);
    PSM::toggle(s, "privacy_firefox");
    EXPECT_EQ(PSM::nodes(s)[0].state, ui::CheckState::mixed);
    PSM::toggle(s, cookies.id);
    EXPECT_EQ(PSM::nodes(s)[0].state, ui::CheckState::on);
    PSM::toggle(s, "privacy_firefox");
    EXPECT_EQ(PSM::nodes(s)[0].state, ui::CheckState::off);
}

// The order of the checks matters because an id can match more than one of them:
// privacy_finder_terminal holds both words and has to come out as terminal, while privacy_finder
// alone gives folder. An id that matches nothing, such as privacy_vlc, gets the dashed app symbol.
TEST(TraceScreenTexts, PrivacySymbolsFollowTheAppIdInOrder) {
    struct Case {
        const char* id;
        const char* symbol;
    };
    for (const Case& c :
         {Case{"privacy_finder_terminal", "terminal"}, Case{"privacy_zsh", "terminal"},
          Case{"privacy_finder", "folder"}, Case{"privacy_recently_used", "clock"},
          Case{"privacy_vlc", "app.dashed"}})
        EXPECT_EQ(PSM::symbol(c.id), c.symbol) << c.id;
}

TEST_F(TraceScreens, PrivacyDoneNoticeDismissesACleanRemovalOnly) {
    for (const bool clean : {true, false}) {
        // Each pass needs a store without the earlier pass's results. The earlier view is local to
        // the loop body, so it is already gone when its store is destroyed here.
        privacy_.reset();
        scanPrivacy(traceBrowsers());
        // The view has to exist before the removal, since it is the view that reacts to the end of
        // the run by showing the notice or leaving the outcome on screen.
        PrivacyView view(privacy(), {}, {});
        view.resize(900, 640);
        view.show();
        std::vector<E> events = {privacySection("privacy_firefox", "Firefox"),
                                 traceRemoved("privacy_firefox", "/h/places.sqlite"),
                                 traceRemoved("privacy_chromium", "/h/cache")};
        // One skipped item is enough to make the removal not clean. It goes in before the summary,
        // which closes the run.
        if (!clean)
            events.push_back(traceSkipped("/h/cookies.sqlite", "busy:Chromium"));
        events.push_back(traceSummary(10));
        privacyEngine_.enqueue(events);
        privacy().remove();
        privacy().waitUntilIdle();
        // Lets work queued for the view run before its notice and the phase are checked.
        QCoreApplication::processEvents();
        if (clean) {
            // The notice text is read from the store after its phase has gone back to results, so
            // what the removal did has to outlast the dismissal.
            EXPECT_EQ(view.doneNotice()->notice(), PSM::doneLine(privacy()));
            EXPECT_EQ(privacy().phase(), PrivacyStore::Phase::of(PrivacyStore::Phase::results));
        } else {
            // With something skipped there is no passing notice, and the store stays in done so
            // that the outcome remains to be read.
            EXPECT_EQ(view.doneNotice()->notice(), std::nullopt);
            EXPECT_EQ(privacy().phase(), PrivacyStore::Phase::of(PrivacyStore::Phase::done));
        }
    }
}

// What a removal did is told in the engine's own figures, the ones History shows of the run; an
// option the engine left in place stays listed and chosen with its reason; nothing was moved to
// the Trash, so none is offered; and the done banner sits above the bar.
TEST_F(TraceScreens, PrivacyTellsTheEnginesCountAndKeepsWhatFailedWithItsReason) {
    scanPrivacy(traceBrowsers());
    // Cookies start unchosen, so they are added by hand. Now all four options are chosen and the
    // failure below hits one the user asked for.
    privacy().toggleOption("firefox.cookies");
    // Ties an event to an option id. get returns null for another kind of event, so one helper
    // serves both removals and skips. The event is taken by value, and the changed copy is
    // returned.
    auto of = [](E e, const char* item) {
        if (auto* r = e.get<E::Removed>())
            r->item = item;
        if (auto* s = e.get<E::Skipped>())
            s->item = item;
        return e;
    };
    // The summary disagrees with the event count on purpose: it says 2 items, while three removals
    // are sent, two of them for the same file. A screen that counted events would show 3.
    E::Summary summary;
    summary.items = 2;
    summary.rows = 12;
    summary.failed = 1;
    // Cookies get the only skip. chromium.extension_state is chosen but gets neither a removal nor
    // a skip, and it still has to leave the list once its section has ended, as the ids checked
    // below show.
    privacyEngine_.enqueue(
        {privacySection("privacy_firefox", "Firefox"),
         of(traceRemoved("privacy_firefox", "/h/places.sqlite"), "firefox.history"),
         of(traceRemoved("privacy_firefox", "/h/places.sqlite"), "firefox.history"),
         of(traceSkipped("/h/cookies.sqlite", "failed", "file is not a database"),
            "firefox.cookies"),
         traceSectionEnd("privacy_firefox"), privacySection("privacy_chromium", "Chromium"),
         of(traceRemoved("privacy_chromium", "/h/cache"), "chromium.cache"),
         traceSectionEnd("privacy_chromium"), E{summary}});
    privacy().remove();
    privacy().waitUntilIdle();
    ASSERT_EQ(privacy().phase(), PrivacyStore::Phase::of(PrivacyStore::Phase::done));
    EXPECT_EQ(PSM::doneValue(privacy()), "2") << "the engine's items, not its events (3)";
    EXPECT_EQ(PSM::doneDetail(privacy()), "12 entries cleared \u00B7 1 left in place");

    // The cookies failed: still listed, still chosen, saying why; what went is gone.
    QStringList ids;
    for (const auto& a : privacy().apps())
        for (const auto& o : a.options)
            ids << o.id;
    EXPECT_EQ(ids, (QStringList{"firefox.cookies"}));
    // The failed option keeps its tick, so it is still part of the choice for another removal.
    EXPECT_TRUE(privacy().selected().count("firefox.cookies"));
    // One entry per app that lost something. Firefox's entry holds history alone, because its
    // cookies were left in place.
    ASSERT_EQ(privacy().cleared().size(), 2u);
    EXPECT_EQ(privacy().cleared()[0].options.size(), 1u) << "Firefox lost its history only";
    const auto nodes = PSM::nodes(privacy());
    // Guards the index below: with an empty list, nodes[0] would be undefined behaviour instead of
    // a failed test.
    ASSERT_FALSE(nodes.empty());
    const auto& cookies = nodes[0].children->front();
    EXPECT_EQ(cookies.subtitle, "Left in place: Could not remove (file is not a database)");
    EXPECT_TRUE(cookies.subtitleWarning);

    PrivacyView view(privacy(), {}, [] {});
    view.resize(900, 640);
    view.show();
    QCoreApplication::processEvents();
    for (auto* b : view.findChildren<ui::SecondaryButton*>())
        EXPECT_NE(b->accessibleName(), traceText("uninstall.openTrash"));
}

TEST_F(TraceScreens, PrivacyDoneBannerRisesAboveTheBar) {
    scanPrivacy(traceBrowsers());
    PrivacyView view(privacy(), {}, {});
    view.resize(900, 640);
    view.show();
    privacyEngine_.enqueue({privacySection("privacy_firefox", "Firefox"),
                            traceRemoved("privacy_firefox", "/h/places.sqlite"),
                            traceRemoved("privacy_chromium", "/h/cache"), traceSummary(10)});
    privacy().remove();
    privacy().waitUntilIdle();
    ASSERT_TRUE(view.doneNotice()->notice()) << "a clean removal";
    // Both are looked up afresh: the bar of the results fades in as a new widget.
    auto above = [&] {
        QWidget* bar = view.footerBar();
        QWidget* banner = view.doneNotice()->box();
        if (!bar || !banner || !bar->isVisible())
            return false;
        // The two widgets may have different parents, so both origins are mapped into the view
        // before they are compared. QRect::bottom() is top + height - 1, so touching edges pass: a
        // banner at y 500 with height 40 has its bottom at 539 and clears a bar that starts at
        // 540.
        const QRect b(banner->mapTo(&view, QPoint()), banner->size());
        const QRect f(bar->mapTo(&view, QPoint()), bar->size());
        return b.bottom() < f.top();
    };
    ASSERT_TRUE(testing::spinUntil(above)) << "the banner covers the bar";
}

TEST_F(TraceScreens, ClosingTheQuitAlertAnswersSkipOnceAndItsButtonQuits) {
    for (const bool pressQuit : {false, true}) {
        privacy_.reset();
        // The quitter belongs to the fixture and outlives the pass, so its record is cleared to
        // keep one pass from answering for the other.
        quitter_.asked.clear();
        const auto entry = tmp_.path() / "org.mozilla.firefox.desktop";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before the scan. Its name without .desktop is the id the quitter is
        // expected to be asked for.
        std::ofstream(entry) << "[Desktop Entry]\n";
        auto events = traceBrowsers();
        events[0] = privacySection("privacy_firefox", "Firefox", entry.string());
        scanPrivacy(events);
        PrivacyView view(privacy(), {}, {});
        view.show();
        // The run is left open because the engine is waiting for an answer. It ends only with
        // finishOpenRuns below, so nothing may wait for idle before that.
        privacyEngine_.enqueue({traceNeed("close_app", "privacy_firefox", "firefox")}, std::nullopt,
                               true);
        // This returns while the run is still going, so the alert has to be waited for by running
        // the event loop.
        privacy().remove();
        ASSERT_TRUE(testing::spinUntil([&] { return view.closeAlert() != nullptr; }, 120000));
        QMessageBox* alert = view.closeAlert();
        EXPECT_EQ(alert->text(),
                  L::format(QStringLiteral("privacy.quitTitle"), QString("Firefox")));
        if (pressQuit) {
            for (QAbstractButton* b : alert->buttons())
                if (b->text() == traceText("uninstall.quit"))
                    b->click();
        } else {
            alert->reject();  // Escape or the window's close button
        }
        const auto replies = privacyEngine_.lastCall().replies;
        // The first reply is waited for, then pending events are run so that a second one would
        // show up too. The whole list is compared: pressing Quit must send retry alone, without a
        // skip added when the alert closes.
        ASSERT_TRUE(testing::spinUntil([&] { return !replies->sent().isEmpty(); }, 120000));
        QCoreApplication::processEvents();
        EXPECT_EQ(replies->sent(),
                  QStringList{pressQuit ? "privacy_firefox=retry" : "privacy_firefox=skip"});
        // Closing the alert must not ask any app to quit, so the list is expected to be empty in
        // that pass.
        EXPECT_EQ(quitter_.asked, pressQuit ? QStringList{"org.mozilla.firefox"} : QStringList{});
        // The open run has to be finished before waiting for idle, since the script gives it no
        // end of its own.
        privacyEngine_.scripted.finishOpenRuns();
        privacy().waitUntilIdle();
    }
}

TEST_F(TraceScreens, SlimShowsByPhaseAndAgeWhatItCanDo) {
    using C = SSV::Content;
    using F = SSV::Footer;
    auto& s = slim();
    EXPECT_EQ(SSV::content(s), C::intro);
    EXPECT_EQ(SSV::footer(s), F::idle);
    scanSlim(traceApps());
    EXPECT_EQ(SSV::content(s), C::results);
    EXPECT_EQ(SSV::footer(s), F::results);
    EXPECT_TRUE(SSV::showsRescan(s));
    clock_.advance(900);
    EXPECT_EQ(SSV::content(s), C::results);
    // At 900 s the list is still fresh and at 901 s it is stale, the same limit as on the Privacy
    // screen.
    clock_.advance(1);
    EXPECT_EQ(SSV::content(s), C::staleResults);
    EXPECT_EQ(SSV::footer(s), F::none);
    EXPECT_FALSE(SSV::showsRescan(s));

    // Only apps left alone: their list, no bar, the intro's words.
    scanSlim({slimItem({"/opt/Old", "Old", 5, {}, false, true})});
    EXPECT_EQ(SSV::content(s), C::results);
    EXPECT_EQ(SSV::footer(s), F::none);
    EXPECT_EQ(SSV::subtitle(s), traceText("slim.intro"));
    clock_.advance(901);
    EXPECT_EQ(SSV::content(s), C::results);  // nothing to slim: nothing to guard

    // With candidates but none chosen, the button counts none and is off.
    scanSlim({slimItem({"/opt/Tool", "Tool", 4, {}, true, false})});
    EXPECT_FALSE(s.canSlim());
    EXPECT_EQ(SSV::slimButtonTitle(s), L::format(QStringLiteral("slim.slimApps %lld"), qint64(0)));
}

TEST_F(TraceScreens, SlimRowsAndCardsSayWhyAndWhatItSaves) {
    SlimStore::AppRow row;
    // Without an app size the line can only name what would be removed, here 150 bytes.
    row.intelBytes = 150;
    EXPECT_EQ(SSV::sizeLine(row),
              L::format(QStringLiteral("slim.removesIntel"), ui::SizeText::format(150)));
    // With 100 bytes for the app and 150 to remove, the plain difference would be -50. The line
    // stops at 0 and reads 100 → 0, so a removal larger than the app never shows a negative size.
    row.appBytes = 100;
    EXPECT_EQ(SSV::sizeLine(row),
              ui::SizeText::format(100) + QStringLiteral(" \u2192 ") + ui::SizeText::format(0));
    row.skipReason = "needs_admin";
    EXPECT_EQ(SSV::leftAloneChip(row).systemImage, "lock");
    row.skipReason.reset();
    // Without a reason the chip falls back to a general text and carries no symbol.
    EXPECT_EQ(SSV::leftAloneChip(row).text, traceText("slim.skip.other"));
    EXPECT_EQ(SSV::leftAloneChip(row).systemImage, std::nullopt);

    // The unsupported card offers no rescan; every other failure does.
    scanSlim({}, traceFailed(4));
    SlimView view(slim());
    view.show();
    QCoreApplication::processEvents();
    auto cards = view.findChildren<ui::StateCard*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_TRUE(cards[0]->buttons().isEmpty());
    EXPECT_EQ(cards[0]->accessibleName(), traceText("slim.unsupported"));
    scanSlim({}, traceFailed(1));
    QCoreApplication::processEvents();
    // The card of the earlier failure may still be among the children, so the count is left open
    // and only the last card is looked at.
    cards = view.findChildren<ui::StateCard*>();
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_EQ(cards.last()->buttons().size(), 1);
}

TEST_F(TraceScreens, SlimRowsTickInPlaceAndNotWhileSlimming) {
    scanSlim(traceApps());
    SlimView view(slim());
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    // The pointer is kept to compare with the row found after the click. If ticking rebuilt the
    // list, the row would be another widget.
    ui::CheckRow* tool = view.row("/opt/Tool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->checkbox()->state(), ui::CheckState::off);
    tool->checkbox()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(slim().selected().count("/opt/Tool"));
    EXPECT_EQ(view.row("/opt/Tool"), tool);  // the same row, ticked
    EXPECT_EQ(tool->checkbox()->state(), ui::CheckState::on);

    // A run with no events that stays open holds the store in the middle of slimming, which is the
    // only time the list has to be disabled.
    slimEngine_.enqueue({}, std::nullopt, true);
    slim().slim();
    QCoreApplication::processEvents();
    ASSERT_NE(view.list(), nullptr);
    EXPECT_FALSE(view.list()->isEnabled());
    slimEngine_.scripted.finishOpenRuns();
    slim().waitUntilIdle();
}

TEST_F(TraceScreens, SmartScansPrivacyFindingsAreTakenOverAndALinkScansOnlyWhenNothingIsShown) {
    const FeatureContext context{&privacyEngine_, QString(), q(tmp_.path() / "plans"), &clock_};
    PrivacyFeature feature(context);
    // An empty script is enough here: the test counts the calls, and a scan that finds nothing
    // leaves no results in the way of the findings taken over below.
    privacyEngine_.enqueue({});
    feature.startScan();  // nothing shown: a link scans
    feature.store().waitUntilIdle();
    EXPECT_EQ(privacyEngine_.scripted.calls.size(), 1u);

    const auto events = traceBrowsers();
    // The test does not write this file, so taking the findings over cannot depend on its content.
    const QString plan = q(tmp_.path() / "plans" / "smart-privacy.json");
    // The findings are a minute old when they are taken over. The store has to keep this time and
    // not the moment of adoption, or their age would be counted from too late.
    const QDateTime at = clock_.now().addSecs(-60);
    feature.adopt({QList<E>(events.begin(), events.end()), plan, at});
    EXPECT_EQ(feature.store().phase(), PrivacyStore::Phase::of(PrivacyStore::Phase::results));
    EXPECT_EQ(feature.store().apps().size(), 2u);
    EXPECT_EQ(feature.store().scannedAt(), at);
    feature.startScan();  // results shown: a link leaves them
    // The count is still 1 from the first link, which shows that neither taking the findings over
    // nor the second link started a run.
    EXPECT_EQ(privacyEngine_.scripted.calls.size(), 1u);
}

// ---- screenshots

class PrivacyShots : public testing::LookShots {};

// One store and one view are led through the phases in turn, so each picture builds on the state
// the previous step left. The order of the blocks matters, and a step added in between must leave
// the store idle before the next one starts.
TEST_P(PrivacyShots, EveryPhase) {
    base::TempDir tmp;
    TracePlanEngine engine{"privacy"};
    FakeClock clock;
    TraceQuitter quitter;
    PrivacyStore store(engine, q(tmp.path() / "plans"), clock, &quitter);
    PrivacyView view(store, {"privacy_firefox"}, [] {});
    view.setAutoFillBackground(true);
    view.resize(1000, 700);
    shootAs(&view, "privacy", "intro", 600);

    // The run stays open so that the scanning phase can be photographed. The short wait runs the
    // event loop, which lets the progress reach the view.
    engine.enqueue({traceProgress(1, 4, "Firefox")}, std::nullopt, true);
    store.scan();
    QTest::qWait(50);
    shootAs(&view, "privacy", "scanning", 400);
    // Ends the held run before the next script is queued, so the scan below starts from an idle
    // store.
    engine.scripted.finishOpenRuns();
    store.waitUntilIdle();

    engine.enqueue(traceBrowsers());
    store.scan();
    store.waitUntilIdle();
    // Expansion is set after the scan, when the list has arrived, so that the picture shows
    // Firefox's options and not just the two app rows.
    store.setExpanded({"privacy_firefox"});
    shootAs(&view, "privacy", "results", 1200);
    shootAtWindowSizes(&view, "privacy", "results", 1200);

    engine.enqueue({privacySection("privacy_firefox", "Firefox")}, std::nullopt, true);
    store.remove();
    QTest::qWait(50);
    shootAs(&view, "privacy", "removing", 600);
    // The removal had only announced a section when it was refused. The store reports this as the
    // failure "expired", and the view answers with the stale banner, not a failure card.
    engine.scripted.finishOpenRuns(traceRefused());  // nothing done: the plan was refused
    store.waitUntilIdle();
    ASSERT_EQ(store.phase(), PrivacyStore::Phase::failedWith("expired"));
    // The banner slides into place; on a busy machine that takes longer than the settling time.
    view.show();
    // An empty list of banners keeps the wait going, as all_of would be true for it. A hidden
    // banner is ignored, and a visible one counts as settled once its content sits at y 0.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            const auto banners = view.findChildren<ui::StaleResultsBanner*>();
            return !banners.isEmpty() && std::all_of(banners.begin(), banners.end(), [](auto* b) {
                return !b->isVisible() || b->content()->y() == 0;
            });
        },
        60000));
    shootAs(&view, "privacy", "expired", 800);

    // The refused removal left the store in a failure, so a new scan is needed before there is
    // anything to remove again.
    engine.enqueue(traceBrowsers());
    store.scan();
    store.waitUntilIdle();
    engine.enqueue(
        {privacySection("privacy_firefox", "Firefox"),
         traceRemoved("privacy_firefox", "/h/places.sqlite"), traceSectionEnd("privacy_firefox"),
         traceSkipped(QDir::homePath().toStdString() + "/.cache/chromium/x", "busy:Chromium"),
         traceSummary(10, true)});
    store.remove();
    store.waitUntilIdle();
    // This run skips an item and its summary is marked, so the store stays in done and the outcome
    // can be photographed.
    ASSERT_EQ(store.phase(), PrivacyStore::Phase::of(PrivacyStore::Phase::done));
    shootAs(&view, "privacy", "done-stopped", 1500);

    engine.enqueue({}, traceFailed(1));
    store.scan();
    store.waitUntilIdle();
    shootAs(&view, "privacy", "failed", 800);
}

// Runs the whole sequence once for each look, each time with a new store and view.
INSTANTIATE_TEST_SUITE_P(Looks, PrivacyShots, testing::allShotLooks(), testing::shotLookName);

class SlimShots : public testing::LookShots {};

TEST_P(SlimShots, EveryPhase) {
    base::TempDir tmp;
    TracePlanEngine engine{"slim"};
    FakeClock clock;
    TraceQuitter quitter;
    SlimStore store(engine, q(tmp.path() / "plans"), clock, &quitter);
    SlimView view(store);
    view.setAutoFillBackground(true);
    view.resize(1000, 700);
    shootAs(&view, "slim", "intro", 600);

    engine.enqueue(traceApps());
    store.scan();
    store.waitUntilIdle();
    shootAs(&view, "slim", "results", 1200);
    shootAtWindowSizes(&view, "slim", "results", 1200);

    // The script removes one app of two and is then held open, so the picture shows slimming at
    // work and the failure below strikes after something has already been done.
    engine.enqueue({traceProgress(1, 2, "Editor"), traceRemoved("slim", "/opt/Editor")},
                   std::nullopt, true);
    store.slim();
    QTest::qWait(50);
    shootAs(&view, "slim", "slimming", 600);
    engine.scripted.finishOpenRuns(traceFailed(1));
    store.waitUntilIdle();
    // A run that fails after removing something is kept as an interruption of "slim", which lets
    // the next picture show what was done before the stop.
    ASSERT_EQ(store.interruption(), "slim");
    shootAs(&view, "slim", "done-partway", 1500);

    // The same end as the unsupported card in the test of rows and cards above, where it offers no
    // button to scan again.
    engine.enqueue({}, traceFailed(4));
    store.scan();
    store.waitUntilIdle();
    shootAs(&view, "slim", "unsupported", 800);
}

INSTANTIATE_TEST_SUITE_P(Looks, SlimShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
