/*
 * Switches a terminal between the user's modes and raw mode on the alternate screen, and keeps
 * track of that across exits and signals. Opening a session checks the descriptor, puts the saved
 * and raw modes in file-level globals, installs the handlers and then enters raw mode. The
 * handlers and the destructor work on those same globals, which describe one session at a time.
 * Resizes and resumes are flagged by the handlers, which also write to a pipe so that a poll
 * returns and the flags can be taken.
 */
#include "engine/common/term/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tovra::term {
namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What the handlers need, in plain globals: they may run at any moment.
int gIn = -1, gOut = -1;
termios gSaved{};
termios gRaw{};
// True while the raw modes are on. The exchange in restoreModes lets one caller undo them and
// makes the others return, so exit, a signal and the destructor may each try.
std::atomic<bool> gActive{false};
std::atomic<bool> gResized{false}, gResumed{false};
int gWake[2] = {-1, -1};

void writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Async-signal-safe: only tcsetattr and write.
void restoreModes() {
    if (!gActive.exchange(false))
        return;
    writeAll(gOut, kLeave, sizeof kLeave - 1);
    ::tcsetattr(gIn, TCSAFLUSH, &gSaved);
}

void enterModes() {
    ::tcsetattr(gIn, TCSAFLUSH, &gRaw);
    writeAll(gOut, kEnter, sizeof kEnter - 1);
    gActive = true;
}

void wake() {
    char b = 1;
    // The pipe does not block: when it is full the byte is dropped, and those already in it still
    // wake the poll.
    [[maybe_unused]] auto n = ::write(gWake[1], &b, 1);
}

// What was installed before us (a crash reporter, say), handed the signal once modes are back.
struct sigaction gPrevious[65];

extern "C" void onFatal(int sig) {
    int saved = errno;
    // The signal is blocked while its handler runs, so the one raised below arrives after the
    // return and meets the previous action.
    restoreModes();
    ::sigaction(sig, &gPrevious[sig], nullptr);
    ::raise(sig);
    errno = saved;
}

extern "C" void onStop(int) {
    int saved = errno;
    restoreModes();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    errno = saved;
}

extern "C" void onContinue(int) {
    int saved = errno;
    // onStop set SIGTSTP to its default so that the process would really stop; the handler has to
    // be installed again for the next Ctrl-Z.
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    enterModes();
    gResumed = true;
    wake();
    errno = saved;
}

extern "C" void onResize(int) {
    int saved = errno;
    gResized = true;
    wake();
    errno = saved;
}

void install(int sig, void (*handler)(int), struct sigaction* previous = nullptr) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, previous);
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(int inFd, int outFd) {
    termios saved{};
    if (!::isatty(inFd) || ::tcgetattr(inFd, &saved) != 0)
        return nullptr;
    if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    return std::unique_ptr<TerminalSession>(new TerminalSession(inFd, outFd, saved));
}

TerminalSession::TerminalSession(int in, int out, const termios& saved) : in_(in), out_(out) {
    gIn = in;
    gOut = out;
    gSaved = saved;
    gRaw = saved;
    gRaw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    gRaw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    gRaw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    gRaw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    gRaw.c_cflag |= CS8;
    // A read returns as soon as one byte is there, with no timer.
    gRaw.c_cc[VMIN] = 1;
    gRaw.c_cc[VTIME] = 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(restoreModes);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction current {};
        ::sigaction(sig, nullptr, &current);
        // A later session finds onFatal in place; saving it as the previous action would make the
        // handler raise into itself.
        if (current.sa_handler != onFatal)
            install(sig, onFatal, &gPrevious[sig]);
    }
    install(SIGTSTP, onStop);
    install(SIGCONT, onContinue);
    install(SIGWINCH, onResize);
    enterModes();
}

TerminalSession::~TerminalSession() {
    restore();
}

void TerminalSession::restore() {
    restoreModes();
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH})
        ::signal(sig, SIG_DFL);
}

Size TerminalSession::size() const {
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) != 0)
        return {};
    return {ws.ws_col, ws.ws_row};
}

void TerminalSession::write(const std::string& bytes) const {
    writeAll(out_, bytes.data(), bytes.size());
}

bool TerminalSession::takeResized() {
    // Reads and clears in one step, so a resize arriving meanwhile is not lost.
    return gResized.exchange(false);
}
bool TerminalSession::takeResumed() {
    return gResumed.exchange(false);
}
int TerminalSession::wakeFd() {
    return gWake[0];
}

}  // namespace tovra::term
