// How the Duplicates screen copes with a large scan: 20,000 groups (100,000 copies) arriving as
// item events in batches as the engine client hands them over, taken in by the store; the
// shown screen turning them into the list (from the last event to the list's first painted
// frame); a tick and an untick (from the click to the painted row); scrolling the shown list
// step by step, each step a painted frame of the list (the goal is 16.7 ms, 60 frames per
// second); and the photo sets of 1,000 real pictures (250 sets of 4): time until the first
// row's thumbnails are on screen, and the process's peak memory. Times are wall times with
// the process's CPU time (every thread) beside them, since the machine may be shared.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <set>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/duplicates/DuplicatesPhotoList.h"
#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/features/duplicates/DuplicatesView.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/Clock.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/ThumbnailStrip.h"

using namespace tovra::kit;
using E = EngineEvent;

namespace {

class BatchEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString&, const QStringList&, const EngineEnvironment&,
                                   std::shared_ptr<EngineReplies>) override {
        auto r = std::make_unique<EngineRun>();
        EngineRun* target = r.get();
        auto pending = std::make_shared<std::vector<EngineEventBatch>>(batches);
        QMetaObject::invokeMethod(
            target,
            [this, target, pending] {
                for (auto& b : *pending)
                    target->deliver(std::move(b));
                lastEvent.start();
                target->finish(std::nullopt);
            },
            Qt::QueuedConnection);
        return r;
    }
    std::vector<EngineEventBatch> batches;
    QElapsedTimer lastEvent;  // started as the run ends, after its last event
};

// `groups` groups of `perGroup` copies under a home, in batches of 500 events; the first copy
// of each group is the engine's kept one, the others come ticked.
std::vector<EngineEventBatch> dupBenchBatches(int groups, int perGroup, const QString& root,
                                              bool images) {
    std::vector<EngineEventBatch> out;
    int n = 0;
    for (int g = 0; g < groups; ++g)
        for (int c = 0; c < perGroup; ++c, ++n) {
            if (n % 500 == 0)
                out.emplace_back();
            E::Item item;
            item.section = images ? "duplicates_images" : "duplicates_files";
            item.group = "g_" + std::to_string(g);
            const std::string name = "file_" + std::to_string(g) + (images ? ".png" : ".bin");
            item.path = root.toStdString() + "/folder_" + std::to_string(c) + "/" + name;
            item.id = *item.path;
            item.label = name;
            item.bytes = 1000 + (g * 7919) % 100'000;
            item.keep = c == 0;
            item.selectable = c != 0;
            item.selectedByDefault = c != 0;
            if (images) {
                item.width = 64;
                item.height = 48;
            }
            out.back().push_back(E{item});
        }
    return out;
}

struct DupBenchSetup {
    QTemporaryDir dir;
    QSettings settings{dir.filePath("d.ini"), QSettings::IniFormat};
    BatchEngine engine;
    FakeClock clock;
    DuplicatesStore store{engine,
                          dir.filePath("plans"),
                          "/home/u",
                          settings,
                          clock,
                          [](const std::string&, const std::string&) {
                              return std::optional<std::string>(); }};
};

void spinUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The process's CPU time, every thread, in milliseconds.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
           (double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// Counts the paint events a widget really handles: a figure taken without one measured no
// frame.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !static_cast<QPaintEvent*>(event)->rect().isEmpty())
            ++paints;
        return false;
    }
};

// A window paints synchronously only once it is on the screen (mapped and exposed): wait for
// its first frame the way the user's first look waits for it.
void awaitFirstPaint(QWidget* widget, const PaintCounter& painted) {
    widget->update();
    spinUntil([&] { return painted.paints > 0; });
}

void peakMemory(benchmark::State& state) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peakMB"] = double(u.ru_maxrss) / 1024;
}

