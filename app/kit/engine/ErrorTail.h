#pragma once

// The end of a process's standard error, kept so that a failed run can be reported with the
// engine's last message. Fed from a reader thread, read by whoever ends the run.

#include <QString>
#include <mutex>
#include <string>
#include <string_view>

namespace tovra::kit {

class ErrorTail {
  public:
    static constexpr int maxCharacters = 4000;  // user-perceived characters

    // One chunk as read from the pipe. A character split between two chunks is kept whole;
    // invalid bytes become U+FFFD rather than losing the message around them.
    void append(std::string_view chunk);
    // The last non-empty line of the kept text, not trimmed; empty when there is none.
    QString lastLine() const;
    QString text() const;

  private:
    mutable std::mutex mutex_;
    QString text_;
    std::string pending_;  // the start of a character whose remaining bytes are still to come
};

}  // namespace tovra::kit
