/*
 * Tests the onboarding pages, the intro and the first-run gate through their widgets. A test
 * usually stores a step, starts a store, shows a view over it, finds labels and buttons by their
 * looked-up text, and clicks. Clicks go into the store and its changes come back to the page, so
 * some tests change the store directly and watch the widgets. The gate tests differ: there the
 * gate owns the store and starts it. Appearance settings are shared by the process, so a test that
 * changes them sets them again at its end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/kit/platform/PermissionGuideWindow.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/onboarding/FirstRunGate.h"
#include "app/kit/shell/onboarding/IntroScreen.h"
#include "app/kit/shell/onboarding/OnboardingStore.h"
#include "app/kit/shell/onboarding/OnboardingView.h"
#include "app/kit/tests/support/Eventually.h"
#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

using Step = OnboardingStore::Step;
using Access = OnboardingStore::Access;

// Declared before the stores, views and gates in each test, so the settings folder is still there
// while they shut down.
struct OnboardingFlow {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> defaults =
        std::make_shared<QSettings>(dir.filePath("app.conf"), QSettings::IniFormat);
    std::shared_ptr<std::atomic<bool>> granted = std::make_shared<std::atomic<bool>>(false);

    // Separate from started() because the gate tests create the store themselves and leave the
    // start to the gate.
    OnboardingStore::Options options() {
        OnboardingStore::Options o;
        o.defaults = defaults;
        o.probe = [granted = granted] { return granted->load(); };
        // Polls a hundred times a second, so a grant made in a test is noticed almost at once.
        o.pollInterval = std::chrono::milliseconds(10);
        return o;
    }
    std::unique_ptr<OnboardingStore> started() {
        auto store = std::make_unique<OnboardingStore>(options());
        store->start();
        EXPECT_TRUE(store->waitUntilIdle());
        return store;
    }
};

// isVisibleTo() asks whether a label would show if root did, so texts hidden for another state of
// the page are left out even when root itself isn't on screen.
QStringList pageTexts(QWidget* root) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root)) {
            out << label->text();
        }
    }
    return out;
}

// Looks the key up as the page does, so the match doesn't depend on the wording. A null result
// means that no visible button has this text, and several tests use it to show that a button is
// absent.
QAbstractButton* pageButton(QWidget* root, const QString& key) {
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == L::text(key) && button->isVisibleTo(root)) {
            return button;
        }
    }
    return nullptr;
}

TEST(OnboardingView, AgreementTextLinksOnlyWithExactlyTwoMarkers) {
    struct Case {
        QString agree;
        int runs;
    };
    // Two markers split the sentence into five runs: the text before, the first link, the text
    // between, the second link and the text after, so the links are runs 1 and 3 and the full stop
    // is run 4. Any other number of markers leaves one plain run.
    const Case cases[] = {{"I agree to the %@ and the %@.", 5},
                          {"I agree to the %@.", 1},
                          {"%@ %@ %@", 1},
                          {"No markers", 1}};
    for (const Case& c : cases) {
        const auto runs = OnboardingView::agreeText(c.agree, "Terms", "Policy");
        // Stops the test on a wrong count, since the lines below index into the list.
        ASSERT_EQ(runs.size(), c.runs) << c.agree.toStdString();
        if (c.runs == 5) {
            EXPECT_EQ(runs[1].link, OnboardingView::Links::terms());
            EXPECT_EQ(runs[3].link, OnboardingView::Links::privacy());
            EXPECT_EQ(runs[4].text, ".");
        } else {
            EXPECT_EQ(runs[0].text, c.agree);  // as looked up, markers included
            EXPECT_FALSE(runs[0].link.has_value());
        }
    }
    EXPECT_EQ(OnboardingView::Links::terms().path(), "/terms");
    EXPECT_EQ(OnboardingView::Links::privacy().path(), "/privacy");
}

// Clean, Privacy, Installers and Projects delete for good and say so before they do; the welcome
// page must not promise the Trash for them.
TEST(OnboardingView, TheWelcomePromiseAgreesWithScreensThatDeleteForGood) {
    for (const char* key : {"clean.confirmMessage", "privacy.confirmMessage",
                            "installers.confirmMessage", "projects.confirmMessage"}) {
        const QString said = L::text(key);
        // The words are matched in English, so the check relies on the English texts being in use.
        EXPECT_TRUE(said.contains("permanently") || said.contains("for good")) << key;
    }
    OnboardingFlow flow;
    flow.defaults->setValue("onboarding.step", "welcome");
    flow.defaults->setValue("onboarding.introSeen", true);
    auto store = flow.started();
    OnboardingView view(store.get(), std::nullopt, std::nullopt);
    view.resize(980, 640);
    view.show();
    ASSERT_EQ(view.shownStep(), Step::welcome);
    const QStringList texts = pageTexts(&view);
    // Shows that the welcome page's own texts were collected; with an empty list the loop below
    // would pass without checking anything.
    ASSERT_TRUE(texts.contains(L::text("onboarding.welcome.chip3")));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("Trash", Qt::CaseInsensitive)) << text.toStdString();
}

TEST(OnboardingView, PrivacyPageContinuesOnlyWhenAgreedAndGoesBackOnlyFromALaterPage) {
    // A completed run without accepted terms has the privacy page alone, at index 0 with nothing
    // before it. In a first run it follows the welcome page, at index 1, and so has a way back.
    for (bool termsOnly : {false, true}) {
        SCOPED_TRACE(termsOnly ? "terms-only run" : "first run");
        OnboardingFlow flow;
        if (termsOnly) {
            flow.defaults->setValue("onboarding.completed", 1);
        } else {
            flow.defaults->setValue("onboarding.step", "privacy");
        }
        auto store = flow.started();
        OnboardingView view(store.get(), std::nullopt, std::nullopt);
        view.resize(980, 640);
        view.show();
        ASSERT_EQ(view.shownStep(), Step::privacy);
        EXPECT_EQ(pageButton(&view, "onboarding.back") != nullptr, !termsOnly);
        EXPECT_EQ(view.page()->dots()->step(), termsOnly ? 0 : 1);
        QAbstractButton* next = pageButton(&view, "onboarding.continue");
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(next->isEnabled());
        auto* row = view.findChild<ui::AgreeRow*>();
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->box(), Qt::LeftButton);
        EXPECT_TRUE(store->agreed());
        EXPECT_TRUE(next->isEnabled());
        // Unticking must disable the button again, so the page follows the agreement both ways.
        QTest::mouseClick(row->box(), Qt::LeftButton);
        EXPECT_FALSE(next->isEnabled());
        store->setAgreed(true);  // a change from elsewhere ticks the drawn box too
        // Read straight after the change, with no wait, so the tick must be fully drawn at once.
        EXPECT_EQ(row->box()->checkOpacity(), 1.0);
        EXPECT_TRUE(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        // The same click finishes the terms-only run, where this is the last page, but only moves
        // a first run on to its next page.
        EXPECT_EQ(store->isFinished(), termsOnly);
    }
}

TEST(OnboardingView, AccessPageFollowsTheAccessState) {
    OnboardingFlow flow;
    flow.defaults->setValue("onboarding.step", "fullDiskAccess");
    flow.defaults->setValue("terms.acceptedVersion", 1);
    auto store = flow.started();
    OnboardingView view(store.get(), std::nullopt, std::nullopt);
    int opened = 0;
    // Replaces the opening of the real system settings with a counter, so the test leaves the
    // desktop alone.
    view.setOpenSettings([&] { ++opened; });
    view.resize(980, 640);
    view.show();
    ASSERT_EQ(view.shownStep(), Step::fullDiskAccess);
    EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.fda.title")));
    EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.fda.chip1")));
    EXPECT_FALSE(pageTexts(&view).contains(L::text("onboarding.fda.waiting")));
    EXPECT_NE(pageButton(&view, "onboarding.fda.skip"), nullptr);

    // One click has two effects: it opens the settings and starts the guide, which puts the store
    // into the waiting state.
    QTest::mouseClick(pageButton(&view, "onboarding.fda.open"), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(store->access(), Access::waiting);
    EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.fda.waiting")));
    EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.fda.chip1")));
    // While waiting, the page offers a button with another text, so it has to be looked up anew.
    QAbstractButton* again = pageButton(&view, "onboarding.fda.again");
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_EQ(opened, 2);

    *flow.granted = true;
    // The store's poll finds the grant; no click on the page is needed.
    ASSERT_TRUE(testing::eventually([&] { return store->access() == Access::on; }));
    EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.fda.onTitle")));
    EXPECT_FALSE(pageTexts(&view).contains(L::text("onboarding.fda.chip1")));
    EXPECT_EQ(pageButton(&view, "onboarding.fda.skip"), nullptr);
    QAbstractButton* back = pageButton(&view, "onboarding.back");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    // The access page stays in the list after a grant made while it is shown, so going back leads
    // to the page before it.
    EXPECT_EQ(store->step(), Step::privacy);
}

TEST(OnboardingView, ExtrasPageSwitchesAndIllustration) {
    OnboardingFlow flow;
    flow.defaults->setValue("onboarding.step", "extras");
    auto store = flow.started();

    // The menu-bar switch alone: the one-extra pageTexts.
    bool agentOn = false;
    // The setter ignores the request, so the switch has to fall back to what isOn() reports.
    MenuBarToggle agent{[&] { return agentOn; }, [&](bool) { /* refuses to change */ }};
    {
        // The inner scope removes this view before a second one is built over the same store.
        OnboardingView view(store.get(), agent, std::nullopt);
        view.show();
        EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.extras.title")));
        auto rows = view.findChildren<ui::SettingsToggleRow*>();
        ASSERT_EQ(rows.size(), 1);
        rows[0]->switchControl()->click();
        // Gives the event loop a moment, so the switch can settle on the reported state before it
        // is read.
        QTest::qWait(20);
        EXPECT_FALSE(rows[0]->switchControl()->isOn());  // shows what the agent reports
    }

    // With the command line: the two-extras pageTexts; the switch shows the wish, then the answer.
    CommandLineToggle::Answer pending;
    int installs = 0;
    // The state is asked for through a callback too; this one answers at once that the command
    // line isn't installed.
    CommandLineToggle cli{[](CommandLineToggle::Answer answer) { answer(false); },
                          [&](bool, CommandLineToggle::Answer answer) {
                              ++installs;
                              // Keeps the answer back, which holds the page between the wish and
                              // the result so that both can be checked.
                              pending = std::move(answer);
                          }};
    OnboardingView view(store.get(), agent, cli);
    view.resize(980, 640);
    view.show();
    EXPECT_TRUE(pageTexts(&view).contains(L::text("onboarding.extras.titleTwo")));
    auto rows = view.findChildren<ui::SettingsToggleRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(view.extrasFocus(), 0);
    QEvent enter(QEvent::Enter);
    // Hover is sent as an event, so the test doesn't depend on where the real pointer is.
    QApplication::sendEvent(rows[1], &enter);
    EXPECT_EQ(view.extrasFocus(), 1);
    QApplication::sendEvent(rows[0], &enter);
    EXPECT_EQ(view.extrasFocus(), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rows[0], &leave);
    // When the pointer leaves, the illustration stays on the row it last showed and is not
    // cleared.
    EXPECT_EQ(view.extrasFocus(), 0);

    rows[1]->switchControl()->click();
    // The wish shows before the answer is in.
    EXPECT_TRUE(view.cliOn());
    EXPECT_TRUE(rows[1]->switchControl()->isOn());
    // Using a switch also brings its row's picture forward, without any hover.
    EXPECT_EQ(view.extrasFocus(), 1);
    ASSERT_TRUE(pending);
    pending(false);  // the link could not be made
    EXPECT_FALSE(view.cliOn());
    EXPECT_FALSE(rows[1]->switchControl()->isOn());
    // Turning the switch back after a failed install must not count as a new request, or the
    // counter would stand at two.
    EXPECT_EQ(installs, 1);  // showing the answer asks for nothing more
}

