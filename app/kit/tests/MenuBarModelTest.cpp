// The agent's side of the last-run summary: the model reads the suite when made and again on
// each announcement from the app (equal values stay silent, and an updates count is not re-judged
// as time passes), and the scan card shows those values as its lines and opens the app's links.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuScanCard.h"
#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/kit/shared/L.h"
#include "app/kit/sources/SnapshotSources.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/FrozenFolder.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/kit/tests/support/RealTool.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tests/support/PrivateBus.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "platform/Paths.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;

class MenuBarModelTest : public ::testing::Test {
  protected:
    QString suiteFile() const { return testing::q(tmp_.path() / "menu.ini"); }
    std::unique_ptr<QSettings> suite() const {
        return std::make_unique<QSettings>(suiteFile(), QSettings::IniFormat);
    }

    base::TempDir tmp_;
    // The app's side writes through its own handle on the file, as from another process.
    std::unique_ptr<QSettings> app_ = suite();
    FakeClock clock_{QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc())};
};

TEST_F(MenuBarModelTest, ReadsAtStartAndOnEachAnnouncementOnly) {
    // Other tests record scans and cleans while this one counts: only its own announcements
    // may reach the model.
    ui::testing::PrivateBus priv(QStringLiteral("menu-bar-model"));
    if (!priv.becomeSessionBus())
        GTEST_SKIP() << "no private session bus (no dbus-daemon, or the bus was opened before)";
    const QDateTime now = clock_.now();
    MenuSummary::recordScan(app_.get(), 900, now.addSecs(-3600));
    MenuSummary::recordUpdates(app_.get(), 3, now.addSecs(-86'000));
    MenuBarModel model(suite(), clock_);
    EXPECT_EQ(model.lastScan(), (MenuSummary::Entry{now.addSecs(-3600), 900}));
    EXPECT_FALSE(model.lastClean());
    EXPECT_EQ(model.updatesCount(), 3);
    ASSERT_TRUE(model.isListening());
    QSignalSpy changed(&model, &MenuBarModel::changed);

    // The updates' day runs out, yet the count stays until the app says something changed.
    clock_.advance(600);
    testing::spinUntil([] { return false; }, 200);
    EXPECT_EQ(model.updatesCount(), 3);
    EXPECT_EQ(changed.count(), 0);

    // The bus takes the model's match rule on its own time: announce until it is heard.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            MenuSummary::recordClean(app_.get(), 4096, now);
            return testing::spinUntil([&] { return model.lastClean().has_value(); }, 200);
        },
        5000));
    EXPECT_EQ(model.lastClean(), (MenuSummary::Entry{now, 4096}));
    EXPECT_FALSE(model.updatesCount()) << "re-read against the present";
    EXPECT_EQ(model.lastScan(), (MenuSummary::Entry{now.addSecs(-3600), 900}));
    testing::spinUntil([] { return false; }, 300);
    const int afterChange = changed.count();
    EXPECT_GE(afterChange, 1);

    // The same values announced again change nothing and notify nobody.
    MenuSummary::recordClean(app_.get(), 4096, now);
    testing::spinUntil([] { return false; }, 300);
    EXPECT_EQ(changed.count(), afterChange);

    MenuSummary::recordScan(app_.get(), 0, now);
    ASSERT_TRUE(testing::spinUntil([&] { return model.lastScan()->bytes == 0; }, 120000));
    EXPECT_EQ(changed.count(), afterChange + 1);
}

// A status source whose one-shot answers the test queues; sample() runs on the model's worker
// thread, so everything here is guarded. Closing the gate holds samples until it opens.
class QueuedSampleSource final : public StatusSource {
  public:
    std::unique_ptr<SnapshotWatch<StatusSnapshot>> watch(int) override {
        return std::make_unique<SnapshotWatch<StatusSnapshot>>();
    }
    base::Expected<StatusSnapshot, EngineError> sample(std::optional<StatusReading> only) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        asked_.push_back(only);
        opened_.wait(lock, [&] { return open_ && !held_.count(only); });
        if (replies_.empty())
            return base::unexpected(EngineError{EngineError::Failed{1, "status: collector died"}});
        StatusSnapshot next = replies_.front();
        replies_.pop_front();
        return next;
    }
    void reply(StatusSnapshot snapshot) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(snapshot));
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // What each sample asked the tool for, in order.
    std::vector<std::optional<StatusReading>> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    void setOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        opened_.notify_all();
    }
    // Holds the samples that ask for `reading` alone until it is let go.
    void hold(StatusReading reading, bool held = true) {
        {
            std::lock_guard lock(mutex_);
            if (held)
                held_.insert(reading);
            else
                held_.erase(reading);
        }
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::deque<StatusSnapshot> replies_;
    std::vector<std::optional<StatusReading>> asked_;
    std::set<std::optional<StatusReading>> held_;
    int calls_ = 0;
    bool open_ = true;
};

