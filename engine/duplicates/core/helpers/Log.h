#pragma once

// A levelled logging facade. Nothing is printed unless a sink is installed; callers check
// log_enabled() before building a costly line.

#include <functional>
#include <string_view>

namespace tovra::finder {

enum class LogLevel { Error = 0, Info = 1, Debug = 2, Trace = 3 };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view line)>;

// Installs `sink` for records at `max_level` and more severe; an empty sink switches logging off.
void set_log_sink(LogSink sink, LogLevel max_level);
bool log_enabled(LogLevel level);
void log_line(LogLevel level, std::string_view target, std::string_view line);

}  // namespace tovra::finder