// The way on is the same button on every page, of one size and one colour: only a page that
// waits for the user (the agreement unticked) shows it dimmed.
TEST(OnboardingView, EveryPageGoesOnWithTheSameButton) {
    // The access page is in the run only because the flow's access flag starts out false.
    const struct {
        const char* step;
        const char* button;
    } pages[] = {{"welcome", "onboarding.welcome.start"},
                 {"privacy", "onboarding.continue"},
                 {"fullDiskAccess", "onboarding.fda.open"},
                 {"extras", "onboarding.continue"}};
    std::optional<std::pair<QString, int>> first;
    for (const auto& page : pages) {
        OnboardingFlow flow;
        flow.defaults->setValue("onboarding.step", page.step);
        flow.defaults->setValue("onboarding.introSeen", true);
        flow.defaults->setValue("terms.acceptedVersion", 1);
        auto store = flow.started();
        OnboardingView view(store.get(), std::nullopt, std::nullopt);
        view.resize(980, 640);
        view.show();
        QAbstractButton* next = pageButton(&view, page.button);
        ASSERT_NE(next, nullptr) << page.step;
        // The widget class and the preferred height are compared, not the width, which may vary
        // with the text.
        const std::pair<QString, int> kind{next->metaObject()->className(),
                                           next->sizeHint().height()};
        // The first page sets the measure, and the later ones are compared with it.
        if (!first)
            first = kind;
        EXPECT_EQ(kind, *first) << page.step;
    }
}

