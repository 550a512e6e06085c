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
//
// Prints one line per step (overview, then each folder: wall ms, the app's CPU ms and the engine's
// in that step, rows listed, tiles laid out), then app_peak_kib=.. engine_peak_kib=.. and the
// load average.

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>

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

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-disk-explorer ENGINE_DIR HOME_WITH_TREE FOLDER...\n");
        return 2;
    }
    qputenv("HOME", argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
        std::printf(
            "folder %s ms=%lld app_cpu_ms=%lld engine_cpu_ms=%lld rows=%d tiles=%zu load=%s\n",
            argv[i], static_cast<long long>(ms), stepApp, stepEngine, rows, tiles,
            loadAverage().constData());
        std::fflush(stdout);
        listed += rows;
    }

    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("app_peak_kib=%ld engine_peak_kib=%ld\n", peakKiB(), children.ru_maxrss);
    return listed > 0 ? 0 : 1;
}
