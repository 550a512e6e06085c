#pragma once

// Notices on standard output, warnings and errors on standard error, each behind a short prefix
// that is styled only when its stream is a terminal. Errors are counted: the count becomes the
// tool's exit status.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::store {

// ESC [2K (erase the line), ESC [0G (first column).
inline constexpr std::string_view kClearLineData = "\x1b[2K\x1b[0G";

// Every line feed not followed by another replaced by `indentation`.
std::string indent(std::string_view text, std::string_view indentation);

class Printer {
  public:
    // The streams are descriptors so tests can hand pipes or ptys in.
    explicit Printer(int outFd = 1, int errFd = 2);

    // Items joined by the separator, then the terminator, in one write; a failed write is dropped.
    static void print(const std::vector<std::string>& items, std::string_view separator,
                      std::string_view terminator, int fd);
    void print(const std::vector<std::string>& items, std::string_view prefix,
               std::string_view format, std::string_view separator, std::string_view terminator,
               int fd) const;

    void notice(const std::vector<std::string>& items, std::string_view separator = " ",
                std::string_view terminator = "\n") const;
    void warning(const std::vector<std::string>& items, const std::exception* error = nullptr,
                 std::string_view separator = " ", std::string_view terminator = "\n") const;
    void error(const std::vector<std::string>& items, const std::exception* error = nullptr,
               std::string_view separator = " ", std::string_view terminator = "\n") const;
    void clearCurrentLine() const;

    std::uint64_t errorCount() const { return count_->load(); }
    // 0, or the count held to the largest exit status.
    int exitStatus() const;
    int outFd() const { return out_; }
    int errFd() const { return err_; }

  private:
    void report(const std::vector<std::string>& items, const std::exception* error,
                std::string_view prefix, std::string_view format, std::string_view separator,
                std::string_view terminator) const;
    std::shared_ptr<std::atomic<std::uint64_t>> count_;
    int out_, err_;
};

// The tool's one printer.
Printer& storePrinter();

}  // namespace tovra::store
