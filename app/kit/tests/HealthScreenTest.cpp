// The health screen over fake status and sensors sources: what it shows in each phase, the
// retry of a failed reader (button and Ctrl+R), the stale notice when readings stop, which
// store watches when, that a new reading changes only what differs, and screenshots of every
// state in each look.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include "app/kit/features/health/HealthCardView.h"
#include "app/kit/features/health/HealthView.h"
#include "app/kit/features/health/ProcessPanels.h"
#include "app/kit/features/health/SensorsPanel.h"
#include "app/kit/features/health/VerdictPanel.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/Eventually.h"
#include "app/kit/tests/support/FakeSources.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/SensorRow.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {
namespace {

using HealthTab = HealthStore::Tab;

// Everything apart from the two arguments is fixed, so two calls with the same arguments give
// equal readings. The tests of what is redrawn rely on that: a field that varied by itself would
// count as a change.
StatusSnapshot fullReading(double cpu, double browserCpu = 14.0) {
    StatusSnapshot s;
    s.healthScore = 72;
    s.uptime = "2d 3h";
    s.procs = 318;
    // The memory text differs on purpose from the memory record below, whose 32 << 30 bytes print
    // as 34.36 GB; the header line must use the record. The empty system version must leave no
    // trace in that line.
    s.hardware = StatusSnapshot::Hardware{.model = "ThinkStation P3",
                                          .cpuModel = "Intel Core i7-13700",
                                          .totalRAM = "32 GB",
                                          .osVersion = ""};
    // The first core follows the argument, so a new processor figure changes the core bars as well
    // as the headline.
    s.cpu = StatusSnapshot::CPU{.usage = cpu,
                                .perCore = std::vector<double>{cpu, 20, 35, 80, 10, 5, 60, 92},
                                .load1 = 1.32,
                                .load5 = 1.1,
                                .load15 = 0.9};
    s.memory = StatusSnapshot::Memory{.used = 21ull << 30,
                                      .total = 32ull << 30,
                                      .usedPercent = 65.6,
                                      .swapUsed = 1ull << 29,
                                      .swapTotal = 8ull << 30,
                                      .cached = 6ull << 30,
                                      .pressure = "warn"};
    s.disks = {
        {.mount = "/", .used = 880'000'000'000, .total = 1'000'000'000'000, .usedPercent = 88.0}};
    // Above the 1 << 30 bytes from which the disk card offers a clean, so the Trash button appears
    // when the view has a clean action.
    s.trashSize = 3ull << 30;
    s.diskIO = StatusSnapshot::DiskIO{1.4, 0.2};
    s.network = {{.name = "enp3s0", .rxRate = 2.4, .txRate = 0.3, .ip = "192.168.1.20"}};
    s.networkHistory = StatusSnapshot::NetworkHistory{std::vector<double>{0.5, 1.2, 2.4, 1.8, 2.4},
                                                      std::vector<double>{0.1, 0.3, 0.2, 0.4, 0.3}};
    s.thermal = StatusSnapshot::Thermal{.cpuTemp = 67.0, .fanSpeed = 1450, .fanCount = 1};
    // The browser is second by processor and first by memory, so it has a row in both rankings.
    s.topProcesses = {
        {.pid = 10, .name = "cc1plus", .cpu = 98.0, .memoryBytes = 900ull << 20},
        {.pid = 11, .name = "firefox", .cpu = browserCpu, .memoryBytes = 2400ull << 20},
        {.pid = 12, .name = "Xvfb", .cpu = 3.0, .memoryBytes = 120ull << 20}};
    // The alert keeps its 98 % whatever the arguments are, so the verdict row does not change from
    // one reading to the next.
    s.processAlerts = {{.pid = 10, .name = "cc1plus", .cpu = 98.0, .status = "active"}};
    s.zombieCount = 1;
    s.zombieParents = {{.pid = 900, .name = "make", .count = 1}};
    return s;
}

// Temperatures, fans and power are all filled in, so each part of the sensors tab has something to
// draw. Tests that need other fans replace just that list.
SensorsSnapshot sensorsReading() {
    SensorsSnapshot s;
    s.summary = {{"cpu", "CPU", "cpu", 67}, {"battery", "Battery", "battery", 31}};
    s.temperatures = {{"Tp01", "CPU performance core 1", "cpu", 67},
                      {"Tp02", "CPU performance core 2", "cpu", 64},
                      {"Tm01", "Memory 1", "memory", 45}};
    s.fans = {{"F0", "Fan #1", 1450, 0, 4800}};
    s.power = {{"PSTR", "System Total", 23.4}};
    return s;
}

template <typename T>
T* findNamed(QWidget& root, const QString& name) {
    // Widgets added to a shown screen are shown on the next turn of the event loop.
    QCoreApplication::processEvents();
    // Gives the first match that is not hidden inside the root, or null. A null result is how the
    // tests check that a notice or a button is gone, so leftovers that are merely hidden must not
    // count.
    for (T* w : root.findChildren<T*>())
        if (w->accessibleName() == name && w->isVisibleTo(&root))
            return w;
    return nullptr;
}

// The sources are declared before the stores that are built on them. A view made in a test body is
// destroyed before these members, so the stores outlive the views that refer to them.
struct HealthScreenTest : ::testing::Test {
    std::shared_ptr<testing::FakeStatusSource> status =
        std::make_shared<testing::FakeStatusSource>();
    std::shared_ptr<testing::FakeSensorsSource> sensorsSource =
        std::make_shared<testing::FakeSensorsSource>();
    HealthStore store{status, 2};
    SensorsStore sensors{sensorsSource, 2};
};

TEST(HealthScreenRules, KeysSubtitleTintAndColumns) {
    auto src = std::make_shared<testing::FakeStatusSource>();
    // The rules are checked without a view: the store is led from phase to phase and the keys are
    // read off it.
    HealthStore store(src, 2);
    EXPECT_EQ(HealthView::phaseKey(store, true), 0);
    store.start();
    src->end();
    EXPECT_EQ(HealthView::phaseKey(store, true), 2) << "failed before a reading";
    EXPECT_EQ(HealthView::footerKey(2), 2);
    // The reading goes straight into the store although its source has ended. A reading that is
    // there wins over the failure, and the key moves from 2 to 1.
    store.receive(fullReading(10));
    EXPECT_EQ(HealthView::phaseKey(store, true), 1);
    store.setTab(HealthTab::processes);
    EXPECT_EQ(HealthView::phaseKey(store, true), 3);
    // The processes tab has the phase key 3 but the footer key 1, so the footer is not keyed to
    // each tab separately.
    EXPECT_EQ(HealthView::footerKey(3), 1);
    store.setTab(HealthTab::sensors);
    EXPECT_EQ(HealthView::phaseKey(store, true), 4);
    // The store still has the sensors tab selected; without a sensors store the key falls back to
    // the overview instead of leading to an empty tab.
    EXPECT_EQ(HealthView::phaseKey(store, false), 1) << "no sensors store: the overview";

    // The memory in the header is the memory card's figure, whatever words the tool used.
    EXPECT_EQ(HealthView::hardwareLine(store.snapshot()),
              "ThinkStation P3 \u00b7 Intel Core i7-13700 \u00b7 34.36 GB");
    // An empty reading gives no line at all, so the header has nothing to show rather than bare
    // separators.
    EXPECT_FALSE(HealthView::hardwareLine(StatusSnapshot{}));
    EXPECT_EQ(HealthView::scoreTint(store.snapshot()), ui::AppPalette::accentWarning);
    // A missing score has a colour of its own here, unlike the verdict ring, which treats it as 0
    // and shows danger.
    EXPECT_EQ(HealthView::scoreTint(StatusSnapshot{}), ui::AppPalette::chart4);
    // A width of 0 gives three columns, as a wide window does. Otherwise the step from two to
    // three lies at exactly 714.
    const std::pair<double, int> columns[] = {{0, 3}, {713.9, 2}, {714, 3}};
    for (const auto& [width, count] : columns)
        EXPECT_EQ(HealthView::columnCount(width), count) << width;
}

TEST_F(HealthScreenTest, AFailedReaderOffersARetryByButtonAndKey) {
    // Set before the view is shown, because showing it starts the watch; the refusal then brings
    // up the failed phase at once.
    status->refuseWith = EngineError{EngineError::NotFound{"/missing/tovra"}};
    HealthView view(store, &sensors, {});
    view.resize(960, 720);
    view.show();
    ASSERT_EQ(HealthView::phaseKey(store, true), 2);
    auto* retry = findNamed<QAbstractButton>(view, "Retry");
    ASSERT_TRUE(retry);
    // The refusal has to be lifted before the click, or the new watch would fail in the same way.
    status->refuseWith.reset();
    retry->click();
    EXPECT_TRUE(store.isWatching());
    // The new watch has started but has brought no reading yet, so the screen is back to waiting.
    EXPECT_EQ(store.phase().kind, HealthStore::Phase::Kind::waiting);
    EXPECT_FALSE(findNamed<QAbstractButton>(view, "Retry")) << "loading: no header action";

    // This time the watch was accepted and then broke off. With no reading received, that counts
    // as failed too.
    status->end(EngineError{EngineError::Failed{1, "sampler crashed"}});
    ASSERT_EQ(HealthView::phaseKey(store, true), 2);
    // The fake source adds an entry for each watch it is asked to start, so the size of the list
    // counts the retries.
    const auto before = status->intervals.size();
    // A window's shortcuts answer only while it is active, so it is activated before the key is
    // sent.
    view.activateWindow();
    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(status->intervals.size(), before + 1);
}

TEST_F(HealthScreenTest, ReadingsThatStopStayUnderAStaleNoticeWithARetry) {
    HealthView view(store, &sensors, {});
    view.resize(960, 720);
    view.show();
    status->offer(fullReading(30));
    EXPECT_FALSE(view.findChild<ui::StaleResultsBanner*>()) << "live: no notice";
    // Ending after a reading is a different case from the test above: the overview stays and the
    // error's own text goes into the notice.
    status->end(EngineError{EngineError::Failed{143, "status: sampler lost"}});
    ASSERT_EQ(HealthView::phaseKey(store, true), 1) << "the last reading stays in its tab";
    auto* banner = findNamed<ui::StaleResultsBanner>(view, "Live readings stopped");
    ASSERT_TRUE(banner);
    EXPECT_EQ(HealthView::staleMessage(store), "status: sampler lost");
    auto buttons = banner->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    // The notice's first button is its retry, and a click on it starts the watch again.
    buttons.front()->click();
    EXPECT_TRUE(store.isWatching());
    // The notice is expected to be gone once a fresh reading has arrived, since only that shows
    // the figures are live again.
    status->offer(fullReading(31));
    EXPECT_FALSE(findNamed<ui::StaleResultsBanner>(view, "Live readings stopped"));

    status->end();  // the tool just stopped printing
    EXPECT_TRUE(findNamed<ui::StaleResultsBanner>(view, "Live readings stopped"));
    // This end carries no error to quote, so a general sentence takes its place. An end without an
    // error must still raise the notice.
    EXPECT_EQ(HealthView::staleMessage(store), "The engine stopped sending readings.");
}

// The sensors tab says so too when its tool stops, and names fans the tool left unnamed.
TEST_F(HealthScreenTest, SensorsThatStopAreNotShownAsLive) {
    // Chosen before the view exists, so the view has to look up the tab when it is shown and start
    // the sensors watch from that.
    store.setTab(HealthTab::sensors);
    HealthView view(store, &sensors, {});
    view.resize(960, 720);
    view.show();
    status->offer(fullReading(30));
    ASSERT_TRUE(sensors.isWatching());
    SensorsSnapshot reading = sensorsReading();
    // One name is empty and the other is a single space; both count as unnamed. The numbers come
    // from the place in the list, counted from 1.
    reading.fans = {{"F0", "", 1450, 0, 4800}, {"F1", " ", 1500, 0, 4800}};
    sensorsSource->offer(reading);
    EXPECT_FALSE(findNamed<ui::StaleResultsBanner>(view, "Sensor readings stopped"));
    for (const char* fan : {"Fan 1, 1450 rpm", "Fan 2, 1500 rpm"})
        EXPECT_TRUE(findNamed<ui::SensorRow>(view, fan)) << fan;

    sensorsSource->end();  // the tool exited after readings
    auto* banner = findNamed<ui::StaleResultsBanner>(view, "Sensor readings stopped");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(findNamed<ui::SensorRow>(view, "Fan 1, 1450 rpm")) << "the last readings stay";
    // Taken just before the click, so the check counts the watch the click starts, however many
    // there were before.
    const int watches = int(sensorsSource->intervals.size());
    auto buttons = banner->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    buttons.front()->click();
    EXPECT_EQ(int(sensorsSource->intervals.size()), watches + 1) << "retry starts a new watch";
    sensorsSource->offer(reading);
    EXPECT_FALSE(findNamed<ui::StaleResultsBanner>(view, "Sensor readings stopped"));
}

// A machine whose kernel exposes no sensor: the tab says no sensor could be read instead of
// staying blank, and shows the rows once a reading holds some.
TEST_F(HealthScreenTest, ATabWithoutAnySensorSaysSo) {
    store.setTab(HealthTab::sensors);
    HealthView view(store, &sensors, {});
    view.resize(960, 720);
    view.show();
    status->offer(fullReading(30));
    // The card's accessible name is its title and detail joined by a comma. Building it from the
    // same texts keeps the test independent of their wording.
    const QString none = L::text("sensors.none") + ", " + L::text("sensors.noneDetail");
    // An empty reading is still a reading: the tab must tell it from not having heard from the
    // tool yet.
    sensorsSource->offer(SensorsSnapshot{});
    EXPECT_EQ(SensorsPanel::phaseKey(sensors), 3);
    EXPECT_TRUE(findNamed<ui::StateCard>(view, none));
    // Fans without temperatures or power are enough to replace the card with rows.
    SensorsSnapshot fansOnly;
    fansOnly.fans = {{"F0", "Fan #1", 1450, 0, 4800}};
    sensorsSource->offer(fansOnly);
    EXPECT_FALSE(findNamed<ui::StateCard>(view, none));
    EXPECT_TRUE(findNamed<ui::SensorRow>(view, "Fan 1, 1450 rpm"));
}

TEST_F(HealthScreenTest, TheScreenDecidesWhichStoreWatches) {
    store.setTab(HealthTab::sensors);
    {
        // The inner block ends the view's life while the stores live on, so the check after it can
        // see that the watches were ended.
        HealthView view(store, &sensors, {});
        view.resize(960, 720);
        view.show();
        EXPECT_TRUE(store.isWatching());
        EXPECT_TRUE(sensors.isWatching()) << "shown with the sensors tab selected";
        status->offer(fullReading(20));
        store.setTab(HealthTab::processes);
        // The sensors store watches only while its tab is selected, whereas the health store goes
        // on watching on the other tabs.
        EXPECT_FALSE(sensors.isWatching());
        EXPECT_TRUE(view.findChild<ProcessPanels*>());
        store.setTab(HealthTab::sensors);
        EXPECT_TRUE(sensors.isWatching());
        // Hiding must stop both watches, or the tools would go on sampling for a screen nobody
        // sees.
        view.hide();
        EXPECT_FALSE(store.isWatching());
        EXPECT_FALSE(sensors.isWatching());
        view.show();
        EXPECT_TRUE(store.isWatching()) << "coming back starts a new watch";
        EXPECT_TRUE(sensors.isWatching());
        // The tab and the last reading belong to the store and not to the view's visibility, so
        // they survive hiding and showing.
        EXPECT_EQ(store.tab(), HealthTab::sensors);
        EXPECT_TRUE(store.snapshot()) << "and keeps the last reading";
    }
    EXPECT_FALSE(store.isWatching()) << "a view that goes away ends its watches";

    HealthView still(store, &sensors, {});
    // The flag has to be set before the view is shown, because showing is what starts the watch.
    ui::AppEnvironment::setStaticRendering(&still, true);
    still.show();
    EXPECT_FALSE(store.isWatching()) << "a still picture starts nothing";
}

TEST_F(HealthScreenTest, TheTrashChipAndTheBarActRunTheirActions) {
    int cleans = 0, monitors = 0;
    HealthView view(store, nullptr, [&] { ++cleans; });
    // Set after the view is built, so the view must not rely on the value it had in the
    // constructor.
    view.openActivityMonitor = [&] { ++monitors; };
    view.resize(1100, 900);
    view.show();
    status->offer(fullReading(40));
    auto* chip = findNamed<QAbstractButton>(view, "Empty Trash");
    ASSERT_TRUE(chip) << "3 GB in the Trash with a clean action";
    chip->click();
    EXPECT_EQ(cleans, 1);
    // This button belongs to the runaway process in the reading; without that alert there would be
    // nothing to click.
    auto* monitor = findNamed<QAbstractButton>(view, "System Monitor");
    ASSERT_TRUE(monitor);
    monitor->click();
    EXPECT_EQ(monitors, 1);
    auto* tabs = view.findChild<ui::SegmentedPills*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->pills().size(), 2) << "no sensors store: no sensors tab";
    // The second pill is the processes tab. The click has to reach the store, which holds the
    // selected tab.
    tabs->pills()[1]->click();
    EXPECT_EQ(store.tab(), HealthTab::processes);
}

// Every paint a widget tree receives, as rectangles in the tree's own coordinates.
class HealthPaintLog : public QObject {
  public:
    // The filter sits on the application, so it also sees widgets created after the log. A filter
    // on each existing widget would miss those.
    explicit HealthPaintLog(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~HealthPaintLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            // Events of other windows are ignored. Each region is moved from the widget's own
            // coordinates into the root's, so it can be compared with the place of a card on the
            // page.
            if (w == root_ || root_->isAncestorOf(w))
                paints.push_back(
                    {w, static_cast<QPaintEvent*>(e)->region().boundingRect().translated(
                            w->mapTo(root_, QPoint()))});
        }
        // The log only listens: returning true would swallow the paint and leave the widget
        // undrawn.
        return false;
    }
    // The widgets are plain pointers and are read later for messages, so the tests that use them
    // first check that no widget has gone.
    std::vector<std::pair<QWidget*, QRect>> paints;

  private:
    QWidget* root_;
};

// Delivers the layout requests of the tree until a round brings none. A layout passes its request
// on to its parent one turn of the event loop later, and a resize it makes can start another
// round below (a wrapping title claims its height once its width is known), so the first
// layout of a page takes many turns; a busy machine can end the fades with some still to come.
bool layoutsSettled(QWidget& root) {
    class Watch : public QObject {
      public:
        explicit Watch(QWidget& root) : root_(root) { qApp->installEventFilter(this); }
        ~Watch() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::LayoutRequest && o->isWidgetType() &&
                (o == &root_ || root_.isAncestorOf(static_cast<QWidget*>(o))))
                seen = true;
            return false;
        }
        bool seen = false;

