#pragma once

// The time from the process's start to its first frame, written to the log once.

#include <QDateTime>
#include <optional>

namespace tovra::kit::LaunchTimer {

// When the kernel started this process; none when /proc cannot tell.
std::optional<QDateTime> processStart();
std::optional<qint64> elapsedMilliseconds(const QDateTime& now);
// Logs "first frame <n> ms" on the first call only, and returns the figure that call found.
std::optional<qint64> firstFrame();

}  // namespace tovra::kit::LaunchTimer
