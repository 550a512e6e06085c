// How fast the Clean store takes in a scan and shows a group's paths: a recording of 10,000
// groups with 100,000 provisional size updates handed to adopt() (the path every scan event
// takes), and a 100,000-path detail list as the engine delivers it, sorted by the store and
// turned into the results tree's nodes, and the same list shown by the Clean screen, from the
// expand to the painted rows. Goals: intake well above the engine's writing rate
// (the engine writes some 200,000 lines/s at most) and a detail list ready within 100 ms.
// The CPU column of the detail lists counts every thread of the process (the run's records are
// freed on the pool), and each reports the machine's load average while it ran: on a busy
// machine the wall time grows with the load, the CPU time does not. BM_DetailListOnScreen/2 is
// the whole of what a person waits for: the lines the engine's detail run writes go through the
// process engine (a child that writes them, the pipe, the reader thread that cuts and decodes
// them) to the screen; its engine_ms is the child's own CPU time, apart from the app's. The
// other detail lists start from decoded records, as the reader thread hands them over.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <fstream>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/features/clean/CleanTree.h"
#include "app/kit/features/clean/CleanView.h"
#include "app/kit/shared/Clock.h"
#include "app/ui/lists/CheckGroupList.h"

using namespace tovra::kit;
using E = EngineEvent;

namespace {

double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What the kernel counted for the process (or the calling thread) between two readings: CPU time
// in user and kernel mode, page faults and context switches.
struct Usage {
    double userMs = 0, sysMs = 0, minorFaults = 0, waits = 0, preempted = 0;
    static Usage now(int who) {
        rusage r{};
        ::getrusage(who, &r);
        auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return {ms(r.ru_utime), ms(r.ru_stime), double(r.ru_minflt), double(r.ru_nvcsw),
                double(r.ru_nivcsw)};
    }
    Usage& operator+=(const Usage& o) {
        userMs += o.userMs;
        sysMs += o.sysMs;
        minorFaults += o.minorFaults;
        waits += o.waits;
        preempted += o.preempted;
        return *this;
    }
    Usage operator-(const Usage& o) const {
        return {userMs - o.userMs, sysMs - o.sysMs, minorFaults - o.minorFaults, waits - o.waits,
                preempted - o.preempted};
    }
};

void reportUsage(benchmark::State& state, const std::string& prefix, const Usage& sum) {
    const double n = double(state.iterations());
    state.counters[prefix + "user_ms"] = sum.userMs / n;
    state.counters[prefix + "sys_ms"] = sum.sysMs / n;
    state.counters[prefix + "faults"] = sum.minorFaults / n;
    state.counters[prefix + "waits"] = sum.waits / n;
    state.counters[prefix + "preempted"] = sum.preempted / n;
}

void reportLoad(benchmark::State& state) {
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1)
        state.counters["load1"] = load[0];
}

// Delivers the prepared batches, then ends normally. The process engine hands events over a
// read at a time, so a large run arrives as many batches; each is moved, never copied.
class OneBatchEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString&, const QStringList&, const EngineEnvironment&,
                                   std::shared_ptr<EngineReplies>) override {
        auto r = std::make_unique<EngineRun>();
        EngineRun* target = r.get();
        auto pending = std::make_shared<std::vector<EngineEventBatch>>(std::move(batches));
        batches.clear();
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

// A detail run's 100,000 paths in batches of 500, sizes shuffled, each item with the fields the
// engine's detail run writes.
std::vector<EngineEventBatch> detailBatches() {
    std::vector<EngineEventBatch> out;
    for (int i = 0; i < 100'000; ++i) {
        if (i % 500 == 0) {
            out.emplace_back();
            out.back().reserve(500);
        }
        E::Item item;
        item.section = "user_caches";
        item.id = "g:" + std::to_string(i);
        item.path = "/home/u/.cache/app/file_" + std::to_string(i);
        item.label = "file_" + std::to_string(i);
        item.bytes = (i * 7919) % 100'000;
        item.sizeKnown = true;
        item.count = 1;
        item.selectedByDefault = true;
        item.selectable = true;
        item.risk = "safe";
        item.modified = "2026-12-16T03:21:00Z";
        item.parent = "g";
        out.back().push_back(E{std::move(item)});
    }
    return out;
}

// The same 100,000 paths as the lines the engine's detail run writes, with their envelope.
void writeDetailLines(const QString& file) {
    std::ofstream out(file.toStdString(), std::ios::binary);
    for (int i = 0; i < 100'000; ++i) {
        const std::string n = std::to_string(i);
        out << R"({"v":1,"type":"item","ts":"2026-12-16T03:21:00.123Z","run":"r_0123456789ab",)"
            << R"("bytes":)" << (i * 7919) % 100'000 << R"(,"count":1,"id":"g:)" << n
            << R"(","label":"file_)" << n << R"(","modified":"2026-12-16T03:21:00Z","parent":"g",)"
            << R"("path":"/home/u/.cache/app/file_)" << n << R"(","provisional":false,)"
            << R"("risk":"safe","section":"user_caches","selectable":true,)"
            << R"("selectedByDefault":true,"sizeKnown":true})" << '\n';
    }
    out << R"({"v":1,"type":"summary","ts":"2026-12-16T03:21:00.456Z","run":"r_0123456789ab",)"
        << R"("bytes":4999950000,"items":100000,"skipped":0,"failed":0,"partial":false,)"
        << R"("cancelled":false})" << '\n';
}

