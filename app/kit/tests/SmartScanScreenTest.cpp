// The Smart Scan screens: their decisions as tables over a store in a given state (the bar, the
// share, the stage and legend, the sweep, the tree, the confirmation), the screen's phases and
// reveal, and screenshots of every state in each look.

#include <gtest/gtest.h>
#include <QShortcut>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QSettings>
#include <QStorageInfo>
#include <QTest>
#include <cmath>
#include <set>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/features/Features.h"
#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/features/smartscan/SmartScanFeature.h"
#include "app/kit/features/smartscan/SmartScanPanels.h"
#include "app/kit/features/smartscan/SmartScanResults.h"
#include "app/kit/features/smartscan/SmartScanScreenModel.h"
#include "app/kit/features/smartscan/SmartScanView.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/art/LegendItem.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace smartscan_screen_test {

namespace SSM = SmartScanScreenModel;
using E = EngineEvent;
using Part = SmartScanStore::Part;
using Kind = SmartScanStore::Phase::Kind;
using testing::q;

// 500 GB with 120 GB available and 200 GB more kept for root: 180 GB used, df's 60 %.
constexpr platform::DiskSpace bigReserve{500'000'000'000, 320'000'000'000, 120'000'000'000};

// Builds a finished, selectable item of known size. The label equals the id, so a test can look
// for the id in notes that name a row, and the count is 1, so counts equal the number of rows
// unless a test changes it.
E found(std::string section, std::string id, qint64 bytes, bool selected = true,
        std::optional<std::string> path = std::nullopt,
        std::optional<std::string> project = std::nullopt) {
    E::Item i;
    i.section = std::move(section);
    i.id = std::move(id);
    i.label = i.id;
    i.bytes = bytes;
    i.sizeKnown = true;
    i.count = 1;
    i.selectedByDefault = selected;
    i.selectable = true;
    i.path = std::move(path);
    i.project = std::move(project);
    return E{i};
}

// Used in two places: in a scan's task run it offers a task, and in a clean's task run it reports
// that the task was carried out.
E applied(std::string id) {
    return E{E::TaskResult{std::move(id), "Flush caches", "applied", "Frees memory"}};
}

// Plays scripted runs and writes each asked-for plan file, listing the run's final items.
class ShotEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    // The plan file is written before the script starts to play, so it is there by the time the
    // store hears that the run has ended. Runs without --plan-out go straight to the script.
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment,
                                   std::shared_ptr<EngineReplies> replies) override {
        if (const int at = arguments.indexOf("--plan-out"); at >= 0 && !noPlan.count(command)) {
            EnginePlan plan;
            plan.command = command.toStdString();
            plan.run = "r_1";
            plan.createdAt = "2026-12-17T00:00:00Z";
            plan.engineVersion = "1";
            // A command with no entry here gets an empty list from the map, and so a plan file
            // that exists but selects nothing. That differs from a command in noPlan, for which no
            // file is written.
            for (const auto& id : entries[command])
                plan.selected.push_back({std::nullopt, id, std::nullopt});
            EXPECT_TRUE(plan.write(arguments[at + 1]));
        }
        return scripted.run(command, arguments, environment, std::move(replies));
    }
    testing::ScriptedEngine scripted;
    // Plan entries by command. They are not taken from the scripted items, so a test that scripts
    // other rows has to set matching ids here too, and they stay in force for later runs until
    // they are replaced.
    std::map<QString, std::vector<std::string>> entries;
    // Commands that leave no plan behind. It is read when a run starts, so it must be set before
    // the scan it is meant for.
    std::set<QString> noPlan;
};

