#include "app/kit/platform/LaunchTimer.h"

#include <unistd.h>

#include <time.h>
#include <QLoggingCategory>

#include "platform/ProcFs.h"

namespace tovra::kit::LaunchTimer {
namespace {

Q_LOGGING_CATEGORY(launchLog, "app.corvane.tovra.launch")

bool firstFrameLogged = false;

}  // namespace

std::optional<QDateTime> processStart() {
    // The kernel counts the start in clock ticks since boot; measured against the time since
    // boot now, that is exact to a tick, where the boot time's whole seconds are not.
    const auto stat = platform::readProcStat(getpid());
    const long ticks = sysconf(_SC_CLK_TCK);
    timespec sinceBoot{};
    if (!stat || ticks <= 0 || clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) {
        return std::nullopt;
    }
    const qint64 nowMs = qint64(sinceBoot.tv_sec) * 1000 + sinceBoot.tv_nsec / 1'000'000;
    const qint64 startMs = qint64(stat->startTime) * 1000 / ticks;
    return QDateTime::currentDateTime().addMSecs(-(nowMs - startMs));
}

std::optional<qint64> elapsedMilliseconds(const QDateTime& now) {
    const auto start = processStart();
    if (!start) {
        return std::nullopt;
    }
    return start->msecsTo(now);
}

std::optional<qint64> firstFrame() {
    if (firstFrameLogged) {
        return std::nullopt;
    }
    firstFrameLogged = true;
    const auto elapsed = elapsedMilliseconds(QDateTime::currentDateTime());
    if (elapsed) {
        qCInfo(launchLog, "first frame %lld ms", static_cast<long long>(*elapsed));
    }
    return elapsed;
}

}  // namespace tovra::kit::LaunchTimer
