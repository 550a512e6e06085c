// The disk explorer with the real engine, as a person sees it: the screen is shown on the
// display in $QT_QPA_PLATFORM (offscreen by default) over a home folder that holds the benchmark
// tree, and every step is timed until its result is on screen (the window repainted):
//   overview   from the screen's first appearance until the overview run has ended and the
//              ring and cards of the last figures are painted
//   folder     for each folder named, from opening it until its scan has ended and the list
//              and the treemap of the whole folder are painted
// and the app's own peak memory (VmHWM; the engine tools run in their own processes, whose
// peak is reported apart from getrusage of the children).
//
//   bench-disk-explorer ENGINE_DIR HOME_WITH_TREE FOLDER...
//   bench-disk-explorer --from-launch ENGINE_DIR HOME FOLDER
//
// The second form counts as a peer's window is counted, from the launch of the program: the
// screen is shown and FOLDER opened at once (the screen's overview run starts beside it, as it
// does whenever the screen appears), and the time from exec until the folder is listed and its
// treemap drawn is printed with the app's CPU time and peak memory.
//
// Prints one line per step (overview, then each folder: wall ms, the app's CPU ms and the engine's
// in that step, rows listed, tiles laid out, trees built and treemap layouts run), then
// app_peak_kib=.. engine_peak_kib=.. and the load average.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/disk/DiskList.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskView.h"
#include "app/kit/shared/Clock.h"
#include "app/ui/treemap/Treemap.h"

using namespace tovra::kit;
using namespace std::chrono_literals;

namespace {

long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// CPU time (user + system) of this process or of its ended children, in ms.
long long cpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// Milliseconds since this process was started, from the kernel's record of its start.
long long sinceLaunchMs() {
    QFile stat(QStringLiteral("/proc/self/stat")), uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startS = fields[19].toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double nowS = uptime.readAll().split(' ').front().toDouble();
    return static_cast<long long>((nowS - startS) * 1000);
}

// Counts the frames the window flushes and the main thread's CPU time in each widget's own paint
// (a widget's paint without the children it draws inside it, such as an effect's source).
// TOVRA_BENCH_FRAMES=1 prints the time, count and painted area by widget class; 2 also each
// frame as it is flushed.
class FrameTally final : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Paint && type != QEvent::UpdateRequest)
            return QApplication::notify(receiver, event);
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget)
            return QApplication::notify(receiver, event);
        std::int64_t area = 0;
        if (type == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += std::int64_t(r.width()) * r.height();
        const std::int64_t start = threadNs();
        const std::int64_t outerChildren = children_;
        children_ = 0;
        const bool result = QApplication::notify(receiver, event);
        const std::int64_t total = threadNs() - start;
        if (type == QEvent::UpdateRequest && widget->isWindow()) {
            ++frames_;
            frameNs_ += total;
            if (qEnvironmentVariableIntValue("TOVRA_BENCH_FRAMES") == 2) {
                std::printf("  frame at %lld ms: %.1f ms, %.2f Mpx:", (long long)clock_.elapsed(),
                            double(total) / 1e6, double(windowArea_) / 1e6);
                for (const auto& [name, ns] : frameClasses_)
                    if (ns > 500000)
                        std::printf(" %s %.1f", name.c_str(), double(ns) / 1e6);
                std::printf("\n");
            }
            frameClasses_.clear();
            windowArea_ = 0;
        } else if (type == QEvent::Paint) {
            if (widget->isWindow())
                windowArea_ += area;
            Tally& t = byClass_[widget->metaObject()->className()];
            ++t.count;
            t.ns += total - children_;
            t.area += area;
            frameClasses_[widget->metaObject()->className()] += total - children_;
        }
        children_ = outerChildren + total;
        return result;
    }

    int frames() const { return frames_; }
    long long frameMs() const { return frameNs_ / 1000000; }
    void print() const {
        if (qEnvironmentVariableIntValue("TOVRA_BENCH_FRAMES") == 0)
            return;
        std::multimap<std::int64_t, std::string, std::greater<>> order;
        for (const auto& [name, t] : byClass_)
            order.emplace(t.ns, name);
        for (const auto& [ns, name] : order) {
            const Tally& t = byClass_.at(name);
            std::printf("  paint %-32s ms=%7.1f count=%6d area_mpx=%8.1f\n", name.c_str(),
                        double(ns) / 1e6, t.count, double(t.area) / 1e6);
        }
    }

  private:
    // The main thread's CPU time: a paint is not charged for the time other processes of a
    // busy machine held the core.
    static std::int64_t threadNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    struct Tally {
        int count = 0;
        std::int64_t ns = 0;
        std::int64_t area = 0;
    };
    std::map<std::string, Tally> byClass_;
    std::int64_t children_ = 0;
    std::int64_t windowArea_ = 0;
    std::map<std::string, std::int64_t> frameClasses_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    int frames_ = 0;
    std::int64_t frameNs_ = 0;
};

bool spin(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Paints the whole window now, as the next frame would.
void paint(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    window.repaint();
    QCoreApplication::processEvents();
}

}  // namespace