      private:
        QWidget& root_;
    } watch(root);
    // A layout that asks again for ever fails here rather than in the check that follows.
    for (int round = 0; round < 200; ++round) {
        // Cleared before each delivery, so the flag tells what this round brought and not what an
        // earlier one did.
        watch.seen = false;
        // No receiver is named, so waiting layout requests are delivered to whatever object they
        // are meant for. Other kinds of events stay in the queue for later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!watch.seen)
            return true;
    }
    return false;
}

// Fades and eases over, layouts done, and everything they asked for painted.
bool healthSettled(HealthView& view) {
    // Waits for three kinds of movement together: page fades, the rings' progress and the
    // backdrop's energy. A page without a backdrop counts as done on that point.
    const bool still = testing::eventually([&] {
        for (auto* s : view.findChildren<ui::AppPhaseSwitch*>())
            if (s->contentOpacity() < 1)
                return false;
        for (auto* ring : view.findChildren<ui::UsageRing*>())
            if (ring->progress() < 1)
                return false;
        auto* backdrop = view.findChild<ui::AuroraBackdrop*>();
        return !backdrop || backdrop->shownEnergy() == backdrop->energy();
    });
    // A fade or slide that a busy machine runs late would lay out when it ends.
    const bool ended = ui::testing::animationsEnded(&view);
    QCoreApplication::processEvents();
    // What that last turn asked for is laid out too, not in the middle of the next check.
    const bool laidOut = layoutsSettled(view);
    // Whatever is still waiting to be drawn is drawn now.
    view.repaint();
    // The steps are stored one by one and combined only here. Joined with && as they ran, a failed
    // wait would skip the layouts and the final paint.
    return still && ended && laidOut;
}

