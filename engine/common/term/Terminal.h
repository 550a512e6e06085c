#pragma once

// A terminal taken over by an interactive view: raw input, the alternate screen, no cursor.
// The modes the user had are put back on every way out: the session's end, exit(), a fatal
// signal (then the signal goes on), a stop (Ctrl-Z; raw mode returns on SIGCONT).

#include <termios.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tovra::term {

struct Size {
    int columns = 0;
    int rows = 0;
    bool operator==(const Size&) const = default;
};

class TerminalSession {
  public:
    // Fails (nothing) when `fd` is not a terminal.
    static std::unique_ptr<TerminalSession> open(int inFd, int outFd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Size size() const;
    void write(const std::string& bytes) const;
    int inFd() const { return in_; }

    // Set by SIGWINCH and SIGCONT; the loop takes and clears them.
    static bool takeResized();
    static bool takeResumed();
    // Written to (one byte) by the signal handlers so a poll wakes.
    static int wakeFd();

    // Puts the user's modes back now (idempotent); the destructor calls it.
    void restore();

  private:
    TerminalSession(int in, int out, const termios& saved);
    int in_, out_;
};

}  // namespace tovra::term
