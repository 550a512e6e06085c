/*
 * Renders the chart, ring, tile and treemap widgets to image files in the light and the dark
 * appearance and runs the look checks on the saved pictures. A test fills a page, or takes a ready
 * gallery, and hands it to the fixture's shoot, which settles the size, shows the page, saves it
 * and reads the file back. The fixture sets the shared appearance before the test body builds its
 * widgets and puts it back afterwards. The treemap data is generated from a fixed seed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/charts/FactTile.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/charts/SensorRow.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/charts/TimelineChart.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/treemap/Treemap.h"
#include "app/ui/treemap/TreemapSamples.h"

namespace tovra::ui {
namespace {

// Units are decimal and the unit is chosen before rounding, so 999.6 million bytes reads "1000
// MB", not "1.0 GB", and anything under half a million bytes reads "0 MB".
QString sizeText(double bytes) {
    if (bytes >= 1e9) {
        return QString::number(bytes / 1e9, 'f', 1) + " GB";
    }
    return QString::number(bytes / 1e6, 'f', 0) + " MB";
}

// A home folder the way the disk explorer would feed it: folders with sizes that include files
// too small to list (rest tiles), some deep trees, and a few very large files.
TreemapNode homeFolder() {
    // The generator is local and its seed fixed, so each call builds the same tree, and the light
    // and dark pictures can be compared tile by tile.
    SeededGenerator random(2026);
    struct Folder {
        const char* name;
        int files;
        double scale;  // bytes of a typical file
    };
    const Folder folders[] = {{"Videos", 9, 4e9},     {"Pictures", 40, 3e7},  {"Projects", 14, 6e8},
                              {".cache", 24, 2e8},    {"Downloads", 18, 4e8}, {"Music", 30, 9e6},
                              {"Documents", 26, 2e7}, {".local", 12, 1e8},    {"Games", 4, 8e9}};
    std::vector<TreemapNode> top;
    for (const Folder& f : folders) {
        const QString id = QString("/home/user/") + f.name;
        std::vector<TreemapNode> children;
        double sum = 0;
        for (int i = 0; i < f.files; ++i) {
            const double bytes = f.scale * random.closed(0.05, 3);
            // Indexes 0, 5, 10 and so on become folders. Projects has 14 entries, so it holds the
            // folder-5 that the treemap test names by its path; changing the step or the count can
            // break that path.
            const bool sub = i % 5 == 0;
            const QString childId = id + "/" + (sub ? "folder-" : "file-") + QString::number(i);
            std::vector<TreemapNode> grand;
            if (sub) {
                for (int g = 0; g < 6; ++g) {
                    // Six parts averaging an eighth of the folder come to about three quarters of
                    // it, which leaves a part of the folder not covered by its children.
                    const double part = bytes / 8 * random.closed(0.5, 1.5);
                    grand.emplace_back(childId + "/" + QString::number(g),
                                       QString("part-%1.bin").arg(g), part, sizeText(part));
                }
            }
            // Index 3 exists even in Games, the shortest list with 4 entries, and is never a
            // multiple of 5, so each top folder has exactly one entry with this flag, and it is a
            // file.
            children.emplace_back(
                childId,
                sub ? QString("Folder %1").arg(i) : QString("%1-%2.dat").arg(f.name).arg(i), bytes,
                sizeText(bytes), i == 3, std::nullopt, std::move(grand));
            sum += bytes;
        }
        // The extra 8 % stands for the files too small to list: the children cover 1 / 1.08, about
        // 93 %, of their folder.
        const double total = sum * 1.08;
        top.emplace_back(id, f.name, total, sizeText(total), false, true, std::move(children));
    }
    // The sum has to be taken before top is moved into the root. The root has no extra share, so
    // its value is exactly that of its children.
    double all = 0;
    for (const auto& n : top) {
        all += n.value;
    }
    return TreemapNode("/home/user", "user", all, sizeText(all), false, true, std::move(top));
}

// A column of widgets on the app's window colour, which is resolved for the page when it paints
// and so follows the appearance the fixture has set.
class Page : public QWidget {
  public:
    explicit Page(int margin = 24) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(margin, margin, margin, margin);
        layout_->setSpacing(16);
    }
    template <typename W>
    W* add(W* widget) {
        // The layout makes the page the widget's parent, so widgets created with new are deleted
        // with the page. The pointer comes back with its own type for further setup.
        layout_->addWidget(widget);
        return widget;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }

  private:
    QVBoxLayout* layout_;
};

// The parameter is true for dark and false for light, so each test body runs twice.
class ChartScreenshots : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::watchFocus();
        AppAppearance::shared().setAppearanceSetting(GetParam() ? AppearanceSetting::dark
                                                                : AppearanceSetting::light);
    }
    void TearDown() override {
        // The appearance is shared by the whole process; left as it is, it would carry over into
        // later tests.
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    }

    // A width or height that is not positive, as in the default size, keeps the page's own hint.
    // The width is settled first because the height of wrapped content depends on it, and a
    // requested height is raised if the layout needs more: {700, 0} means 700 wide and as tall as
    // the content asks.
    void shoot(QWidget* page, const QString& name, QSize size = {}) {
        QSize want = page->sizeHint();
        if (size.width() > 0) {
            want.setWidth(size.width());
        }
        if (size.height() > 0) {
            want.setHeight(size.height());
        }
        if (page->layout() != nullptr && page->layout()->hasHeightForWidth()) {
            want.setHeight(
                std::max(want.height(), page->layout()->totalHeightForWidth(want.width())));
        }
        page->resize(want);
        page->show();
        // Runs the event loop so that pending layout and paint events are handled before the
        // picture is taken.
        QTest::qWait(50);
        const QString shot = name + "-" + (GetParam() ? "dark" : "light");
        const QString path = WidgetSnapshot::save(page, shot);
        // A failed save ends shoot here, before the checks would load a file that is not there.
        // The assertion returns from this function only, so the calling test goes on.
        ASSERT_FALSE(path.isEmpty());
        testing::expectGoodLooks(QImage(path), page, 2, shot);
    }
};

TEST_P(ChartScreenshots, TreemapGallery) {
    TreemapGallery gallery;
    shoot(&gallery, "treemap-gallery");
}

TEST_P(ChartScreenshots, TreemapOfAHomeFolder) {
    // With no margins, the minimum heights 480 and 320 and the spacing of 16 add up to 816, which
    // fits the 820 points asked for below.
    Page page(0);
    auto* nested = page.add(new Treemap(homeFolder(), QString("/home/user/Projects/folder-5"), 3,
                                        TreemapStyle::nested, "Home"));
    nested->setMinimumHeight(480);
    auto* cards = page.add(
        new Treemap(homeFolder(), QString("/home/user/Pictures"), 3, TreemapStyle::cards, "Home"));
    cards->setMinimumHeight(320);
    // The page needs its final size before the hover, since the tile under the point depends on
    // it. shoot later asks for the same 900 by 820.
    page.show();
    page.resize(900, 820);
    // Hover a tile so the tooltip shows in the picture.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 120), nested->mapToGlobal(QPointF(200, 120)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the tooltip can be checked on the next
    // line without waiting.
    QApplication::sendEvent(nested, &move);
    ASSERT_TRUE(nested->tooltipRect());
    shoot(&page, "treemap-home", {900, 820});
}

TEST_P(ChartScreenshots, SparklinesAndTimeline) {
    Page page;
    page.add(new SparklineGallery);
    page.add(new TimelineChartGallery);
    shoot(&page, "charts-lines");
}

TEST_P(ChartScreenshots, RingsAndRows) {
    Page page;
    AppEnvironment::setStaticRendering(&page, true);  // the final frame of every sweep
    page.add(new LevelRingGallery);
    page.add(new UsageRingGallery);
    page.add(new SignalRowsGallery);
    shoot(&page, "charts-rings-rows");
}

TEST_P(ChartScreenshots, TilesAndCards) {
    Page page;
    page.add(new SensorRowGallery);
    auto* stats = new QWidget;
    auto* row = new QHBoxLayout(stats);
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(new StatTile("Caches", std::nullopt, "trash", StatTile::State::idle));
    row->addWidget(new StatTile("Logs", QString("312 MB"), "folder", StatTile::State::running));
    row->addWidget(new StatTile("Trash", QString("1.4 GB"), "trash", StatTile::State::done));
    page.add(stats);
    page.add(new MetricTileGallery);
    page.add(new FactTileGallery);
    auto* cards = new QWidget;
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(16, 0, 16, 0);
    cardRow->setSpacing(12);
    auto* memory = new QWidget;
    auto* memoryColumn = new QVBoxLayout(memory);
    memoryColumn->setContentsMargins(0, 0, 0, 0);
    memoryColumn->setSpacing(6);
    memoryColumn->addWidget(new MetricValue("11.2 GB", std::nullopt, MetricValue::Size::large));
    // Each legend line has the dot of its part of the bar.
    memoryColumn->addWidget(new ShareBar(
        {{"app", AppPalette::accentWarning, 7.9}, {"compressed", AppPalette::accentInfo, 1.1}}, 8,
        16.0));
    // The colours and figures repeat those of the bar above and have to be changed together with
    // them.
    memoryColumn->addWidget(new InfoLine("App memory", "7.9 GB", AppPalette::accentWarning));
    memoryColumn->addWidget(new InfoLine("Compressed", "1.1 GB", AppPalette::accentInfo));
    cardRow->addWidget(new MetricCard("Memory", "gearshape", std::nullopt,
                                      new StatusChip("High", StatusChip::Kind::warning), memory));
    auto* disk = new QWidget;
    auto* diskColumn = new QVBoxLayout(disk);
    diskColumn->setContentsMargins(0, 0, 0, 0);
    diskColumn->setSpacing(6);
    diskColumn->addWidget(
        new MetricValue("48 GB free", AppPalette::accentDangerDeep, MetricValue::Size::medium));
    diskColumn->addWidget(new MeterBar(0.02, AppPalette::accentDanger));
    // Label and value are both long here, to show how a line shares its width when they compete
    // for it.
    diskColumn->addWidget(
        new InfoLine("A very long label that has to give way", "a long value too", std::nullopt));
    cardRow->addWidget(
        new MetricCard("Disk", "folder", 160.0, new ShortcutChip("Clean up", [] {}), disk));
    cardRow->addWidget(
        new MetricCard("A card whose title is long enough to wrap", "info.circle", std::nullopt,
                       new MetricValue("3", std::nullopt, MetricValue::Size::small)));
    page.add(cards);
    // At 700 wide the page margins, the row margins and two gaps take 48, 32 and 24 points, which
    // leaves 596 for the three cards and makes the long texts give way.
    shoot(&page, "charts-tiles-cards", {700, 0});
}

// The suffix names the appearance in the test's name, as in
// Appearance/ChartScreenshots.RingsAndRows/Dark, so one appearance can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Appearance, ChartScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
