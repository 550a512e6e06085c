// The Updates screen over 500 app updates from three sources: a check's events taken in by the
// store and the list shown (offscreen, painted), and one press of a filter chip: the store's
// visible rows and the list brought up to date. Each app is a real desktop entry naming a theme
// icon, so icons are read as on a real machine; a third of the rows carry HTML release notes.
// Reports the time per pass and the peak memory; goal: the list shown and a filter applied each
// within 50 ms. Under callgrind (--collect-atstart=no) only the timed passes are counted.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/updates/UpdatesStore.h"
#include "app/kit/features/updates/UpdatesView.h"
#include "app/kit/shared/Clock.h"

using namespace tovra::kit;

namespace {

const char* const kIcons[] = {"accessories-text-editor", "utilities-terminal", "web-browser",
                              "applications-games",      "audio-x-generic",    "image-x-generic"};
const char* const kSources[] = {"sparkle", "appstore", "brew"};

// Plays one check of the given items, as the engine sends them: one batch, then the end.
class CheckingEngine final : public EngineRunning {
  public:
    explicit CheckingEngine(EngineEventBatch items) : items_(std::move(items)) {}
    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString&, const QStringList&, const EngineEnvironment&,
                                   std::shared_ptr<EngineReplies>) override {
        auto run = std::make_unique<EngineRun>();
        EngineRun* r = run.get();
        QMetaObject::invokeMethod(
            r,
            [r, items = items_] {
                r->deliver(items);
                r->finish(std::nullopt);
            },
            Qt::QueuedConnection);
        return run;
    }

  private:
    EngineEventBatch items_;
};

EngineEventBatch updates(const QString& folder, int count) {
    EngineEventBatch items;
    const char* words[] = {"Notes", "Paint", "Studio", "Player", "Reader", "Editor", "Mail"};
    for (int i = 0; i < count; ++i) {
        const QString name =
            QStringLiteral("%1 %2 %3")
                .arg(QLatin1String(words[i % 7]), QLatin1String(words[(i / 7) % 7]))
                .arg(i);
        const QString path = QDir(folder).filePath(QStringLiteral("app-%1.desktop").arg(i));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\n")
                        .arg(name, QLatin1String(kIcons[i % 6]))
                        .toUtf8());
        EngineEvent::Item item;
        item.section = "updates";
        item.id = "app-" + std::to_string(i);
        item.label = name.toStdString();
        item.path = path.toStdString();
        item.source = kSources[i % 3];
        item.current = "1." + std::to_string(i % 10);
        item.available = "2." + std::to_string(i % 10);
        item.selectable = true;
        item.running = i % 25 == 0;
        if (i % 3 == 0)
            item.releaseNotes = "<p>What is new:</p><ul><li>Faster start</li><li>Fixes for " +
                                std::to_string(i) + " reported problems</li></ul>";
        items.push_back(EngineEvent{item});
    }
    return items;
}

double peakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024;
}

struct Screen {
    explicit Screen(int count)
        : engine(updates(folder.path(), count)),
          defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat),
          store(engine, folder.filePath(QStringLiteral("plans")), defaults, SystemClock::shared()) {
    }
    QTemporaryDir folder;
    CheckingEngine engine;
    QSettings defaults;
    UpdatesStore store;
};

// A check's 500 rows arriving, and the list showing them.
void BM_ListShown(benchmark::State& state) {
    Screen s(int(state.range(0)));
    UpdatesView view(s.store);
    view.resize(1100, 760);
    view.show();  // the first check starts here, the way the screen opens
    s.store.waitUntilIdle();
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        s.store.check();
        s.store.waitUntilIdle();
        QCoreApplication::processEvents();
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(view.list()->rows().size());
    }
    state.counters["rows"] = view.list() ? double(view.list()->rows().size()) : 0;
    state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_ListShown)->Arg(500)->Unit(benchmark::kMillisecond);

// One chip pressed: the rows of one source, then all of them again.
void BM_Filter(benchmark::State& state) {
    Screen s(int(state.range(0)));
    UpdatesView view(s.store);
    view.resize(1100, 760);
    view.show();
    s.store.waitUntilIdle();
    const UpdatesStore::Filter order[] = {UpdatesStore::Filter::sparkle, UpdatesStore::Filter::all,
                                          UpdatesStore::Filter::brew, UpdatesStore::Filter::all};
    int i = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        s.store.setFilter(order[i++ % 4]);
        QCoreApplication::processEvents();
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(view.list()->rows().size());
    }
    state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_Filter)->Arg(500)->Unit(benchmark::kMillisecond);

// The store alone: the visible rows of one filter.
void BM_Visible(benchmark::State& state) {
    Screen s(int(state.range(0)));
    s.store.check();
    s.store.waitUntilIdle();
    s.store.setFilter(UpdatesStore::Filter::brew);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store.visible());
}
BENCHMARK(BM_Visible)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