// The pause between samples, in the test's hand: it only records what was asked.
class HeldTimer final : public SampleTimer {
  public:
    struct State {
        std::optional<std::chrono::milliseconds> pending;
        std::function<void()> fire;
    };
    explicit HeldTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        state_->pending = delay;
        state_->fire = std::move(fire);
    }
    void stop() override { *state_ = {}; }

  private:
    std::shared_ptr<State> state_;
};

StatusSnapshot cpuAt(double usage) {
    StatusSnapshot s;
    s.cpu = StatusSnapshot::CPU{};
    s.cpu->usage = usage;
    StatusSnapshot::Disk root;
    root.mount = "/";
    root.used = 30;
    root.total = 100;
    s.disks = std::vector{root};
    return s;
}

class MenuBarSamplingTest : public MenuBarModelTest {
  protected:
    std::unique_ptr<MenuBarModel> model(const char* storedChoice) {
        if (storedChoice) {
            app_->setValue("menuBarText", storedChoice);
            app_->sync();
        }
        return std::make_unique<MenuBarModel>(suite(), clock_, source_, std::chrono::seconds(60),
                                              std::make_unique<HeldTimer>(timer_));
    }
    // Fires the pending pause, as the minute running out would.
    void minutePasses() {
        ASSERT_EQ(timer_->pending, std::chrono::milliseconds(60'000));
        auto fire = timer_->fire;
        *timer_ = {};
        fire();
    }
    QString stored() {
        app_->sync();
        return app_->value("menuBarText").toString();
    }

    std::shared_ptr<QueuedSampleSource> source_ = std::make_shared<QueuedSampleSource>();
    std::shared_ptr<HeldTimer::State> timer_ = std::make_shared<HeldTimer::State>();
};

// A reading chosen in the agent that the disk does not take shows for this run, and says that
// it is not kept; the file keeps what it held.
TEST_F(MenuBarSamplingTest, AChoiceTheDiskDoesNotTakeSaysItIsNotKept) {
    auto m = model("health");
    testing::FrozenFolder frozen(testing::q(tmp_.path()));
    if (!frozen.frozen())
        GTEST_SKIP() << "the suite's folder cannot be made unwritable here (no chattr for root)";
    m->setChoice(MenuBarText::cpu);
    EXPECT_EQ(m->choice(), MenuBarText::cpu) << "for this run";
    ASSERT_TRUE(m->saveFailure().has_value());
    frozen.thaw();
    // Read from a copy: this process's settings cache holds its own view of the file.
    QFile::copy(suiteFile(), suiteFile() + "-copy");
    EXPECT_EQ(QSettings(suiteFile() + "-copy", QSettings::IniFormat).value("menuBarText"),
              QString("health"));
    m->setChoice(MenuBarText::memory);
    EXPECT_EQ(m->saveFailure(), std::nullopt) << "saved again";
}

TEST_F(MenuBarSamplingTest, NoReadingChosenRunsNoSample) {
    for (const char* stored : {static_cast<const char*>(nullptr), "none", "CPU"}) {
        auto m = model(stored);
        testing::spinUntil([] { return false; }, 100);
        EXPECT_EQ(source_->calls(), 0) << (stored ? stored : "(unset)");
        EXPECT_EQ(m->choice(), MenuBarText::none);
        EXPECT_FALSE(m->text());
        EXPECT_FALSE(timer_->pending) << "nothing is due";
    }
}

TEST_F(MenuBarSamplingTest, SamplesAtOnceThenOnceAMinuteAfterEachAnswer) {
    source_->reply(cpuAt(41.5));
    auto m = model("cpu");
    ASSERT_TRUE(testing::spinUntil([&] { return m->text().has_value(); }, 60'000));
    EXPECT_EQ(m->text(), QString("42%"));
    EXPECT_EQ(source_->calls(), 1);
    // The next sample waits a full period after the answer, not from the start.
    EXPECT_EQ(timer_->pending, std::chrono::milliseconds(60'000));

    source_->reply(cpuAt(7));
    minutePasses();
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == QString("7%"); }, 60'000));
    EXPECT_EQ(source_->calls(), 2);
    EXPECT_TRUE(timer_->pending);
}

TEST_F(MenuBarSamplingTest, AFailedSampleShowsADashAndWhyNeverTheOldReading) {
    source_->reply(cpuAt(20));
    auto m = model("cpu");
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == QString("20%"); }, 60'000));
    minutePasses();  // nothing queued: the tool fails
    ASSERT_TRUE(testing::spinUntil([&] { return m->failure().has_value(); }, 60'000));
    EXPECT_EQ(m->text(), QString("\u2014"));
    EXPECT_EQ(m->failure(), QString("status: collector died"));
    EXPECT_TRUE(timer_->pending) << "it tries again a period later";

    source_->reply(cpuAt(21));
    minutePasses();
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == QString("21%"); }, 60'000));
    EXPECT_FALSE(m->failure());
}

TEST_F(MenuBarSamplingTest, ANewChoiceShowsAtOnceFromTheLastReadingThenSamplesAfresh) {
    source_->reply(cpuAt(50));
    auto m = model("cpu");
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == QString("50%"); }, 60'000));
    source_->setOpen(false);  // the fresh sample is held, to see the text before it
    m->setChoice(MenuBarText::disk);
    EXPECT_EQ(m->text(), ui::SizeText::format(70));
    EXPECT_EQ(stored(), QString("disk"));
    EXPECT_FALSE(timer_->pending) << "the old loop's pause is gone";
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 2; }, 60'000));

    // The same choice again still rewrites the key and samples at once.
    app_->remove("menuBarText");
    app_->sync();
    QSignalSpy changed(m.get(), &MenuBarModel::changed);
    m->setChoice(MenuBarText::disk);
    EXPECT_EQ(stored(), QString("disk"));
    EXPECT_EQ(changed.count(), 0) << "nothing shown changed";
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 3; }, 60'000));

    m->setChoice(MenuBarText::none);
    EXPECT_FALSE(m->text());
    source_->setOpen(true);
    // Samples already running still land, but no loop goes on after them.
    testing::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(m->text());
    EXPECT_FALSE(timer_->pending);
    EXPECT_EQ(source_->calls(), 3);
}

TEST_F(MenuBarSamplingTest, ASampleRunningWhenTheLoopRestartsStillCountsOnce) {
    source_->setOpen(false);
    auto m = model("cpu");
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 1; }, 60'000));
    m->setChoice(MenuBarText::cpu);
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 2; }, 60'000));
    source_->reply(cpuAt(33));
    source_->reply(cpuAt(34));
    source_->setOpen(true);
    ASSERT_TRUE(testing::spinUntil([&] { return timer_->pending.has_value(); }, 60'000));
    testing::spinUntil([] { return false; }, 300);
    EXPECT_TRUE(m->text() == QString("33%") || m->text() == QString("34%"));
    // Only the current loop schedules: one pause, one more sample when it runs out.
    minutePasses();
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 3; }, 60'000));
}

TEST_F(MenuBarSamplingTest, EachSampleAsksTheToolForTheChosenFigureAlone) {
    using R = StatusReading;
    const std::pair<const char*, R> cases[] = {{"health", R::health},
                                               {"cpu", R::cpu},
                                               {"memory", R::memory},
                                               {"disk", R::disk},
                                               {"temperature", R::temperature}};
    for (const auto& [stored, want] : cases) {
        source_ = std::make_shared<QueuedSampleSource>();
        auto m = model(stored);
        ASSERT_TRUE(testing::spinUntil([&] { return timer_->pending.has_value(); }, 60'000));
        EXPECT_EQ(source_->asked(), (std::vector<std::optional<R>>{want})) << stored;
    }
    // A new choice asks for its own figure, at once and after each pause.
    source_ = std::make_shared<QueuedSampleSource>();
    auto m = model("cpu");
    ASSERT_TRUE(testing::spinUntil([&] { return timer_->pending.has_value(); }, 60'000));
    m->setChoice(MenuBarText::disk);
    ASSERT_TRUE(testing::spinUntil([&] { return timer_->pending.has_value(); }, 60'000));
    minutePasses();
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 3; }, 60'000));
    EXPECT_EQ(source_->asked(), (std::vector<std::optional<R>>{R::cpu, R::disk, R::disk}));
}

TEST_F(MenuBarSamplingTest, ASampleTakenForTheChoiceBeforeLeavesTheNewReadingBe) {
    StatusSnapshot cpuOnly;
    cpuOnly.cpu = StatusSnapshot::CPU{};
    cpuOnly.cpu->usage = 50;
    StatusSnapshot memoryOnly;
    memoryOnly.memory = StatusSnapshot::Memory{};
    memoryOnly.memory->usedPercent = 40;

    source_->hold(StatusReading::cpu);
    auto m = model("cpu");
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 1; }, 60'000));
    source_->reply(memoryOnly);
    m->setChoice(MenuBarText::memory);
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == QString("40%"); }, 60'000));

    // The processor's figure alone comes in late: there is no memory figure in it to show.
    source_->reply(cpuOnly);
    source_->hold(StatusReading::cpu, false);
    ASSERT_TRUE(DetachedWork::waitForAll(std::chrono::minutes(1)));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m->text(), QString("40%"));
    EXPECT_FALSE(m->failure());
}

TEST_F(MenuBarSamplingTest, TemperatureTakesOnlyReadingsWithTheSensorsDetail) {
    StatusSnapshot oneShot = cpuAt(10);
    oneShot.sensorsDetail = SensorsSnapshot{};
    oneShot.sensorsDetail->hottest = SensorsSnapshot::Hottest{"cpu", 64.4};
    source_->reply(oneShot);
    auto m = model("temperature");
    const QString hot = L::format(QStringLiteral("sensors.celsius %lld"), 64LL);
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == hot; }, 60'000));
    // The popover's live readings carry no sensors detail: they leave the temperature be.
    m->update(cpuAt(99));
    EXPECT_EQ(m->text(), hot);
    m->setChoice(MenuBarText::cpu);
    EXPECT_EQ(m->text(), QString("10%"));
    m->update(cpuAt(99));
    EXPECT_EQ(m->text(), QString("99%"));
}

TEST_F(MenuBarSamplingTest, WithoutAnEngineAChosenReadingIsADash) {
    app_->setValue("menuBarText", "health");
    app_->sync();
    MenuBarModel m(suite(), clock_, nullptr, std::chrono::seconds(60),
                   std::make_unique<HeldTimer>(timer_));
    EXPECT_EQ(m.text(), QString("\u2014"));
    EXPECT_EQ(m.failure(), L::text("smart.engineMissing"));
    EXPECT_FALSE(timer_->pending);
    m.setChoice(MenuBarText::none);
    EXPECT_FALSE(m.text());
}

TEST_F(MenuBarSamplingTest, FollowsTheChoiceTheAppAnnounces) {
    ui::testing::PrivateBus priv(QStringLiteral("menu-bar-choice"));
    if (!priv.becomeSessionBus())
        GTEST_SKIP() << "no private session bus (no dbus-daemon, or the bus was opened before)";
    source_->reply(cpuAt(12));
    auto m = model("cpu");
    ASSERT_TRUE(m->isListening());
    ASSERT_TRUE(testing::spinUntil([&] { return m->text() == QString("12%"); }, 60'000));
    // The app writes the suite from its own process, then announces.
    auto announce = [&](const char* raw) {
        app_->setValue("menuBarText", raw);
        app_->sync();
        DistributedNotification::post(QString::fromLatin1(MenuBarTextPreference::changed));
    };
    // The bus takes the model's match rule on its own time: announce until it is heard.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            announce("disk");
            return testing::spinUntil([&] { return m->choice() == MenuBarText::disk; }, 200);
        },
        30'000));
    EXPECT_EQ(m->text(), ui::SizeText::format(70));
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls() == 2; }, 60'000))
        << "a new choice samples at once";

    // The same value announced again is no change: no new sample.
    announce("disk");
    testing::spinUntil([] { return false; }, 300);
    EXPECT_EQ(source_->calls(), 2);

    announce("Disk");
    ASSERT_TRUE(testing::spinUntil([&] { return m->choice() == MenuBarText::none; }, 30'000));
    EXPECT_FALSE(m->text());
}

TEST_F(MenuBarModelTest, CardLinesFollowWhatIsPresent) {
    const QDateTime now = clock_.now();
    using Entry = MenuSummary::Entry;
    const QString arrow = QStringLiteral(" \u2192");
    struct Case {
        std::optional<Entry> scan, clean;
        std::optional<int> updates;
        MenuScanCard::Texts want;
    };
    const Case cases[] = {
        // Nothing recorded: the prompt alone.
        {{}, {}, {}, {L::text("menu.scanPrompt"), {}, {}, {}}},
        // No scan but a clean: the prompt and the clean line only.
        {{},
         Entry{now.addSecs(-7200), 5'000'000},
         {},
         {L::text("menu.scanPrompt"),
          {},
          L::format("menu.lastClean", ui::SizeText::format(5'000'000), QString("2 hours ago")),
          {}}},
        // A scan that found nothing still reads as a finding: presence decides, not size.
        {Entry{now.addSecs(-86'400 - 30), 0},
         {},
         3,
         {L::format("menu.couldGo", ui::SizeText::format(0)),
          L::format("menu.lastScanAt", QString("yesterday")),
          {},
          QString("3 app updates available") + arrow}},
        {{},
         {},
         1,
         {L::text("menu.scanPrompt"), {}, {}, QString("1 app update available") + arrow}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuScanCard::texts(c.scan, c.clean, c.updates, now), c.want)
            << c.want.headline.toStdString();
}

TEST_F(MenuBarModelTest, RelativeDatesNameSingleUnits) {
    const QDateTime now = clock_.now();
    const std::pair<qint64, const char*> cases[] = {{-3600, "just now"},
                                                    {0, "just now"},
                                                    {59, "just now"},
                                                    {60, "1 minute ago"},
                                                    {7199, "1 hour ago"},
                                                    {86'399, "23 hours ago"},
                                                    {86'400, "yesterday"},
                                                    {2 * 86'400, "2 days ago"},
                                                    {7 * 86'400, "last week"},
                                                    {14 * 86'400, "2 weeks ago"},
                                                    {30 * 86'400, "last month"},
                                                    {65 * 86'400, "2 months ago"},
                                                    {365 * 86'400, "last year"},
                                                    {800 * 86'400, "2 years ago"}};
    for (const auto& [ago, want] : cases)
        EXPECT_EQ(MenuScanCard::relativeDate(now.addSecs(-ago), now), QString(want)) << ago;
}

TEST_F(MenuBarModelTest, CardShowsTheModelAndOpensTheAppsLinks) {
    const QDateTime now = clock_.now();
    MenuSummary::recordScan(app_.get(), 2'000'000, now.addSecs(-120));
    MenuSummary::recordUpdates(app_.get(), 2, now);
    MenuBarModel model(suite(), clock_);
    std::vector<QUrl> opened;
    MenuScanCard card(model, clock_, [&](const QUrl& url) { opened.push_back(url); });
    card.resize(360, 90);
    card.show();
    EXPECT_EQ(card.shown().scanAt, L::format("menu.lastScanAt", QString("2 minutes ago")));
    ASSERT_NE(card.updatesButton(), nullptr);
    EXPECT_EQ(card.updatesButton()->accessibleName(), QString("2 app updates available \u2192"));
    static_cast<QAbstractButton*>(card.updatesButton())->click();
    card.scanButton()->click();
    EXPECT_EQ(opened,
              (std::vector<QUrl>{QUrl("tovra://screen/updater"), QUrl("tovra://scan/smartScan")}));
}

// A clean from the terminal or a removal after the last scan: the agent reads the engine's own
// records as they change, says when the clean was and no longer says the scan's "could go".
TEST_F(MenuBarModelTest, ACleanOrARemovalAfterTheScanEndsItsCouldGo) {
    if (!testing::realEngineHasTool("tovra-engine"))
        GTEST_SKIP() << "tovra-engine is not part of this build";
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "a clean from the terminal" : "a removal noted for the analyzer");
        base::TempDir home;
        const base::ScopedEnv state("XDG_STATE_HOME", (home.path() / "XDG_STATE_HOME").string());
        const base::ScopedEnv cache("XDG_CACHE_HOME", (home.path() / "XDG_CACHE_HOME").string());
        const base::ScopedEnv own("TOVRA_CACHE_DIR", std::nullopt);
        const QDateTime scanned = QDateTime::currentDateTimeUtc().addSecs(-26 * 60);
        MenuSummary::recordScan(app_.get(), 2'400'000'000, scanned);
        MenuBarModel model(suite(), clock_);
        model.setEngineRecords(EngineRecords::files());
        MenuScanCard card(model, clock_, [](const QUrl&) {});
        EXPECT_EQ(card.shown().headline,
                  L::format("menu.couldGo", ui::SizeText::format(2'400'000'000)));

        if (clean) {
            fs::create_directories(home.path() / "XDG_CACHE_HOME/appa");
            std::ofstream(home.path() / "XDG_CACHE_HOME/appa/one.bin") << std::string(40'000, 'x');
            const QString plan = testing::q(home.path() / "plan.json");
            const auto dry =
                testing::runRealEngine({"clean", "--dry-run", "--plan-out", plan}, home.path());
            ASSERT_EQ(dry.exitCode, 0) << dry.err;
            const auto applied =
                testing::runRealEngine({"clean", "--apply-plan", plan}, home.path());
            ASSERT_EQ(applied.exitCode, 0) << applied.err;
        } else {
            const fs::path list = platform::removedPathsFile();
            fs::create_directories(list.parent_path());
            std::ofstream(list, std::ios::app)
                << (home.path() / "Downloads/old.deb").string() << '\0';
        }
        ASSERT_TRUE(testing::spinUntil([&] { return !model.couldGo(); }, 20000))
            << "the agent was not told";
        EXPECT_EQ(card.shown().headline, L::text("menu.scanPrompt"));
        if (clean) {
            ASSERT_TRUE(model.lastClean());
            EXPECT_GT(model.lastClean()->at, scanned);
            EXPECT_GE(model.lastClean()->bytes, 40'000);
            EXPECT_TRUE(card.shown().clean);
        }
    }
}

// The card with every line, in each look: its fill stands apart from the window only faintly,
// and the headline reads on it.
class MenuScanCardShots : public testing::LookShots {};

TEST_P(MenuScanCardShots, EveryLine) {
    base::TempDir tmp;
    QSettings app(testing::q(tmp.path() / "menu.ini"), QSettings::IniFormat);
    FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc()));
    MenuSummary::recordScan(&app, 3'400'000'000, clock.now().addSecs(-5400));
    MenuSummary::recordClean(&app, 812'000'000, clock.now().addSecs(-90'000));
    MenuSummary::recordUpdates(&app, 4, clock.now());
    MenuBarModel model(
        std::make_unique<QSettings>(testing::q(tmp.path() / "menu.ini"), QSettings::IniFormat),
        clock);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, ui::AppPalette::bgWindow.resolve(GetParam().dark));
    window.setPalette(pal);
    auto* card = new MenuScanCard(
        model, clock, [](const QUrl&) {}, &window);
    card->setGeometry(16, 16, 360, card->sizeHint().height());
    window.resize(392, card->height() + 32);
    const QImage shot =
        shootAs(&window, QStringLiteral("menubar"), QStringLiteral("scan-card"), 100);
    ASSERT_FALSE(shot.isNull());
    const qreal s = GetParam().scale;
    const QColor outside = shot.pixelColor(int(4 * s), int(4 * s));
    const QColor inside = shot.pixelColor(int(166 * s), int((16 + card->height() - 4) * s));
    EXPECT_NE(outside, inside) << "the card has a fill of its own";
    EXPECT_LT(std::abs(outside.lightnessF() - inside.lightnessF()), 0.1) << "a faint one";
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuScanCardShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
