// The agent's popover and status item: the popover watches only while shown and hands live
// readings to the model; its body follows the store; its rows, tiles and menus act through
// links the agent built; the status item's picture, tooltip and menu follow the model.

#include <gtest/gtest.h>

#include <QApplication>

#include <QTimer>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimeZone>
#include <map>

#include "app/kit/features/battery/BatteryConf.h"
#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarLabel.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarPopover.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuBarStatusItem.h"
#include "app/kit/features/menubar/MenuPopoverWindow.h"
#include "app/kit/features/menubar/MenuScanCard.h"
#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/FakeSources.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppLabel.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

StatusSnapshot snap(const char* json) {
    auto s = StatusSnapshot::decode(json);
    EXPECT_TRUE(s) << json;
    return s.value_or(StatusSnapshot{});
}

// Timers that never fire: the model's own sampling stays out of these tests.
class StillTimer final : public SampleTimer {
  public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void stop() override {}
};

class MenuBarPopoverTest : public ::testing::Test {
  protected:
    std::unique_ptr<QSettings> suite() const {
        return std::make_unique<QSettings>(testing::q(tmp_.path() / "menu.ini"),
                                           QSettings::IniFormat);
    }
    MenuBarPopover& popover() {
        if (!popover_)
            popover_ = std::make_unique<MenuBarPopover>(
                store_, model_, *settings_, clock_, [this](const QUrl& u) { opened_.push_back(u); },
                [this] { ++quits_; }, nullptr);
        return *popover_;
    }
    // What is on screen: rows waiting hidden for a reading that needs them do not count.
    template <typename T>
    QList<T*> all() {
        QList<T*> out;
        for (T* w : popover().findChildren<T*>())
            if (w->isVisibleTo(&popover()))
                out << w;
        return out;
    }
    // Every widget on screen with its place in the window.
    std::map<QWidget*, QRect> geometry() {
        std::map<QWidget*, QRect> out;
        for (QWidget* w : all<QWidget>())
            out[w] = QRect(w->mapTo(&popover(), QPoint(0, 0)), w->size());
        return out;
    }
    // Layouts asked for so far are done.
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    void offer(const char* json) {
        const int before = readings_;
        source_->offer(snap(json));
        ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return readings_ > before; }));
    }
    QAbstractButton* buttonNamed(const QString& name) {
        for (auto* b : all<QAbstractButton>())
            if (b->accessibleName() == name || b->text() == name)
                return b;
        return nullptr;
    }
    ui::MetricTile* tileTitled(const QString& title) {
        for (auto* t : all<ui::MetricTile>())
            if (t->accessibleName().startsWith(title))
                return t;
        return nullptr;
    }

    base::TempDir tmp_;
    FakeClock clock_{QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc())};
    std::shared_ptr<testing::FakeStatusSource> source_ =
        std::make_shared<testing::FakeStatusSource>();
    HealthStore store_{source_, 5};
    std::unique_ptr<QSettings> settings_ = suite();
    MenuBarModel model_{suite(), clock_, source_, std::chrono::seconds(60),
                        std::make_unique<StillTimer>()};
    std::unique_ptr<MenuBarPopover> popover_;
    int readings_ = 0;
    QMetaObject::Connection counting_ =
        QObject::connect(&store_, &HealthStore::changed, [this] { ++readings_; });
    std::vector<QUrl> opened_;
    int quits_ = 0;
};

TEST_F(MenuBarPopoverTest, WatchesEveryFiveSecondsOnlyWhileShownAndFeedsTheModel) {
    model_.setChoice(MenuBarText::cpu);
    // The model's own sample fails (the fake source has none); let it land first.
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return model_.failure().has_value(); }));
    popover().show();
    EXPECT_EQ(source_->intervals, std::vector<int>{5});
    EXPECT_TRUE(store_.isWatching());
    EXPECT_EQ(popover().body(), MenuBarPopover::Body::loading);

    source_->offer(snap(R"({"cpu":{"usage":12.4},"health_score":81})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.snapshot().has_value(); }));
    EXPECT_EQ(popover().body(), MenuBarPopover::Body::readings);
    EXPECT_EQ(model_.text(), QString("12%")) << "live readings move the panel's text";

    popover().hide();
    EXPECT_FALSE(store_.isWatching());
    popover().show();
    EXPECT_EQ(source_->intervals, (std::vector<int>{5, 5}));
    EXPECT_EQ(popover().body(), MenuBarPopover::Body::readings) << "the last reading meanwhile";

    QTest::keyClick(&popover(), Qt::Key_Escape);
    EXPECT_FALSE(popover().isVisible());
    EXPECT_FALSE(store_.isWatching());
}

// Two readings with the same rows: figures change, nothing moves and no widget is replaced.
TEST_F(MenuBarPopoverTest, AReadingChangesFiguresInPlace) {
    popover().show();
    offer(R"({"health_score":91,"cpu":{"usage":90},"memory":{"used_percent":40},
        "disks":[{"mount":"/","used":10,"total":100}],"trash_size":1000,
        "batteries":[{"percent":50,"status":"charging"}],
        "top_processes":[{"name":"a","cpu":10},{"name":"b","cpu":80},{"name":"c","cpu":5},
                         {"name":"d","cpu":1}]})");
    settle();
    for (auto* l : all<QLabel>())
        EXPECT_TRUE(l->text().isEmpty() || l->width() >= l->sizeHint().width() / 2)
            << "squeezed: " << l->text().toStdString();
    for (auto* b : all<QAbstractButton>())
        EXPECT_GT(b->width(), 8) << b->accessibleName().toStdString();
    const auto before = geometry();
    const MenuBarPopover::Rows rows = popover().rows();
    ASSERT_NE(rows.finding, -1) << "a busy machine: its finding row names the top process";
    const QSize size = popover().size();
    offer(R"({"health_score":55,"cpu":{"usage":97.5},"memory":{"used_percent":65},
        "disks":[{"mount":"/","used":85,"total":100}],"trash_size":123456789012,
        "batteries":[{"percent":30,"status":"charging"}],
        "top_processes":[{"name":"a much longer process name than before","cpu":300},
                         {"name":"b","cpu":0.5},{"name":"c","cpu":50},{"name":"d","cpu":1}]})");
    settle();
    EXPECT_EQ(popover().rows(), rows);
    EXPECT_EQ(popover().size(), size);
    const auto after = geometry();
    ASSERT_EQ(after.size(), before.size()) << "no widget came or went";
    for (const auto& [w, place] : before) {
        ASSERT_TRUE(after.count(w)) << w->metaObject()->className() << " was replaced";
        // Rows keep their place; only words inside the machine line may shift sideways.
        if (w->parentWidget() == &popover() || qobject_cast<ui::IconValueRow*>(w) ||
            qobject_cast<ui::MetricTile*>(w) || qobject_cast<ui::PlainButton*>(w))
            EXPECT_EQ(after.at(w), place)
                << w->metaObject()->className() << " " << w->accessibleName().toStdString();
    }
    QStringList names;
    for (auto* row : all<ui::IconValueRow>())
        names << row->accessibleName();
    EXPECT_EQ(names,
              (QStringList{"a much longer process name than before, 300%", "c, 50%", "d, 1%"}));
    EXPECT_EQ(tileTitled(L::text("health.cpu"))->value(), QString("98%"));
}

