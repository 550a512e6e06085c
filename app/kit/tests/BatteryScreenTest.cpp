// The battery screen and its cards over a scripted engine: the status lines, the ring, the
// facts and the action rows read off tables; what each phase shows; the bar's buttons; the
// first refresh; and screenshots of every state in each look.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include "app/kit/features/battery/BatteryCards.h"
#include "app/kit/features/battery/BatteryView.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SliderRow.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::kit {
namespace {

using testing::ScriptedEngine;
using Battery = EngineEvent::Battery;
using Row = BatteryCards::ActionRow;
namespace P = ui::AppPalette;

// Stands in for the real helper with a status word that a test can set. Tests keep a shared
// pointer to it beside the store's, so they can choose the word without any socket or unit file.
class ScreenHelper final : public BatteryHelperControl {
  public:
    QString status() const override { return word; }
    void openApproval() override {}
    QString word = QStringLiteral("enabled");
};

// Gives whatever reading was last put into it, and none until then.
class ScreenPower final : public PowerSourceReading {
  public:
    std::optional<PowerReading> read() const override { return reading; }
    std::optional<PowerReading> reading;
};

// The base state that the tests copy and alter: 76 % on the adapter, not charging, kept at 80 with
// a sail of 5, with both controls present. The target and adapterOff are left as they are by
// default.
Battery laptop() {
    Battery b;
    b.level = 76;
    b.charging = false;
    b.adapter = true;
    b.watts = 65;
    b.health = 91;
    b.cycles = 1234;
    b.temperature = 31.5;
    b.mode = "maintain";
    b.limit = 80;
    b.sail = 5;
    b.supported = true;
    b.canLimit = true;
    b.canCutAdapter = true;
    b.helper = "enabled";
    return b;
}

// Scripts a run that delivers one batch holding this single battery event and sets no error for
// its end.
ScriptedEngine::Script reporting(const Battery& b) {
    ScriptedEngine::Script s;
    s.batches = {{EngineEvent{b}}};
    return s;
}

TEST(BatteryLinesTest, StatusLines) {
    struct Case {
        const char* name;
        std::string mode;
        bool adapter, charging;
        std::optional<bool> adapterOff;
        std::optional<long long> limit, target;
        QString line;
    };
    // The line joins its parts with a middle dot: the mode, then a switched-off adapter, then the
    // power state. The mode "normal" adds no part of its own. A missing number falls back to 80
    // for maintain, 100 for charge and 50 for discharge. An unknown word such as "Maintain" reads
    // as charging normally, and its limit of 70 is not shown.
    const Case cases[] = {
        {"normal on the adapter, held",
         "normal",
         true,
         false,
         {},
         {},
         {},
         "On power adapter, not charging"},
        {"normal on battery", "normal", false, false, false, {}, {}, "On battery"},
        {"maintain without a limit",
         "maintain",
         true,
         false,
         {},
         {},
         {},
         "Kept at 80 % · On power adapter, not charging"},
        {"maintain with one", "maintain", true, true, {}, 75, {}, "Kept at 75 % · Charging"},
        {"charge without a target",
         "charge",
         true,
         true,
         {},
         {},
         {},
         "Charging to 100 % · Charging"},
        {"discharge without a target",
         "discharge",
         false,
         false,
         {},
         {},
         {},
         "Draining to 50 % · On battery"},
        {"discharge with one",
         "discharge",
         false,
         false,
         {},
         {},
         30,
         "Draining to 30 % · On battery"},
        {"adapter off in normal",
         "normal",
         true,
         false,
         true,
         {},
         {},
         "Power adapter switched off · On power adapter, not charging"},
        {"mode words are exact",
         "Maintain",
         true,
         false,
         {},
         70,
         {},
         "Charging normally · On power adapter, not charging"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a bare Battery instead of laptop(), whose limit of 80 would hide whether the
        // fallback numbers are used.
        Battery b;
        b.mode = c.mode;
        b.adapter = c.adapter;
        b.charging = c.charging;
        b.adapterOff = c.adapterOff;
        b.limit = c.limit;
        b.target = c.target;
        EXPECT_EQ(BatteryView::stateLine(b), c.line);
    }
}

TEST(BatteryCardsTest, RingGradeAndTintHaveTheirOwnThresholds) {
    struct Case {
        std::optional<long long> level;
        ui::MeterLevel grade;
        ui::ColorPair tint;
        QString value;
    };
    // The grade is critical up to 10, high from 11 to 20 and fine from 21. The tint turns one step
    // earlier: danger below 10, warning from 10 to 19, confirm from 20. So 10 % is graded critical
    // but tinted as a warning, and 20 % is graded high but tinted as fine. An unknown level gets
    // the lowest of both and a dash.
    const Case cases[] = {
        {9, ui::MeterLevel::critical, P::accentDanger, "9 %"},
        {10, ui::MeterLevel::critical, P::accentWarning, "10 %"},
        {11, ui::MeterLevel::high, P::accentWarning, "11 %"},
        {19, ui::MeterLevel::high, P::accentWarning, "19 %"},
        {20, ui::MeterLevel::high, P::accentConfirm, "20 %"},
        {21, ui::MeterLevel::fine, P::accentConfirm, "21 %"},
        {std::nullopt, ui::MeterLevel::critical, P::accentDanger, "\u2013"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        Battery b;
        b.level = c.level;
        const auto look = BatteryCards::ringLook(b);
        EXPECT_EQ(look.level, c.grade);
        EXPECT_EQ(look.tint, c.tint);
        EXPECT_EQ(look.value, c.value);
        EXPECT_EQ(look.symbol, std::nullopt);
    }
    // No level is set here, so the bolt depends on charging alone and appears even when the level
    // is unknown.
    Battery charging;
    charging.charging = true;
    EXPECT_EQ(BatteryCards::ringLook(charging).symbol, QStringLiteral("bolt.fill"));
}

TEST(BatteryCardsTest, Facts) {
    Battery b = laptop();
    // 80 is the lowest health that still reads "Good"; 79 below is already "Fair". The facts come
    // in a fixed order that the indexes rely on: health, cycles, temperature, adapter.
    b.health = 80;
    auto f = BatteryCards::facts(b);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].value, "80 %");
    EXPECT_EQ(f[0].detail, "Good");
    // The meter takes a fraction, so 80 % health is 0.8.
    EXPECT_EQ(f[0].meter, 0.8);
    EXPECT_EQ(f[0].tint, P::accentConfirm);
    // The expected text goes through QLocale as well, because the grouping of 1234 differs between
    // locales.
    EXPECT_EQ(f[1].value, QLocale().toString(1234));
    EXPECT_EQ(f[2].value, "32 °C") << "31.5 rounds away from zero";
    EXPECT_EQ(f[3].value, "65 W");
    EXPECT_EQ(f[3].detail, "Not charging");

    b.health = 79;
    EXPECT_EQ(BatteryCards::facts(b)[0].detail, "Fair");
    EXPECT_EQ(BatteryCards::facts(b)[0].tint, P::accentWarningDeep);
    b.health = 59;
    EXPECT_EQ(BatteryCards::facts(b)[0].detail, "Needs service");
    EXPECT_EQ(BatteryCards::facts(b)[0].tint, P::accentDangerDeep);
    // With no health, the meter, the detail and the tint must all be absent, not zero, which would
    // look like a worn-out battery. The temperature of 31.49 sits just under the half and rounds
    // down to 31.
    b.health.reset();
    b.cycles.reset();
    b.temperature = 31.49;
    b.watts.reset();
    b.adapter = false;
    f = BatteryCards::facts(b);
    EXPECT_EQ(f[0].value, "\u2013");
    EXPECT_EQ(f[0].detail, std::nullopt);
    EXPECT_EQ(f[0].meter, std::nullopt);
    EXPECT_EQ(f[0].tint, std::nullopt);
    EXPECT_EQ(f[1].value, "\u2013");
    EXPECT_EQ(f[2].value, "31 °C");
    EXPECT_EQ(f[3].value, "Not connected");
    EXPECT_EQ(f[3].detail, std::nullopt);
}

TEST(BatteryCardsTest, ActionRowsAndCards) {
    struct Case {
        const char* name;
        bool canLimit, canCut;
        std::optional<bool> adapterOff;
        bool adapter;
        std::optional<long long> level;
        std::string mode;
        std::vector<std::pair<Row::Kind, bool>> rows;
    };
    // Being able to cut the adapter brings the adapter row and the drain row; being able to limit
    // brings the charge row. Draining is enabled at 51 % but not at 50 %, the level it would drain
    // to. When the adapter is switched off, the first row turns into switching it on and stays
    // enabled even though no adapter is reported. Charging is disabled while that mode is already
    // running.
    const Case cases[] = {
        {"everything",
         true,
         true,
         {},
         true,
         51,
         "maintain",
         {{Row::Kind::adapterOff, true}, {Row::Kind::drain, true}, {Row::Kind::charge, true}}},
        {"50 % does not drain",
         true,
         true,
         false,
         true,
         50,
         "normal",
         {{Row::Kind::adapterOff, true}, {Row::Kind::drain, false}, {Row::Kind::charge, true}}},
        {"no adapter to cut",
         true,
         true,
         false,
         false,
         90,
         "discharge",
         {{Row::Kind::adapterOff, false}, {Row::Kind::drain, false}, {Row::Kind::charge, true}}},
        {"adapter off: back on without an adapter",
         false,
         true,
         true,
         false,
         {},
         "charge",
         {{Row::Kind::adapterOn, true}, {Row::Kind::drain, false}}},
        {"charging already", true, false, {}, true, 60, "charge", {{Row::Kind::charge, false}}},
        {"no key at all", false, false, {}, true, 60, "normal", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Battery b;
        b.canLimit = c.canLimit;
        b.canCutAdapter = c.canCut;
        b.adapterOff = c.adapterOff;
        b.adapter = c.adapter;
        b.level = c.level;
        b.mode = c.mode;
        std::vector<std::pair<Row::Kind, bool>> rows;
        // Keeps the kind and the enabled flag, in the order the rows are shown, so a changed order
        // fails as well as a wrong flag.
        for (const Row& r : BatteryCards::actionRows(b))
            rows.push_back({r.kind, r.enabled});
        EXPECT_EQ(rows, c.rows);
        // One of the two controls is enough for the actions card. The helper card needs the same
        // and also a helper that is not enabled, since a machine with nothing to control has no
        // use for one.
        EXPECT_EQ(BatteryCards::showsActions(b), c.canLimit || c.canCut);
        EXPECT_EQ(BatteryCards::showsHelperCard(b, "not_registered"), c.canLimit || c.canCut);
        EXPECT_FALSE(BatteryCards::showsHelperCard(b, "enabled"));
    }
    EXPECT_EQ(BatteryCards::helperMessageKey("needs_approval"), "battery.helperApprove");
    EXPECT_EQ(BatteryCards::helperMessageKey("not_registered"), "battery.helperMessage");
    // The value is the limit less the sail, with a floor of 20: 80 less 5 is 75, while 30 less 20
    // would be 10 and is raised to 20.
    EXPECT_EQ(BatteryCards::sailNoteValue(80, 5), 75);
    EXPECT_EQ(BatteryCards::sailNoteValue(30, 20), 20) << "never below 20";
}

class BatteryScreenTest : public ::testing::Test {
  protected:
    std::unique_ptr<BatteryStore> make() {
        return std::make_unique<BatteryStore>(engine, helper, power, std::nullopt, clock);
    }
    ScriptedEngine engine;
    std::shared_ptr<ScreenHelper> helper = std::make_shared<ScreenHelper>();
    std::shared_ptr<ScreenPower> power = std::make_shared<ScreenPower>();
    FakeClock clock;
};

// The newest shown widget of that name: a bar or a card that is being replaced may still fade
// out beside its successor.
template <typename T>
T* named(QWidget& root, const QString& name) {
    // Stays null when nothing matches, so callers can use it to check that a widget is absent.
    T* found = nullptr;
    // The loop runs on after a match, so the last one listed wins. isVisibleTo tells whether the
    // widget would show along with the root, which leaves out widgets hidden on their own or
    // through a parent.
    for (T* w : root.findChildren<T*>())
        if (w->accessibleName() == name && w->isVisibleTo(&root))
            found = w;
    return found;
}

TEST_F(BatteryScreenTest, FirstAppearanceRefreshesOnceAndReadyShowsTheBar) {
    auto store = make();
    // The script is queued before the view is shown, because the first appearance starts the run
    // that uses it.
    engine.enqueue(reporting(laptop()));
    auto view = std::make_unique<BatteryView>(*store);
    view->resize(900, 900);
    view->show();
    store->waitUntilIdle();
    ASSERT_EQ(engine.calls.size(), 1u);
    // The key 1 stands for the ready content here; the retry in PhasesShowTheirStates ends on the
    // same value.
    EXPECT_EQ(BatteryView::contentKey(*store), 1);
    EXPECT_EQ(BatteryView::subtitle(*store), "Kept at 80 % · On power adapter, not charging");

    // Limiting, drafts as applied: stop on, apply off until a slider moves.
    auto* stop = named<QAbstractButton>(*view, "Stop limit");
    auto* apply = named<QAbstractButton>(*view, "Keep at 80 %");
    ASSERT_TRUE(stop && apply);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(apply->isEnabled());
    auto* sail = named<QSlider>(*view, "Sailing");
    ASSERT_TRUE(sail);
    // Moves the slider as a user's key press would, one step from the applied 5 to 6, so the draft
    // now differs from what is applied.
    sail->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(store->draftSail(), 6);
    // Compares the pointers: if the cards were rebuilt on each move, the slider would be replaced
    // in the middle of a drag.
    EXPECT_TRUE(named<QSlider>(*view, "Sailing") == sail) << "a slider move keeps the cards";
    // Looked up again because the bar may have been rebuilt when the draft changed, and the
    // earlier pointer could then belong to a button on its way out.
    apply = named<QAbstractButton>(*view, "Keep at 80 %");
    ASSERT_TRUE(apply);
    EXPECT_TRUE(apply->isEnabled());

    ScriptedEngine::Script open;
    // Keeps the command running, so the busy state can be looked at for as long as the test needs.
    open.staysOpen = true;
    engine.enqueue(open);
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_TRUE(store->busy());
    // The limit slider was not touched, so its draft is still 80, but both numbers are sent, not
    // just the one that changed.
    EXPECT_EQ(engine.calls.back().arguments, (QStringList{"maintain", "80", "--sail", "6"}));
    EXPECT_FALSE(named<QAbstractButton>(*view, "Stop limit")->isEnabled());
    QCoreApplication::processEvents();  // new widgets are shown from the event loop
    EXPECT_TRUE(named<QWidget>(*view, "Refresh")) << "the refresh pill stays while busy";
    // The open run has to be ended first; waiting for an idle store while it is still open would
    // not come to an end.
    engine.finishOpenRuns();
    store->waitUntilIdle();

    // Shown again with a reading: no new status run.
    const auto runs = engine.calls.size();
    // The new view is built before the assignment destroys the old one, so for a moment two views
    // share the store. Neither of them may start a run for it.
    view = std::make_unique<BatteryView>(*store);
    view->show();
    // Lets anything put off to the event loop happen before the calls are counted, so a late
    // refresh would be noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.calls.size(), runs);
}

TEST_F(BatteryScreenTest, HelperNotEnabledDisablesEveryCommand) {
    helper->word = QStringLiteral("needs_approval");
    auto store = make();
    // The report itself still says the helper is enabled, while the helper object says
    // "needs_approval". The screen has to go by the object. The mode is set to normal so that the
    // charge action is not disabled merely because of the mode.
    Battery b = laptop();
    b.mode = "normal";
    b.limit.reset();
    engine.enqueue(reporting(b));
    BatteryView view(*store);
    view.resize(900, 1200);
    view.show();
    store->waitUntilIdle();
    EXPECT_TRUE(named<QWidget>(view, "Battery helper needed"));
    EXPECT_FALSE(named<QAbstractButton>(view, "Keep at 80 %")->isEnabled());
    EXPECT_FALSE(named<QAbstractButton>(view, "Charge to full")->isEnabled());
    EXPECT_TRUE(named<QSlider>(view, "Charge limit")->isEnabled()) << "drafts stay movable";
}

TEST_F(BatteryScreenTest, PhasesShowTheirStates) {
    auto store = make();
    // A desktop: no battery at all.
    Battery unsupported = laptop();
    // A report without support and without a level reads as no battery. Further down the same
    // report gets a level of 85 and must change to the card about missing charge control.
    unsupported.supported = false;
    unsupported.level.reset();
    unsupported.canLimit = unsupported.canCutAdapter = false;
    engine.enqueue(reporting(unsupported));
    BatteryView view(*store);
    view.show();
    store->waitUntilIdle();
    EXPECT_TRUE(named<QWidget>(view, "No battery"));
    // A laptop at 85 % whose charging cannot be controlled has a battery.
    unsupported.level = 85;
    engine.enqueue(reporting(unsupported));
    store->refresh();
    store->waitUntilIdle();
    EXPECT_FALSE(named<QWidget>(view, "No battery"));
    auto* noControl = named<QWidget>(view, "No charge control");
    ASSERT_TRUE(noControl);
    // The level may be in any label of the card, so all their texts are gathered and searched
    // together.
    QStringList texts;
    for (auto* label : noControl->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("85 %")))
        << texts.join(u'|').toStdString();
    EXPECT_EQ(BatteryView::subtitle(*store), L::text("battery.intro"));
    EXPECT_FALSE(named<QWidget>(view, "Refresh")) << "no pill outside ready";

    // A second store on the same engine, so the failure starts from a store that has no reading
    // yet.
    auto failing = make();
    ScriptedEngine::Script broken;
    broken.end = EngineError{EngineError::Failed{1, "boom"}};
    engine.enqueue(broken);
    BatteryView failed(*failing);
    failed.show();
    failing->waitUntilIdle();
    auto* retry = named<QAbstractButton>(failed, "Refresh");
    ASSERT_TRUE(retry) << "the card's retry";
    // The good report is queued before the click, because the click starts the run that takes it.
    engine.enqueue(reporting(laptop()));
    QTest::mouseClick(retry, Qt::LeftButton);
    failing->waitUntilIdle();
    EXPECT_EQ(BatteryView::contentKey(*failing), 1);

    // No limit key, not limiting, idle: no bar.
    Battery cutOnly = laptop();
    cutOnly.canLimit = false;
    cutOnly.mode = "normal";
    cutOnly.limit.reset();
    auto plain = make();
    engine.enqueue(reporting(cutOnly));
    plain->refresh();
    plain->waitUntilIdle();
    // The bar stays hidden only because all three reasons for it are missing; this is why the mode
    // and the limit are reset above as well as canLimit.
    EXPECT_FALSE(BatteryView::showsFooter(*plain));
}

TEST_F(BatteryScreenTest, ALinkedChargeWaitsForAClick) {
    auto store = make();
    engine.enqueue(reporting(laptop()));
    store->offerChargeToFull();
    store->waitUntilIdle();
    BatteryView view(*store);
    view.resize(900, 1200);
    view.show();
    QCoreApplication::processEvents();
    // Neither the offer nor showing the view may send the charge. There is one run so far, and the
    // charge command must come as the second, after the click.
    EXPECT_EQ(engine.calls.size(), 1u);
    auto* accept = named<QAbstractButton>(view, "Charge to full now");
    ASSERT_TRUE(accept);
    engine.enqueue(reporting(laptop()));
    QTest::mouseClick(accept, Qt::LeftButton);
    store->waitUntilIdle();
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[1].arguments, (QStringList{"charge", "100"}));
}