// A set compares by identity whatever the order. Since it holds pointers, a widget replaced by an
// equal one shows up as a difference.
QSet<QWidget*> healthWidgets(HealthView& view) {
    const auto all = view.findChildren<QWidget*>();
    return {all.begin(), all.end()};
}

TEST_F(HealthScreenTest, ANewReadingChangesOnlyWhatDiffers) {
    HealthView view(store, &sensors, {});
    view.resize(1100, 900);
    view.show();
    // Full histories: an equal reading then leaves every chart as it was.
    for (int i = 0; i <= HealthStore::historyLength; ++i)
        status->offer(fullReading(30));
    ASSERT_TRUE(healthSettled(view));
    // Found by its kind, because its accessible name contains the figure that is about to change.
    HealthCardView* cpu = nullptr;
    for (auto* card : view.findChildren<HealthCardView*>())
        if (card->kind() == HealthCard::Kind::cpu)
            cpu = card;
    ASSERT_TRUE(cpu);
    const auto widgets = healthWidgets(view);

    // Started only after the page has settled, so the paints of the first showing and its fades
    // are not in the log.
    HealthPaintLog log(&view);
    // The log is already running, so if this equal reading redraws something outside the processor
    // card, the loop over the paints below will find it.
    status->offer(fullReading(30));
    EXPECT_EQ(healthWidgets(view), widgets) << "an equal reading creates and removes nothing";
    status->offer(fullReading(31));
    EXPECT_EQ(healthWidgets(view), widgets) << "a new figure goes into the card it had";
    EXPECT_EQ(cpu->accessibleName(), "CPU, 31%");
    auto* figure = findNamed<ui::MetricValue>(*cpu, "31%");
    ASSERT_TRUE(figure);
    // A changed widget is painted on a later turn of the event loop, so the test waits for the
    // paint instead of looking at once.
    ASSERT_TRUE(testing::eventually([&] {
        return std::any_of(log.paints.begin(), log.paints.end(),
                           [&](const auto& p) { return p.first == figure; });
    })) << "the new figure is drawn";
    QCoreApplication::processEvents();
    // The card's rectangle in the view's coordinates, the same ones the log uses.
    const QRect card(cpu->mapTo(&view, QPoint()), cpu->size());
    // The area is judged and not the widget: a parent that redraws just the part under the card
    // passes, while a widget elsewhere fails.
    for (const auto& [widget, rect] : log.paints)
        EXPECT_TRUE(card.contains(rect))
            << widget->metaObject()->className() << " '" << widget->accessibleName().toStdString()
            << "' drawn at " << rect.x() << "," << rect.y() << " " << rect.width() << "x"
            << rect.height() << ", outside the processor card at " << card.x() << "," << card.y()
            << " " << card.width() << "x" << card.height();

    // The processes tab: a process's new figure goes into its rows as well.
    store.setTab(HealthTab::processes);
    ASSERT_TRUE(healthSettled(view));
    // Taken again after the change of tab, which brings in widgets the earlier set did not have.
    const auto rows = healthWidgets(view);
    // The processor figure stays at 31, so the browser's step from 14 to 15 % is the one
    // difference from the last reading.
    status->offer(fullReading(31, 15.0));
    EXPECT_EQ(healthWidgets(view), rows);
    QStringList browser;
    // The browser appears once by processor, where the share is the main figure, and once by
    // memory, where it is the detail. Both rows must show the new share.
    for (auto* row : view.findChildren<ui::UsageRow*>())
        if (row->accessibleName().startsWith("firefox") && row->isVisibleTo(&view))
            browser << row->accessibleName();
    ASSERT_EQ(browser.size(), 2) << "one row in each panel";
    for (const QString& name : browser)
        EXPECT_TRUE(name.contains(", 15%")) << name.toStdString();
}

