// The main window's content driven as the user and other programs drive it: sidebar rows, the
// history keys, the Go menu, route requests, tovra:// links and the Smart Scan hand-off, over
// fake features.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/platform/PlatformFacts.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/TovraRootView.h"

#include "app/kit/engine/ProcessSettingsSource.h"
#include "app/kit/features/settings/SettingsView.h"
#include "app/kit/shell/TovraRoute.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/ScreenHistoryToolbar.h"

namespace tovra::kit {
namespace {

using S = TovraScreen;

// A feature that records what the shell asked of it.
struct FakeFeature final : ScreenFeature {
    // Points at the fixture's list, which the fakes do not own. They all append to the same one,
    // so the order of its entries is the order in which the shell called them, across screens.
    QStringList* log;
    QString name;
    // Stays null unless the fixture's factory sets it; handOffSource() returns it as it is.
    const SmartScanHandOff* source = nullptr;
    FakeFeature(QStringList* log, QString name) : log(log), name(std::move(name)) {}
    // The widget is returned without a parent, under a name such as "clean.view" that the tests
    // pass to findChild. Its destroyed handler uses this object, so a feature has to outlive the
    // views it made.
    QWidget* makeView(const ShellActions&) override {
        log->append(name + ":view");
        auto* view = new QWidget();
        view->setObjectName(name + ".view");
        // A view reads its store until it is gone.
        QObject::connect(view, &QObject::destroyed, [this] { log->append(name + ":viewGone"); });
        return view;
    }
    void startScan() override { log->append(name + ":scan"); }
    void offerChargeToFull() override { log->append(name + ":offerCharge"); }
    // Puts the result into one line of text: one event with plan /plans/smart-0.json becomes
    // "clean:adopt 1 events, plan /plans/smart-0.json". A result without a plan file reads "plan
    // none".
    void adopt(const ScanResult& r) override {
        log->append(QStringLiteral("%1:adopt %2 events, plan %3")
                        .arg(name)
                        .arg(r.events.size())
                        .arg(r.planFile.value_or(QStringLiteral("none"))));
    }
    const SmartScanHandOff* handOffSource() const override { return source; }
};

// Results that can be told apart once they reach the log: the part with enum value n carries n + 1
// events and a plan file numbered n.
struct FakeResults final : SmartScanHandOff {
    ScanResult part(SmartScanPart part) const override {
        ScanResult r;
        // The bound is inclusive, so the part with value 0 still has one event and the part with
        // value 3 has four.
        for (int i = 0; i <= static_cast<int>(part); ++i) {
            r.events.append(EngineEvent{EngineEvent::Unknown{"item"}});
        }
        // Set for the parts without a plan too. When the log then says "plan none" for Optimize,
        // the plan was dropped on the way from here to adopt().
        r.planFile = QStringLiteral("/plans/smart-%1.json").arg(static_cast<int>(part));
        // A fixed moment, which keeps the result independent of the clock.
        r.scannedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        return r;
    }
    ScanResult privacy() const override {
        ScanResult r;
        for (int i = 0; i < 7; ++i) {
            r.events.append(EngineEvent{EngineEvent::Unknown{"item"}});
        }
        r.planFile = QStringLiteral("/plans/smart-privacy.json");
        return r;
    }
};

// The views under test are locals of the test bodies and hold pointers to these members. Locals go
// before the fixture does, so the log can still take the entries written while a view is torn
// down.
class RootViewTest : public ::testing::Test {
  protected:
    testing::ScriptedEngine engine;
    QStringList log;
    FakeResults results;

    // Screens in `built` get a factory for a fake feature; the others have none and so no store.
    // Without `withEngine` the engine pointer is null, while the factories are still in place.
    RootViewArgs args(std::initializer_list<TovraScreen> built, bool withEngine = true) {
        RootViewArgs a;
        a.engine = withEngine ? &engine : nullptr;
        a.engineDir = QStringLiteral("/opt/tovra/share/tovra/engine");
        a.plansDirectory = QStringLiteral("/tmp/plans");
        // Makes the Battery screen available by default. The test about charge control overwrites
        // this with what it reads from a made-up machine.
        a.batteryControl = true;
        for (TovraScreen screen : built) {
            // The view calls this later, on its first show, so the screen is captured by value and
            // `this` must still be alive then.
            a.features[screen] = [this, screen](const FeatureContext& context) {
                // Also guards the case without an engine: if the view ran a factory there, this
                // check would fail.
                EXPECT_NE(context.engine, nullptr);
                auto feature = std::make_unique<FakeFeature>(&log, Screens::rawValue(screen));
                // Smart Scan's fake alone offers results, so the hand-off tests have to include
                // smartScan in `built`.
                if (screen == S::smartScan) {
                    feature->source = &results;
                }
                return feature;
            };
        }
        return a;
    }