// A reading that changes the rows while a button is down waits for the release: the press and
// the release meet the same tile, and the new rows follow.
TEST_F(MenuBarPopoverTest, RowsWaitForTheReleaseOfAPress) {
    popover().show();
    offer(R"({"cpu":{"usage":12},"top_processes":[{"name":"a","cpu":10}]})");
    ui::MetricTile* memory = tileTitled(L::text("health.memory"));
    ASSERT_NE(memory, nullptr);
    settle();
    const auto before = geometry();
    const QPoint at = memory->rect().center();
    QTest::mousePress(memory, Qt::LeftButton, {}, at);
    EXPECT_TRUE(popover().holdsLayout());
    // A finding comes, the list grows, the Trash fills: each would push the tile down.
    offer(R"({"cpu":{"usage":99},"memory":{"used_percent":50},"trash_size":5000,
        "top_processes":[{"name":"runaway","cpu":400},{"name":"a","cpu":10},{"name":"b","cpu":9}]})");
    settle();
    EXPECT_EQ(geometry(), before) << "nothing moved under the pointer";
    QTest::mouseRelease(memory, Qt::LeftButton, {}, at);
    EXPECT_EQ(settings_->value("menu.graph").toString(), QString("memory"))
        << "the click landed on the tile it was aimed at";
    ASSERT_TRUE(
        tovra::kit::testing::spinUntil([&] { return all<ui::IconValueRow>().size() == 3; }));
    EXPECT_FALSE(popover().holdsLayout());
    EXPECT_NE(buttonNamed(L::text("menu.empty")), nullptr);
    EXPECT_TRUE(tovra::kit::testing::spinUntil([&] {
        return geometry().at(memory) != before.at(memory);
    })) << "the new rows followed the release";

    // A press that is no click (dragged off before the release) holds the rows just the same,
    // and the release alone lets them follow.
    settle();
    const auto held = geometry();
    QTest::mousePress(memory, Qt::LeftButton, {}, at);
    offer(R"({"cpu":{"usage":10},"top_processes":[{"name":"a","cpu":10}]})");
    settle();
    EXPECT_EQ(geometry(), held);
    QTest::mouseRelease(&popover(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(
        tovra::kit::testing::spinUntil([&] { return all<ui::IconValueRow>().size() == 1; }));
}

// A watch that ends after readings (failing under load, or just stopping) leaves every row where
// it was: the figures stay, marked as no longer live, with a retry; the next reading clears the
// mark and still nothing moves.
TEST_F(MenuBarPopoverTest, AWatchEndingAfterReadingsKeepsThemInPlaceMarkedNotLive) {
    popover().show();
    offer(R"({"health_score":91,"cpu":{"usage":90},"memory":{"used_percent":40},
        "disks":[{"mount":"/","used":10,"total":100}],"trash_size":1000,
        "top_processes":[{"name":"a","cpu":10},{"name":"b","cpu":80}]})");
    settle();
    const auto live = geometry();
    const QSize size = popover().size();
    const QString notLive = L::text("menu.notLive") + ", " + L::text("menu.retry");
    ASSERT_EQ(buttonNamed(notLive), nullptr);

    struct Case {
        const char* name;
        std::optional<EngineError> error;
        QString why;
        bool reopen;  // closed and opened again while marked
    };
    const Case cases[] = {
        {"fails", EngineError{EngineError::Failed{1, "status: cannot read /proc/stat"}},
         "status: cannot read /proc/stat", false},
        {"stops printing", std::nullopt, L::text("feed.ended"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int watches = int(source_->intervals.size());
        const QString cpu = tileTitled(L::text("health.cpu"))->value();
        const int before = readings_;
        source_->end(c.error);
        ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return readings_ > before; }));
        settle();
        EXPECT_EQ(popover().body(), MenuBarPopover::Body::readings);
        EXPECT_TRUE(popover().rows().notLive);
        QAbstractButton* mark = buttonNamed(notLive);
        ASSERT_NE(mark, nullptr) << "the figures say they are not live";
        EXPECT_TRUE(mark->toolTip().contains(c.why)) << mark->toolTip().toStdString();
        EXPECT_EQ(popover().size(), size);
        const auto marked = geometry();
        for (const auto& [w, place] : live) {
            ASSERT_TRUE(marked.count(w)) << w->metaObject()->className() << " went away";
            EXPECT_EQ(marked.at(w), place)
                << w->metaObject()->className() << " " << w->accessibleName().toStdString();
        }
        for (const auto& [w, place] : marked)
            EXPECT_TRUE(live.count(w) || w == mark || mark->isAncestorOf(w))
                << w->metaObject()->className() << " came with the mark";
        EXPECT_EQ(tileTitled(L::text("health.cpu"))->value(), cpu) << "kept";

        if (c.reopen) {
            popover().hide();
            popover().show();
            ASSERT_NE(buttonNamed(notLive), nullptr) << "reopening reads nothing new yet";
            EXPECT_TRUE(store_.isWatching());
            EXPECT_FALSE(buttonNamed(notLive)->isEnabled()) << "its watch is under way";
        } else {
            mark->click();
            EXPECT_EQ(int(source_->intervals.size()), watches + 1) << "the mark retries";
            ASSERT_NE(buttonNamed(notLive), nullptr) << "still not live until a reading comes";
            EXPECT_FALSE(buttonNamed(notLive)->isEnabled()) << "while the retry is under way";
        }
        offer(R"({"health_score":91,"cpu":{"usage":93},"memory":{"used_percent":40},
            "disks":[{"mount":"/","used":10,"total":100}],"trash_size":1000,
            "top_processes":[{"name":"a","cpu":10},{"name":"b","cpu":80}]})");
        settle();
        EXPECT_FALSE(popover().rows().notLive);
        EXPECT_EQ(buttonNamed(notLive), nullptr) << "a fresh reading is live";
        EXPECT_EQ(geometry(), live);
        EXPECT_EQ(tileTitled(L::text("health.cpu"))->value(), QString("93%"));
    }
}

