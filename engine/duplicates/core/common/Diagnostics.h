#pragma once

// Small diagnostics helpers: a named stopwatch for the trace log and the text given when a
// file-format library crashes on a file.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::finder {

class Timer {
  public:
    explicit Timer(std::string name);
    void checkpoint(std::string label);
    std::string report(std::string label, bool one_line);

    const std::vector<std::pair<std::string, std::chrono::nanoseconds>>& entries() const {
        return entries_;
    }

  private:
    std::string name_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> entries_;
};

std::string create_crash_message(std::string_view library_name, std::string_view file_path,
                                 std::string_view issue_tracker_address);

// "12.3ms"-style text of an elapsed time, for "…: Done in {}" debug lines.
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace tovra::finder