    // The route is one object for the whole process, and a request left in it could reach the view
    // of the next test. The settings pane is not reset here; a test that changes it puts it back
    // itself.
    void TearDown() override { TovraRoute::shared().setScreen(std::nullopt); }
};

TEST_F(RootViewTest, StartsAtTheAskedScreenWithNothingBehindIt) {
    // Neither view is shown: the start screen is settled by the constructor. It also does not
    // count as a step, which is why the back stack stays empty even when starting at History.
    TovraRootView plain(args({}));
    EXPECT_EQ(plain.currentScreen(), S::smartScan);
    RootViewArgs a = args({});
    a.startAt = S::history;
    TovraRootView view(a);
    EXPECT_EQ(view.currentScreen(), S::history);
    EXPECT_TRUE(view.history().backStack().isEmpty());
    EXPECT_FALSE(view.toolbar()->backButton()->isEnabled());
}

// A screen's header puts its main action at the top trailing corner: back and forward must
// never lie over the detail area, at any window width.
TEST_F(RootViewTest, BackAndForwardNeverCoverTheShownScreen) {
    TovraRootView view(args({}));
    view.show();
    for (const int width : {760, 1000, 1600}) {
        view.resize(width, 700);
        // Lets pending layout work finish before positions are read.
        QApplication::processEvents();
        auto* detail = view.findChild<QWidget*>(QStringLiteral("detail.smartScan"));
        ASSERT_NE(detail, nullptr);
        // Both rectangles are mapped into the view's coordinates; their own geometry is relative
        // to different parents and could not be compared.
        const QRect detailArea(detail->mapTo(&view, QPoint(0, 0)), detail->size());
        const QRect buttons(view.toolbar()->mapTo(&view, QPoint(0, 0)), view.toolbar()->size());
        EXPECT_TRUE(view.toolbar()->isVisible()) << width;
        EXPECT_FALSE(buttons.intersects(detailArea)) << width;
        EXPECT_TRUE(view.rect().contains(buttons)) << width;
    }
}

TEST_F(RootViewTest, PlansGoToTheAppDataFolderByDefault) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The folder is worked out at the call, so the value set here already counts: /tmp/tovra-data
    // gives /tmp/tovra-data/tovra/plans.
    qputenv("XDG_DATA_HOME", "/tmp/tovra-data");
    EXPECT_EQ(TovraRootView::defaultPlansDirectory(), "/tmp/tovra-data/tovra/plans");
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(RootViewTest, SidebarRowsHistoryKeysAndTheBackStackLimit) {
    TovraRootView view(args({}));
    view.resize(1000, 700);
    view.show();
    QApplication::setActiveWindow(&view);
    // The key presses below are meant for an active window, so the test stops here if the window
    // does not become active in time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // Sidebar entries carry the screen's enum value as their id. A screen that is not offered
    // gives null, so callers must ask for one that is.
    auto row = [&](TovraScreen screen) {
        for (ui::SidebarButton* b : view.shell()->rows()) {
            if (b->entry().id.toInt() == static_cast<int>(screen)) {
                return b;
            }
        }
        // The cast gives both return statements the same type. A bare nullptr would have a type of
        // its own, and the lambda would not compile.
        return static_cast<ui::SidebarButton*>(nullptr);
    };
    // From Smart Scan, two clicks leave Smart Scan and Clean on the back stack. The back key then
    // moves to Clean, the forward key returns to Disk, and the stack is the same two screens
    // again.
    QTest::mouseClick(row(S::clean), Qt::LeftButton);
    QTest::mouseClick(row(S::disk), Qt::LeftButton);
    EXPECT_EQ(view.currentScreen(), S::disk);
    EXPECT_EQ(view.shell()->detail()->objectName(), "detail.disk");
    EXPECT_EQ(view.shell()->detail()->accessibleName(), L::text("nav.disk"));
    EXPECT_TRUE(row(S::disk)->isSelected());

    QTest::keyClick(&view, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(view.currentScreen(), S::clean);
    EXPECT_TRUE(row(S::clean)->isSelected());
    EXPECT_EQ(view.shell()->detail()->objectName(), "detail.clean");
    QTest::keyClick(&view, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(view.currentScreen(), S::disk);
    EXPECT_EQ(view.history().backStack(), (QList<TovraScreen>{S::smartScan, S::clean}));

    // Sixty steps keep only the last fifty screens to go back to.
    for (int i = 0; i < 60; ++i) {
        // Alternating two screens makes every step a change of screen. With the two entries
        // already there, sixty steps make 62 in all, so the oldest ones have to be dropped.
        view.showScreen(i % 2 == 0 ? S::privacy : S::projects);
    }
    EXPECT_EQ(view.history().backStack().size(), TovraRootView::kHistoryLimit);
    EXPECT_TRUE(view.history().forwardStack().isEmpty());
}

TEST_F(RootViewTest, SidebarSectionsFollowTheMachine) {
    // Turns entry ids back into screens so that sections can be compared as plain lists.
    const auto ids = [](const ui::SidebarSection& section) {
        QList<TovraScreen> screens;
        for (const ui::SidebarEntry& e : section.items) {
            screens.append(static_cast<TovraScreen>(e.id.toInt()));
        }
        return screens;
    };
    const auto plain = TovraRootView::sidebarSections(false, false);
    ASSERT_EQ(plain.size(), 6);
    EXPECT_EQ(ids(plain[3]), (QList<TovraScreen>{S::uninstall, S::updater}));
    EXPECT_EQ(ids(plain[4]), (QList<TovraScreen>{S::optimize, S::health}));
    EXPECT_EQ(ids(plain[5]), (QList<TovraScreen>{S::history, S::settings}));
    EXPECT_TRUE(plain[5].divider);
    EXPECT_FALSE(plain[0].title.has_value());
    EXPECT_FALSE(plain[5].title.has_value());
    EXPECT_EQ(plain[1].id, "cleanup");
    EXPECT_EQ(plain[1].title, L::text("nav.group.clean"));

    const auto full = TovraRootView::sidebarSections(true, true);
    // The extra screens are added at the end of their section, so the places of the rows before
    // them do not depend on the machine.
    EXPECT_EQ(ids(full[3]).last(), S::slim);
    EXPECT_EQ(ids(full[4]).last(), S::battery);
    // The sidebar offers exactly the available screens.
    for (const auto& [apple, battery] : {std::pair{false, false}, {false, true}, {true, true}}) {
        QList<TovraScreen> all;
        for (const auto& section : TovraRootView::sidebarSections(apple, battery)) {
            all += ids(section);
        }
        // Sidebar order is not enum order, so the list is sorted before comparing. Comparing whole
        // lists also catches a screen that is listed twice.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, Screens::available(apple, battery));
    }
}

TEST_F(RootViewTest, StatesSayWhyAScreenHasNoResults) {
    // Clean has a factory here but there is no engine. The view starts at Smart Scan, so the card
    // looked up below belongs to that screen's detail.
    RootViewArgs missing = args({S::clean}, false);
    TovraRootView noEngine(missing);
    noEngine.show();
    auto* card = noEngine.shell()->detail()->findChild<ui::StateCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ui::StateCard::Kind::error);
    // The card names the folder that was looked in.
    EXPECT_TRUE(card->accessibleName().contains("/opt/tovra/share/tovra/engine"))
        << card->accessibleName().toStdString();
    EXPECT_EQ(noEngine.feature(S::clean), nullptr);  // no engine, no store

    TovraRootView view(args({S::clean}));
    view.show();
    view.showScreen(S::duplicates);
    // The card has to be looked up again, since another screen has its own detail widget and the
    // earlier pointer belongs to another view. With an engine but no factory, the card is
    // information instead of an error.
    card = view.shell()->detail()->findChild<ui::StateCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->kind(), ui::StateCard::Kind::info);
    EXPECT_TRUE(card->accessibleName().startsWith(L::text("common.notAvailable.title")));
    view.showScreen(S::settings);
    // Without a settings source, Settings is an ordinary detail of the main shell with an empty
    // state in it.
    EXPECT_NE(view.shell()->detail()->findChild<ui::EmptyState*>(), nullptr);
    view.showScreen(S::clean);
    EXPECT_NE(view.shell()->detail()->findChild<QWidget*>("clean.view"), nullptr);

    // With the engine's settings commands, Settings is the settings screen itself.
    RootViewArgs withSettings = args({S::clean});
    withSettings.settingsSource =
        std::make_shared<ProcessSettingsSource>(QStringLiteral("/nowhere"));
    TovraRootView settings(std::move(withSettings));
    settings.show();
    settings.showScreen(S::settings);
    EXPECT_NE(settings.settingsShell(), nullptr);
    EXPECT_EQ(settings.shell()->detail()->findChild<ui::EmptyState*>(), nullptr);
    // This is the first window again, which already shows Clean. Asking for the shown screen once
    // more must leave its view in place.
    view.showScreen(S::clean);
    EXPECT_NE(view.shell()->detail()->findChild<QWidget*>("clean.view"), nullptr);
}

// Settings take the whole window in a shell of their own (their panes in its sidebar, their
// title in its header) and give it back to the screen before them: by the back key, by a screen
// asked for, and before the welcome is shown again, to Smart Scan when nothing came before.
TEST_F(RootViewTest, SettingsReplaceTheMainShellAndGiveTheWindowBackToTheScreenBefore) {
    QStringList welcomes;
    RootViewArgs a = args({S::clean, S::duplicates});
    a.settingsSource = std::make_shared<ProcessSettingsSource>(QStringLiteral("/nowhere"));
    // The callback needs the view, but it is moved into the constructor before the view exists.
    // The pointer is filled in right after that, so the callback must not run during construction.
    TovraRootView* shown = nullptr;
    // Notes the screen shown at the moment of the call, which tells whether Settings had been left
    // by then.
    a.onShowWelcome = [&] { welcomes << Screens::rawValue(shown->currentScreen()); };
    TovraRootView view(std::move(a));
    shown = &view;
    view.resize(1000, 700);
    view.show();
    view.showScreen(S::duplicates);
    EXPECT_EQ(view.shownShell(), view.shell());
    EXPECT_EQ(view.settingsShell(), nullptr);

    TovraRoute::shared().setScreen(S::settings);  // as the Settings menu item asks
    // The settings shell does not exist until Settings are first shown: it was null a few lines
    // above.
    ASSERT_NE(view.settingsShell(), nullptr);
    EXPECT_EQ(view.shownShell(), view.settingsShell());
    EXPECT_FALSE(view.shell()->isVisibleTo(&view));
    auto* settingsView = qobject_cast<SettingsView*>(view.settingsShell());
    ASSERT_NE(settingsView, nullptr);
    QStringList rows;
    for (const ui::SidebarButton* row : settingsView->shell()->rows())
        rows << row->entry().title;
    EXPECT_EQ(rows.size(), 7) << rows.join(", ").toStdString();
    EXPECT_EQ(rows.first(), L::text("settings.pane.general"));
    QStringList header;
    for (auto* label : settingsView->shell()->sidebar()->findChildren<QLabel*>())
        header << label->text();
    EXPECT_TRUE(header.contains(L::text("settings.title"))) << header.join(", ").toStdString();
    const TovraRootView::History before = view.history();
    // Asking again must not add a step. With Settings on the back stack behind themselves, the
    // back key would lead from Settings to Settings.
    view.showSettings();
    EXPECT_EQ(view.history(), before) << "Settings already show";

    // The General pane's "show the welcome again" goes back to Duplicates first.
    TovraRoute::shared().setSettingsPane(SettingsPaneID::general);
    QCoreApplication::processEvents();  // the pane's rows show in the next turn
    // The button is found by its text, and must also be visible within the view, so that one on a
    // pane that is not shown does not count.
    QAbstractButton* welcome = nullptr;
    for (auto* b : view.settingsShell()->findChildren<QAbstractButton*>())
        if (b->text() == L::text("settings.general.welcomeButton") && b->isVisibleTo(&view))
            welcome = b;
    ASSERT_NE(welcome, nullptr);
    welcome->click();
    // "duplicates" instead of "settings" proves the order: the window goes back to the earlier
    // screen first, and the callback runs after that.
    EXPECT_EQ(welcomes, QStringList{"duplicates"});
    EXPECT_EQ(view.currentScreen(), S::duplicates);
    EXPECT_EQ(view.shownShell(), view.shell());

    // The back key leaves them as well; a screen asked for from inside them too.
    view.showSettings();
    QTest::keyClick(&view, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(view.currentScreen(), S::duplicates);
    EXPECT_EQ(view.shownShell(), view.shell());
    view.showSettings();
    TovraRoute::shared().setScreen(S::clean);
    EXPECT_EQ(view.currentScreen(), S::clean);
    EXPECT_EQ(view.shownShell(), view.shell());

    // Opened first, Settings leave to Smart Scan.
    RootViewArgs first = args({S::smartScan});
    // Needed for a settings shell to appear at all; without a source, Settings would stay inside
    // the main shell.
    first.settingsSource = std::make_shared<ProcessSettingsSource>(QStringLiteral("/nowhere"));
    first.startAt = S::settings;
    TovraRootView atStart(std::move(first));
    atStart.show();
    EXPECT_EQ(atStart.shownShell(), atStart.settingsShell());
    // Started at Settings, the view has an empty back stack, so there is no earlier screen to
    // return to.
    atStart.leaveSettings();
    EXPECT_EQ(atStart.currentScreen(), S::smartScan);
    EXPECT_EQ(atStart.shownShell(), atStart.shell());
}

TEST_F(RootViewTest, TheFirstShowBuildsFeaturesOnceAndRefreshesTheShownScreen) {
    TovraRootView view(args({S::smartScan, S::clean}));
    // Constructing the view builds no stores; the first show does.
    EXPECT_EQ(view.feature(S::smartScan), nullptr);
    EXPECT_EQ(view.detailKindOf(S::smartScan), DetailKind::notBuilt);
    view.show();
    ScreenFeature* built = view.feature(S::smartScan);
    ASSERT_NE(built, nullptr);
    EXPECT_NE(view.shell()->detail()->findChild<QWidget*>("smartScan.view"), nullptr);
    // A second show must not run the factories again. The same pointer afterwards means the store,
    // and whatever it holds, was kept.
    view.hide();
    view.show();
    EXPECT_EQ(view.feature(S::smartScan), built);
    // Each visit builds a new view over the same store; the view left behind goes away.
    QPointer<QWidget> first = view.shell()->detail()->findChild<QWidget*>("smartScan.view");
    view.showScreen(S::clean);
    // Widgets given to deleteLater go when their DeferredDelete event is handled, and no event
    // loop is running here. Sending those events by hand lets the old view go before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    view.showScreen(S::smartScan);
    // One view from the first show and one from coming back; hiding and showing the window in
    // between adds none.
    EXPECT_EQ(log.count("smartScan:view"), 2);
    EXPECT_EQ(view.feature(S::smartScan), built);
}

TEST_F(RootViewTest, LinksNavigateAndStartOnlyDryRuns) {
    TovraRootView view(args({S::smartScan, S::battery}));
    // Before the first show no store exists: the scan waits for the setup pass.
    EXPECT_TRUE(view.openLink(QUrl("tovra://scan/smartScan")));
    // The link is accepted and the scan is kept as pending. The show below builds the store,
    // starts the scan once and clears the pending value, so a later show has nothing to start
    // again.
    EXPECT_EQ(view.pendingScan(), S::smartScan);
    view.show();
    EXPECT_EQ(view.pendingScan(), std::nullopt);
    EXPECT_EQ(log.count("smartScan:scan"), 1);

    EXPECT_TRUE(view.openLink(QUrl("tovra://scan/disk")));  // no scan of its own: navigates only
    EXPECT_EQ(view.currentScreen(), S::disk);
    EXPECT_EQ(view.pendingScan(), std::nullopt);
    EXPECT_TRUE(view.openLink(QUrl("tovra://scan/clean")));  // no store in this build
    // Clean can scan but has no factory here, so unlike the Disk link this one leaves its scan
    // pending.
    EXPECT_EQ(view.pendingScan(), S::clean);

    // The charge link only opens the screen with the action waiting for a click.
    EXPECT_TRUE(view.openLink(QUrl("tovra://battery/charge")));
    EXPECT_EQ(view.currentScreen(), S::battery);
    // The view is made first and the offer comes after it. No "battery:scan" in between means the
    // link started nothing by itself.
    EXPECT_EQ(log.filter("battery:").join(","), "battery:view,battery:offerCharge");

    // "updates" is not a screen of its own: it leads to the About pane of Settings.
    EXPECT_TRUE(view.openLink(QUrl("tovra://screen/updates")));
    EXPECT_EQ(view.currentScreen(), S::settings);
    EXPECT_EQ(TovraRoute::shared().settingsPane(), SettingsPaneID::about);
    // The pane is shared by the whole process and the fixture does not reset it.
    TovraRoute::shared().setSettingsPane(SettingsPaneID::general);

    const TovraScreen before = view.currentScreen();
    // In turn: a screen that is not offered here, an unknown name, another scheme, and a host that
    // takes no such path. Each must be refused without moving the view.
    for (const char* ignored : {"tovra://screen/slim", "tovra://screen/nope", "http://screen/disk",
                                "tovra://history/disk"}) {
        EXPECT_FALSE(view.openLink(QUrl(ignored))) << ignored;
        EXPECT_EQ(view.currentScreen(), before) << ignored;
    }
}

// On a laptop whose battery driver cannot limit the charge there is no Battery screen: no entry
// in the sidebar, no store, and links to it change nothing; a driver that can keeps all of it.
TEST_F(RootViewTest, TheBatteryScreenNeedsABatteryWhoseChargeCanBeLimited) {
    // The round without charge control has to come first. Both rounds write to the same log, and
    // the check that it is empty would fail after a round that built the Battery store.
    for (const bool controls : {false, true}) {
        SCOPED_TRACE(controls ? "charge control" : "a battery without charge control");
        // Stands in for /sys: one directory for the battery with a small file per attribute, made
        // anew for each round.
        QTemporaryDir sys;
        const QString battery = sys.filePath("class/power_supply/BAT0/");
        QDir().mkpath(battery);
        QStringList files = {"type=Battery", "present=1", "capacity=85"};
        if (controls) {
            // The one difference between the two rounds. The battery itself is there in both.
            files << "charge_control_end_threshold=100";
        }
        // "capacity=85" becomes a file named capacity that holds "85" and a line end. The name is
        // the text before the first equals sign, the content is all that follows it.
        for (const QString& line : files) {
            QFile file(battery + line.section('=', 0, 0));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(line.section('=', 1).toUtf8() + "\n");
        }
        const PlatformFacts machine = PlatformFacts::read(sys.path());
        ASSERT_TRUE(machine.hasBattery);

        RootViewArgs a = args({S::battery});
        a.batteryControl = machine.hasBatteryControl();
        TovraRootView view(a);
        view.show();
        QList<TovraScreen> listed;
        for (const ui::SidebarButton* row : view.shell()->rows()) {
            listed << static_cast<TovraScreen>(row->entry().id.toInt());
        }
        // The two counts differ by the Battery row alone; the other thirteen do not depend on it.
        EXPECT_EQ(listed.size(), controls ? 14 : 13);
        EXPECT_EQ(listed.contains(S::battery), controls);
        EXPECT_EQ(view.feature(S::battery) != nullptr, controls);
        EXPECT_EQ(view.openLink(QUrl("tovra://screen/battery")), controls);
        EXPECT_EQ(view.currentScreen(), controls ? S::battery : S::smartScan);
        if (!controls) {
            EXPECT_FALSE(view.openLink(QUrl("tovra://battery/charge")));
            // Battery is the one screen with a factory here, so an empty log means that no view
            // was made and no charge offered.
            EXPECT_TRUE(log.isEmpty());
        }
    }
}

// The charge link shows the Battery screen and offers the charge there, also when it came
// before the screens' stores were built (the app started by the link).
TEST_F(RootViewTest, AChargeLinkOffersTheChargeOnceTheBatteryStoreIsThere) {
    TovraRootView early(args({S::battery}));
    EXPECT_TRUE(early.openLink(QUrl("tovra://battery/charge")));
    EXPECT_EQ(early.currentScreen(), S::battery);
    // The link changes the screen at once, but the offer needs a store and is held until the first
    // show.
    EXPECT_TRUE(log.isEmpty()) << "no store yet";
    early.show();
    EXPECT_EQ(log.count("battery:offerCharge"), 1);
    early.hide();
    early.show();
    EXPECT_EQ(log.count("battery:offerCharge"), 1) << "offered once";
    // A trailing slash makes no difference. The store exists by now, so the offer is made during
    // the call, even right after an earlier one.
    EXPECT_TRUE(early.openLink(QUrl("tovra://battery/charge/")));
    EXPECT_EQ(log.count("battery:offerCharge"), 2);
}

TEST_F(RootViewTest, RouteRequestsAreTakenEachTime) {
    TovraRootView view(args({}));
    TovraRoute::shared().setScreen(S::disk);
    EXPECT_EQ(view.currentScreen(), S::disk);
    // The view clears the request as it takes it. That is what lets the same screen be asked for
    // again after going back.
    EXPECT_EQ(TovraRoute::shared().screen(), std::nullopt);
    view.back();
    TovraRoute::shared().setScreen(S::disk);  // the same request again is seen
    EXPECT_EQ(view.currentScreen(), S::disk);
    TovraRoute::shared().setScreen(S::slim);  // not offered here: dropped
    EXPECT_EQ(view.currentScreen(), S::disk);
    // A request that cannot be met is cleared as well, so it does not wait there for a later view.
    EXPECT_EQ(TovraRoute::shared().screen(), std::nullopt);
}

TEST_F(RootViewTest, GoMenuAndSettingsShortcuts) {
    QMainWindow window;
    auto* view = new TovraRootView(args({}));
    // The window takes ownership of the view here and deletes it at the end of the test.
    window.setCentralWidget(view);
    view->installCommands(window.menuBar());
    window.resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    const QList<QAction*> go = menus[1]->menu()->actions();
    // Entries up to index 8 are read below. The entry at index i has Ctrl and the digit i + 1, so
    // the ninth has Ctrl+9.
    ASSERT_GE(go.size(), 9);
    EXPECT_EQ(go[0]->text(), L::text("nav.smartScan"));
    EXPECT_EQ(go[8]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_9));
    // Past the nine digits, every other screen offered here, without a key of its own.
    QStringList rest;
    for (qsizetype i = 9; i < go.size(); ++i)
        if (!go[i]->isSeparator()) {
            rest << go[i]->text();
            EXPECT_TRUE(go[i]->shortcut().isEmpty()) << go[i]->text().toStdString();
        }
    EXPECT_TRUE(rest.contains(L::text("nav.optimize"))) << rest.join(", ").toStdString();
    EXPECT_TRUE(rest.contains(L::text("nav.history"))) << rest.join(", ").toStdString();
    for (QAction* a : go)
        if (a->text() == L::text("nav.history"))
            a->trigger();
    EXPECT_EQ(view->currentScreen(), S::history);

    // Smart Scan comes last on purpose: it is then the screen before Settings, and the one the
    // back key must return to below.
    const std::pair<Qt::Key, TovraScreen> keys[] = {
        {Qt::Key_5, S::disk}, {Qt::Key_9, S::updater}, {Qt::Key_1, S::smartScan}};
    for (const auto& [key, screen] : keys) {
        // Sent to the window instead of the view, as the shortcuts have to work wherever the focus
        // is in it.
        QTest::keyClick(&window, key, Qt::ControlModifier);
        EXPECT_EQ(view->currentScreen(), screen);
    }
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(view->currentScreen(), S::settings);
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(view->currentScreen(), S::smartScan);
}

TEST_F(RootViewTest, HandOffAdoptsBeforeShowingThePartsScreen) {
    TovraRootView view(args({S::smartScan, S::clean, S::optimize, S::privacy}));
    view.show();
    // Drops the entries of the first show, so the whole log can be compared with what the hand-off
    // alone causes.
    log.clear();

    view.review(SmartScanPart::clean);
    EXPECT_EQ(view.currentScreen(), S::clean);
    // Adopting comes before making the view, so the view is built over a store that already has
    // the results. The exact list also shows that no new scan was started.
    EXPECT_EQ(log, (QStringList{"clean:adopt 1 events, plan /plans/smart-0.json", "clean:view"}));
    view.back();
    EXPECT_EQ(view.currentScreen(), S::smartScan);

    log.clear();
    view.review(SmartScanPart::optimize);  // checks have no plan
    // Optimize has enum value 3, hence four events. The fake does supply a plan, so "none" comes
    // from the shell leaving it out.
    EXPECT_EQ(log.first(), "optimize:adopt 4 events, plan none");
    EXPECT_EQ(view.currentScreen(), S::optimize);

    log.clear();
    view.showScreen(S::smartScan);
    view.review(SmartScanPart::installers);  // no installers store: nothing happens
    EXPECT_EQ(view.currentScreen(), S::smartScan);
    // Going back to Smart Scan made its view and logged that, so the check looks for adopt entries
    // instead of an empty log.
    EXPECT_TRUE(log.filter("adopt").isEmpty());

    view.reviewPrivacy();
    EXPECT_EQ(view.currentScreen(), S::privacy);
    EXPECT_EQ(log.filter("adopt"),
              (QStringList{"privacy:adopt 7 events, plan /plans/smart-privacy.json"}));
}

TEST_F(RootViewTest, ScreenViewsGoBeforeTheirStores) {
    {
        // The inner block ends the view while the fixture's log is still there to read. A view
        // that outlived its store would run its destroyed handler on a feature that is already
        // gone.
        TovraRootView view(args({S::smartScan}));
        view.show();
    }
    EXPECT_EQ(log.last(), "smartScan:viewGone");
}

TEST_F(RootViewTest, PrivacyReviewOpensThePrivacyScreenEvenWithoutItsStore) {
    TovraRootView view(args({S::smartScan}));
    view.show();
    view.reviewPrivacy();
    // Unlike a part without a store, which leaves the screen as it was, the privacy review still
    // moves to its screen.
    EXPECT_EQ(view.currentScreen(), S::privacy);
    EXPECT_EQ(view.detailKindOf(S::privacy), DetailKind::notBuilt);
}

// The notice explains why runs fail: in the smallest window it shows whole, and so do the
// History and Settings rows, while the screens' rows scroll above them.
// In the smallest window the sidebar's rows and its footer (here the disk-full notice) scroll
// together; the last rows come into view as the keyboard reaches them, the notice at the end.
TEST_F(RootViewTest, ADiskFullNoticeAndTheLastRowsScrollIntoViewInTheSmallestWindow) {
    TovraRootView view(args({}));
    view.setMinimumSize(ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight);
    view.resize(ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::setActiveWindow(&view);
    EngineDiskSpace::shared().report("clean", 3);
    QScrollArea* area = view.shell()->entryArea();
    QWidget* card = view.shell()->footer()->findChild<DiskFullNotice*>()->card();
    ASSERT_NE(card, nullptr);
    // True when the whole widget lies inside the visible part of the scroll area; a row cut off at
    // the edge does not pass. The widget must be inside the viewport for the mapping to work.
    const auto whole = [&](const QWidget* w) {
        return area->viewport()->rect().contains(
            QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
    };
    // Waits up to two minutes, but goes on as soon as the card shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 120000));
    EXPECT_TRUE(area->isAncestorOf(card));
    // There must be something to scroll. If all fitted, the checks below would pass without any
    // scrolling.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    const auto& rows = view.shell()->rows();
    for (ui::SidebarButton* row : {rows[rows.size() - 2], rows.back()}) {
        // Focus arrives as it does with the Tab key, and the area is given time to follow it.
        row->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return whole(row); }))
            << row->entry().title.toStdString();
    }
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    EXPECT_TRUE(whole(card));
    // The report is kept in an object shared by the whole process, so it is set back to 0 for the
    // tests that run after this one.
    EngineDiskSpace::shared().report("clean", 0);
}

TEST_F(RootViewTest, TheAdminSheetCoversTheWholeView) {
    TovraRootView view(args({}));
    view.resize(1000, 700);
    // Made without a parent; setAdminSheet puts it under the view, which then deletes it along
    // with its other children.
    auto* sheet = new QWidget();
    view.setAdminSheet(sheet);
    view.show();
    EXPECT_EQ(sheet->parentWidget(), &view);
    EXPECT_EQ(sheet->geometry(), view.rect());
    // The sheet has to follow within the resize itself, since no events are processed before the
    // check.
    view.resize(1100, 750);
    EXPECT_EQ(sheet->geometry(), view.rect());
}

}  // namespace
}  // namespace tovra::kit