TEST_F(MenuBarPopoverTest, AFailedWatchWithoutReadingsSaysWhyAndRetries) {
    popover().show();
    source_->end(EngineError{EngineError::Failed{1, "status: cannot read /proc/stat"}});
    ASSERT_TRUE(tovra::kit::testing::spinUntil(
        [&] { return store_.phase().kind == HealthStore::Phase::Kind::failed; }));
    EXPECT_EQ(popover().body(), MenuBarPopover::Body::failed);
    EXPECT_FALSE(popover().rows().notLive) << "no figures to mark";
    bool saysWhy = false;
    for (auto* l : all<QLabel>())
        saysWhy |= l->text() == QString("status: cannot read /proc/stat");
    EXPECT_TRUE(saysWhy);
    QAbstractButton* retry = buttonNamed(L::text("menu.retry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    EXPECT_EQ(source_->intervals, (std::vector<int>{5, 5}));
    EXPECT_EQ(popover().body(), MenuBarPopover::Body::loading);
}

// A reason of several lines (an engine that is not where it was looked for) is said in words
// and shown whole above the retry button, never under it.
TEST_F(MenuBarPopoverTest, ALongFailureReasonIsWrappedAboveRetry) {
    popover().show();
    const QString path = "/home/someone/.local/share/tovra/engine/with/a/rather/long/path/tovra";
    source_->end(EngineError{EngineError::NotFound{path}});
    ASSERT_TRUE(tovra::kit::testing::spinUntil(
        [&] { return store_.phase().kind == HealthStore::Phase::Kind::failed; }));
    QCoreApplication::processEvents();
    QLabel* reason = nullptr;
    for (auto* l : all<QLabel>())
        if (l->text() == L::format("feed.notFound", path))
            reason = l;
    ASSERT_NE(reason, nullptr) << "what is missing, in words";
    QAbstractButton* retry = buttonNamed(L::text("menu.retry"));
    ASSERT_NE(retry, nullptr);
    const QRect text(reason->mapTo(&popover(), QPoint(0, 0)), reason->size());
    const QRect button(retry->mapTo(&popover(), QPoint(0, 0)), retry->size());
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width())) << "every line shows";
    EXPECT_GT(reason->height(), QFontMetrics(reason->font()).lineSpacing()) << "wrapped";
    EXPECT_LE(text.bottom(), button.top()) << "the button stays below the text";
}

