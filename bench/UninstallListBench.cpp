// The Uninstall screen over 500 installed apps: the list run's events taken in by the store and
// the list shown in the screen (offscreen), and one keystroke in the search field: the store's
// filtered, sorted list and the screen's rows brought up to date. Each app is a real desktop
// entry naming a theme icon, so icons are read as on a real machine. Reports the time per pass
// and the peak memory; goals: the list shown within 100 ms, a keystroke within 16 ms (one frame).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/uninstall/UninstallAppList.h"
#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/features/uninstall/UninstallView.h"
#include "app/kit/shared/Clock.h"

using namespace tovra::kit;

namespace {

const char* const kIcons[] = {"accessories-text-editor", "utilities-terminal", "web-browser",
                              "applications-games",      "audio-x-generic",    "image-x-generic"};

// Plays one list run of the given items, as the engine sends them: one batch, then the end.
class ListingEngine final : public EngineRunning {
  public:
    explicit ListingEngine(EngineEventBatch items) : items_(std::move(items)) {}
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

EngineEventBatch installedApps(const QString& folder, int count) {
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
        item.section = "apps";
        item.id = "app-" + std::to_string(i);
        item.label = name.toStdString();
        item.path = path.toStdString();
        item.bytes = 1'000'000LL * (i % 97 + 1);
        item.sizeKnown = i % 13 != 0;
        item.selectable = true;
        item.source = i % 11 == 0 ? "steam" : "app";
        item.bundleId = "org.example.app" + std::to_string(i);
        if (i % 3)
            item.lastUsed = "2026-0" + std::to_string(1 + i % 9) + "-11T10:00:00Z";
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
    explicit Screen(int apps)
        : engine(installedApps(folder.path(), apps)),
          store(engine, folder.filePath(QStringLiteral("plans")), SystemClock::shared()) {}
    QTemporaryDir folder;
    ListingEngine engine;
    UninstallStore store;
};

void BM_ListShown(benchmark::State& state) {
    Screen s(int(state.range(0)));
    UninstallView view(s.store);
    view.resize(1100, 760);
    view.show();  // the first list run starts here, the way the screen opens
    s.store.waitUntilIdle();
    for (auto _ : state) {
        s.store.load();
        s.store.waitUntilIdle();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.appList()->appModel().rowCount(QModelIndex()));
    }
    state.counters["rows"] =
        view.appList() ? view.appList()->appModel().rowCount(QModelIndex()) : 0;
    state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_ListShown)->Arg(500)->Unit(benchmark::kMillisecond);

// One keystroke: the search text grows by a letter (or is cleared), the rows follow.
void BM_SearchKeystroke(benchmark::State& state) {
    Screen s(int(state.range(0)));
    UninstallView view(s.store);
    view.resize(1100, 760);
    view.show();
    s.store.waitUntilIdle();
    const QStringList typed = {QStringLiteral("p"),     QStringLiteral("pa"),
                               QStringLiteral("pai"),   QStringLiteral("pain"),
                               QStringLiteral("paint"), QString()};
    int i = 0;
    for (auto _ : state) {
        s.store.setSearch(typed[i++ % typed.size()]);
        QCoreApplication::processEvents();
    }
    state.counters["peakMB"] = peakMB();
}
BENCHMARK(BM_SearchKeystroke)->Arg(500)->Unit(benchmark::kMillisecond);

// The store alone: the filtered, searched and sorted rows of one keystroke.
void BM_VisibleApps(benchmark::State& state) {
    Screen s(int(state.range(0)));
    s.store.load();
    s.store.waitUntilIdle();
    s.store.setSort(UninstallStore::Sort::name);
    s.store.setSearch(QStringLiteral("pa"));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store.visibleApps());
}
BENCHMARK(BM_VisibleApps)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
