#pragma once

// What the engine's own commands print for a person (no --events): sizes and counts in words,
// and a progress line that only a terminal sees.

#include <chrono>
#include <cstdint>
#include <string>

namespace tovra::engine {

// "512 B", "1.5 KB", "12.0 MB", "340 GB": decimal units, as the tools print them.
std::string sizeText(std::int64_t bytes);
// "1 file", "2,345 files": `one` and `many` are the two forms of the noun.
std::string countText(std::int64_t n, const std::string& one, const std::string& many);

// One line on standard error, rewritten in place, shown only when standard error is a terminal
// and only once the work has taken a second; cleared before anything else is printed.
class ProgressLine {
  public:
    explicit ProgressLine(int fd = 2);
    ~ProgressLine();
    void show(const std::string& text);
    void clear();

  private:
    int fd_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_{};
};

}  // namespace tovra::engine