int fromLaunch(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--from-launch")
        return fromLaunch(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-disk-explorer ENGINE_DIR HOME_WITH_TREE FOLDER...\n");
        return 2;
    }
    qputenv("HOME", argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameTally app(argc, argv);
    const QString engineDir = QString::fromLocal8Bit(argv[1]);

    ProcessEngine engine(engineDir, std::nullopt);
    engine.setStopGracePeriod(10s);
    SystemClock clock;
    DiskStore store(engine, clock);
    const int timeoutMs = 30 * 60 * 1000;

    QElapsedTimer timer;
    timer.start();
    long long appCpu = cpuMs(RUSAGE_SELF);
    long long engineCpu = cpuMs(RUSAGE_CHILDREN);
    // The CPU time of a step: the app's, and that of the engine runs that ended in it.
    const auto stepCpu = [&] {
        const long long own = cpuMs(RUSAGE_SELF) - appCpu;
        const long long runs = cpuMs(RUSAGE_CHILDREN) - engineCpu;
        appCpu += own;
        engineCpu += runs;
        return std::pair{own, runs};
    };
    DiskView view(store, [] {});
    view.resize(1280, 800);
    view.show();
    if (!spin([&] { return store.overviewLoaded() || store.overviewFailed(); }, timeoutMs) ||
        store.overviewFailed()) {
        std::fprintf(stderr, "the overview run did not end well\n");
        return 1;
    }
    paint(view);
    const qint64 overviewMs = timer.elapsed();
    const auto [overviewApp, overviewEngine] = stepCpu();
    std::printf("overview ms=%lld app_cpu_ms=%lld engine_cpu_ms=%lld rows=%zu load=%s\n",
                static_cast<long long>(overviewMs), overviewApp, overviewEngine,
                store.overview().size(), loadAverage().constData());
    std::fflush(stdout);

    int listed = 0;
    for (int i = 3; i < argc; ++i) {
        const QString folder = QString::fromLocal8Bit(argv[i]);
        timer.restart();
        const int treesBefore = view.cache().builds();
        const int framesBefore = app.frames();
        const long long frameMsBefore = app.frameMs();
        store.browse(folder);
        if (!spin([&] { return !store.scanning() && !store.browseRunning(); }, timeoutMs)) {
            std::fprintf(stderr, "the scan of %s did not end\n", argv[i]);
            return 1;
        }
        paint(view);
        const qint64 ms = timer.elapsed();
        const auto [stepApp, stepEngine] = stepCpu();
        const int rows = view.list() ? view.list()->listModel().rowCount({}) : 0;
        const std::size_t tiles = view.treemap() ? view.treemap()->root().children.size() : 0;
        const int builds = view.cache().builds() - treesBefore;
        const int layouts = view.treemap() ? view.treemap()->model().layoutCount() : 0;
        std::printf(
            "folder %s ms=%lld app_cpu_ms=%lld engine_cpu_ms=%lld rows=%d tiles=%zu "
            "trees_built=%d layouts=%d frames=%d frame_ms=%lld load=%s\n",
            argv[i], static_cast<long long>(ms), stepApp, stepEngine, rows, tiles, builds, layouts,
            app.frames() - framesBefore, app.frameMs() - frameMsBefore, loadAverage().constData());
        std::fflush(stdout);
        listed += rows;
    }

    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("app_peak_kib=%ld engine_peak_kib=%ld\n", peakKiB(), children.ru_maxrss);
    return listed > 0 ? 0 : 1;
}

int fromLaunch(int argc, char** argv) {
    qputenv("HOME", argv[3]);
    FrameTally app(argc, argv);
    ProcessEngine engine(QString::fromLocal8Bit(argv[2]), std::nullopt);
    engine.setStopGracePeriod(10s);
    SystemClock clock;
    DiskStore store(engine, clock);
    DiskView view(store, [] {});
    view.resize(1280, 800);
    view.show();
    store.browse(QString::fromLocal8Bit(argv[4]));
    if (!spin([&] { return !store.scanning() && !store.browseRunning(); }, 30 * 60 * 1000)) {
        std::fprintf(stderr, "the scan of %s did not end\n", argv[4]);
        return 1;
    }
    paint(view);
    const long long ms = sinceLaunchMs();
    const int rows = view.list() ? view.list()->listModel().rowCount({}) : 0;
    // The engine's time is that of the runs that have ended: the folder's scan, and the
    // overview's only if it ended first.
    std::printf(
        "from launch %s ms=%lld app_cpu_ms=%lld engine_cpu_ms=%lld rows=%d app_peak_kib=%ld "
        "frames=%d frame_ms=%lld load=%s\n",
        argv[4], ms, cpuMs(RUSAGE_SELF), cpuMs(RUSAGE_CHILDREN), rows, peakKiB(), app.frames(),
        app.frameMs(), loadAverage().constData());
    app.print();
    std::fflush(stdout);
    // The overview run may still be under way: it ends with the program.
    return rows > 0 ? 0 : 1;
}