// The widgets of a tree that were asked to lay out their children again.
class HealthLayoutLog : public QObject {
  public:
    explicit HealthLayoutLog(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~HealthLayoutLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            // The name is written down at once as text, so a message can still be made when the
            // widget has been deleted since.
            if (w == root_ || root_->isAncestorOf(w))
                asked << QString::fromLatin1(w->metaObject()->className()) + u' ' +
                             w->accessibleName();
        }
        return false;
    }
    QStringList asked;

  private:
    QWidget* root_;
};

// Readings whose figures move but whose text grows no wider than before redraw those figures and
// lay nothing out: not the cards, not the page, not the bar.
TEST_F(HealthScreenTest, MovingFiguresLayNothingOut) {
    // The page is first settled with its widest texts; each change after that has to fit into the
    // room already claimed.
    HealthView view(store, &sensors, {});
    view.resize(1100, 900);
    view.show();
    StatusSnapshot wide = fullReading(30);
    // "10.25" is longer than the "1.47" tried later, and a rate of 222.4 is longer than 3.1.
    // Starting with the short figures would let a longer one ask for more room.
    wide.cpu->load1 = 10.25;
    (*wide.network)[0].rxRate = 222.4;
    // One reading more than the history holds, so it is full and later readings push old values
    // out instead of making it longer.
    for (int i = 0; i <= HealthStore::historyLength; ++i)
        status->offer(wide);
    ASSERT_TRUE(healthSettled(view));
    HealthLayoutLog log(&view);
    // Each entry alters one field and carries a name, so a failure tells which figure caused the
    // layout.
    struct Change {
        const char* what;
        std::function<void(StatusSnapshot&)> apply;
    };
    const Change changes[] = {
        {"processor figure", [](StatusSnapshot& s) { s.cpu->usage = 31; }},
        {"load in the header", [](StatusSnapshot& s) { s.cpu->load1 = 1.47; }},
        {"download rate", [](StatusSnapshot& s) { (*s.network)[0].rxRate = 3.1; }},
        {"memory in use", [](StatusSnapshot& s) { s.memory->used = 22ull << 30; }},
        {"process count", [](StatusSnapshot& s) { s.procs = 319; }},
        {"score in the bar", [](StatusSnapshot& s) { s.healthScore = 71; }},
    };
    for (const Change& change : changes) {
        // Starts from the wide reading each time, so an offer also takes back the change before
        // it. The second one lowers the processor from 31 to 30 while the load goes from 10.25 to
        // 1.47.
        StatusSnapshot next = wide;
        change.apply(next);
        status->offer(next);
        // Settling delivers the layout requests still waiting, so the log is complete before it is
        // checked.
        ASSERT_TRUE(healthSettled(view));
        EXPECT_TRUE(log.asked.isEmpty())
            << change.what << ": " << log.asked.join(", ").toStdString();
        // Emptied after each change, so one that fails is not blamed on the next.
        log.asked.clear();
    }
}