// What the app recorded is read again at each opening, heard of or not, and its age is that of
// the moment the popover opens; each line of the card shows whole, over as many lines as it
// takes beside the Smart Scan button.
TEST_F(MenuBarPopoverTest, TheScanCardIsReadAgainAtEachOpeningAndShownWhole) {
    popover().show();
    offer(R"({"cpu":{"usage":10}})");
    popover().hide();
    // Recorded while the agent heard nothing: no announcement reaches this model.
    auto writer = suite();
    MenuSummary::recordScan(writer.get(), 12'000'000'000, clock_.now().addSecs(-2 * 60));
    writer.reset();
    clock_.advance(16 * 60);  // opened 18 minutes after the scan
    popover().show();
    settle();
    const QString age = MenuScanCard::relativeDate(clock_.now().addSecs(-18 * 60), clock_.now());
    QLabel* when = nullptr;
    for (auto* l : all<QLabel>())
        if (l->text() == L::format("menu.lastScanAt", age))
            when = l;
    ASSERT_NE(when, nullptr) << "read again, and 18 minutes old";
    for (auto* l : all<QLabel>())
        if (l->wordWrap())
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
}

// The free-space tile shows the figure every screen shows, graded by the share of the volume
// it leaves in use, whatever the status tool says of its boot disk.
TEST_F(MenuBarPopoverTest, TheFreeSpaceTileShowsTheAppsOwnFigure) {
    popover().setFreeSpace([] {
        // 100 GB, 5 GB of it for root: 90 GB used of the 95 the user has.
        return std::optional<MenuBarReading::FreeSpace>(
            MenuBarReading::FreeSpace{100'000'000'000, 10'000'000'000, 5'000'000'000});
    });
    popover().show();
    offer(R"({"cpu":{"usage":10},"disks":[{"mount":"/","used":10,"total":100}]})");
    ui::MetricTile* free = tileTitled(L::text("menu.tile.diskFree"));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->value(), ui::SizeText::format(5'000'000'000));
    EXPECT_EQ(free->level(), ui::MeterLevel::critical) << "95 % of the volume in use";
    popover().setFreeSpace([] {
        // 100 GB of which 50 GB are root's: 41 GB used and 9 GB available is 82 % in use.
        return std::optional<MenuBarReading::FreeSpace>(
            MenuBarReading::FreeSpace{100'000'000'000, 59'000'000'000, 9'000'000'000});
    });
    offer(R"({"cpu":{"usage":11},"disks":[{"mount":"/","used":10,"total":100}]})");
    EXPECT_EQ(free->value(), ui::SizeText::format(9'000'000'000));
    EXPECT_EQ(free->level(), ui::MeterLevel::high) << "root's reserve is not in use";
}

TEST_F(MenuBarPopoverTest, TilesPickTheirGraphAndTheDiskTileOpensClean) {
    popover().show();
    source_->offer(snap(R"({"cpu":{"usage":70},"memory":{"used_percent":95,"pressure":"warn"},
        "disks":[{"mount":"/","used":80,"total":100}]})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.snapshot().has_value(); }));
    ASSERT_NE(tileTitled(L::text("health.cpu")), nullptr);
    EXPECT_TRUE(tileTitled(L::text("health.cpu"))->isSelected()) << "cpu is the default";

    settings_->setValue("menu.topSort", "memory");
    QTest::mouseClick(tileTitled(L::text("health.network")), Qt::LeftButton);
    EXPECT_EQ(settings_->value("menu.graph").toString(), QString("network"));
    EXPECT_EQ(settings_->value("menu.topSort").toString(), QString("memory"));
    EXPECT_TRUE(tileTitled(L::text("health.network"))->isSelected());
    QTest::mouseClick(tileTitled(L::text("health.cpu")), Qt::LeftButton);
    EXPECT_EQ(settings_->value("menu.topSort").toString(), QString("cpu"));

    QTest::mouseClick(tileTitled(L::text("menu.tile.diskFree")), Qt::LeftButton);
    EXPECT_EQ(opened_, std::vector<QUrl>{TovraLink::clean()});
    EXPECT_FALSE(popover().isVisible()) << "opening the app closes the popover";
}

TEST_F(MenuBarPopoverTest, FindingRowLeavesAFullDiskToItsTileAndShowsTheNextFinding) {
    const QString diskFull = L::text("menu.verdict.diskFull");
    const QString busy = L::text("menu.verdict.busy");
    const QString batteryLow = L::text("menu.verdict.batteryLow");
    popover().show();
    source_->offer(snap(R"({"disks":[{"mount":"/","used":95,"total":100}]})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.snapshot().has_value(); }));
    EXPECT_EQ(buttonNamed(diskFull), nullptr);
    // Without a finding the tiles sit right under the header: no empty row's gap above them.
    const auto tilesTop = [&] {
        settle();
        return tileTitled(L::text("health.cpu"))->mapTo(&popover(), QPoint(0, 0)).y();
    };
    const int withoutFinding = tilesTop();

    source_->offer(snap(R"({"cpu":{"usage":90},"disks":[{"mount":"/","used":95,"total":100}]})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return buttonNamed(busy) != nullptr; }));
    EXPECT_EQ(buttonNamed(diskFull), nullptr);
    EXPECT_TRUE(buttonNamed(busy)->isEnabled());
    EXPECT_EQ(buttonNamed(busy)->toolTip(), L::text("menu.verdict.showApps"));
    EXPECT_GT(tilesTop(), withoutFinding);
    offer(R"({"cpu":{"usage":10}})");
    EXPECT_EQ(buttonNamed(busy), nullptr);
    EXPECT_EQ(tilesTop(), withoutFinding) << "the first reading left a gap for no row";

    // A low battery has nothing to fix from here: the row is there, but takes no click.
    source_->offer(snap(R"({"batteries":[{"percent":9,"status":"discharging"}]})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return buttonNamed(batteryLow) != nullptr; }));
    EXPECT_FALSE(buttonNamed(batteryLow)->isEnabled());
    EXPECT_EQ(buttonNamed(batteryLow)->toolTip(), QString());
}

TEST_F(MenuBarPopoverTest, TopListKeepsTheThreeBusiestInAStableOrder) {
    popover().show();
    source_->offer(snap(R"({"top_processes":[
        {"name":"a","cpu":10,"memory_bytes":5},{"name":"b","cpu":80,"memory_bytes":1},
        {"name":"c","cpu":80},{"name":"d","cpu":5,"memory_bytes":9},{"cpu":95}]})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.snapshot().has_value(); }));
    auto names = [&] {
        QStringList out;
        for (auto* row : all<ui::IconValueRow>())
            out << row->accessibleName();
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"\u2014, 95%", "b, 80%", "c, 80%"}));

    settings_->setValue("menu.topSort", "memory");
    popover().hide();
    popover().show();
    source_->offer(*store_.snapshot());
    ASSERT_TRUE(tovra::kit::testing::spinUntil(
        [&] { return names().size() == 3 && names()[0].startsWith("d"); }));
    EXPECT_EQ(names(),
              (QStringList{"d, " + ui::SizeText::format(9), "a, " + ui::SizeText::format(5),
                           "b, " + ui::SizeText::format(1)}));
}

TEST_F(MenuBarPopoverTest, ProcessRowsShowTheirApplicationsIconAndChargingShowsTheBolt) {
    popover().setProcessIcon([](std::optional<std::int64_t> pid) {
        QPixmap red(18, 18);
        red.fill(Qt::red);
        return pid == 7 ? std::optional(QIcon(red)) : std::nullopt;
    });
    popover().show();
    offer(R"({"top_processes":[{"pid":7,"name":"app","cpu":50},{"pid":8,"name":"daemon","cpu":9}],
        "batteries":[{"percent":50,"status":"Charging"}]})");
    const auto rows = all<ui::IconValueRow>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->hasIcon());
    EXPECT_FALSE(rows[1]->hasIcon()) << "no application: the gearshape";
    auto bolt = [&] {
        for (auto* s : all<ui::SymbolView>())
            if (s->symbol() == "bolt.fill")
                return true;
        return false;
    };
    EXPECT_TRUE(bolt()) << "charging in any capitalisation";
    offer(R"({"top_processes":[{"pid":7,"name":"app","cpu":50},{"pid":8,"name":"daemon","cpu":9}],
        "batteries":[{"percent":100,"status":"charged"}]})");
    EXPECT_FALSE(bolt());
}

TEST_F(MenuBarPopoverTest, MachineLineShowsTrashWithItsEmptyButtonAndHidesOnRequest) {
    popover().show();
    source_->offer(snap(R"({"trash_size":3000000000,"trash_approx":true})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.snapshot().has_value(); }));
    bool trashText = false;
    for (auto* l : all<QLabel>())
        trashText |=
            l->text() == L::format("menu.trash", ui::SizeText::format(3'000'000'000) + "+");
    EXPECT_TRUE(trashText);
    ASSERT_NE(buttonNamed(L::text("menu.empty")), nullptr);
    buttonNamed(L::text("menu.empty"))->click();
    EXPECT_EQ(opened_, std::vector<QUrl>{TovraLink::clean()});

    settings_->setValue("menu.show.space", false);
    popover().show();
    EXPECT_EQ(buttonNamed(L::text("menu.empty")), nullptr);
    EXPECT_NE(buttonNamed(L::text("menu.openTovra")), nullptr) << "the rest stays";
}

// The battery's policy comes from the helper's file, read again at each reading; while it holds
// the charge back and no Trash waits to be emptied, the line offers a full charge.
TEST_F(MenuBarPopoverTest, MachineLineShowsTheBatteryPolicyAndOffersAFullCharge) {
    const QString conf = testing::q(tmp_.path() / "battery.conf");
    const auto write = [&](const QByteArray& text) {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto shows = [&](const QString& text) {
        for (auto* l : all<QLabel>())
            if (l->text() == text)
                return true;
        return false;
    };
    const QString policy = QStringLiteral("\u00b7 ") +
                           BatteryConf::parse("mode=maintain\nlimit=80").menuLine().value();
    const QString chargeFull = L::text("battery.chargeFull");
    write("mode=maintain\nlimit=80\n");
    popover().setBatteryConfPath(conf);
    popover().show();
    offer(R"({"batteries":[{"percent":15,"status":"discharging"}]})");
    EXPECT_TRUE(shows(policy));
    ASSERT_NE(buttonNamed(chargeFull), nullptr);
    buttonNamed(chargeFull)->click();
    EXPECT_EQ(opened_, std::vector<QUrl>{TovraLink::batteryChargeFull()});

    // Something in the Trash: its Empty ends the line, and the charge is not offered.
    popover().show();
    offer(R"({"batteries":[{"percent":16}],"trash_size":1000})");
    EXPECT_TRUE(shows(policy));
    EXPECT_EQ(buttonNamed(chargeFull), nullptr);
    EXPECT_NE(buttonNamed(L::text("menu.empty")), nullptr);

    write("mode=normal\n");
    offer(R"({"batteries":[{"percent":17}]})");
    EXPECT_FALSE(shows(policy));
    EXPECT_EQ(buttonNamed(chargeFull), nullptr);
    EXPECT_TRUE(shows(L::text("health.battery") + " 17%")) << "the battery itself stays";
}

TEST_F(MenuBarPopoverTest, BadgeTooltipJoinsWhatIsKnown) {
    EXPECT_EQ(MenuBarPopover::machineInfo(
                  snap(R"({"hardware":{"model":"ThinkPad X1"},"uptime":"3 days"})")),
              QString("ThinkPad X1 \u00b7 ") + L::format("menu.uptime", QString("3 days")));
    EXPECT_EQ(
        MenuBarPopover::machineInfo(snap(R"({"hardware":{"model":"","os_version":"Debian 12"}})")),
        QString("Debian 12"));
    EXPECT_EQ(MenuBarPopover::machineInfo(snap("{}")), QString());
}

TEST_F(MenuBarPopoverTest, MoreMenuPicksTheReadingAndOpensSettings) {
    QMenu* more = popover().moreMenu();
    QMenu* texts = nullptr;
    for (QAction* a : more->actions())
        if (a->menu() && a->text() == L::text("menu.text"))
            texts = a->menu();
    ASSERT_NE(texts, nullptr);
    QStringList titles;
    for (QAction* a : texts->actions())
        titles << a->text();
    QStringList want;
    for (MenuBarText t : allMenuBarTexts)
        want << MenuBarReading::title(t);
    EXPECT_EQ(titles, want);
    texts->actions()[4]->trigger();
    EXPECT_EQ(model_.choice(), MenuBarText::disk);

    for (QAction* a : more->actions()) {
        if (a->text() == L::text("menu.settings")) {
            EXPECT_EQ(a->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
            a->trigger();
        }
        if (a->text() == L::text("menu.quitShort")) {
            EXPECT_EQ(a->shortcut(), QKeySequence(QKeySequence::Quit));
            a->trigger();
        }
    }
    EXPECT_EQ(opened_, std::vector<QUrl>{QUrl("tovra://screen/settings")});
    EXPECT_EQ(quits_, 1);
}

TEST_F(MenuBarPopoverTest, StatusItemFollowsTheModelAndItsMenuOpensTheApp) {
    std::vector<QUrl> opened;
    int quits = 0;
    MenuBarStatusItem item(model_, &store_, *settings_, clock_,
                           {[&](const QUrl& u) { opened.push_back(u); }, [&] { ++quits; }, {}});
    EXPECT_EQ(item.trayIcon()->toolTip(), QString("Tovra"));
    const QImage plain = item.trayIcon()->icon().pixmap(22).toImage();
    model_.setChoice(MenuBarText::cpu);
    model_.update(snap(R"({"cpu":{"usage":41.5}})"));
    EXPECT_EQ(item.trayIcon()->toolTip(),
              QString("Tovra \u2014 ") + MenuBarReading::title(MenuBarText::cpu) + ": 42%");
    EXPECT_NE(item.trayIcon()->icon().pixmap(22).toImage(), plain) << "the figure is drawn";
    EXPECT_NE(MenuBarLabel::picture(QString("42%"), 22), MenuBarLabel::picture(QString("43%"), 22));

    QStringList titles;
    QMenu* texts = nullptr;
    for (QAction* a : item.menu()->actions()) {
        titles << a->text();
        if (a->menu())
            texts = a->menu();
    }
    EXPECT_EQ(titles, (QStringList{L::text("menu.openTovra"), L::text("menu.smartScan"), "",
                                   L::text("menu.text"), L::text("menu.settings"), "",
                                   L::text("menu.quit")}));
    ASSERT_NE(texts, nullptr);
    EXPECT_TRUE(texts->actions()[2]->isChecked()) << "the current reading is checked";
    texts->actions()[1]->trigger();
    EXPECT_EQ(model_.choice(), MenuBarText::health);
    EXPECT_TRUE(texts->actions()[1]->isChecked());

    for (QAction* a : item.menu()->actions())
        if (!a->menu() && !a->isSeparator())
            a->trigger();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("tovra://open"), QUrl("tovra://scan/smartScan"),
                                         QUrl("tovra://screen/settings")}));
    EXPECT_EQ(quits, 1);

    item.togglePopover();
    EXPECT_TRUE(item.popover()->isVisible());
    item.togglePopover();
    EXPECT_FALSE(item.popover()->isVisible());
}

TEST_F(MenuBarPopoverTest, WithoutAnEngineTheItemShowsADashAndThePanelSaysWhy) {
    settings_->setValue("menuBarText", "cpu");
    settings_->sync();
    MenuBarModel lost(suite(), clock_, nullptr);
    MenuBarStatusItem item(lost, nullptr, *settings_, clock_, {[](const QUrl&) {}, [] {}, {}},
                           QString("looked in /nowhere"));
    EXPECT_EQ(lost.text(), QString("\u2014"));
    EXPECT_TRUE(item.trayIcon()->toolTip().contains(L::text("smart.engineMissing")));
    item.togglePopover();
    ASSERT_TRUE(item.popover()->isVisible());
    QStringList texts;
    for (auto* l : item.popover()->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(L::text("smart.engineMissing"))) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("looked in /nowhere"));

    // Without an engine there is no reading to pick: a choice changes nothing and is not kept,
    // and the menu marks none.
    QMenu* readings = nullptr;
    for (QAction* a : item.menu()->actions())
        if (a->menu())
            readings = a->menu();
    ASSERT_NE(readings, nullptr);
    EXPECT_TRUE(readings->actions()[0]->isChecked()) << "none is marked";
    readings->actions()[3]->trigger();  // memory
    EXPECT_EQ(lost.choice(), MenuBarText::cpu) << "what the suite held, untouched";
    EXPECT_EQ(suite()->value("menuBarText").toString(), QString("cpu"));
    EXPECT_TRUE(readings->actions()[0]->isChecked());
}

// The rows of the busiest processes are Tab stops, and their one menu entry opens by the
// keyboard as by a right click: with the menu key and with Shift+F10.
TEST_F(MenuBarPopoverTest, ATopProcessRowsMenuOpensByTheKeyboard) {
    popover().show();
    offer(R"({"cpu":{"usage":12},"top_processes":[{"name":"a","cpu":10},{"name":"b","cpu":80}]})");
    settle();
    QList<ui::IconValueRow*> rows = all<ui::IconValueRow>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->focusPolicy() & Qt::TabFocus);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    for (const Case& c :
         {Case{Qt::Key_Menu, Qt::NoModifier, true}, Case{Qt::Key_F10, Qt::ShiftModifier, true},
          Case{Qt::Key_F10, Qt::NoModifier, false}}) {
        QStringList entries;
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    entries << a->text();
                menu->close();
            }
        });
        QTest::keyClick(rows[1], c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(entries.contains(L::text("menu.verdict.showApps")), c.opens)
            << c.key << " " << c.modifiers;
    }
}

// A reading is drawn into the picture only where it reads: there the figure fills the picture's
// width or height without reaching its edges, a dark rim about its light face; where it would
// be too small to read the picture is the mark alone, and the tooltip carries the reading.
TEST(MenuBarPicture, AReadingIsDrawnOnlyWhereItReadsAndThenFillsTheSquare) {
    struct Legible {
        const char* text;
        int size;
        bool reads;
    };
    const std::vector<Legible> legible = {
        {"87", 22, true},       {"42%", 22, true}, {"100%", 22, false}, {"512.5 GB", 22, false},
        {"512.5 GB", 64, true}, {"8", 16, true},   {"42%", 16, false},
    };
    for (const Legible& c : legible)
        EXPECT_EQ(MenuBarLabel::legibleAt(c.text, c.size), c.reads) << c.text << " at " << c.size;

    for (int size : {16, 22, 32, 64}) {
        for (const QString& text : {QString("8"), QString("100%"), QString("512.5 GB"),
                                    L::format(QStringLiteral("sensors.celsius %lld"), 64LL)}) {
            const QImage picture = MenuBarLabel{text}.picture(size);
            const std::string what = text.toStdString() + " at " + std::to_string(size);
            if (!MenuBarLabel::legibleAt(text, size)) {
                EXPECT_EQ(picture, MenuBarLabel::picture(std::nullopt, size))
                    << what << ": the mark alone";
                continue;
            }
            // The mark in its corner is drawn faint: only the figure is this opaque.
            QRect figure;
            int face = 0, rim = 0, onEdge = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c.alpha() <= 130)
                        continue;
                    figure |= QRect(x, y, 1, 1);
                    const bool light = c.lightness() > 160;
                    (light ? face : rim) += 1;
                    if (light && (x == 0 || y == 0 || x == size - 1 || y == size - 1))
                        ++onEdge;
                }
            }
            EXPECT_EQ(onEdge, 0) << what << ": the figure is cut at the edge";
            // Whole pixel sizes step by a sixth of the height at the smallest size.
            EXPECT_TRUE(figure.width() >= size * 0.55 || figure.height() >= size * 0.5)
                << what << ": " << figure.width() << " x " << figure.height();
            EXPECT_GT(face, 0) << what;
            EXPECT_GT(rim, 0) << what << ": no dark rim";
        }
    }
    EXPECT_EQ(MenuBarLabel::mark().height(), 17);
    EXPECT_EQ(MenuBarLabel::mark().text("Description"), "Tovra");
}