class SmartScanScreen : public ::testing::Test {
  protected:
    // The volume is made up, so the expected disk percentages do not depend on the machine that
    // runs the tests. The store uses the fixture's engine, clock and settings, and being a local
    // of the test it is destroyed before them.
    std::unique_ptr<SmartScanStore> makeStore() {
        VolumeFacts volume{[] { return std::optional(bigReserve); },
                           [] { return std::optional<QString>("Home"); }};
        return std::make_unique<SmartScanStore>(engine_, q(tmp_.path() / "plans"), clock_,
                                                settings_, true, volume);
    }
    // A typical result: caches and the Trash, two installers, a project, three tasks.
    void scan(SmartScanStore& store) {
        // The five scripts are played in the order in which the store starts its runs: clean,
        // installers, projects, tasks and one more that finds nothing. Changing their order would
        // hand a part the rows of another. Found are 2.32 GB to clean, 150 MB of installers and 1
        // GB in projects.
        const std::string home = QDir::homePath().toStdString();
        engine_.entries["clean"] = {"browser_cache", "user_trash", "app_logs"};
        engine_.scripted.enqueue({{{found("user_caches", "browser_cache", 1'400'000'000),
                                    found("user_caches", "user_trash", 800'000'000),
                                    found("logs", "app_logs", 120'000'000)}},
                                  std::nullopt});
        engine_.scripted.enqueue(
            {{{found("installers", "vlc", 90'000'000, true, home + "/Downloads/vlc.dmg"),
               found("installers", "zoom", 60'000'000, true, home + "/Downloads/zoom.pkg")}},
             std::nullopt});
        engine_.scripted.enqueue(
            {{{found("project_artifacts", "web/node_modules", 700'000'000, true,
                     home + "/code/web/node_modules", home + "/code/web"),
               found("project_artifacts", "api/target", 300'000'000, true,
                     home + "/code/api/target", home + "/code/api")}},
             std::nullopt});
        engine_.scripted.enqueue(
            {{{applied("dns_flush"), applied("network_optimization"), applied("swap")}},
             std::nullopt});
        engine_.scripted.enqueue({{}, std::nullopt});
        store.scan();
        store.waitUntilIdle();
        // A failure here leaves only this helper; the calling test goes on with a store that is
        // not in results.
        ASSERT_EQ(store.phase().kind, Kind::results);
    }

    base::TempDir tmp_;
    QSettings settings_{q(tmp_.path() / "d.ini"), QSettings::IniFormat};
    ShotEngine engine_;
    FakeClock clock_;
};

TEST_F(SmartScanScreen, TheBarFollowsWhatIsTicked) {
    auto store = makeStore();
    scan(*store);
    // Asks the store afresh on every call, so each check below sees the state after the latest
    // change.
    auto bar = [&] { return SSM::bar(*store); };
    EXPECT_EQ(bar().summary, SSM::BarState::Summary::items);
    EXPECT_TRUE(bar().danger);
    // Five is three clean rows and two installers. The two project rows are found but are not part
    // of the clean by default, so they do not count either.
    EXPECT_EQ(bar().title, L::format(QStringLiteral("smart.items %lld"), qint64(5)))
        << "deletion rows only; tasks are not items";
    EXPECT_TRUE(bar().buttonEnabled);

    // With both deletion parts unticked only the three tasks remain. There is still something to
    // run, so the button stays enabled, but nothing is deleted and the danger look goes.
    store->setAll(Part::clean, false);
    store->setAll(Part::installers, false);
    EXPECT_EQ(bar().summary, SSM::BarState::Summary::tasks);
    EXPECT_FALSE(bar().danger);
    EXPECT_TRUE(bar().buttonEnabled);
    EXPECT_EQ(bar().detail, L::text("smart.nothingDeleted"));

    store->setEnabled(Part::optimize, false);
    EXPECT_EQ(bar().summary, SSM::BarState::Summary::nothing);
    EXPECT_FALSE(bar().buttonEnabled);

    // Ticked bytes whose parts have no plan: the delete button cannot run anything.
    auto noPlan = makeStore();
    engine_.noPlan = {"clean", "installer"};
    scan(*noPlan);
    // The danger look follows what is ticked, the button what can run. Here ticked bytes remain,
    // but once the tasks are switched off no part with a plan is left.
    EXPECT_TRUE(SSM::bar(*noPlan).danger);
    noPlan->setEnabled(Part::optimize, false);
    EXPECT_FALSE(SSM::bar(*noPlan).buttonEnabled);
}

TEST_F(SmartScanScreen, ConfirmationCountsOnlyThePartsThatWillBeCleaned) {
    auto store = makeStore();
    engine_.noPlan = {"installer"};
    scan(*store);
    const auto c = SSM::confirmContent(*store);
    // The two lines are the clean part and the tasks. The installers are ticked as well but have
    // no plan, so they appear neither as a line nor in the total: 1.4 + 0.8 + 0.12 = 2.32 GB.
    ASSERT_EQ(c.items.size(), 2);
    EXPECT_TRUE(c.items[0].startsWith(L::text("nav.clean") + QStringLiteral(" \u00B7 ")));
    EXPECT_EQ(c.totalText, ui::SizeText::format(2'320'000'000)) << "installers have no plan";
    EXPECT_TRUE(c.message.contains(L::text("clean.confirmTrash")));
    EXPECT_TRUE(c.message.contains(L::text("smart.confirmTasks")));

    store->setAll(Part::clean, false);
    const auto tasks = SSM::confirmContent(*store);
    // Without the clean rows the tasks are the one remaining line, and the total is 0 because
    // tasks free no counted bytes.
    EXPECT_EQ(tasks.items, QStringList{L::text("nav.optimize") + QStringLiteral(" \u00B7 ") +
                                       L::format(QStringLiteral("smart.tasks %lld"), qint64(3))});
    EXPECT_EQ(tasks.totalText, ui::SizeText::format(0));
}

TEST_F(SmartScanScreen, TreeNotesAndShareFollowTheRules) {
    auto store = makeStore();
    scan(*store);
    // Clean rows grouped by category in the fixed order, whatever the rows' order.
    const auto clean = SSM::nodes(*store, Part::clean, QDir::homePath());
    // The rows came as browser_cache, user_trash, app_logs. Their groups come out as apps, logs,
    // trash, which is the categories' order and not that of arrival.
    ASSERT_EQ(clean.size(), 3u);
    EXPECT_EQ(clean[0].id, "kind:apps");
    EXPECT_EQ(clean[1].id, "kind:logs");
    EXPECT_EQ(clean[2].id, "kind:trash");
    // Projects by folder, the larger first, titled by the folder's name.
    const auto projects = SSM::nodes(*store, Part::projects, QDir::homePath());
    ASSERT_EQ(projects.size(), 2u);
    // web with 700 MB comes before api with 300 MB. The row's subtitle has the home folder
    // shortened to "~", which is why nodes() is given that folder.
    EXPECT_EQ(projects[0].title, "web");
    EXPECT_EQ((*projects[0].children)[0].subtitle,
              std::optional<QString>("~/code/web/node_modules"));
    EXPECT_TRUE(
        SSM::partNote(*store, Part::projects, false).endsWith(L::text("smart.notSelected")));
    EXPECT_FALSE(SSM::partNote(*store, Part::clean, false).contains(L::text("smart.notSelected")));
    // Nothing ticked still says what was found, not "0 items · 0 KB".
    store->setAll(Part::projects, false);
    EXPECT_EQ(SSM::partValue(*store, Part::projects), ui::SizeText::format(1'000'000'000));
    EXPECT_TRUE(SSM::partNote(*store, Part::projects, false)
                    .startsWith(L::format(QStringLiteral("smart.items %lld"), qint64(2))));
    // Once a row is ticked, the note counts the ticked ones and no longer everything found, so it
    // goes from 2 to 1.
    store->set(Part::projects, {"api/target"}, true);
    EXPECT_TRUE(SSM::partNote(*store, Part::projects, false)
                    .startsWith(L::format(QStringLiteral("smart.items %lld"), qint64(1))));
    EXPECT_EQ(SSM::partValue(*store, Part::optimize),
              L::format(QStringLiteral("smart.tasks %lld"), qint64(3)));
    store->setEnabled(Part::optimize, false);
    EXPECT_EQ(SSM::partValue(*store, Part::optimize), QStringLiteral("\u2014"));

    // Toggling a fully ticked group unticks all of its rows.
    auto groups = SSM::groupIDs(*store, Part::clean);
    // This group holds browser_cache alone, so toggling it leaves the logs and the Trash ticked.
    // The checks below need one unticked and one ticked group side by side.
    store->toggleGroup(Part::clean, groups["kind:apps"]);
    EXPECT_FALSE(store->selected(Part::clean).count("browser_cache"));
    // An unticked group still shows its size; a ticked one what is ticked.
    const auto unticked = SSM::nodes(*store, Part::clean, QDir::homePath());
    EXPECT_EQ(unticked[0].state, ui::CheckState::off);
    EXPECT_EQ(unticked[0].valueText, ui::SizeText::format(1'400'000'000));
    EXPECT_EQ(unticked[1].state, ui::CheckState::on);
    EXPECT_EQ(unticked[1].valueText, ui::SizeText::format(120'000'000));

    // As df will count it after the clean: (180 − 0.98) used of the 300 GB that are not root's,
    // 59.67 %, rounded up; the 200 GB reserve is not in use (used ÷ total would say 76 %).
    EXPECT_EQ(SSM::diskAfterPercent(*store), std::optional<int>(60));
}

// Smart Scan counts a clean group as the Clean screen does, by the items the engine counted in
// it (six Trash items are six, not one group), and a part's note names what is ticked, never a
// larger row left out.
TEST_F(SmartScanScreen, RowsCountAndNameWhatTheCleanScreenAndTheTickShow) {
    const std::string home = QDir::homePath().toStdString();
    // Takes the event by value and returns the changed copy. std::get throws if the event is not
    // an item, so a wrong use shows up at once.
    auto counted = [](E e, qint64 count) {
        std::get<E::Item>(e.payload).count = count;
        return e;
    };
    const std::vector<E> clean = {
        counted(found("dev_tools", "ccache", 900'000'000, false), 9),
        counted(found("trash", "trash_home", 8'000'000), 6),
        counted(found("app_support", "g_app_cache_Code", 5'000'000), 30),
        counted(found("app_support", "g_app_cache_Slack", 4'000'000), 12)};
    engine_.entries["clean"] = {"ccache", "trash_home", "g_app_cache_Code", "g_app_cache_Slack"};
    engine_.scripted.enqueue({{clean}, std::nullopt});
    engine_.scripted.enqueue(
        {{{found("installers", "debian-12-netinst.iso", 600'000'000, false,
                 home + "/Downloads/debian-12-netinst.iso"),
           found("installers", "tool.deb", 25'000, true, home + "/Downloads/tool.deb")}},
         std::nullopt});
    // A scan makes five runs, and the two scripts above serve the first two. The others need a
    // script each, even though they find nothing.
    for (int i = 0; i < 3; ++i)
        engine_.scripted.enqueue({{}, std::nullopt});
    auto store = makeStore();
    store->scan();
    store->waitUntilIdle();
    ASSERT_EQ(store->phase().kind, Kind::results);

    auto items = [](qint64 n) { return L::format(QStringLiteral("smart.items %lld"), n); };
    // A Clean store that is fed the very same events gives the expected counts, so the two screens
    // are compared with each other and not with figures copied into the test.
    CleanStore cleanScreen(engine_, q(tmp_.path() / "plans"), clock_, settings_, true);
    cleanScreen.adopt(clean, std::nullopt, std::nullopt);
    std::map<QString, std::optional<QString>> subtitles;
    for (const auto& n : SSM::nodes(*store, Part::clean, QDir::homePath()))
        subtitles[n.id] = n.subtitle;
    // Apps count 30 + 12 = 42 and developer tools 9, though ccache is not ticked: a group's
    // subtitle tells what the engine counted in it.
    for (auto c :
         {CleanStore::Category::trash, CleanStore::Category::apps, CleanStore::Category::developer})
        EXPECT_EQ(subtitles["kind:" + CleanStore::rawValue(c)],
                  std::optional(items(cleanScreen.count(c))))
            << CleanStore::rawValue(c).toStdString();
    // A fixed figure as well, since the comparison above would also hold if both stores made the
    // same mistake.
    EXPECT_EQ(subtitles["kind:trash"], std::optional(items(6)));

    // The Trash and the app caches are ticked, the larger ccache is not.
    const QString dot = QStringLiteral(" \u00B7 ");
    // 6 + 30 + 12 = 48 ticked items, named after the largest ticked row, trash_home with 8 MB. The
    // 900 MB of ccache are larger but not ticked.
    EXPECT_EQ(SSM::partNote(*store, Part::clean, false), items(48) + dot + "trash_home");
    EXPECT_EQ(SSM::partNote(*store, Part::installers, false), items(1) + dot + "tool.deb");
    // The 48 clean items and the one ticked installer.
    EXPECT_EQ(store->itemsToClean(), 49);
    store->setAll(Part::installers, false);
    // With nothing ticked the note falls back on everything found: both installers, named after
    // the larger one, and the remark that they are not selected.
    EXPECT_EQ(SSM::partNote(*store, Part::installers, false),
              items(2) + dot + "debian-12-netinst.iso" + dot + L::text("smart.notSelected"));
}

TEST(SmartScanStageData, WeightsProgressAndLegendFollowTheParts) {
    base::TempDir tmp;
    QSettings settings(q(tmp.path() / "d.ini"), QSettings::IniFormat);
    testing::ScriptedEngine engine;
    FakeClock clock;
    SmartScanStore store(engine, q(tmp.path()), clock, settings, false);
    // Before the first scan every part shows a dash, is dimmed and has no weight on the stage, so
    // no part can be mistaken for one that was scanned and found empty.
    for (Part p : SmartScanStore::allParts) {
        const auto v = SSM::legend(store, p, true, false);
        EXPECT_EQ(v.value, QStringLiteral("\u2014"));
        EXPECT_TRUE(v.dimmed);
        EXPECT_EQ(SSM::stageWeight(store, p), 0);
    }
    EXPECT_EQ(SSM::estimatedProgress(store, clock.now()), 0.0);
    // The stage is always at full progress outside a scan.
    EXPECT_EQ(SSM::stage(store, 0.3).progress, 1.0);
}

TEST_F(SmartScanScreen, SweepStepsWeighTheDeletionPartsAndGrowWithTime) {
    auto store = makeStore();
    scan(*store);
    const QDateTime now = clock_.now();
    auto steps = SSM::sweepSteps(*store, now);
    // Projects are left out of the clean by default and so get no step. Besides the two deletion
    // parts only the tasks take one.
    ASSERT_EQ(steps.size(), 3u) << "clean, installers, optimize";
    EXPECT_EQ(steps[0].progress, 0.05) << "no step has started";
    EXPECT_TRUE(steps[0].active);
    // Tasks free no bytes, so their step gets an eighth of the deletion parts' total as its
    // weight: 2.32 GB + 0.15 GB = 2.47 GB, divided by 8. With weight 0 the step could not be seen.
    EXPECT_EQ(steps[2].weight, double(2'470'000'000 / 8));
    EXPECT_EQ(SSM::stepLine(*store), QStringLiteral("1 of 3 \u00B7 ") + L::text("nav.clean"));

    // A clean under way: 4 s into its step the still sweep shows about 46 %.
    engine_.scripted.enqueue({{}, std::nullopt, true});
    store->clean();
    steps = SSM::sweepSteps(*store, SSM::stillMoment(*store, now));
    // A running step starts at 0.05 and nears 0.90 ever more slowly, with a time constant of 6 s.
    // After 4 s it is 0.05 + 0.85 × 0.487 ≈ 0.46. It cannot reach 1 through time alone, as how
    // long the run will take is unknown.
    EXPECT_NEAR(steps[0].progress, 0.05 + 0.85 * (1 - std::exp(-4.0 / 6.0)), 1e-9);
    EXPECT_EQ(steps[1].progress, 0);
    // The script keeps this run open, so it has to be stopped for the wait to return.
    store->stop();
    store->waitUntilIdle();
}

// The freed figure lies wholly inside the ring's centre disc: at full size when the ring has
// room, shrunk (never cut) when the ring is at its smallest. The drawn figure is measured.
TEST_F(SmartScanScreen, TheFreedFigureFitsTheRingsCentreDisc) {
    auto store = makeStore();
    scan(*store);
    E::Removed removed;
    removed.bytes = 900'000'000;
    engine_.scripted.enqueue({{{E{removed}}}, std::nullopt, true});
    store->clean();
    // The page is built only after the removal has reached the store, so it has a figure to draw.
    // The run stays open, which keeps the store cleaning while the picture is taken.
    ASSERT_TRUE(testing::spinUntil([&] { return store->freedBytes() > 0; }));
    SmartScanCleaning page(*store);
    struct Case {
        QSize window;
        int ring;
    };
    for (const Case& c : {Case{{1100, 700}, 440}, Case{{700, 240}, 160}}) {
        page.resize(c.window);
        page.show();
        const ui::SweepVortex* sweep = page.sweep();
        auto ring = [&] { return std::min(sweep->width(), sweep->height()); };
        // The ring gets its size from the layout once the page is shown, so the test waits for the
        // expected size. Measuring earlier could catch the size of the window before.
        ASSERT_TRUE(testing::spinUntil([&] { return ring() == c.ring; }))
            << "ring " << ring() << " in a page " << c.window.height() << " high";
        const StageText* freed = page.freedText();
        const QRectF disc = sweep->contentRect(QSizeF(sweep->size()));
        constexpr qreal scale = 2;
        const QImage shot = ui::WidgetSnapshot::render(const_cast<StageText*>(freed), scale);
        // The bounds of the pixels that were drawn, in the picture's own pixels and so twice the
        // widget's units. They have to be divided by the scale before they are compared with
        // widget geometry.
        const QRect ink = testing::inkIn(shot, freed->rect(), scale);
        ASSERT_FALSE(ink.isEmpty());
        // Drawing that reaches the picture's first or last column would mean that the text went on
        // beyond it.
        EXPECT_GT(ink.left(), 0) << "cut on the left";
        EXPECT_LT(ink.right(), shot.width() - 1) << "cut on the right";
        // Shrunk, the figure keeps its shape; cut short with an ellipsis, it would not.
        StageText whole(freed->font(), ui::AppPalette::textPrimary, StageText::Change::count);
        whole.setTabularDigits(true);
        whole.setText(freed->text());
        whole.resize(800, freed->height());
        const QRect wholeInk =
            testing::inkIn(ui::WidgetSnapshot::render(&whole, scale), whole.rect(), scale);
        const double shape = double(wholeInk.width()) / wholeInk.height();
        EXPECT_NEAR(double(ink.width()) / ink.height(), shape, 0.1 * shape)
            << "ring " << c.ring << ": the figure is not drawn whole";
        const QPointF origin(freed->mapTo(sweep, QPoint()));
        // If the four corners of the ink rectangle lie within the circle, all of the rectangle
        // does, so no other points need checking. The corners are scaled back to widget units and
        // moved by the label's position in the ring.
        for (const QPoint corner :
             {ink.topLeft(), ink.topRight(), ink.bottomLeft(), ink.bottomRight()}) {
            const QPointF at = origin + QPointF(corner) / scale;
            EXPECT_LE(std::hypot(at.x() - disc.center().x(), at.y() - disc.center().y()),
                      disc.width() / 2)
                << "ring " << c.ring << ": (" << at.x() << ", " << at.y() << ") outside the disc";
        }
        // Full size is required only of the large ring, as the small one is expected to shrink the
        // figure. The slack is there because a text's advance includes blank space at its sides,
        // so the ink is a little narrower.
        if (c.ring == 440)
            EXPECT_GE(ink.width() / scale,
                      0.95 * QFontMetricsF(freed->font()).horizontalAdvance(freed->text()) - 2)
                << "shrunk though the disc has room";
    }
}

// Four parts cleaned: their legend on the done screen takes two rows rather than cut figures; a
// ticked task that did not run is named by its title, with why, in full.
TEST_F(SmartScanScreen, TheDoneLegendShowsEveryFigureWhole) {
    auto store = makeStore();
    scan(*store);
    // Projects are switched on here so that four parts take part in the clean: three deletion runs
    // with a summary each, then the tasks. The loop's figures go to clean, installers and projects
    // in that order.
    store->setEnabled(Part::projects, true);
    for (qint64 bytes : {1'400'000'000LL, 303'000'000LL, 860'000'000LL}) {
        E::Summary summary;
        summary.bytes = bytes;
        engine_.scripted.enqueue({{{E{summary}}}, std::nullopt});
    }
    // The scan offered dns_flush, network_optimization and swap. sqlite_vacuum is reported as
    // skipped too but was never offered, so the page must not list it.
    engine_.scripted.enqueue(
        {{{applied("dns_flush"),
           E{E::TaskResult{"network_optimization", "DNS", "skipped",
                           std::string("needs administrator")}},
           E{E::TaskResult{"sqlite_vacuum", "VACUUM", "skipped", std::string("app is open")}},
           E{E::Summary{}}}},
         std::nullopt});
    store->clean();
    store->waitUntilIdle();
    ASSERT_EQ(store->phase().kind, Kind::done);
    ASSERT_EQ(SSM::donePartsShown(*store).size(), 4u);
    SmartScanDone page(*store, [] {});
    page.resize(1000, 760);
    page.show();
    QApplication::processEvents();
    const auto* legend = page.findChild<QWidget*>(QStringLiteral("smartScan.whatWent"));
    ASSERT_NE(legend, nullptr);
    const auto items = legend->findChildren<ui::LegendItem*>();
    ASSERT_EQ(items.size(), 4);
    std::set<int> rows;
    for (const ui::LegendItem* item : items) {
        // An item narrower than its size hint would have its figure cut. The next two checks make
        // sure that it does not stick out of the page on either side.
        EXPECT_GE(item->width(), item->sizeHint().width()) << item->accessibleName().toStdString();
        EXPECT_GE(item->mapTo(&page, QPoint()).x(), 0);
        EXPECT_LE(item->mapTo(&page, QPoint(item->width(), 0)).x(), page.width());
        // Items in the same row share their y position, so the number of distinct values is the
        // number of rows.
        rows.insert(item->y());
    }
    EXPECT_EQ(rows.size(), 2u);
    const auto notRun = page.findChildren<ui::AppLabel*>(QStringLiteral("smartScan.taskNotRun"));
    ASSERT_EQ(notRun.size(), 1);
    // The line is put together from the app's own texts: the title comes from the task's id, not
    // from the "DNS" in the event, and the reason "needs administrator" becomes the text for a
    // refused administrator request.
    EXPECT_EQ(notRun[0]->text(), L::text("optimize.task.network_optimization") +
                                     QString(" \u00b7 ") + L::text("optimize.result.adminRefused"))
        << "only the ticked tasks: the vacuum was not offered";
    // A wrapping label is whole only if it is at least as high as its text needs at the width it
    // was given.
    EXPECT_GE(notRun[0]->height(), notRun[0]->heightForWidth(notRun[0]->width())) << "cut";
    EXPECT_LE(notRun[0]->mapTo(&page, QPoint(notRun[0]->width(), 0)).x(), page.width());
}

// ---- the screen ---------------------------------------------------------------------------------

TEST_F(SmartScanScreen, APartsNoteCountsWhatIsTickedNow) {
    auto store = makeStore();
    scan(*store);
    SmartScanResults results(*store, {}, {}, {});
    results.refresh();
    auto note = [&] {
        // Looks the row up again on each call, so no pointer to it is kept across a refresh(). If
        // the row is missing, the text returned makes the failure readable.
        auto* row = results.findChild<ui::SwitchRow*>("smartScan.part.clean");
        return row ? row->note() : QString("no row");
    };
    auto items = [](qint64 n) { return L::format(QStringLiteral("smart.items %lld"), n); };
    EXPECT_TRUE(note().startsWith(items(3))) << note().toStdString();
    store->toggle(Part::clean, "app_logs");
    results.refresh();
    EXPECT_TRUE(note().startsWith(items(2))) << note().toStdString();
}

TEST_F(SmartScanScreen, AFinishedScanKeepsTheStageAMomentThenShowsTheResults) {
    auto store = makeStore();
    {
        // In a scope of its own, so this view on a store that has not scanned is gone before the
        // scan starts and cannot react to it.
        SmartScanView early(*store, {}, {}, {}, {});
        EXPECT_EQ(early.shownContent(), SSM::Content::idle);
        EXPECT_EQ(early.shownFooter(), SSM::Footer::none);
    }
    SmartScanView view(*store, [](Part) {}, {}, {}, {});
    view.resize(1000, 700);
    scan(*store);
    view.refreshNow();
    // The store already has its results, but the view goes on showing the full stage for a moment.
    // revealed() turns true only after that pause, hence the wait below.
    EXPECT_FALSE(view.revealed());
    EXPECT_EQ(view.shownContent(), SSM::Content::stage);
    EXPECT_EQ(view.stage()->stage().progress, 1.0);
    ASSERT_TRUE(testing::spinUntil([&] { return view.revealed(); }, 120000));
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), SSM::Content::results);
    EXPECT_EQ(view.shownFooter(), SSM::Footer::results);

    // A screen made while the store shows results shows them at once.
    SmartScanView later(*store, {}, {}, {}, {});
    EXPECT_EQ(later.shownContent(), SSM::Content::results);

    // Two steps: at 901 seconds the footer with the clean button goes while the results stay
    // readable. The content changes to stale once a clean is asked for and refused.
    clock_.advance(901);
    view.refreshNow();
    EXPECT_EQ(view.shownFooter(), SSM::Footer::none) << "stale results cannot be cleaned";
    store->clean();
    view.refreshNow();
    EXPECT_EQ(view.shownContent(), SSM::Content::stale);
}

TEST_F(SmartScanScreen, RegistryBuildsTheSmartScanFeature) {
    const auto factories = builtFeatures();
    ASSERT_TRUE(factories.count(TovraScreen::smartScan));
    FeatureContext context{&engine_, QString(), q(tmp_.path() / "plans"), &clock_};
    auto feature = factories.at(TovraScreen::smartScan)(context);
    ASSERT_TRUE(feature);
    ASSERT_TRUE(feature->handOffSource());
    // makeView() returns a plain pointer and is given no parent here, so the test takes ownership
    // to have the view deleted.
    std::unique_ptr<QWidget> view(feature->makeView({}));
    EXPECT_EQ(view->objectName(), "smartScan.view");
}

// A scan link starts a scan from the start screen only: results and a finished clean stay.
TEST_F(SmartScanScreen, AScanLinkLeavesResultsAndTheDoneScreenAlone) {
    FeatureContext context{&engine_, QString(), q(tmp_.path() / "plans"), &clock_};
    SmartScanFeature feature(
        context, std::make_unique<QSettings>(q(tmp_.path() / "f.ini"), QSettings::IniFormat), true);
    SmartScanStore& store = feature.store();
    scan(store);
    // The menu bar hears of the scan at the time it was made.
    ASSERT_TRUE(store.scannedAt().has_value());
    // The time is read back from the settings shared with the menu bar, not from the store, which
    // shows that the feature passed the scan on.
    EXPECT_EQ(MenuSummary::lastScan(*AppPreferences::helperDefaults())->at, *store.scannedAt());
    // The number of engine runs so far. It is the measure below of whether startScan() did
    // anything, as the phase alone would not show a run that was started and had already ended.
    const auto runs = engine_.scripted.calls.size();
    feature.startScan();
    EXPECT_EQ(engine_.scripted.calls.size(), runs);

    // With the deletion parts unticked only the tasks run, so the clean adds exactly one engine
    // run to the count.
    store.setAll(Part::clean, false);
    store.setAll(Part::installers, false);
    engine_.scripted.enqueue({{{applied("dns_flush")}}, std::nullopt});
    store.clean();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, Kind::done);
    feature.startScan();
    EXPECT_EQ(engine_.scripted.calls.size(), runs + 1) << "only the clean ran";
    EXPECT_EQ(store.phase().kind, Kind::done);

    // Leaves the done screen for the start screen, the one state in this test from which
    // startScan() is expected to add a run. That run is held open and has to be stopped at the
    // end.
    store.dismissDone();
    engine_.scripted.enqueue({{}, std::nullopt, true});
    feature.startScan();
    EXPECT_EQ(engine_.scripted.calls.size(), runs + 2) << "from the start screen it scans";
    clock_.advance(10);  // past the moment a stop is not yet taken
    store.stop();
    store.waitUntilIdle();
}

TEST_F(SmartScanScreen, ARowHeldForReviewIsCleanedOnlyAfterItsOwnTick) {
    auto store = makeStore();
    const std::string review = "g_flatpak_org_gone_app";
    E held = found("app_leftovers", review, 88'500'000, false);
    held.get<E::Item>()->risk = "review";
    // Both ids are in the engine's plan, so whether the held row ends up in the written plan
    // depends on the choice alone.
    engine_.entries["clean"] = {review, "g_old_data"};
    engine_.scripted.enqueue(
        {{{held, found("app_leftovers", "g_old_data", 1'000'000)}}, std::nullopt});
    for (int part = 0; part < 4; ++part)
        engine_.scripted.enqueue({{}, std::nullopt});
    store->scan();
    store->waitUntilIdle();
    // Writes the plan for the present choice and reads it back from disk, so the checks are about
    // what the engine would be given and not just about the ticks on screen.
    auto planned = [&] {
        std::set<std::string> ids;
        const auto plan = EnginePlan::read(*store->writeSelectedPlan(Part::clean));
        for (const auto& e : plan->selected)
            ids.insert(e.id);
        return ids;
    };
    EXPECT_EQ(planned(), std::set<std::string>{"g_old_data"});

    // The category's box, unticked and ticked again, brings back what the engine chose.
    const auto nodes = SSM::nodes(*store, Part::clean, QDir::homePath());
    ASSERT_EQ(nodes.size(), 1u);
    const auto& leaf = *std::find_if(nodes[0].children->begin(), nodes[0].children->end(),
                                     [&](const auto& n) { return n.id.toStdString() == review; });
    EXPECT_EQ(leaf.state, ui::CheckState::off);
    ASSERT_EQ(leaf.chips.size(), 1u);
    EXPECT_EQ(leaf.chips[0].text, L::text("clean.reviewItem"));
    const auto ids = SSM::groupIDs(*store, Part::clean).at(nodes[0].id);
    // The group counts as fully ticked once everything the engine chose is ticked, even with the
    // held row off. The first toggle therefore clears it, and the second brings back g_old_data
    // alone.
    store->toggleGroup(Part::clean, ids);
    EXPECT_TRUE(store->selected(Part::clean).empty()) << "what the engine chose is in: out";
    store->toggleGroup(Part::clean, ids);
    EXPECT_EQ(planned(), std::set<std::string>{"g_old_data"});

    // A tick on the row itself is the one action in this test that puts it into the plan.
    store->toggle(Part::clean, review);
    EXPECT_EQ(planned(), (std::set<std::string>{review, "g_old_data"}));
}

TEST_F(SmartScanScreen, TheCleaningLineNamesOnlyTheSectionOfTheStepUnderWay) {
    auto store = makeStore();
    scan(*store);
    E::Section caches;
    caches.id = "user_caches";
    caches.title = "User caches";
    // The clean run names a section and ends; the installers run then names none. If the store
    // kept the old section, the line would show "User caches" under the wrong step.
    engine_.scripted.enqueue({{{E{caches}}}, std::nullopt});
    engine_.scripted.enqueue({{}, std::nullopt, true});  // installers: under way until stopped
    store->clean();
    ASSERT_TRUE(testing::spinUntil([&] { return store->cleaningPart() == Part::installers; }));
    EXPECT_EQ(store->currentSection(), std::nullopt);
    store->stop();
    store->waitUntilIdle();
}

TEST_F(SmartScanScreen, AStoppedScanSaysWhichPartsItNeverReached) {
    auto store = makeStore();
    engine_.scripted.enqueue({{}, std::nullopt});  // clean: nothing found
    engine_.scripted.enqueue({{}, std::nullopt, true});
    store->scan();
    // Stopping has to wait until the installers are under way. Earlier, the clean part could still
    // be running and would not count as scanned.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store->part(Part::installers).state == SmartScanStore::PartState::running; }));
    clock_.advance(10);  // past the moment a stop is not yet taken
    store->stop();
    store->waitUntilIdle();
    ASSERT_EQ(store->phase().kind, Kind::results);
    // Two kinds of empty part must not read the same: clean was scanned and held nothing, while
    // projects was never reached, so nothing can be said about it.
    EXPECT_EQ(SSM::partNote(*store, Part::clean, false), L::text("smart.nothingHere"));
    EXPECT_EQ(SSM::partNote(*store, Part::projects, false), L::text("smart.notScanned"));
}

// Escape stops a scan under way (past its first moment), and the results say they are
// incomplete.
TEST_F(SmartScanScreen, EscapeStopsAScanAndTheResultsSayItWasStopped) {
    auto store = makeStore();
    SmartScanView view(*store, [](Part) {}, {}, {}, {});
    view.resize(1000, 700);
    QShortcut* escape = nullptr;
    // The view gives no direct access to its shortcuts, so the one for Escape is found by its key.
    for (QShortcut* key : view.findChildren<QShortcut*>())
        if (key->key() == QKeySequence(Qt::Key_Escape))
            escape = key;
    ASSERT_NE(escape, nullptr);
    engine_.scripted.enqueue({{{found("user_caches", "browser_cache", 1'000)}}, std::nullopt});
    engine_.scripted.enqueue({{}, std::nullopt, true});
    store->scan();
    ASSERT_TRUE(testing::spinUntil(
        [&] { return store->part(Part::installers).state == SmartScanStore::PartState::running; }));
    clock_.advance(10);
    // Emits the shortcut's signal directly, so the test does not depend on the window having the
    // keyboard focus.
    emit escape->activated();
    // A scan Escape did not stop runs on: the wait fails rather than hangs.
    ASSERT_TRUE(testing::spinUntil([&] { return store->phase().kind == Kind::results; }))
        << "the scan still runs";
    store->waitUntilIdle();
    const QString stopped = L::text("smart.stopped");
    // Counts the widgets whose accessible name is the notice's text, so it finds the notice
    // whichever widget shows it and also checks that a screen reader is told.
    auto told = [&](const QWidget* in) {
        int n = 0;
        for (const QWidget* w : in->findChildren<QWidget*>())
            n += w->accessibleName() == stopped ? 1 : 0;
        return n;
    };
    // The stage before the results come in, and the results once shown, each say so.
    view.refreshNow();
    EXPECT_GE(told(&view), 1) << "the stage's notice";
    ASSERT_TRUE(testing::spinUntil([&] { return view.revealed(); }));
    view.refreshNow();
    // Carries out pending deleteLater() calls, so that widgets already on their way out are not
    // found or counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* results = view.findChild<SmartScanResults*>();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(told(results), 1) << "the results' notice";
}

// The free-space line names the volume by its label; a mount point is no name.
TEST(HomeVolumeName, IsTheLabelAndNeverTheMountPoint) {
    for (const QString& path : {QStringLiteral("/"), QDir::homePath(), QDir::tempPath()}) {
        const QStorageInfo info(path);
        const auto name = HomeVolume::volumeName(path);
        // What is expected depends on the machine: a volume without a label must give no name at
        // all, where a mount point might be tempting as a substitute, and a labelled one must give
        // exactly its label.
        if (info.name().isEmpty())
            EXPECT_EQ(name, std::nullopt) << path.toStdString();
        else
            EXPECT_EQ(name, info.name()) << path.toStdString();
    }
}

// The button that picks the scan's animation shows a star alone: its words stand beside it,
// whole, clear of the button and inside the screen.
TEST(SmartScanStyleMenu, SaysWhatItPicks) {
    base::TempDir tmp;
    QSettings settings(q(tmp.path() / "d.ini"), QSettings::IniFormat);
    ShotEngine engine;
    FakeClock clock;
    SmartScanStore store(engine, q(tmp.path() / "plans"), clock, settings, true, VolumeFacts{});
    SmartScanIdle idle(store);
    idle.resize(900, 560);
    // Shown so that the layout gives the button and its words their final geometry; the position
    // checks below mean nothing without it.
    idle.show();
    ASSERT_NE(idle.styleMenu(), nullptr);
    ui::AppLabel* words = idle.styleLabel();
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(words->isVisible());
    EXPECT_EQ(words->text(), L::text(QStringLiteral("smart.style.menu")));
    EXPECT_EQ(idle.styleMenu()->toolTip(), words->text());
    EXPECT_FALSE(words->geometry().intersects(idle.styleMenu()->geometry()));
    EXPECT_GE(words->width(), words->sizeHint().width()) << "the words are cut";
    EXPECT_TRUE(idle.rect().contains(words->geometry()));
    // The words and the button have to be level. Less than 2 units of difference is allowed, since
    // centres of whole-number rectangles are rounded.
    EXPECT_LT(std::abs(words->geometry().center().y() - idle.styleMenu()->geometry().center().y()),
              2);
}

// ---- screenshots --------------------------------------------------------------------------------

class SmartScanShots : public testing::LookShots {
  protected:
    // Files every picture of this suite under the same group name. The settle time lets fades and
    // other animations run on before the picture is taken; screens that move for longer pass a
    // larger one.
    QImage shoot(QWidget* widget, const QString& name, int settleMs = 500) {
        return shootAs(widget, QStringLiteral("smartscan"), name, settleMs);
    }
    base::TempDir tmp_;
    QSettings settings_{q(tmp_.path() / "d.ini"), QSettings::IniFormat};
    ShotEngine engine_;
    FakeClock clock_;
};

// The start button's glow fades out below it and at its left instead of ending in a line at the
// edge of the column that holds it.
TEST_P(SmartScanShots, TheStartButtonsGlowFadesOut) {
    SmartScanStore store(engine_, q(tmp_.path() / "plans"), clock_, settings_, true, VolumeFacts{});
    SmartScanView view(
        store, [](Part) {}, [] {}, [] {}, [] {});
    view.resize(1100, 760);
    const QImage shot = shoot(&view, "idle-glow", 1200);
    auto* start = view.findChild<ui::KitButton*>(QStringLiteral("smartScan.start"));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->graphicsEffect(), nullptr) << "the button has no glow of its own";
    const qreal scale = GetParam().scale;
    // The button's place in the picture: its position in the view and its size, both multiplied by
    // the scale of the look, because the picture is measured in pixels.
    const QRect r(start->mapTo(&view, QPoint(0, 0)) * scale, start->size() * scale);
    const QMargins room = ui::buttonShadowRoom(ui::ButtonSize::large) * int(scale);
    // The sum of the differences in red, green and blue, from 0 for equal colours up to 765
    // between black and white.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    // From the button outwards along a line, no step between neighbours is a hard edge.
    auto largestStep = [&](QPoint from, QPoint step, int count) {
        int largest = 0;
        for (int i = 0; i < count; ++i) {
            const QPoint p = from + step * i, next = p + step;
            if (!shot.rect().contains(next))
                break;
            largest = std::max(largest, distance(shot.pixelColor(p), shot.pixelColor(next)));
        }
        return largest;
    };
    // Starts 2 units outside the button, as its own smoothed edge would otherwise count as a hard
    // step, and goes as far as the room kept for the shadow.
    const int below = largestStep(QPoint(r.center().x(), r.bottom() + 2 * int(scale)), QPoint(0, 1),
                                  room.bottom());
    const int left =
        largestStep(QPoint(r.left() - 2 * int(scale), r.center().y()), QPoint(-1, 0), room.left());
    EXPECT_LE(below, 24) << "the glow under the button ends in a line";
    EXPECT_LE(left, 24) << "the glow left of the button ends in a line";
    // And there is a glow there, fading out by the end of its room.
    const int near = 2 * int(scale);
    // Needed beside the step check, which a button with no glow would pass too: a plain background
    // has no steps at all. The colour close to the button must differ from the one where the room
    // ends.
    EXPECT_GT(distance(shot.pixelColor(r.center().x(), r.bottom() + near),
                       shot.pixelColor(r.center().x(), r.bottom() + room.bottom())),
              6)
        << "no glow under the button";
    EXPECT_GT(distance(shot.pixelColor(r.left() - near, r.center().y()),
                       shot.pixelColor(r.left() - room.left(), r.center().y())),
              6)
        << "no glow left of the button";
}

TEST_P(SmartScanShots, EveryState) {
    const std::string home = QDir::homePath().toStdString();
    VolumeFacts volume{[] { return std::optional(bigReserve); },
                       [] { return std::optional<QString>("Home"); }};
    SmartScanStore store(engine_, q(tmp_.path() / "plans"), clock_, settings_, true, volume);
    SmartScanView view(
        store, [](Part) {}, [] {}, [] {}, [] {});
    view.resize(1100, 760);
    const QImage idle = shoot(&view, "idle", 1200);
    // A pixel near the left edge at half height, where the background is expected. Its lightness
    // tells whether the view really took on the dark or the light look.
    const QColor corner = idle.pixelColor(4, idle.height() / 2);
    if (GetParam().dark)
        EXPECT_LT(corner.lightnessF(), 0.3);
    else
        EXPECT_GT(corner.lightnessF(), 0.7);
    shootAtWindowSizes(&view, QStringLiteral("smartscan"), QStringLiteral("idle"), 1200);

    // Each style mid-scan: the clean part done, installers running.
    for (auto style : SmartScanStore::allStyles) {
        store.setLockedStyle(style);
        engine_.entries["clean"] = {"browser_cache", "user_trash"};
        engine_.scripted.enqueue({{{found("user_caches", "browser_cache", 1'400'000'000),
                                    found("user_caches", "user_trash", 800'000'000)}},
                                  std::nullopt});
        E::Section section;
        section.id = "installers";
        section.title = "Downloads";
        // A provisional item counts towards the part's live bytes while the scan is still running.
        // That gives the picture a moving figure, and the wait below relies on it.
        E::Item live = *found("installers", "vlc", 90'000'000).get<E::Item>();
        live.provisional = true;
        engine_.scripted.enqueue({{{E{section}, E{live}}}, std::nullopt, true});
        store.scan();
        // Waits for both the state and the bytes, as the part is running before its first item
        // arrives and a picture taken then would show no figure.
        ASSERT_TRUE(testing::spinUntil([&] {
            return store.part(Part::installers).state == SmartScanStore::PartState::running &&
                   store.part(Part::installers).liveBytes > 0;
        }));
        clock_.advance(6);
        view.refreshNow();
        shoot(&view, QStringLiteral("scanning-") + SmartScanStore::rawValue(style), 700);
        // The pictures at other window sizes are taken for the first style only; the remaining
        // styles get one picture each.
        if (style == SmartScanStore::allStyles[0])
            shootAtWindowSizes(&view, QStringLiteral("smartscan"), QStringLiteral("scanning"), 700);
        // The bar names the section whole, though it began with a shorter word. It fades in,
        // so its picture is taken again until it shows (or the time runs out).
        auto* loader = view.findChild<ui::BarLoader*>();
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->accessibleName(), "Downloads");
        const ui::AppLabel* label = loader->label();
        // The full width of the word in picture pixels. Nine tenths of it is enough below, because
        // the ink leaves out the blank space at the sides of the text; a cut word would fall
        // short.
        const double whole =
            GetParam().scale * QFontMetricsF(label->font()).horizontalAdvance("Downloads");
        QRect ink;
        testing::spinUntil(
            [&] {
                ink = testing::inkIn(ui::WidgetSnapshot::render(&view, GetParam().scale),
                                     QRect(label->mapTo(&view, QPoint()), label->size()),
                                     GetParam().scale);
                return ink.width() >= 0.9 * whole;
            },
            10'000);
        EXPECT_GE(ink.width(), 0.9 * whole) << SmartScanStore::rawValue(style).toStdString();
        clock_.advance(1);
        store.stop();
        store.waitUntilIdle();
    }
    // Gives up the fixed style, which would otherwise stay in force for the pictures that follow.
    store.setLockedStyle(std::nullopt);

    clock_.advance(10);
    E::Env env;
    env.fullDiskAccess = true;
    engine_.entries["clean"] = {"browser_cache", "user_trash", "app_logs"};
    engine_.scripted.enqueue({{{E{env}, found("user_caches", "browser_cache", 1'400'000'000),
                                found("user_caches", "user_trash", 800'000'000),
                                found("logs", "app_logs", 120'000'000)}},
                              std::nullopt});
    engine_.scripted.enqueue(
        {{{found("installers", "vlc", 90'000'000, true, home + "/Downloads/vlc.dmg")}},
         std::nullopt});
    engine_.scripted.enqueue({{{found("project_artifacts", "web/node_modules", 700'000'000, true,
                                      home + "/code/web/node_modules", home + "/code/web")}},
                              std::nullopt});
    engine_.scripted.enqueue({{{applied("dns_flush")}}, std::nullopt});
    engine_.scripted.enqueue({{}, std::nullopt});
    store.scan();
    store.waitUntilIdle();
    // The view is refreshed inside the condition because it keeps the stage for a moment after the
    // scan has ended; the loop goes on until the results have taken its place.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            view.refreshNow();
            return view.shownContent() == SSM::Content::results;
        },
        5000));
    view.results()->setOpen(Part::clean);
    shoot(&view, "results", 900);
    shootAtWindowSizes(&view, QStringLiteral("smartscan"), QStringLiteral("results"), 900);
    view.setConfirmClean(true);
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    view.setConfirmClean(false);

    E::Section cleaning;
    cleaning.title = "Browser caches";
    E::Removed removed;
    removed.bytes = 900'000'000;
    // Held open after 900 MB have been removed, so the cleaning screen can be pictured with a
    // section and a freed figure. stop() below then ends the clean, and the store goes to done.
    engine_.scripted.enqueue({{{E{cleaning}, E{removed}}}, std::nullopt, true});
    store.clean();
    ASSERT_TRUE(testing::spinUntil([&] { return store.freedBytes() > 0; }));
    clock_.advance(3);
    view.refreshNow();
    shoot(&view, "cleaning", 1200);
    store.stop();
    store.waitUntilIdle();
    ASSERT_EQ(store.phase().kind, Kind::done);
    view.refreshNow();
    shoot(&view, "done", 1200);
}

// Runs the tests of this suite once for each look and names every run after its look, so a failure
// tells which one it belongs to.
INSTANTIATE_TEST_SUITE_P(Looks, SmartScanShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace smartscan_screen_test
}  // namespace tovra::kit
