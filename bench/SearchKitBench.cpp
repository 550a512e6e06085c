// The search kit over 1,000,000 items. Selection: a plain key press from the middle of the
// list and Shift+End, on the model alone (both search the ids for the cursor; the range is kept
// as a slice) and pressed in a list view, timed to its painted viewport. Virtual list and grid:
// one frame = move the scroll position (or the width), place the cells in view and paint the
// viewport; resident memory is read before and after a run through the whole list (or many
// sweeps of widths), and must stay flat because only the cells in view exist. Each frame is
// timed on its own too (wall and the thread's CPU), and the medians reported, so one slow frame
// under a loaded machine does not hide in the mean.

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/ui/search/FileIcon.h"
#include "app/ui/search/ListSelection.h"
#include "app/ui/search/ResultRow.h"
#include "app/ui/search/ResultTile.h"
#include "app/ui/search/SnippetList.h"
#include "app/ui/search/VirtualList.h"
#include "app/ui/tokens/AppSymbols.h"

using namespace tovra::ui;

namespace {

constexpr int kItems = 1'000'000;

struct Found {
    QString id;
    QString name;
};

const std::vector<Found>& found() {
    static const std::vector<Found> items = [] {
        std::vector<Found> out;
        out.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            out.push_back({QString::number(i), QStringLiteral("Document %1 draft.txt").arg(i)});
        }
        return out;
    }();
    return items;
}