// The item's mark shows on any tray: drawn in the ink of the panel's look, it stands out from a
// light tray as from a dark one as a panel's own symbolic icons do (3:1), and the pictures of
// both, laid on a strip of each tray as a panel shows them, are kept as shots.
TEST(MenuBarPicture, TheMarkTakesTheInkOfThePanelsLook) {
    using Scheme = ui::ColorScheme;
    struct Desktop {
        const char* current;
        std::optional<Scheme> scheme;
        PanelLook look;
    };
    const std::vector<Desktop> desktops = {
        {"GNOME", Scheme::light, PanelLook::dark},  // the top bar is dark in both schemes
        {"ubuntu:GNOME", std::nullopt, PanelLook::dark}, {"KDE", Scheme::light, PanelLook::light},
        {"KDE", Scheme::dark, PanelLook::dark},          {"XFCE", std::nullopt, PanelLook::either},
    };
    for (const Desktop& d : desktops)
        EXPECT_EQ(MenuBarLabel::panelLook(d.current, d.scheme), d.look) << d.current;

    struct Tray {
        const char* name;
        QColor ground;
        PanelLook look;
    };
    const Tray trays[] = {{"light", QColor(0xf0, 0xf0, 0xf0), PanelLook::light},
                          {"dark", QColor(0x1c, 0x1c, 0x1c), PanelLook::dark}};
    for (const Tray& tray : trays) {
        QImage strip(3 * 32, 32, QImage::Format_ARGB32_Premultiplied);
        strip.fill(tray.ground);
        QPainter p(&strip);
        int x = 0;
        for (const std::optional<QString>& text :
             {std::optional<QString>(), std::optional(QString("87")),
              std::optional(QString("42%"))}) {
            const QImage picture = MenuBarLabel::picture(text, 22, tray.look);
            // The mark's ink, where the mark alone is drawn: its most opaque pixels.
            if (!text) {
                double sum[3] = {0, 0, 0};
                int count = 0;
                for (int y = 0; y < 22; ++y)
                    for (int px = 0; px < 22; ++px)
                        if (const QColor c = picture.pixelColor(px, y); c.alpha() > 200) {
                            sum[0] += c.redF(), sum[1] += c.greenF(), sum[2] += c.blueF();
                            ++count;
                        }
                ASSERT_GT(count, 20) << tray.name << ": the mark is drawn";
                const QColor mark = QColor::fromRgbF(float(sum[0] / count), float(sum[1] / count),
                                                     float(sum[2] / count));
                EXPECT_GE(ui::AppContrast::ratio(mark, tray.ground), 3.0)
                    << "the mark " << mark.name().toStdString() << " on the " << tray.name
                    << " tray";
            }
            p.drawImage(x + 5, 5, picture);
            x += 32;
        }
        p.end();
        const QString path = ui::WidgetSnapshot::screenshotFolder() +
                             QStringLiteral("/menu-tray-item-%1.png").arg(tray.name);
        EXPECT_TRUE(strip.scaled(strip.size() * 4).save(path)) << path.toStdString();
    }
}

