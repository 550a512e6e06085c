// Reading 10,000 recorded runs: the report document decoded, then taken in by the History
// store (dry runs dropped, runs grouped by day, commands counted, the CSV export written), as
// the screen does after a load. Reports the time per pass and the process's peak memory; the
// goal is a pass well under the 100 ms a screen may take to show a list, in tens of megabytes.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QApplication>

#include "app/kit/features/history/HistoryStore.h"

using namespace tovra::kit;

namespace {

QByteArray bigReport(int runs) {
    std::string doc = R"({"limit":200,"sessions":[)";
    const char* commands[] = {"clean", "purge", "optimize", "uninstall", "clean-dry-run"};
    for (int i = 0; i < runs; ++i) {
        char day[32];
        std::snprintf(day, sizeof day, "2026-%02d-%02d %02d:%02d:00", 1 + (i / 28) % 12, 1 + i % 28,
                      i % 24, i % 60);
        doc += std::string(i ? "," : "") + R"({"command":")" + commands[i % 5] +
               R"(","run_id":"r_)" + std::to_string(i) +
               R"(","attribution":"run","source":"app","status":"completed","started_at":")" + day +
               R"(","ended_at":")" + day +
               R"(","items":12,"size":"1.5 MB",)"
               R"("operation_count":12,"failed_tasks":0,"actions":{"removed":10,"trashed":2,)"
               R"("skipped":0,"failed":0,"rebuilt":0,"other":0}})";
    }
    return QByteArray::fromStdString(doc + "]}");
}

class FixedReport final : public HistorySource {
  public:
    explicit FixedReport(QByteArray bytes) : bytes_(std::move(bytes)) {}
    EngineCommand::Result report(int) override { return bytes_; }
    EngineCommand::Result run(const QString&) override { return QByteArray(); }
    EngineCommand::Result search(const QString&) override { return QByteArray(); }

  private:
    QByteArray bytes_;
};

void BM_DecodeReport(benchmark::State& state) {
    const QByteArray doc = bigReport(int(state.range(0)));
    for (auto _ : state) {
        auto r = HistoryReport::decode(std::string_view(doc.constData(), std::size_t(doc.size())));
        benchmark::DoNotOptimize(r);
    }
    state.counters["MB"] = double(doc.size()) / 1e6;
}
BENCHMARK(BM_DecodeReport)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_StoreLoadDaysAndCsv(benchmark::State& state) {
    auto source = std::make_shared<FixedReport>(bigReport(int(state.range(0))));
    for (auto _ : state) {
        HistoryStore store(source, 0);
        store.load();
        store.waitUntilIdle();
        auto days = store.days();
        auto commands = store.commands();
        QString csv = store.csv();
        benchmark::DoNotOptimize(days);
        benchmark::DoNotOptimize(commands);
        benchmark::DoNotOptimize(csv);
        state.counters["sessions"] = double(store.sessions().size());
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peakMB"] = double(u.ru_maxrss) / 1024;
}
BENCHMARK(BM_StoreLoadDaysAndCsv)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