TEST(OnboardingView, IntroEndsOnceOnAKeyOrClickOrByItself) {
    int done = 0;
    {
        IntroScreen intro([&] { ++done; });
        intro.show();
        QTest::qWait(50);
        EXPECT_FALSE(intro.textsShown());  // they wait for the mark
        QTest::keyClick(&intro, Qt::Key_Escape);
        QTest::mouseClick(&intro, Qt::LeftButton);
        // The key press ends the intro and the click after it changes nothing, so the callback ran
        // once.
        EXPECT_EQ(done, 1);
    }
    // Shared by the whole process, so it is set back to false below for the tests that follow.
    ui::AppAppearance::shared().setReduceMotionSetting(true);
    IntroScreen intro([&] { ++done; });
    intro.show();
    // Under Reduce Motion the pageTexts come at once, long before the intro ends.
    ASSERT_TRUE(testing::eventually([&] { return intro.textsShown(); }, 120000));
    // The texts are there while the count is still one, so this intro hasn't ended yet.
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(testing::eventually([&] { return done == 2; }, 120000));
    ui::AppAppearance::shared().setReduceMotionSetting(false);
    // A second end, such as one from a timer still running, would show up in this time.
    QTest::qWait(50);
    EXPECT_EQ(done, 2);
}

TEST(FirstRunGate, ShowsMainOnlyWhenFinishedAndClosesAGuideWhoseSettingsWentAway) {
    {
        OnboardingFlow flow;
        flow.defaults->setValue("onboarding.completed", 1);
        flow.defaults->setValue("terms.acceptedVersion", 1);
        // Created with new and never deleted here: the gate becomes its parent, as checked below,
        // and deletes it.
        auto* store = new OnboardingStore(flow.options());
        auto* main = new QWidget();
        FirstRunGate gate(store, nullptr, nullptr, [main] { return main; });
        // No event has been processed yet, so the choice of the main view was made inside the
        // constructor.
        EXPECT_EQ(gate.onboardingView(), nullptr);  // the first frame is the main view
        EXPECT_EQ(gate.mainView(), main);
        EXPECT_EQ(store->parent(), &gate);
    }
    OnboardingFlow flow;
    flow.defaults->setValue("onboarding.step", "fullDiskAccess");
    flow.defaults->setValue("terms.acceptedVersion", 1);
    auto* store = new OnboardingStore(flow.options());
    int activations = 0;
    FirstRunGate gate(store, nullptr, nullptr, [] { return new QWidget(); });
    gate.setActivate([&] { ++activations; });
    gate.resize(980, 640);
    gate.show();
    ASSERT_NE(gate.onboardingView(), nullptr);
    // The gate starts the store itself, and the saved page is reached only once the probe has
    // answered.
    ASSERT_TRUE(testing::eventually([&] { return store->step() == Step::fullDiskAccess; }));
    EXPECT_EQ(activations, 1);  // a relaunch from the access page comes to the front
    store->openGuide();
    // The guide window exists as soon as openGuide() returns, so nothing has to be waited for.
    ASSERT_NE(gate.guideWindow(), nullptr);
    ASSERT_NE(gate.guideWindow()->panel(), nullptr);
    EXPECT_TRUE(gate.guideWindow()->panel()->isVisible());
    // Replaces the check for the running settings app; the guide window finds out by itself and
    // closes the guide in the store.
    gate.guideWindow()->setSettingsRunning([] { return false; });  // the user quit the settings
    ASSERT_TRUE(testing::eventually([&] { return !store->guideOpen(); }));
    EXPECT_EQ(store->access(), Access::off);
    EXPECT_EQ(gate.guideWindow()->panel(), nullptr);

    // Granted in the meantime, found when the user comes back to the app: no activation, since
    // no guide was open.
    *flow.granted = true;
    // Emits the application's own signal, as if the user had switched back to the app; the gate
    // answers it with a fresh access check.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(testing::eventually([&] { return store->access() == Access::on; }));
    EXPECT_EQ(activations, 1);

    // The first call goes from the access page to extras, the second finishes. The grant itself
    // moved no page.
    store->next();
    store->next();
    ASSERT_TRUE(testing::eventually([&] { return store->isFinished(); }));
    // The onboarding view may outlast the finish for a moment, so its removal is waited for
    // separately.
    ASSERT_TRUE(testing::eventually([&] { return gate.onboardingView() == nullptr; }));
}

