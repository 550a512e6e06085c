/*
 * Holds one process-wide sink behind a mutex, with its level in an atomic so that a disabled line
 * costs a single load. log_line() copies the sink pointer under the lock but calls it unlocked, so
 * a sink may log or be replaced meanwhile.
 */
#include "engine/duplicates/core/helpers/Log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tovra::finder {

namespace {
std::mutex sink_mutex;
std::shared_ptr<const LogSink> current_sink;
// -1 is below Error (0), so every level is off until a sink is installed.
std::atomic<int> enabled_level{-1};
}  // namespace

void set_log_sink(LogSink sink, LogLevel max_level) {
    std::lock_guard lock(sink_mutex);
    current_sink = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    enabled_level = current_sink ? static_cast<int>(max_level) : -1;
}

bool log_enabled(LogLevel level) {
    return static_cast<int>(level) <= enabled_level.load(std::memory_order_relaxed);
}

void log_line(LogLevel level, std::string_view target, std::string_view line) {
    if (!log_enabled(level)) {
        return;
    }
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
    }
    if (sink) {
        (*sink)(level, target, line);
    }
}

}  // namespace tovra::finder
