// The result lists at scale: 100,000 file-table rows are built, sorted the way a screen sorts
// them, handed to a table, and scrolled through from top to bottom offscreen (frames painted per
// second). A check tree with 100,000 children is flattened as its list does on every change.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>
#include <QListView>
#include <QLocale>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <random>

#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/CheckTree.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"

using namespace tovra::ui;

namespace {

// Shared by the file table and check tree benchmarks. The items-per-second figures are multiplied
// by it, and the frame count of a full scroll grows with it.
constexpr int kRows = 100'000;

// Keeps the size as a number beside the row, whose sizeText is already formatted for display and
// would not sort by magnitude.
struct Item {
    FileTableRow row;
    qint64 bytes = 0;
};

// Makes the same rows on each call: the seed is fixed and each row draws twice, first for its
// size, then for its name. Adding or reordering draws changes the data and makes timings hard to
// compare with earlier runs.
std::vector<Item> makeItems(int count) {
    std::mt19937 random(42);
    const QLocale locale(QLocale::English);
    const char* kinds[] = {"DMG", "PKG", "ZIP", "ISO", "XIP"};
    std::vector<Item> items;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Item item;
        item.bytes = qint64(random() % 50'000'000'000ULL);
        FileTableRow& r = item.row;
        // The id is the row's index as text; BM_FileTableSetRows relies on this to select rows
        // without looking at them.
        r.id = QString::number(i);
        r.name =
            QStringLiteral("Installer %1 for an app with a long name.dmg").arg(random() % 99991);
        r.path = QStringLiteral("/home/user/Downloads/folder-%1/sub").arg(i % 977);
        // The locale is fixed to English, so the text does not depend on the machine: 1,500,000
        // bytes becomes "1.5 MB".
        r.sizeText = locale.formattedDataSize(item.bytes, 1, QLocale::DataSizeSIFormat);
        r.dateText = QStringLiteral("%1 days ago").arg(i % 400);
        // A row has either a badge or an icon. Row 9 gets kinds[4], "XIP"; row 10 gets the folder.
        // As 3 and 5 share no factor, the badge rows still go through all five kinds.
        if (i % 3 == 0) {
            r.badgeText = QString::fromLatin1(kinds[i % 5]);
        } else {
            r.systemImage = QStringLiteral("folder");
        }
        r.detailText = QStringLiteral("App %1").arg(i % 50);
        // Rows 0, 17, 34 and so on cannot be selected, and rows 0, 29, 58 and so on are flagged,
        // so the table also meets these less common rows.
        r.selectable = i % 17 != 0;
        r.flagged = i % 29 == 0;
        items.push_back(std::move(item));
    }
    return items;
}

// Copies the display rows in the order given and leaves the byte counts behind, as the table takes
// rows alone.
std::vector<FileTableRow> rowsOf(const std::vector<Item>& items) {
    std::vector<FileTableRow> rows;
    rows.reserve(items.size());
    for (const Item& item : items) {
        rows.push_back(item.row);
    }
    return rows;
}

void BM_FileTableBuildRows(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeItems(kRows));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FileTableBuildRows)->Unit(benchmark::kMillisecond);

// What a screen does on a header click: sort by the new column, names with a natural collation.
void BM_FileTableSortByName(benchmark::State& state) {
    const std::vector<Item> items = makeItems(kRows);
    QCollator collator(QLocale(QLocale::English));
    // Digits compare as numbers, so "Installer 9" comes before "Installer 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        // Sort keys once per row rather than collating each comparison.
        std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
        // Each key carries the index of its row, so the sort moves small pairs and the rows are
        // copied once, in the final order, afterwards.
        keys.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            keys.emplace_back(collator.sortKey(items[i].row.name), i);
        }
        // Names repeat, since 100,000 rows draw from 99,991 numbers; a stable sort leaves equal
        // names in their earlier order.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        std::vector<FileTableRow> rows;
        rows.reserve(items.size());
        for (const auto& key : keys) {
            rows.push_back(items[key.second].row);
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FileTableSortByName)->Unit(benchmark::kMillisecond);

