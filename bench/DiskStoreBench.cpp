// The disk explorer's store taking in the scan of a folder of 100,000 files, as the analyzer
// reports them (one measured entry a file, a read's worth of lines a batch), and what the screen
// reads of it: at every change of the tree's version the sorted rows and the treemap's input,
// as the list and the treemap pane ask for them. The time is the main thread's, which files the
// rows while the engine's reader decodes the next lines; the goal is well above the analyzer's
// writing rate for such a folder (some 250,000 entries/s).
//
//   BM_FolderIntake        the scan from its first line until its end, with the screen's
//                          readings at each republish and at the end
//   BM_FolderIntakeAlone   the same lines with nobody reading the tree until the end

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/shared/Clock.h"

using namespace tovra::kit;
using E = EngineEvent;

namespace {

constexpr int folderEntries = 100'000;
constexpr int entriesPerBatch = 400;  // a 128 KiB read of the analyzer's lines

// Delivers the prepared batches a turn of the event loop each, then ends normally.
class DiskBatchEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString&, const QStringList&, const EngineEnvironment&,
                                   std::shared_ptr<EngineReplies>) override {
        auto r = std::make_unique<EngineRun>();
        EngineRun* target = r.get();
        for (auto& b : batches)
            QMetaObject::invokeMethod(
                target, [target, b = std::move(b)]() mutable { target->deliver(std::move(b)); },
                Qt::QueuedConnection);
        batches.clear();
        QMetaObject::invokeMethod(
            target, [target] { target->finish(std::nullopt); }, Qt::QueuedConnection);
        return r;
    }
    std::vector<EngineEventBatch> batches;
};

std::vector<EngineEventBatch> folderScan(const std::string& folder) {
    std::vector<EngineEventBatch> out;
    for (int i = 0; i < folderEntries; ++i) {
        if (i % entriesPerBatch == 0) {
            out.emplace_back();
            out.back().reserve(entriesPerBatch);
        }
        char name[32];
        std::snprintf(name, sizeof name, "item%06d.bin", (i * 4099) % folderEntries);
        E::Entry e;
        e.list = "tree";
        e.path = folder + "/" + name;
        e.name = name;
        e.parent = folder;
        e.depth = 1;
        e.bytes = 4096 * (1 + i % 7);
        e.state = "complete";
        e.lastAccess = "2026-12-17T15:12:34Z";
        out.back().push_back(E{std::move(e)});
    }
    E::Summary summary;
    summary.items = folderEntries;
    out.back().push_back(E{summary});
    return out;
}

void intake(benchmark::State& state, bool screenReads) {
    const std::string folder = "/var/tmp/tovra-disk-bench/home/flat";
    std::size_t rows = 0, tiles = 0;
    int readings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DiskBatchEngine engine;
        auto store = std::make_unique<DiskStore>(engine, SystemClock::shared(),
                                                 [] { return std::vector<DiskStore::Volume>{}; });
        int seen = store->version();
        QObject::connect(store.get(), &DiskStore::changed, [&] {
            if (store->version() == seen || (!screenReads && store->scanning()))
                return;
            seen = store->version();
            rows = store->sharedRows()->size();
            tiles = store->treemap(1, {}).children.size();
            ++readings;
        });
        engine.batches = folderScan(folder);
        state.ResumeTiming();
        store->browse(QString::fromStdString(folder));
        while (store->browseRunning())
            QCoreApplication::processEvents();
        state.PauseTiming();
        if (rows != folderEntries || tiles != folderEntries)
            state.SkipWithError("the folder was not listed whole");
        store.reset();  // not timed: the screen keeps its store for the window's life
        state.ResumeTiming();
    }
    state.counters["readings"] = benchmark::Counter(readings, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * folderEntries);
}

void BM_FolderIntake(benchmark::State& state) {
    intake(state, true);
}
BENCHMARK(BM_FolderIntake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FolderIntakeAlone(benchmark::State& state) {
    intake(state, false);
}
BENCHMARK(BM_FolderIntakeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