// ---- screenshots ----------------------------------------------------------------------------

class BatteryShots : public testing::LookShots {
  protected:
    // Describes one picture; shoot carries out the fields that are set. With neither a status nor
    // an end, shoot does no refresh of its own.
    struct State {
        std::optional<Battery> status;
        std::optional<EngineError> end;
        QString helper = QStringLiteral("enabled");
        bool history = true;
        bool busy = false;
        std::optional<EngineError> commandEnd;  // a command that ended this way
        bool offer = false;
    };
    void shoot(const QString& name, const State& st, QSize size = {980, 1500},
               bool atWindowSizes = false) {
        ScriptedEngine engine;
        auto helper = std::make_shared<ScreenHelper>();
        helper->word = st.helper;
        auto power = std::make_shared<ScreenPower>();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        FakeClock clock(now);
        BatteryStore store(engine, helper, power, std::nullopt, clock);
        if (st.history) {
            // A day of charging and draining, with a night's gap when the lid was shut.
            for (int i = 0; i < 288; ++i) {
                // Leaves out 101 to 139, that is 39 samples of five minutes, or a gap of a little
                // over three hours in the chart.
                if (i > 100 && i < 140)
                    continue;
                // The level swings between 40 and 79: the sine's size is scaled to 40 and cut to a
                // whole number, which stays just under 40 at the peak.
                const int level = 40 + int(40 * std::abs(std::sin(i / 30.0)));
                // The reading and the clock are set before each sample, because the store takes
                // the level from the power source. The 288 steps of 300 s cover one day, ending
                // five minutes before now.
                power->reading = PowerReading{level, 150, 45};
                clock.set(now.addSecs(-86400 + i * 300));
                store.sample(clock.now());
            }
            // Puts the clock at the present again, so the runs that follow come after the samples
            // and not among them.
            clock.set(now);
        }
        // A status and an end can be given together; the status is then delivered first and the
        // run ends with the error afterwards.
        if (st.status || st.end) {
            ScriptedEngine::Script s;
            if (st.status)
                s.batches = {{EngineEvent{*st.status}}};
            s.end = st.end;
            engine.enqueue(s);
            store.refresh();
            store.waitUntilIdle();
        }
        // Runs after the status has been read, so the failed command leaves its error over a
        // screen that already has a battery to show.
        if (st.commandEnd) {
            ScriptedEngine::Script s;
            s.end = st.commandEnd;
            engine.enqueue(s);
            store.setAdapter(false);
            store.waitUntilIdle();
        }
        if (st.offer)
            store.offerChargeToFull();
        // Comes last because its run stays open: any waitUntilIdle after it would have to wait for
        // that run. The picture is taken while the command is still going.
        if (st.busy) {
            ScriptedEngine::Script s;
            s.staysOpen = true;
            engine.enqueue(s);
            store.discharge(50);
        }
        {
            // The view lives in a block of its own, so it is gone before the open run is finished
            // and does not have to follow the store through that change.
            BatteryView view(store);
            ui::AppEnvironment::setStaticRendering(&view, true);
            view.resize(size);
            const QImage shot = shootAs(&view, "battery", name, 50);
            EXPECT_FALSE(shot.isNull());
            if (atWindowSizes)
                shootAtWindowSizes(&view, "battery", name, 50);
        }
        // Ends the run that the busy state left open, so the store is idle before it and the
        // engine go out of scope.
        engine.finishOpenRuns();
        store.waitUntilIdle();
    }
};

