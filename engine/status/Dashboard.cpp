/*
 * Keeps a live status screen on the terminal until a quit key arrives. runDashboard saves the
 * terminal's settings, turns on raw input and the alternate screen, then loops: it starts a
 * collection on another thread when one is due, takes over a finished result, draws a frame and
 * waits briefly for keys. The worker shares just the collector with the loop and hands its result
 * back through a future, so the metrics need no lock. gSaved has to be filled before gRaw is set,
 * because restoreTerminal relies on both.
 */
#include "engine/status/Dashboard.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>

#include "base/Fd.h"
#include "engine/status/Collector.h"
#include "engine/status/DashboardStyle.h"
#include "engine/status/Prefs.h"
#include "engine/status/Processes.h"
#include "engine/status/Score.h"
#include "engine/units/Units.h"

namespace tovra::status {

// ---- the terminal ----------------------------------------------------------------------------

namespace {

termios gSaved{};
std::atomic<bool> gRaw{false};

// Reached from the quit key, from atexit and from signals; the exchange lets the first caller do
// the work and turns later calls into no-ops.
void restoreTerminal() {
    if (!gRaw.exchange(false))
        return;
    (void)base::writeAll(STDOUT_FILENO, "\x1b[?25h\x1b[?1049l");
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
}

// Putting the default action back and raising the signal again makes the process end by that same
// signal, so its parent sees the true cause.
void onFatalSignal(int sig) {
    restoreTerminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

int runDashboard(const ProcessWatchOptions& watch) {
    if (::tcgetattr(STDIN_FILENO, &gSaved) != 0) {
        (void)base::writeAll(STDERR_FILENO,
                             "system status error: standard input is not a terminal\n");
        return 1;
    }
    termios raw = gSaved;
    // Without ICANON keys arrive without Enter; without ISIG Ctrl-C arrives as byte 3, which the
    // key loop below treats as quit.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    gRaw = true;
    std::atexit(restoreTerminal);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT})
        ::signal(sig, onFatalSignal);
    (void)base::writeAll(STDOUT_FILENO, "\x1b[?1049h\x1b[?25l");
    const char* noColor = std::getenv("NO_COLOR");
    setDashboardColors(noColor == nullptr || *noColor == '\0');
    setDashboardColorDepth(
        colorDepthFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM")));

    Collector collector(watch);
    CollectionSchedule schedule;
    const std::filesystem::path prefs = prefsPath();
    int cpuCores = loadCPUCores(prefs);
    MetricsSnapshot metrics;
    std::string error;
    bool fullCollected = false;
    std::future<CollectionResult> running;
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        // An unfinished collection keeps running valid, so a slow one delays the next instead of
        // overlapping it.
        if (!running.valid() && std::chrono::steady_clock::now() >= nextTick) {
            const CollectionMode mode = schedule.nextMode(std::chrono::system_clock::now());
            running = std::async(std::launch::async,
                                 [&collector, mode] { return collector.collectMode(mode); });
        }
        if (running.valid() &&
            running.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
            CollectionResult r = running.get();
            // Has to be read before recordResult updates the schedule. When a fast result brings
            // the first snapshot, the next collection starts at once; otherwise it waits a second.
            const bool first = !schedule.hasSnapshot;
            error = r.error.value_or("");
            // A result without a collection time leaves the last good metrics on screen.
            if (r.data.collected_at != TimePoint{})
                metrics = r.data;
            if (r.mode == CollectionMode::full && !r.error)
                fullCollected = true;
            recordResult(schedule, r);
            nextTick = std::chrono::steady_clock::now() +
                       (first && schedule.hasSnapshot && r.mode == CollectionMode::fast
                            ? std::chrono::milliseconds(0)
                            : std::chrono::seconds(1));
        }
        // Zeroed so that a failed ioctl reads as 0 × 0, which dashboardView takes as unknown.
        winsize ws{};
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
        const std::string screen = dashboardView(metrics, error, schedule.hasSnapshot,
                                                 fullCollected, cpuCores, ws.ws_col, ws.ws_row);
        // Draws over the old frame from the top left, erasing the rest of each line, which avoids
        // the flicker of a full clear.
        std::string frame = "\x1b[H";
        for (const auto& line : dashboard::splitLines(screen))
            frame += line + "\x1b[K\r\n";
        // Drops the last "\r\n", which would scroll a frame as tall as the terminal.
        frame.resize(frame.size() - 2);
        frame += "\x1b[J";
        (void)base::writeAll(STDOUT_FILENO, frame);

        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char keys[64];
            const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
            for (ssize_t i = 0; i < n; ++i) {
                const char k = keys[i];
                // Arrow and function keys also begin with byte 27 but bring more bytes, so Esc
                // counts when it was read alone.
                if (k == 'q' || k == 'Q' || k == 3 || (k == 27 && n == 1)) {
                    if (running.valid())
                        running.wait();
                    restoreTerminal();
                    return 0;
                }
                if (k == 'c' || k == 'C') {
                    static const std::vector<int> options = {2, 4, 8, 0};
                    auto it = std::find(options.begin(), options.end(), cpuCores);
                    // Steps 2, 4, 8, 0 and back to 2; a stored number outside the list also goes
                    // to 2.
                    cpuCores = it == options.end() || it + 1 == options.end() ? 2 : *(it + 1);
                    saveCPUCores(prefs, cpuCores);
                }
            }
        }
    }
}

}  // namespace tovra::status