// An engine folder whose `tovra` writes those lines, as the real engine's detail run does.
QString lineWritingEngine(const QTemporaryDir& dir) {
    const QString lines = dir.filePath("detail.jsonl");
    writeDetailLines(lines);
    const QString engine = dir.filePath("engine");
    QDir().mkpath(engine);
    {
        std::ofstream script((engine + "/tovra").toStdString());
        script << "#!/bin/bash\nexec cat '" << lines.toStdString() << "'\n";
    }
    ::chmod((engine + "/tovra").toLocal8Bit().constData(), 0700);
    return engine;
}

std::vector<E> scanRecording() {
    std::vector<E> events;
    for (int s = 0; s < 10; ++s) {
        E::Section section;
        section.id = "section_" + std::to_string(s);
        section.title = section.id;
        events.push_back(E{section});
    }
    for (int i = 0; i < 100'000; ++i) {
        E::Item item;
        item.section = "section_" + std::to_string(i % 10);
        item.id = "group_" + std::to_string(i % 10'000);
        item.bytes = i;
        item.provisional = true;
        events.push_back(E{item});
    }
    for (int i = 0; i < 10'000; ++i) {
        E::Item item;
        item.section = "section_" + std::to_string(i % 10);
        item.id = "group_" + std::to_string(i);
        item.label = item.id;
        item.bytes = i * 1000;
        item.sizeKnown = true;
        item.count = 3;
        item.selectable = true;
        events.push_back(E{item});
    }
    return events;
}

void BM_AdoptScanRecording(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    OneBatchEngine engine;
    FakeClock clock;
    CleanStore store(engine, dir.filePath("plans"), clock, settings, false,
                     [] { return std::optional<qint64>(1); });
    const auto events = scanRecording();
    for (auto _ : state) {
        store.adopt(events, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(store.groups().size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_AdoptScanRecording)->Unit(benchmark::kMillisecond);

void BM_DetailListOf100kPaths(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    OneBatchEngine engine;
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    const QString planFile = dir.filePath("plan.json");
    (void)plan.write(planFile);
    FakeClock clock;
    CleanStore store(engine, dir.filePath("plans"), clock, settings, false,
                     [] { return std::optional<qint64>(1); });
    E::Item group;
    group.section = "user_caches";
    group.id = "g";
    group.bytes = 1;
    group.selectable = true;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.batches = detailBatches();
        // A new result each round, so the list is fetched again.
        store.adopt({E{group}}, planFile, clock.now().addSecs(++round));
        state.ResumeTiming();
        store.loadChildren("g");
        // Waits for the run's events instead of spinning: a spin's polls would be counted as
        // the list's own CPU time.
        while (!store.children().count("g"))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto nodes = CleanTree::groupNodes(store, CleanStore::Category::apps);
        benchmark::DoNotOptimize(nodes);
    }
    reportLoad(state);
}
BENCHMARK(BM_DetailListOf100kPaths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The user opens the group on the Clean screen: the detail run's 100,000 paths arrive, the
// store sorts them, the screen builds the rows and paints the window with the first screenful.
// Timed from the click on the group's disclosure to the painted window, and on until all the
// click set going has ended: the rest of the rows laid out in the next turns of the event loop
// and the run's records freed on the pool. The CPU column is the process's (every thread) over
// all of it; main_paint_ms is the main thread's up to the painted window, what the person waits
// for.
// 0: the memory of the round before is reused, as the allocator keeps it. 1: each round's lists
// go to pages new to the process, as on the first open of a long list in the app: the allocator
// gives its free pages back before the round, so their faults (and the kernel's zeroing of them)
// are counted. Which of the two a bare loop sees depends on when the allocator trims, which is
// why the CPU time of the same build once measured 70 ms and once 400 ms. 2: as 0, with the
// engine's lines read and decoded by the process engine on the way.
void BM_DetailListOnScreen(benchmark::State& state) {
    const bool freshPages = state.range(0) == 1;
    const bool throughEngine = state.range(0) == 2;
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    OneBatchEngine batchEngine;
    std::optional<ProcessEngine> processEngine;
    if (throughEngine)
        processEngine.emplace(lineWritingEngine(dir), std::nullopt);
    EngineRunning& engine =
        throughEngine ? static_cast<EngineRunning&>(*processEngine) : batchEngine;
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    const QString planFile = dir.filePath("plan.json");
    (void)plan.write(planFile);
    FakeClock clock;
    CleanStore store(engine, dir.filePath("plans"), clock, settings, false,
                     [] { return std::optional<qint64>(1); });
    E::Item group;
    group.section = "user_caches";
    group.id = "g";
    group.label = "App cache";
    group.bytes = 1;
    group.count = 100'000;  // as the scan counts them
    group.selectable = true;
    CleanView view(store, {}, {});
    view.resize(1100, 800);
    view.show();
    int round = 0;
    double mainMs = 0, paintMs = 0;
    bool pathsPainted = true;
    Usage process, mainThread, children;
    auto prepare = [&] {
        if (!throughEngine)
            batchEngine.batches = detailBatches();
        store.adopt({E{group}}, planFile, clock.now().addSecs(++round));
        store.setOpenCategory(CleanStore::Category::apps);
        // The category's list slides open first; a person expands a group once it is there.
        QDeadlineTimer opened(400);
        while (!opened.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The previous round's list goes now, not while the next one is timed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The batches of the round before are freed on the pool before this one starts.
        QThreadPool::globalInstance()->waitForDone();
        if (freshPages)
            ::malloc_trim(0);
    };
    auto expand = [&] {
        auto* list = view.groupList();
        list->toggleExpansion(*list->line(0).node);
        // Waits for the run's events instead of spinning: a spin's polls would be counted as
        // the list's own CPU time.
        while (!store.children().count("g"))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view.repaint();
        // The painted window must have held the paths: the row under the group in the list's
        // view, and the list in sight.
        const QModelIndex firstPath = list->model()->index(1, 0);
        pathsPainted = pathsPainted && list->lineCount() > 100'000 && firstPath.isValid() &&
                       list->viewport()->rect().intersects(list->visualRect(firstPath)) &&
                       !list->visibleRegion().isEmpty();
    };
    auto settle = [&] {
        while (!view.groupList()->isLaidOut())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        QThreadPool::globalInstance()->waitForDone();
    };
    if (!freshPages) {
        // One round untimed, so that even a single timed round finds the memory it reuses.
        prepare();
        expand();
        settle();
    }
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        // Under callgrind (--collect-atstart=no) only this part is counted.
        CALLGRIND_TOGGLE_COLLECT;
        const Usage processStart = Usage::now(RUSAGE_SELF);
        const Usage childrenStart = Usage::now(RUSAGE_CHILDREN);
        const Usage mainThreadStart = Usage::now(RUSAGE_THREAD);
        const double mainStart = threadCpuMs();
        expand();
        paintMs += threadCpuMs() - mainStart;
        settle();
        benchmark::DoNotOptimize(view.groupList()->lineCount());
        mainMs += threadCpuMs() - mainStart;
        mainThread += Usage::now(RUSAGE_THREAD) - mainThreadStart;
        process += Usage::now(RUSAGE_SELF) - processStart;
        children += Usage::now(RUSAGE_CHILDREN) - childrenStart;
        CALLGRIND_TOGGLE_COLLECT;
    }
    if (!pathsPainted)
        state.SkipWithError("a round painted the window without the group's paths");
    if (throughEngine)
        state.counters["engine_ms"] =
            (children.userMs + children.sysMs) / double(state.iterations());
    // The main thread's part of the CPU time: up to the painted window, and in all.
    state.counters["main_paint_ms"] = paintMs / double(state.iterations());
    state.counters["main_ms"] = mainMs / double(state.iterations());
    reportUsage(state, "", process);
    reportUsage(state, "main_", mainThread);
    reportLoad(state);
}
BENCHMARK(BM_DetailListOnScreen)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The parts of the above, each alone: the tree's nodes of a loaded 100,000-path group, and the
// list taking those nodes and painting them.
void BM_GroupNodesOf100kPaths(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("d.ini"), QSettings::IniFormat);
    OneBatchEngine engine;
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_1";
    plan.createdAt = "x";
    plan.engineVersion = "0";
    const QString planFile = dir.filePath("plan.json");
    (void)plan.write(planFile);
    FakeClock clock;
    CleanStore store(engine, dir.filePath("plans"), clock, settings, false,
                     [] { return std::optional<qint64>(1); });
    E::Item group;
    group.section = "user_caches";
    group.id = "g";
    group.bytes = 1;
    group.selectable = true;
    engine.batches = detailBatches();
    store.adopt({E{group}}, planFile, clock.now());
    store.loadChildren("g");
    while (!store.children().count("g"))
        QCoreApplication::processEvents();
    store.setExpandedGroups({"g"});
    // 0: the nodes alone; 1: the same, then taken by a shown list and painted (the rows in view
    // are made then).
    const bool paint = state.range(0) == 1;
    for (auto _ : state) {
        auto nodes = CleanTree::groupNodes(store, CleanStore::Category::apps);
        if (paint) {
            state.PauseTiming();
            tovra::ui::CheckGroupList list(
                {}, {[] { return QSet<QString>{"g"}; }, [](QSet<QString>) {}}, "…",
                tovra::ui::CheckListStyle::stacked, [](const tovra::ui::CheckNode&) {});
            list.resize(800, 600);
            list.show();
            QCoreApplication::processEvents();
            state.ResumeTiming();
            list.setNodes(std::move(nodes));
            list.viewport()->repaint();
            benchmark::DoNotOptimize(list.lineCount());
            state.PauseTiming();
        } else {
            benchmark::DoNotOptimize(nodes);
        }
        if (paint)
            state.ResumeTiming();
    }
}
BENCHMARK(BM_GroupNodesOf100kPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
