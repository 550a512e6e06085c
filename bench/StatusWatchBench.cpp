// The app's side of a live status watch: a status feed at a 1-second interval over the real
// engine for the given number of seconds. Every 30 s it prints the app's own CPU time (the
// engine's tools are children and not counted) and its resident memory, so growth shows.
// Usage: bench-status-watch <engine folder> [seconds]

#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/kit/sources/SnapshotFeed.h"
#include "app/kit/sources/SnapshotSources.h"

using namespace tovra::kit;

namespace {

double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <engine folder> [seconds]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
    // The watch runs in the home folder, so a relative engine folder is made absolute first.
    ProcessStatusSource source(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    StatusFeed feed([&] { return source.watch(1); });
    long samples = 0;
    QObject::connect(&feed, &SnapshotFeedState::changed, [&] {
        if (feed.live())
            ++samples;
        if (feed.state() == SnapshotFeedState::State::stale) {
            std::fprintf(stderr, "the watch ended: %s\n",
                         qPrintable(staleFeedMessage(feed.endError())));
            app.exit(1);
        }
    });
    feed.start();
    QElapsedTimer clock;
    clock.start();
    std::printf("%8s %10s %10s %9s\n", "elapsed", "app CPU s", "RSS KB", "samples");
    const auto report = [&] {
        std::printf("%7llds %10.3f %10ld %9ld\n", clock.elapsed() / 1000, selfCpuSeconds(),
                    residentKB(), samples);
        std::fflush(stdout);
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        report();
        if (clock.elapsed() >= qint64(seconds) * 1000) {
            feed.stop();
            app.quit();
        }
    });
    tick.start(30'000);
    const int code = app.exec();
    report();
    std::printf("app CPU per minute: %.3f s (%.3f %% of one core)\n",
                selfCpuSeconds() * 60'000 / double(clock.elapsed()),
                selfCpuSeconds() * 100'000 / double(clock.elapsed()));
    return code;
}