// Figures that change every second repaint the glass under them from a kept picture: tick after
// tick the cards' and the verdict panel's glass are drawn once, while the figures are redrawn.
TEST_F(HealthScreenTest, TicksRedrawFiguresOverGlassDrawnOnce) {
    HealthView view(store, &sensors, {});
    view.resize(1100, 900);
    view.show();
    status->offer(fullReading(30));
    ASSERT_TRUE(healthSettled(view));
    const auto cards = view.findChildren<HealthCardView*>();
    ASSERT_FALSE(cards.empty());
    // Render counts from the settled page, in the order of the cards, which the loop at the end
    // depends on.
    std::vector<int> before;
    for (auto* card : cards)
        before.push_back(card->glassRenders());
    // The boxes are looked up again afterwards and the two lists are compared whole, so a box that
    // was added or removed fails the test as well.
    std::vector<int> panels;
    for (auto* box : view.findChildren<ui::SurfaceBox*>())
        panels.push_back(box->pictureRenders());
    HealthPaintLog log(&view);
    // The figures jump about but stay below 90, where the processor card turns to danger, so the
    // card itself has no reason to change its look.
    for (double cpu : {31.0, 47.0, 12.0, 88.0}) {
        StatusSnapshot next = fullReading(cpu);
        // Gives 431, 447, 412 and 488 processes, so the facts line in the verdict panel changes on
        // each tick too.
        next.procs = static_cast<unsigned long long>(400 + cpu);
        status->offer(next);
        QCoreApplication::processEvents();
        // Draws the whole view on each tick, glass included. If the glass were not taken from a
        // kept picture, the counts compared below would rise.
        view.repaint();
    }
    // Guards the test against passing for the wrong reason: unchanged counts would mean little if
    // no figure had been drawn.
    EXPECT_TRUE(std::any_of(log.paints.begin(), log.paints.end(), [](const auto& p) {
        return qobject_cast<ui::MetricValue*>(p.first);
    })) << "the figures are redrawn";
    for (qsizetype i = 0; i < cards.size(); ++i)
        EXPECT_EQ(cards[i]->glassRenders(), before[static_cast<std::size_t>(i)])
            << cards[i]->accessibleName().toStdString();
    std::vector<int> after;
    for (auto* box : view.findChildren<ui::SurfaceBox*>())
        after.push_back(box->pictureRenders());
    EXPECT_EQ(after, panels);
}

