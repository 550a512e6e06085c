#pragma once

// Debug lines around a named step: its name when it starts, "<name>: Done in <time>" when it ends.

#include <chrono>
#include <string>
#include <string_view>

#include "engine/duplicates/core/common/Diagnostics.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

// The targets the two searches log their steps under, and their whole runs.
inline constexpr std::string_view kDuplicateTarget = "tovra_finder_core::tools::duplicate::core";
inline constexpr std::string_view kSimilarImagesTarget =
    "tovra_finder_core::tools::similar_images::core";
inline constexpr std::string_view kDuplicateTraitsTarget =
    "tovra_finder_core::tools::duplicate::traits";
inline constexpr std::string_view kSimilarImagesTraitsTarget =
    "tovra_finder_core::tools::similar_images::traits";

class StepLog {
  public:
    StepLog(std::string_view target, std::string_view name, LogLevel level = LogLevel::Debug)
        : target_(target), name_(name), level_(level), start_(std::chrono::steady_clock::now()) {
        if (log_enabled(level_)) {
            log_line(level_, target_, name_);
        }
    }
    ~StepLog() {
        if (log_enabled(level_)) {
            log_line(level_, target_, name_ + ": Done in " + format_duration(elapsed()));
        }
    }
    StepLog(const StepLog&) = delete;
    StepLog& operator=(const StepLog&) = delete;

    std::chrono::nanoseconds elapsed() const { return std::chrono::steady_clock::now() - start_; }

  private:
    std::string target_;
    std::string name_;
    LogLevel level_;
    std::chrono::steady_clock::time_point start_;
};

inline void log_debug(std::string_view target, const std::string& line) {
    if (log_enabled(LogLevel::Debug)) {
        log_line(LogLevel::Debug, target, line);
    }
}

}  // namespace tovra::finder
