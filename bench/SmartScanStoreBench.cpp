// How fast the Smart Scan store takes in a scan and answers the screen's questions: a recording
// of event lines (70 % provisional size updates, the rest final items) decoded line by line and
// handed to the store in batches of 500, as the process engine does, at 20,000 and 200,000 lines
// (the intake must stay near-linear); and the selection figures the bar, the sweep and the
// confirmation read after a tick, over 2,000 rows with 50,000 hidden children (goal: under 1 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <string>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/shared/Clock.h"

using namespace tovra::kit;
using E = EngineEvent;

namespace {

// The clean part plays the prepared batches; every other run ends at once.
class ReplayEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    // Returns the run before it has delivered anything: the batches and the finish are posted to
    // the event loop, so the caller holds the run by the time its first event arrives. Without a
    // turning event loop nothing would ever be delivered.
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList&,
                                   const EngineEnvironment&,
                                   std::shared_ptr<EngineReplies>) override {
        auto r = std::make_unique<EngineRun>();
        EngineRun* target = r.get();
        // The swap leaves `batches` empty, so a recording plays once: it must be filled before
        // each scan, and a second "clean" run without a refill would just finish. The shared
        // pointer keeps the events alive until the posted call runs.
        auto pending = std::make_shared<std::vector<EngineEventBatch>>();
        if (command == "clean")
            pending->swap(batches);
        // The run is also the context object of the call, so Qt drops the call if the run is
        // destroyed first, and the raw pointer is not used after that.
        QMetaObject::invokeMethod(
            target,
            [target, pending] {
                for (auto& b : *pending)
                    target->deliver(std::move(b));
                // Finishing comes after the last batch, in the same call, so no event can follow
                // the end of the run.
                target->finish(std::nullopt);
            },
            Qt::QueuedConnection);
        return r;
    }
    std::vector<EngineEventBatch> batches;
};

// Builds the text lines ahead of the timed loop, so the cost of composing them is not measured,
// while decoding them is.
std::vector<std::string> recording(int lines) {
    std::vector<std::string> out;
    out.reserve(std::size_t(lines));
    const std::string head = R"({"v":1,"run":"r_1","ts":"2026-12-17T00:00:00Z","type":"item",)";
    for (int i = 0; i < lines; ++i) {
        // Of every ten lines the first seven are provisional and the last three final, which gives
        // the 70 %.
        const bool provisional = i % 10 < 7;
        const int id = provisional ? i % (lines / 10 + 1) : i;
        out.push_back(head + R"("section":"user_caches","id":"g_)" + std::to_string(id) +
                      R"(","label":"group )" + std::to_string(id) + R"(","bytes":)" +
                      std::to_string((i * 7919) % 1'000'000) +
                      R"(,"sizeKnown":true,"count":1,"selectedByDefault":true,"selectable":true,)"
                      R"("provisional":)" +
                      (provisional ? "true" : "false") + R"(,"risk":"safe"})");
    }
    return out;
}

void BM_ReplayIntoStore(benchmark::State& state) {
    const auto lines = recording(int(state.range(0)));
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    FakeClock clock;
    ReplayEngine engine;
    SmartScanStore store(engine, dir.filePath("plans"), clock, settings, false,
                         VolumeFacts{[] {
                                         return std::optional(tovra::platform::DiskSpace{2, 1, 1});
                                     },
                                     [] { return std::optional<QString>("v"); }});
    for (auto _ : state) {
        // The replay takes the batches away with each scan, so they are decoded and filled again
        // in every iteration, within the measured time.
        engine.batches.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i % 500 == 0)
                engine.batches.emplace_back();
            // A line that does not decode is left out, which makes its batch shorter and does not
            // stop the run.
            if (auto decoded = E::decode(lines[i]))
                engine.batches.back().push_back(std::move(decoded->event));
        }
        store.scan();
        // The events come through posted calls, so the total is read only after this wait.
        store.waitUntilIdle();
        benchmark::DoNotOptimize(store.part(SmartScanStore::Part::clean).foundBytes);
    }
    // Counts lines, so the two sizes can be compared by items per second: a near-linear intake
    // keeps that rate about level from 20,000 to 200,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplayIntoStore)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_SelectionFiguresAfterATick(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    FakeClock clock;
    ReplayEngine engine;
    SmartScanStore store(engine, dir.filePath("plans"), clock, settings, false,
                         VolumeFacts{[] {
                                         return std::optional(tovra::platform::DiskSpace{2, 1, 1});
                                     },
                                     [] { return std::optional<QString>("v"); }});
    EngineEventBatch batch;
    // 2,000 rows with 25 children each make 52,000 events, all handed over in one batch. Each row
    // goes in ahead of its children.
    for (int g = 0; g < 2'000; ++g) {
        E::Item row;
        row.section = "user_caches";
        row.id = "g_" + std::to_string(g);
        row.label = row.id;
        row.bytes = 1'000 + g;
        row.sizeKnown = row.selectable = row.selectedByDefault = true;
        batch.push_back(E{row});
        for (int c = 0; c < 25; ++c) {
            // The child starts as a copy of its row, so it has the same section, label, size and
            // flags; only the id and the parent differ, as in g_3/7 under g_3.
            E::Item child = row;
            child.id = row.id + "/" + std::to_string(c);
            child.parent = row.id;
            batch.push_back(E{child});
        }
    }
    engine.batches.push_back(std::move(batch));
    store.scan();
    store.waitUntilIdle();
    int i = 0;
    for (auto _ : state) {
        // The toggle is kept out of the timing, so what is measured is the four questions asked
        // right after a change, when figures kept from before it no longer apply.
        state.PauseTiming();
        // Steps through the rows in turn; after 2,000 iterations it starts over at g_0 and toggles
        // the same rows again.
        store.toggle(SmartScanStore::Part::clean, "g_" + std::to_string(i++ % 2'000));
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.totalBytes());
        benchmark::DoNotOptimize(store.itemsToClean());
        benchmark::DoNotOptimize(store.partsToClean());
        benchmark::DoNotOptimize(store.emptiesTrash());
    }
}
BENCHMARK(BM_SelectionFiguresAfterATick)->Unit(benchmark::kMicrosecond);

// The counterpart of the benchmark above, over the same rows and children: here the toggle itself
// is timed and no figure is read after it.
void BM_TickOneRow(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    FakeClock clock;
    ReplayEngine engine;
    SmartScanStore store(engine, dir.filePath("plans"), clock, settings, false,
                         VolumeFacts{[] {
                                         return std::optional(tovra::platform::DiskSpace{2, 1, 1});
                                     },
                                     [] { return std::optional<QString>("v"); }});
    EngineEventBatch batch;
    for (int g = 0; g < 2'000; ++g) {
        E::Item row;
        row.section = "user_caches";
        row.id = "g_" + std::to_string(g);
        row.label = row.id;
        row.bytes = 1'000 + g;
        row.sizeKnown = row.selectable = row.selectedByDefault = true;
        batch.push_back(E{row});
        for (int c = 0; c < 25; ++c) {
            E::Item child = row;
            child.id = row.id + "/" + std::to_string(c);
            child.parent = row.id;
            batch.push_back(E{child});
        }
    }
    engine.batches.push_back(std::move(batch));
    store.scan();
    store.waitUntilIdle();
    int i = 0;
    for (auto _ : state)
        store.toggle(SmartScanStore::Part::clean, "g_" + std::to_string(i++ % 2'000));
}
BENCHMARK(BM_TickOneRow)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application object has to exist before the benchmarks run, because the replayed events reach
// the store through Qt's event queue.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