// A score that wavers by a point is taken in one frame: rolling digits would keep the ring and
// the glass under it redrawing for most of every second the screen is open.
TEST_F(HealthScreenTest, ANewScoreLeavesNothingAnimating) {
    HealthView view(store, &sensors, {});
    view.resize(1100, 900);
    view.show();
    status->offer(fullReading(30));
    ASSERT_TRUE(healthSettled(view));
    auto* ring = view.findChild<ui::UsageRing*>();
    ASSERT_TRUE(ring);
    // 73 and 71 waver around the settled 72, and 90 is a large step that also leaves the warning
    // range, so neither size of change may start an animation.
    for (long long score : {73, 71, 90}) {
        StatusSnapshot next = fullReading(30);
        next.healthScore = score;
        status->offer(next);
        // Checked straight after the offer, with no turn of the event loop in between: the ring
        // must name the new score at once.
        EXPECT_TRUE(ring->accessibleName().contains(QString::number(score)))
            << ring->accessibleName().toStdString();
        // Looks at the animations that are children of the ring. One may exist, but it must not be
        // running.
        for (auto* run : ring->findChildren<QAbstractAnimation*>())
            EXPECT_NE(run->state(), QAbstractAnimation::Running) << "score " << score;
    }
}

class HealthShots : public testing::LookShots {};

