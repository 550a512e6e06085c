// Reading 10,000 recorded runs: the report document decoded, then taken in by the History
// store (dry runs dropped, runs grouped by day, commands counted, the CSV export written), as
// the screen does after a load. Reports the time per pass and the process's peak memory; the
// goal is a pass well under the 100 ms a screen may take to show a list, in tens of megabytes.
//
// Then the screen itself on the offscreen display: one keystroke in the search field over
// 10,000 listed runs (goal: under a 16 ms frame of main-thread work), and opening a run of
// 12,000 entries, the engine listing its first 10,000 (goal: under 500 ms until it is shown).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/kit/features/history/HistoryFeature.h"
#include "app/kit/features/history/HistoryStore.h"
#include "app/kit/features/history/HistoryView.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/search/SearchField.h"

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

QByteArray bigRun(int listed, int total) {
    std::string doc = R"({"run_id":"r_0","command":"clean","total":)" + std::to_string(total) +
                      R"(,"truncated":true,"entries":[)";
    for (int i = 0; i < listed; ++i)
        doc += std::string(i ? "," : "") + R"({"timestamp":"2026-03-01 10:00:01","action":")" +
               (i % 7 == 0 ? "SKIPPED" : "REMOVED") +
               R"(","path":"/home/user/.cache/some-app/objects/)" + std::to_string(i % 97) +
               "/entry-" + std::to_string(i) + R"(.bin","detail":")" +
               (i % 7 == 0 ? "in use" : "12 KB") + R"("})";
    return QByteArray::fromStdString(doc + "]}");
}

class FixedReport final : public HistorySource {
  public:
    explicit FixedReport(QByteArray bytes, QByteArray run = {})
        : bytes_(std::move(bytes)), run_(std::move(run)) {}
    EngineCommand::Result report(int) override { return bytes_; }
    EngineCommand::Result run(const QString&) override { return run_; }
    EngineCommand::Result search(const QString&) override {
        return QByteArray(R"({"search":"x","runs":[]})");
    }

  private:
    QByteArray bytes_, run_;
};

// One key as the user types it: the line edit's own key handling, then whatever the event loop
// had posted by it (layout, the store's answer to the edit).
void typeKey(QWidget* editor, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
    QCoreApplication::processEvents();
}

// The screen as the app shows it, its report loaded.
struct LoadedScreen {
    HistoryStore store;
    HistoryView view;
    explicit LoadedScreen(std::shared_ptr<HistorySource> source)
        : store(std::move(source), HistoryFeature::searchDelayMs),
          view(store, [](const QString&, bool) { return std::nullopt; }) {
        view.resize(1100, 800);
        view.show();
        store.waitUntilIdle();
        QCoreApplication::processEvents();
    }
};

void BM_SearchKeystroke(benchmark::State& state) {
    LoadedScreen screen(std::make_shared<FixedReport>(bigReport(int(state.range(0)))));
    HistoryStore& store = screen.store;
    auto* field = screen.view.findChild<tovra::ui::SearchField*>();
    if (!field) {
        state.SkipWithError("no search field");
        return;
    }
    QWidget* editor = field->editor();
    const QString path = QStringLiteral("/home/user/.cache/some-app/objects/41/entry-1234567.bin");
    int at = 0;
    for (auto _ : state) {
        typeKey(editor, Qt::Key_A, path.mid(at, 1));
        if (++at == path.size()) {
            state.PauseTiming();
            field->editor()->clear();
            store.setSearch(QString());
            QCoreApplication::processEvents();
            at = 0;
            state.ResumeTiming();
        }
    }
    state.counters["runs"] = double(store.sessions().size());
}
BENCHMARK(BM_SearchKeystroke)->Arg(12'500)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_OpenLargeRun(benchmark::State& state) {
    auto source = std::make_shared<FixedReport>(bigReport(200), bigRun(10'000, 12'000));
    for (auto _ : state) {
        // A fresh screen each time, so the run is fetched and read, not taken from the last pass.
        state.PauseTiming();
        LoadedScreen screen(source);
        const HistorySession first = screen.store.sessions().front();
        state.ResumeTiming();
        screen.store.toggle(first);
        screen.store.waitUntilIdle();
        QCoreApplication::processEvents();
        auto* table = screen.view.findChild<tovra::ui::FileTable*>();
        if (!table || table->rows().size() != 10'000) {
            state.SkipWithError("the run's entries were not shown");
            return;
        }
        screen.view.repaint();
    }
}
BENCHMARK(BM_OpenLargeRun)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