IdList<QString> idList() {
    static const IdList<QString> ids = [] {
        std::vector<QString> out;
        out.reserve(kItems);
        for (const Found& f : found()) {
            out.push_back(f.id);
        }
        return makeIdList(std::move(out));
    }();
    return ids;
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

void BM_SelectionKeyPress(benchmark::State& state) {
    const auto ids = idList();
    IdSelection selection;
    selection.click((*ids)[kItems / 2], false, false, ids);
    for (auto _ : state) {
        selection.move(SelectionKey::down, false, ids, 1, 1);
        selection.move(SelectionKey::up, false, ids, 1, 1);
    }
    state.counters["ms_per_key"] = benchmark::Counter(
        double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SelectionKeyPress)->Unit(benchmark::kMillisecond);

void BM_SelectionShiftEnd(benchmark::State& state) {
    const auto ids = idList();
    for (auto _ : state) {
        state.PauseTiming();
        IdSelection selection;
        selection.click((*ids)[kItems / 2], false, false, ids);
        state.ResumeTiming();
        selection.move(SelectionKey::end, true, ids, 1, 1);
        benchmark::DoNotOptimize(selection.selected.size());
        // The plain key press after it lets the range go.
        selection.move(SelectionKey::up, false, ids, 1, 1);
    }
    state.SetLabel("Shift+End, then Up");
}
BENCHMARK(BM_SelectionShiftEnd)->Unit(benchmark::kMillisecond);

ResultRow::Content rowContent(const Found& f, bool selected) {
    return {f.name,       {{0, 8}},     QStringLiteral("/home/user/Documents"),
            {"4 KB"},     std::nullopt, {},
            std::nullopt, selected};
}

// Every row and tile shows its file's icon, as in a real search; a reused one keeps its icon
// view and changes what it shows.
std::function<QWidget*()> iconFor(QWidget* shown, int side) {
    return [shown, side]() -> QWidget* {
        if (auto* icon = qobject_cast<FileIcon*>(shown)) {
            icon->setContent(std::nullopt, QStringLiteral("txt"), false);
            return icon;
        }
        return new FileIcon(std::nullopt, QStringLiteral("txt"), false, side);
    };
}

QWidget* rowFor(const Found& f, bool selected) {
    return new ResultRow(rowContent(f, selected), iconFor(nullptr, 24));
}

bool rebindRow(QWidget* widget, const Found& f, bool selected) {
    auto* row = qobject_cast<ResultRow*>(widget);
    return row != nullptr && row->rebind(rowContent(f, selected), iconFor(row->iconView(), 24));
}

QWidget* tileFor(const Found& f, bool selected) {
    return new ResultTile(f.name, {{0, 8}}, QStringLiteral("4 KB"), selected, iconFor(nullptr, 64));
}

bool rebindTile(QWidget* widget, const Found& f, bool selected) {
    auto* tile = qobject_cast<ResultTile*>(widget);
    return tile != nullptr && tile->rebind(f.name, {{0, 8}}, QStringLiteral("4 KB"), selected,
                                           iconFor(tile->thumbnail(), 64));
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    const auto at = std::size_t(p * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(at), v.end());
    return v[at];
}

// Counts the paints of the view's viewport: a frame must have drawn the cells to count.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// One frame as the event loop makes it after the new position or width is applied: the cells
// laid out, those that left deleted, and the shown window's backing store painted (its update
// request is a posted event). False when nothing was painted, which would time no frame at all.
bool paintFrame(const PaintCounter& counter) {
    const int before = counter.paints;
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return counter.paints > before;
}

// Times one frame: `act` (a scroll, a key, a resize) and the frame it asks for, keeping the
// thread's CPU and the wall time; under callgrind (--collect-atstart=no) only this is counted.
// False when the frame painted nothing.
template <typename Act>
bool timedFrame(const PaintCounter& counter, std::vector<double>& cpu, std::vector<double>& wall,
                Act act) {
    CALLGRIND_TOGGLE_COLLECT;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    act();
    const bool painted = paintFrame(counter);
    cpu.push_back(threadCpuMs() - cpuStart);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    CALLGRIND_TOGGLE_COLLECT;
    return painted;
}

// First arg 0: each frame jumps to an unseen part (every cell in view is new, as when the scroll
// bar is dragged or End pressed); 1: each frame moves one wheel notch of three rows. Second arg
// 1: cells that leave the view are rebound to those that come in; 0: every new cell is built.
template <typename View>
void scrollRun(benchmark::State& state, View& view) {
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QScrollBar* bar = view.verticalScrollBar();
    const int step = state.range(0) == 0 ? qMax(1, bar->maximum() / 400) : 3 * bar->singleStep();
    const double before = residentMegabytes();
    int value = 0;
    std::vector<double> wall;
    std::vector<double> cpu;
    for (auto _ : state) {
        const bool painted = timedFrame(counter, cpu, wall, [&] {
            value = (value + step) % (bar->maximum() + 1);
            bar->setValue(value);
        });
        if (!painted) {
            state.SkipWithError("a frame painted nothing");
            break;
        }
    }
    view.viewport()->removeEventFilter(&counter);
    state.counters["cells_alive"] = double(view.builtIndexes().size() + view.spareCount());
    state.counters["built"] = double(view.buildCount());
    state.counters["rebound"] = double(view.rebindCount());
    state.counters["rss_growth_MB"] = residentMegabytes() - before;
    state.counters["frames"] = double(wall.size());
    state.counters["median_wall_ms"] = percentile(wall, 0.5);
    state.counters["median_cpu_ms"] = percentile(cpu, 0.5);
    state.counters["p95_wall_ms"] = percentile(wall, 0.95);
    state.SetLabel(std::string(state.range(0) == 0 ? "jump" : "wheel") +
                   (state.range(1) != 0 ? ", recycled" : ", built anew"));
}

void BM_VirtualListScroll(benchmark::State& state) {
    IdSelection selection;
    VirtualList view(
        found(), ResultRow::rowHeight, Binding<IdSelection>::to(selection), [](const IdSet&) {},
        std::nullopt, [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualList::Row<Found>(rowFor),
        state.range(1) != 0 ? VirtualList::Rebind<Found>(rebindRow) : nullptr);
    scrollRun(state, view);
}
BENCHMARK(BM_VirtualListScroll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0});

void BM_VirtualGridScroll(benchmark::State& state) {
    IdSelection selection;
    VirtualGrid view(
        found(), QSizeF(ResultTile::tileSize), 10, Binding<IdSelection>::to(selection),
        [](const IdSet&) {}, std::nullopt,
        [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualGrid::Cell<Found>(tileFor),
        state.range(1) != 0 ? VirtualGrid::Rebind<Found>(rebindTile) : nullptr);
    scrollRun(state, view);
}
BENCHMARK(BM_VirtualGridScroll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0});

// A key pressed in a list of 1,000,000 rows as the user meets it: the selection moved through
// the view, the rows rebound and the viewport painted. First arg 0: Down from a row in the
// middle; 1: Shift+End from there (half the list selected, and a jump to its end).
void BM_VirtualListKey(benchmark::State& state) {
    IdSelection selection;
    VirtualList view(
        found(), ResultRow::rowHeight, Binding<IdSelection>::to(selection), [](const IdSet&) {},
        std::nullopt, [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualList::Row<Found>(rowFor), VirtualList::Rebind<Found>(rebindRow));
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    const bool end = state.range(0) != 0;
    const IdList<QString> ids = view.ids();
    std::vector<double> wall;
    std::vector<double> cpu;
    for (auto _ : state) {
        state.PauseTiming();
        selection = IdSelection();
        selection.click((*ids)[kItems / 2], false, false, ids);
        view.refresh();
        paintFrame(counter);
        state.ResumeTiming();
        const bool painted = timedFrame(counter, cpu, wall, [&] {
            QKeyEvent press(QEvent::KeyPress, end ? Qt::Key_End : Qt::Key_Down,
                            end ? Qt::ShiftModifier : Qt::NoModifier);
            QApplication::sendEvent(&view, &press);
        });
        if (!painted) {
            state.SkipWithError("a key press painted nothing");
            break;
        }
    }
    view.viewport()->removeEventFilter(&counter);
    if (selection.selected.size() != (end ? std::size_t(kItems - kItems / 2) : 1u)) {
        state.SkipWithError("the key did not select what it should");
    }
    state.counters["median_wall_ms"] = percentile(wall, 0.5);
    state.counters["median_cpu_ms"] = percentile(cpu, 0.5);
    state.counters["p95_wall_ms"] = percentile(wall, 0.95);
    state.SetLabel(end ? "Shift+End" : "Down");
}
BENCHMARK(BM_VirtualListKey)->Unit(benchmark::kMillisecond)->Iterations(200)->Arg(0)->Arg(1);

// Widths swept from 600 to 1200 points and back in steps of 7, from the middle of the list: a
// list's rows all take the new width (their lines cut anew), a grid's columns come and go.
template <typename View>
void resizeRun(benchmark::State& state, View& view) {
    view.resize(900, 700);
    view.show();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    // One sweep untimed: the glyph caches fill once for the positions the widths give; what is
    // measured after it is whether resizing keeps taking memory.
    for (int width = 600; width <= 1200; width += 7) {
        view.resize(width, 700);
        paintFrame(counter);
    }
    const double before = residentMegabytes();
    int width = 600;
    std::vector<double> cpu;
    std::vector<double> wall;
    for (auto _ : state) {
        const bool painted = timedFrame(counter, cpu, wall, [&] {
            width = width >= 1200 ? 600 : width + 7;
            view.resize(width, 700);
        });
        if (!painted) {
            state.SkipWithError("a frame painted nothing");
            break;
        }
    }
    view.viewport()->removeEventFilter(&counter);
    state.counters["median_cpu_ms"] = percentile(cpu, 0.5);
    state.counters["median_wall_ms"] = percentile(wall, 0.5);
    state.counters["p95_wall_ms"] = percentile(wall, 0.95);
    state.counters["cells_alive"] = double(view.builtIndexes().size() + view.spareCount());
    state.counters["rss_growth_MB"] = residentMegabytes() - before;
}

void BM_VirtualListResize(benchmark::State& state) {
    IdSelection selection;
    VirtualList view(
        found(), ResultRow::rowHeight, Binding<IdSelection>::to(selection), [](const IdSet&) {},
        std::nullopt, [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualList::Row<Found>(rowFor), VirtualList::Rebind<Found>(rebindRow));
    resizeRun(state, view);
}
BENCHMARK(BM_VirtualListResize)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_VirtualGridResize(benchmark::State& state) {
    IdSelection selection;
    VirtualGrid view(
        found(), QSizeF(ResultTile::tileSize), 10, Binding<IdSelection>::to(selection),
        [](const IdSet&) {}, std::nullopt,
        [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
        VirtualGrid::Cell<Found>(tileFor), VirtualGrid::Rebind<Found>(rebindTile));
    resizeRun(state, view);
}
BENCHMARK(BM_VirtualGridResize)->Unit(benchmark::kMillisecond)->Iterations(400);

// Building a snippet list of many lines: the number column is measured once, not per row.
void BM_SnippetListBuild(benchmark::State& state) {
    std::vector<SnippetLine> lines;
    for (int i = 0; i < state.range(0); ++i) {
        lines.push_back(
            {i + 1, QStringLiteral("let value%1 = compute(report, %1)").arg(i), {{4, 5}}});
    }
    for (auto _ : state) {
        SnippetList list(lines);
        benchmark::DoNotOptimize(list.sizeHint());
        // One turn of the event loop before the list goes, as in the app: deleting widgets
        // whose posted events are still queued costs a search of the whole queue each.
        QApplication::sendPostedEvents();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SnippetListBuild)
    ->Unit(benchmark::kMillisecond)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Complexity();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    AppSymbols::ensureTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