TEST_P(HealthShots, EveryState) {
    auto status = std::make_shared<testing::FakeStatusSource>();
    auto sensorsSource = std::make_shared<testing::FakeSensorsSource>();
    HealthStore store(status, 2);
    SensorsStore sensors(sensorsSource, 2);
    // The clean action does nothing but is present, so the pictures include the button for the
    // Trash.
    HealthView view(store, &sensors, [] {});
    view.resize(1100, 860);
    // Taken before any reading is offered, so it shows the loading phase.
    ASSERT_FALSE(shootAs(&view, "health", "loading", 0).isNull());
    // Six different figures, so the charts in the pictures have a curve instead of a flat line.
    for (double cpu : {12.0, 30.0, 22.0, 48.0, 35.0, 61.0})
        status->offer(fullReading(cpu));
    const QImage overview = shootAs(&view, "health", "overview", 500);
    shootAtWindowSizes(&view, "health", "overview", 500);
    // A point close to the left edge, halfway down, where the background shows. Its lightness
    // tells whether the dark or light look was really applied, which a picture saved without a
    // check would not.
    const QColor corner = overview.pixelColor(4, overview.height() / 2);
    if (GetParam().dark)
        EXPECT_LT(corner.lightnessF(), 0.3);
    else
        EXPECT_GT(corner.lightnessF(), 0.7);
    store.setTab(HealthTab::processes);
    shootAs(&view, "health", "processes", 500);
    store.setTab(HealthTab::sensors);
    for (int i = 0; i < 5; ++i)
        sensorsSource->offer(sensorsReading());
    shootAs(&view, "health", "sensors", 500);
    // Back to the overview before the source ends, so the picture shows the notice above the last
    // reading's cards.
    store.setTab(HealthTab::overview);
    status->end(EngineError{EngineError::Failed{1, "status: the sampler stopped"}});
    shootAs(&view, "health", "stale", 500);

    // The failed phase needs a store of its own: the first one already holds a reading, so its end
    // can only lead to the stale notice.
    auto failing = std::make_shared<testing::FakeStatusSource>();
    failing->refuseWith = EngineError{EngineError::NotFound{"/opt/tovra/engine/tovra"}};
    HealthStore failedStore(failing, 2);
    HealthView failed(failedStore, nullptr, {});
    failed.resize(1100, 860);
    shootAs(&failed, "health", "failed", 500);
}

INSTANTIATE_TEST_SUITE_P(Looks, HealthShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