TEST_P(BatteryShots, States) {
    // Combines the poor ends of the scales while charging: 9 % gives the danger tint on the ring
    // and a health of 58 reads "Needs service".
    Battery charging = laptop();
    charging.mode = "normal";
    charging.limit.reset();
    charging.charging = true;
    charging.level = 9;
    charging.health = 58;
    // Shows the card without a limit key: the adapter row offers to switch it back on, the drain
    // row is there and the charge row is missing.
    Battery cutOnly = laptop();
    cutOnly.canLimit = false;
    cutOnly.mode = "discharge";
    cutOnly.target = 50;
    cutOnly.adapterOff = true;
    cutOnly.adapter = false;
    Battery unsupported = laptop();
    unsupported.supported = false;
    // No history and no run before the view is made, so there is neither a chart nor a reading to
    // show.
    shoot("loading", {.history = false}, {900, 600});
    shoot("unsupported", {.status = unsupported}, {900, 600});
    shoot("failed", {.end = EngineError{EngineError::Failed{1, "boom"}}, .history = false},
          {900, 600});
    // The one state that is also taken at the window sizes; the others are shot at a single size.
    shoot("limiting", {.status = laptop()}, {980, 1500}, true);
    shoot("helper",
          {.status = charging, .helper = QStringLiteral("needs_approval"), .history = false});
    shoot("busy", {.status = laptop(), .busy = true});
    shoot(
        "error-offer",
        {.status = charging, .commandEnd = EngineError{EngineError::Failed{4, ""}}, .offer = true});
    shoot("cut-only", {.status = cutOnly});
}

// Runs the whole set of states once for each look, with the look's name as part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Looks, BatteryShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