void BM_ScanOf20000GroupsTakenIn(benchmark::State& state) {
    DupBenchSetup s;
    const auto batches = dupBenchBatches(20'000, 5, "/home/u", false);
    for (auto _ : state) {
        s.engine.batches = batches;
        s.store.scan();
        s.store.waitUntilIdle();
        benchmark::DoNotOptimize(s.store.groups().size());
    }
    state.counters["copies"] = 100'000;
    peakMemory(state);
}
BENCHMARK(BM_ScanOf20000GroupsTakenIn)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the last event of the scan to the first painted frame of its list, on a screen shown
// while the scan ran (as the user sees it).
void BM_ListOf20000GroupsShown(benchmark::State& state) {
    DupBenchSetup s;
    s.engine.batches = dupBenchBatches(20'000, 5, "/home/u", false);
    DuplicatesView view(s.store);
    view.resize(1100, 760);
    view.show();
    double cpu = 0;
    for (auto _ : state) {
        s.store.scan();
        const double cpu0 = cpuMs();
        s.store.waitUntilIdle();
        std::unique_ptr<PaintCounter> painted;
        spinUntil([&] {
            auto* list = view.groupList();
            if (list && list->isVisible() && !painted)
                painted = std::make_unique<PaintCounter>(list->viewport());
            return painted && painted->paints > 0;
        });
        state.SetIterationTime(double(s.engine.lastEvent.nsecsElapsed()) / 1e9);
        cpu += cpuMs() - cpu0;  // from the start of the scan's delivery: an upper bound
        benchmark::DoNotOptimize(view.groupList()->lineCount());
    }
    state.counters["cpuMsWithIntake"] = cpu / double(state.iterations());
    peakMemory(state);
}
BENCHMARK(BM_ListOf20000GroupsShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A tick of one copy, then its untick, each from the call to the painted list, with the
// footer's figures of 80,000 ticked copies brought up to date on the way.
void BM_TickIn20000Groups(benchmark::State& state) {
    DupBenchSetup s;
    s.engine.batches = dupBenchBatches(20'000, 5, "/home/u", false);
    DuplicatesView view(s.store);
    view.resize(1100, 760);
    view.show();
    s.store.scan();
    s.store.waitUntilIdle();
    spinUntil([&] { return view.groupList() && view.groupList()->isVisible(); });
    PaintCounter painted(view.groupList()->viewport());
    awaitFirstPaint(view.groupList()->viewport(), painted);
    // A copy of the first group shown: its row is on screen.
    const std::string path = "/home/u/folder_1/" + view.groupList()
                                                       ->line(0)
                                                       .node->id.mid(4)
                                                       .prepend(QStringLiteral("file_"))
                                                       .append(QStringLiteral(".bin"))
                                                       .toStdString();
    double cpu = 0;
    for (auto _ : state) {
        const int before = painted.paints;
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        s.store.toggle(path);
        view.groupList()->viewport()->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        cpu += cpuMs() - cpu0;
        if (painted.paints == before) {
            state.SkipWithError("the tick painted no frame");
            break;
        }
    }
    state.counters["cpuMs"] = cpu / double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["selected"] = double(s.store.selected().size());
}
BENCHMARK(BM_TickIn20000Groups)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Scrolling the shown list by one wheel step (three rows) at a time, every step a painted
// frame of the list; a third of the groups are open.
void BM_ListOf20000GroupsScrollFrame(benchmark::State& state) {
    DupBenchSetup s;
    s.engine.batches = dupBenchBatches(20'000, 5, "/home/u", false);
    s.store.scan();
    s.store.waitUntilIdle();
    std::set<std::string> open;
    for (int g = 0; g < 20'000; g += 3)
        open.insert("g#g_" + std::to_string(g));
    s.store.setExpanded(open);
    DuplicatesView view(s.store);
    view.resize(1100, 760);
    view.show();
    spinUntil([&] { return view.groupList() && view.groupList()->isVisible(); });
    QScrollBar* bar = view.groupList()->verticalScrollBar();
    PaintCounter painted(view.groupList()->viewport());
    awaitFirstPaint(view.groupList()->viewport(), painted);
    const int step = 3 * 46;  // three copy rows
    int at = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const int before = painted.paints;
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        at = at + step > bar->maximum() ? 0 : at + step;
        bar->setValue(at);
        view.groupList()->viewport()->repaint();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += cpuMs() - cpu0;
        if (painted.paints == before) {
            state.SkipWithError("the scroll step painted no frame");
            break;
        }
    }
    const double frames = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["rows"] = double(view.groupList()->lineCount());
    state.counters["paints"] = double(painted.paints);
    state.counters["cpuMsPerFrame"] = cpu / frames;
    state.counters["framesPerSecond"] = wall > 0 ? frames / wall : 0;  // painting back to back
}
BENCHMARK(BM_ListOf20000GroupsScrollFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300);

// 1,000 real pictures in 250 sets of 4: the time from showing the photo list until the first
// row's four thumbnails are drawn, decoded by the app's confined decoder (no desktop cache).
void BM_PhotoSetsOf1000FirstThumbnails(benchmark::State& state) {
    DupBenchSetup s;
    const QString pictures = s.dir.filePath("Pictures");
    for (int g = 0; g < 250; ++g) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((g * 37) % 360, 160, 200));
        for (int c = 0; c < 4; ++c) {
            QDir().mkpath(pictures + "/folder_" + QString::number(c));
            image.save(pictures + "/folder_" + QString::number(c) + "/file_" + QString::number(g) +
                       ".png");
        }
    }
    s.store.setKind(DuplicatesStore::Kind::images);
    s.engine.batches = dupBenchBatches(250, 4, pictures, true);
    s.store.scan();
    s.store.waitUntilIdle();
    for (auto _ : state) {
        Thumbnails thumbnails(s.dir.filePath("no-desktop-cache"));
        DuplicatesView view(s.store, {}, nullptr, &thumbnails);
        view.resize(1100, 760);
        view.show();
        spinUntil([&] {
            auto* list = view.photoList();
            if (!list || !list->strip(0))
                return false;
            for (const auto& item : list->strip(0)->items())
                if (item.image.isNull())
                    return false;
            return true;
        });
        state.counters["requestedRows"] = double(view.photoList()->requestedRows().size());
        thumbnails.cancelLoads();
    }
    peakMemory(state);
}
BENCHMARK(BM_PhotoSetsOf1000FirstThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