// A desktop that says nothing of its look: the mark reads on a light tray and on a dark one, the
// pictures kept as shots on a strip of each.
TEST(MenuBarPicture, WithoutADesktopLookTheMarkReadsOnBothTrays) {
    const QImage picture = MenuBarLabel::picture(std::nullopt, 22, PanelLook::either);
    for (const QColor ground : {QColor(0xf0, 0xf0, 0xf0), QColor(0x1c, 0x1c, 0x1c)}) {
        QImage strip(32, 32, QImage::Format_ARGB32_Premultiplied);
        strip.fill(ground);
        {
            QPainter p(&strip);
            p.drawImage(5, 5, picture);
        }
        int standingOut = 0;
        for (int y = 5; y < 27; ++y)
            for (int x = 5; x < 27; ++x)
                if (ui::AppContrast::ratio(strip.pixelColor(x, y), ground) >= 3.0)
                    ++standingOut;
        EXPECT_GT(standingOut, 20) << "on " << ground.name().toStdString();
        const QString path = ui::WidgetSnapshot::screenshotFolder() +
                             QStringLiteral("/menu-tray-item-either-on-%1.png")
                                 .arg(ground.lightness() > 128 ? "light" : "dark");
        EXPECT_TRUE(strip.scaled(strip.size() * 4).save(path)) << path.toStdString();
    }
}