TEST(FirstRunGate, GrantWhileTheGuideIsOpenBringsTheAppBack) {
    OnboardingFlow flow;
    // Starting on the privacy page avoids the activation that a relaunch on the access page
    // causes, so the count starts at zero.
    flow.defaults->setValue("onboarding.step", "privacy");
    auto* store = new OnboardingStore(flow.options());
    int activations = 0;
    FirstRunGate gate(store, nullptr, nullptr, [] { return new QWidget(); });
    gate.setActivate([&] { ++activations; });
    gate.show();
    // The guide is opened only after the gate has started the store and the pages are there.
    ASSERT_TRUE(
        testing::eventually([&] { return store->hasStarted() && !store->steps().isEmpty(); }));
    gate.guideWindow();  // none until needed
    // Asking for the guide window doesn't create it; it stays null until a guide opens.
    EXPECT_EQ(gate.guideWindow(), nullptr);
    gate.guideWindow();
    store->openGuide();
    // Reports the settings as still running, so that only the grant can close this guide.
    gate.guideWindow()->setSettingsRunning([] { return true; });
    *flow.granted = true;
    ASSERT_TRUE(testing::eventually([&] { return store->access() == Access::on; }));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(gate.guideWindow()->panel(), nullptr);
}

// Every page, light and dark, at 1× and 2×, in the smallest window and a 1080×720 one: the
// first run fills the main window.
TEST(OnboardingView, Screenshots) {
    ui::testing::watchFocus();
    struct Shot {
        const char* name;
        QString step;
        bool granted;
        bool waiting;
        bool intro;
    };
    const Shot shots[] = {
        {"intro", "", false, false, true},
        {"welcome", "welcome", false, false, false},
        {"privacy", "privacy", false, false, false},
        {"access", "fullDiskAccess", false, false, false},
        {"access-waiting", "fullDiskAccess", false, true, false},
        {"access-granted", "fullDiskAccess", true, false, false},
        {"extras", "extras", false, false, false},
    };
    bool agentOn = true;
    MenuBarToggle agent{[&] { return agentOn; }, [&](bool on) { agentOn = on; }};
    CommandLineToggle cli{[](CommandLineToggle::Answer answer) { answer(true); },
                          [](bool on, CommandLineToggle::Answer answer) { answer(on); }};
    // Seven states in two appearances, two sizes and two pixel ratios make 7 × 2 × 2 × 2 = 56
    // pictures.
    for (const Shot& shot : shots) {
        for (bool dark : {false, true}) {
            // Set before the view is built, so the page is created in the appearance it is shown
            // in.
            ui::AppAppearance::shared().setAppearanceSetting(dark ? ui::AppearanceSetting::dark
                                                                  : ui::AppearanceSetting::light);
            OnboardingFlow flow;
            // The intro has no step, so its settings stay empty and the view opens as for a new
            // user.
            if (!shot.step.isEmpty()) {
                flow.defaults->setValue("onboarding.step", shot.step);
                flow.defaults->setValue("onboarding.introSeen", true);
            }
            auto store = flow.started();
            // The order matters: access present before the start would take the access page out of
            // the run, and there would be no granted state to show.
            if (shot.granted) {  // granted while the page is up
                *flow.granted = true;
                store->recheck();
                ASSERT_TRUE(store->waitUntilIdle());
            }
            OnboardingView view(store.get(), agent, cli);
            view.setOpenSettings([] {});
            ui::AppEnvironment::setStaticRendering(&view, true);
            view.resize(ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight);
            view.show();
            if (shot.waiting) {
                // Opened with the view already up, so the page changes to its waiting state as it
                // does for a user.
                store->openGuide();
            }
            if (QString(shot.name) == "privacy") {
                // Ticks the agreement, so the picture shows the page with its button enabled.
                store->setAgreed(true);
            }
            QTest::qWait(150);
            // Every control a person can press can be found by its name.
            for (auto* button : view.findChildren<QAbstractButton*>()) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
                ASSERT_NE(face, nullptr);
                EXPECT_FALSE(face->text(QAccessible::Name).isEmpty())
                    << shot.name << ": " << button->metaObject()->className();
            }
            for (const auto& [size, sizeName] :
                 {std::pair{QSize(ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight),
                            QStringLiteral("min")},
                  std::pair{QSize(1080, 720), QStringLiteral("1080x720")}}) {
                view.resize(size);
                // A widget can't be made smaller than its minimum size, so a page that needs more
                // room shows up as a size other than the one asked for.
                EXPECT_EQ(view.size(), size) << shot.name << " is larger than the window";
                // The layouts must be finished before the snapshot, or it could show widgets at
                // their positions from the previous size.
                ui::testing::layoutsDone();
                for (qreal ratio : {1.0, 2.0}) {
                    // Each combination gets its own name, for example
                    // onboarding-welcome-min-dark-2x, so no picture overwrites another.
                    const QString name = QStringLiteral("onboarding-%1-%2-%3-%4x")
                                             .arg(shot.name, sizeName, dark ? "dark" : "light")
                                             .arg(int(ratio));
                    const QString path = ui::WidgetSnapshot::save(&view, name, ratio);
                    ASSERT_FALSE(path.isEmpty()) << name.toStdString();
                    ui::testing::expectGoodLooks(QImage(path), &view, ratio, name);
                }
            }
            // Ends the poll that the waiting state began; in the other states no guide is open.
            store->closeGuide();
        }
    }
    // Returns the shared appearance to following the system, so later tests don't inherit the dark
    // one.
    ui::AppAppearance::shared().setAppearanceSetting(ui::AppearanceSetting::system);
}

}  // namespace
}  // namespace tovra::kit
