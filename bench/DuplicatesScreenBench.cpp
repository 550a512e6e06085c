// How the Duplicates screen copes with a large scan: 20,000 groups (100,000 copies) arriving as
// item events in batches as the engine client hands them over, taken in by the store; the
// screen showing that list (from the last event to the first painted frame); one scroll step
// of the list with its repaint (the goal is a frame within 16.7 ms, 60 frames per second); and
// the photo sets of 1,000 real pictures (250 sets of 4): time until the first row's thumbnails
// are on screen, and the process's peak memory.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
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
            [target, pending] {
                for (auto& b : *pending)
                    target->deliver(std::move(b));
                target->finish(std::nullopt);
            },
            Qt::QueuedConnection);
        return r;
    }
    std::vector<EngineEventBatch> batches;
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

// From the scan's end to the first painted frame of the list, on a shown screen.
void BM_ListOf20000GroupsShown(benchmark::State& state) {
    DupBenchSetup s;
    s.engine.batches = dupBenchBatches(20'000, 5, "/home/u", false);
    s.store.scan();
    s.store.waitUntilIdle();
    for (auto _ : state) {
        DuplicatesView view(s.store);
        view.resize(1100, 760);
        view.show();
        spinUntil([&] { return view.groupList() && view.groupList()->isVisible(); });
        view.groupList()->viewport()->repaint();
        benchmark::DoNotOptimize(view.groupList()->lines().size());
    }
    peakMemory(state);
}
BENCHMARK(BM_ListOf20000GroupsShown)->Unit(benchmark::kMillisecond)->Iterations(3);

// One scroll step of about a third of the list's height, painted: the time of one frame.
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
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 217) % std::max(1, bar->maximum()));
        view.groupList()->viewport()->repaint();
    }
    state.counters["rows"] = double(view.groupList()->lines().size());
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListOf20000GroupsScrollFrame)->Unit(benchmark::kMillisecond);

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