void BM_FileTableSortBySize(benchmark::State& state) {
    const std::vector<Item> items = makeItems(kRows);
    for (auto _ : state) {
        // The sort works in place, so each pass needs a fresh unsorted copy; otherwise later
        // passes would time data already in order. The copy and rowsOf are part of the measured
        // time.
        std::vector<Item> copy = items;
        std::stable_sort(copy.begin(), copy.end(),
                         [](const Item& a, const Item& b) { return a.bytes > b.bytes; });
        benchmark::DoNotOptimize(rowsOf(copy));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FileTableSortBySize)->Unit(benchmark::kMillisecond);

// The table is bound to the three values above it. They must stay declared before it: members are
// built in declaration order and destroyed in reverse, so the values exist for as long as the
// table does.
struct ShownTable {
    QSet<QString> selection;
    FileTableSort sort{FileTableColumn::size, false};
    std::optional<QString> highlight;
    FileTable table;
    ShownTable()
        : table({}, FileTableHeaders{"Name", QString("App"), "Date", "Size"},
                Binding<QSet<QString>>::to(selection), Binding<FileTableSort>::to(sort),
                Binding<std::optional<QString>>::to(highlight), "Select all") {
        table.resize(900, 700);
        table.show();
        // Handles the pending show and layout events now, so they do not fall into the first timed
        // pass.
        QApplication::processEvents();
    }
    // Searches the table's descendants for its list view. The callers use the result without a
    // null check, so they depend on the table having one.
    QListView* list() const { return table.findChild<QListView*>(); }
};

// Handing 100,000 rows to a shown table: the item model resets, the view lays them out, the
// header computes its state.
void BM_FileTableSetRows(benchmark::State& state) {
    const std::vector<FileTableRow> rows = rowsOf(makeItems(kRows));
    ShownTable shown;
    // Selects the even ids, half of the rows, so the header state is computed for a partly
    // selected table.
    for (int i = 0; i < kRows; i += 2) {
        shown.selection.insert(QString::number(i));
    }
    for (auto _ : state) {
        shown.table.setRows(rows);
        // Lays the rows out at once; left to the view, the work could wait for the event loop,
        // which does not run here, and escape the timing.
        shown.list()->doItemsLayout();
        benchmark::DoNotOptimize(FileTable::headerState(shown.table.rows(), shown.selection));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FileTableSetRows)->Unit(benchmark::kMillisecond);

// One full scroll from the first row to the last, one viewport-sized step per frame, each frame
// painted at once. The frame rate is the counter to read.
void BM_FileTableFullScroll(benchmark::State& state) {
    ShownTable shown;
    shown.table.setRows(rowsOf(makeItems(kRows)));
    // The layout has to come before the scroll bar is read, as its maximum follows from the
    // laid-out rows.
    shown.list()->doItemsLayout();
    QScrollBar* bar = shown.list()->verticalScrollBar();
    // A step of 0 would never end the loop below, so it is held to at least 1.
    const int step = std::max(1, int(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state) {
        // With a step of 700 and a maximum of 1,500 the offsets are 0, 700 and 1,400: three
        // frames.
        for (int y = 0; y <= bar->maximum(); y += step) {
            bar->setValue(y);
            // repaint() paints before it returns, whereas update() would let several steps merge
            // into one frame.
            shown.list()->viewport()->repaint();
            ++frames;
        }
    }
    state.counters["frames"] = double(frames);
    state.counters["height"] = double(bar->maximum());
    // kIsRate makes the library divide the frame total by the measured time.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
// Steps of a page (700 points): 7,700 frames.
BENCHMARK(BM_FileTableFullScroll)->Arg(700)->Unit(benchmark::kMillisecond)->Iterations(1);

// One expandable root with kRows leaf children, in a mix of states and chips: child 21 is on and
// has a chip, child 500 is off and has none.
std::vector<CheckNode> bigTree() {
    CheckNode root;
    root.id = "root";
    root.title = "Caches";
    root.expandable = true;
    // The children are optional, so the list must be created before anything is pushed through it.
    root.children.emplace();
    for (int i = 0; i < kRows; ++i) {
        CheckNode child;
        child.id = QString::number(i);
        child.title = QStringLiteral("File %1 with a name of some length.cache").arg(i);
        child.subtitle = QStringLiteral("/home/user/.cache/app-%1/blobs").arg(i % 311);
        child.subtitleIsPath = true;
        child.valueText = QStringLiteral("%1 KB").arg(i % 9000);
        child.state = i % 3 == 0 ? CheckState::on : CheckState::off;
        if (i % 7 == 0) {
            child.chips = {{"Safe", StatusChip::Kind::success, std::nullopt}};
        }
        root.children->push_back(std::move(child));
    }
    return {root};
}

// One full scroll through a check group list whose one group holds 100,000 rows.
void BM_CheckGroupListFullScroll(benchmark::State& state) {
    // Holds the root's id, so the group is open from the start and its rows can be scrolled.
    QSet<QString> expanded = {"root"};
    CheckGroupList list(bigTree(), Binding<QSet<QString>>::to(expanded), "Loading…",
                        CheckListStyle::stacked, {});
    list.resize(900, 700);
    list.show();
    QApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (int y = 0; y <= bar->maximum(); y += 700) {
            bar->setValue(y);
            list.viewport()->repaint();
            ++frames;
        }
    }
    state.counters["frames"] = double(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckGroupListFullScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

// Expanding the 100,000-row group in a shown list: flatten, insert, lay out.
void BM_CheckGroupListExpand(benchmark::State& state) {
    QSet<QString> expanded;
    CheckGroupList list(bigTree(), Binding<QSet<QString>>::to(expanded), "Loading…",
                        CheckListStyle::stacked, {});
    list.resize(900, 700);
    AppEnvironment::setStaticRendering(&list, true);  // the rows, not their fade
    list.show();
    QApplication::processEvents();
    for (auto _ : state) {
        list.toggleExpansion(*list.line(0).node);
        list.doItemsLayout();
        list.toggleExpansion(*list.line(0).node);
        list.doItemsLayout();
    }
    // A pass opens the group and closes it again, hence the factor 2; it also leaves the list
    // collapsed for the next pass.
    state.SetItemsProcessed(state.iterations() * kRows * 2);
}
BENCHMARK(BM_CheckGroupListExpand)->Unit(benchmark::kMillisecond);

// A checkbox click on a list of 100,000 shown rows: the screen answers with new nodes in which
// one state changed.
void BM_CheckGroupListNewStates(benchmark::State& state) {
    QSet<QString> expanded = {"root"};
    const std::vector<CheckNode> first = bigTree();
    std::vector<CheckNode> second = first;
    (*second[0].children)[500].state = CheckState::mixed;
    CheckGroupList list(first, Binding<QSet<QString>>::to(expanded), "Loading…",
                        CheckListStyle::stacked, {});
    list.resize(900, 700);
    list.show();
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        // The list starts with the first set, so the second goes in first. Alternating them means
        // each call brings a real change, in child 500 alone, which switches between off and
        // mixed.
        list.setNodes(flip ? first : second);
        list.viewport()->repaint();
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CheckGroupListNewStates)->Unit(benchmark::kMillisecond);

// Times the flattening by itself, with no widget. The ids "5" and "77" are marked expanded
// although those nodes have no children.
void BM_CheckTreeFlatten(benchmark::State& state) {
    CheckNode root;
    root.id = "root";
    root.expandable = true;
    root.children.emplace();
    for (int i = 0; i < kRows; ++i) {
        CheckNode child;
        child.id = QString::number(i);
        child.title = QStringLiteral("File %1").arg(i);
        root.children->push_back(std::move(child));
    }
    const std::vector<CheckNode> nodes = {root};
    const QSet<QString> expanded = {"root", "5", "77"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckTree::flatten(nodes, expanded));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CheckTreeFlatten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication, which picks its platform when constructed. The final 0 keeps a
    // value already set in the environment, so a run can choose another platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    AppSymbols::ensureTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