// ---- screenshots ----------------------------------------------------------------------------

class MenuPopoverShots : public testing::LookShots {
  protected:
    base::TempDir tmp_;
    std::unique_ptr<QSettings> suite() const {
        return std::make_unique<QSettings>(testing::q(tmp_.path() / "menu.ini"),
                                           QSettings::IniFormat);
    }
    FakeClock clock_{QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc())};
    std::shared_ptr<testing::FakeStatusSource> source_ =
        std::make_shared<testing::FakeStatusSource>();
    HealthStore store_{source_, 5};
    std::unique_ptr<QSettings> settings_ = suite();
    MenuBarModel model_{suite(), clock_, source_, std::chrono::seconds(60),
                        std::make_unique<StillTimer>()};
};

// The popover with a reading in each look; the more button's dots must stand out from the
// header as any control's graphics do (3:1), in dark as in light.
TEST_P(MenuPopoverShots, ReadingsAndTheMoreButton) {
    MenuBarPopover popover(
        store_, model_, *settings_, clock_, [](const QUrl&) {}, [] {}, nullptr);
    ui::AppEnvironment::setStaticRendering(&popover, true);
    popover.show();
    source_->offer(snap(R"({"health_score":91,"cpu":{"usage":23},"memory":{"used_percent":40},
        "disks":[{"mount":"/","used":260000000000,"total":500000000000}],"trash_size":3000000000,
        "batteries":[{"percent":64,"status":"charging"}],
        "top_processes":[{"name":"firefox","cpu":31},{"name":"code","cpu":12}]})"));
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.snapshot().has_value(); }));
    // The rows the reading brought are laid out before the picture, as the window does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    popover.adjustSize();
    const QImage shot = shootAs(&popover, "menu-popover", "readings", 0);

    QAbstractButton* more = nullptr;
    for (auto* b : popover.findChildren<QAbstractButton*>())
        if (b->accessibleName() == L::text("menu.more"))
            more = b;
    ASSERT_NE(more, nullptr);
    const auto [ground, contrast] = ui::testing::looks::contrastIn(
        shot, ui::testing::looks::shownRect(more, &popover), GetParam().scale);
    EXPECT_GE(contrast, 3.0) << "the more button's dots on " << ground.name().toStdString();

    // The watch stops: the same figures, marked as not live.
    source_->end(EngineError{EngineError::Failed{1, "status: cannot read /proc/stat"}});
    ASSERT_TRUE(tovra::kit::testing::spinUntil([&] { return store_.stale(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    shootAs(&popover, "menu-popover", "not-live", 0);
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuPopoverShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
// The popover hangs from the item the panel gave: above a tray at the screen's foot, below a
// panel at its top, kept on the screen.
TEST(MenuPopoverPlace, HangsFromTheItemOnTheSideTheScreenHasRoomOn) {
    const QRect screen(0, 0, 2560, 1600);
    const struct {
        const char* what;
        QRect item;
        QRect area;
        QSize size;
        QRect expected;
    } cases[] = {
        {"a tray at the foot, its right end",
         {2400, 1585, 1, 1},
         screen,
         {340, 477},
         {2220, 1108, 340, 477}},
        {"a panel at the top",
         {400, 4, 22, 22},
         {0, 28, 2560, 1572},
         {340, 477},
         {400, 28, 340, 477}},
        {"a tray icon at the foot",
         {1200, 1570, 22, 22},
         {0, 0, 2560, 1568},
         {340, 477},
         {1200, 1091, 340, 477}},  // kept above the panel the free area leaves out
        {"taller than the room above",
         {10, 500, 1, 1},
         {0, 0, 800, 600},
         {340, 700},
         {10, 0, 340, 700}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuPopoverWindow::place(c.size, c.item, c.area), c.expected) << c.what;
}

// It opens before its sections are in and shrinks as they settle: the edge at the tray stays.
TEST(MenuPopoverPlace, TheEdgeAtTheItemStaysAsTheHeightChanges) {
    MenuPopoverWindow popover;
    const QRect area(0, 0, 2560, 1600), item(2400, 1585, 1, 1);
    popover.resize(340, 848);
    popover.hangFrom(item, area);
    popover.show();
    EXPECT_EQ(popover.geometry().bottom(), 1584);
    popover.resize(340, 477);
    EXPECT_TRUE(tovra::kit::testing::spinUntil([&] { return popover.geometry().bottom() == 1584; }))
        << "at " << popover.geometry().y() << " with height " << popover.height();
    EXPECT_EQ(popover.geometry().top(), 1108);
}

}  // namespace tovra::kit
