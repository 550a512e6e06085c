/*
 * Runs a program to its end on the calling thread while reading its output, and enforces the time
 * limit, the output cap and the stop request from a single poll loop. Each of the three goes
 * through the same `end` step: SIGINT once, then SIGKILL after ten seconds where a kill is wanted.
 * While a program runs, its process group sits in a fixed table of atomics, from which
 * signalRunningPrograms can pass on a signal.
 */
#include "engine/updates/core/ProgramRunner.h"

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "base/Process.h"
#include "base/Utf8.h"

namespace tovra::updates {
namespace {

// The groups of the programs running now; 0 marks a free slot. Atomics alone, so that a
// signal handler may read them.
std::atomic<pid_t> running[16];
// An atomic that fell back to a lock could deadlock inside a signal handler.
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Holds a slot of the table for as long as the program's run is in scope. The compare-and-exchange
// from 0 claims a slot in one step, so two threads starting programs together cannot take the same
// one.
struct Running {
    explicit Running(pid_t group) {
        for (auto& slot : running) {
            pid_t free = 0;
            if (slot.compare_exchange_strong(free, group)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ~Running() {
        if (slot_)
            slot_->store(0);
    }
    // Stays null when no slot was claimed, so the destructor clears nothing that belongs to
    // another run.
    std::atomic<pid_t>* slot_ = nullptr;
};

}  // namespace

// A negative pid addresses the whole group. The test for > 0 matters: kill with 0 would signal
// this process's own group.
void signalRunningPrograms(int sig) noexcept {
    for (const auto& slot : running)
        if (const pid_t group = slot.load(); group > 0)
            ::kill(-group, sig);
}

std::string ProgramResult::failure() const {
    if (timedOut)
        return "timed out";
    if (tooLarge)
        return "wrote more than it may";
    if (stopped)
        return "stopped";
    return "exit " + std::to_string(code);
}

ProgramResult runBoundedProgram(const std::string& path, const std::vector<std::string>& args,
                                const ProgramOptions& options) {
    using Clock = std::chrono::steady_clock;
    base::SpawnOptions spawn;
    spawn.argv = {path};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.environment = options.environment;
    spawn.in = base::Stdio::null;
    spawn.out = base::Stdio::pipe;
    spawn.err = options.captureStderr ? base::Stdio::pipe : base::Stdio::inherit;
    // A group of its own: a stop or a limit reaches whatever the program started.
    spawn.ownProcessGroup = true;
    spawn.beforeExec = options.beforeExec;
    // A bare name is refused rather than looked up in PATH; 127 is also what a failed start gives.
    if (path.find('/') == std::string::npos)
        return {127, {}};
    auto child = base::Child::spawn(spawn);
    if (!child)
        return {127, {}};
    const Running registered(child->pid());
    ProgramResult result;
    std::string buffer, pending;
    std::vector<pollfd> fds;
    fds.push_back({child->stdoutFd(), POLLIN, 0});
    if (options.captureStderr)
        fds.push_back({child->stderrFd(), POLLIN, 0});
    const auto start = Clock::now();
    std::optional<Clock::time_point> killAt;
    bool asked = false;
    // Sends SIGINT at most once, but a later call can still arm the kill: a stop with killOnStop
    // off waits, and if the time limit then passes, the ten seconds begin to run.
    const auto end = [&](bool kill) {
        if (!asked) {
            asked = true;
            child->signal(SIGINT);
        }
        if (kill && !killAt)
            killAt = Clock::now() + std::chrono::seconds(10);
    };
    // Lines at the pace asked for; the newest one held back waits for its turn.
    std::optional<std::string> held;
    std::optional<Clock::time_point> lastLine;
    // With a pace of 100 ms and lines at 0, 30 and 60 ms, the first goes out at once, the second
    // is held and the third replaces it; the loop hands the third on once 100 ms have passed. A
    // held line implies that lastLine is set, which the loop relies on.
    const auto line = [&](std::string text) {
        const auto now = Clock::now();
        if (options.linePace.count() > 0 && lastLine && now - *lastLine < options.linePace) {
            held = std::move(text);
            return;
        }
        held.reset();
        lastLine = now;
        options.onLine(text);
    };
    char chunk[65536];
    std::size_t open = fds.size();
    std::optional<Clock::time_point> endedAt;
    for (;;) {
        const auto now = Clock::now();
        if (options.limit && !result.timedOut && now - start > *options.limit) {
            result.timedOut = true;
            end(true);
        }
        if (options.stop && !result.stopped && options.stop()) {
            result.stopped = true;
            end(options.killOnStop);
        }
        if (killAt && now > *killAt)
            child->signal(SIGKILL);
        if (!endedAt && child->hasEnded())
            endedAt = now;
        // The wait ends with the program: a process it started in a session of its own may hold
        // its output for ever.
        if (endedAt && (open == 0 || now - *endedAt >= base::RunOptions::kAfterExit))
            break;
        if (held && now - *lastLine >= options.linePace) {
            lastLine = now;
            options.onLine(*std::exchange(held, std::nullopt));
        }
        // The short timeout brings the loop back to the limit, stop and end checks even when the
        // program is silent. Once each descriptor is -1, poll ignores them and serves as a 20 ms
        // sleep.
        const int ready = ::poll(fds.data(), fds.size(), open == 0 ? 20 : 50);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(p.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // End of output or a read error closes this stream for the loop: poll skips an entry
            // with descriptor -1, and `open` counts the streams left.
            if (n <= 0) {
                p.fd = -1;
                --open;
                continue;
            }
            const std::string_view got(chunk, static_cast<std::size_t>(n));
            // After the cap is passed, reading goes on and the bytes are dropped, so that the
            // program is not stuck on a full pipe while it is asked to end.
            if (!result.tooLarge) {
                buffer.append(got);
                if (buffer.size() > options.maxOutput) {
                    if (options.keepTail) {
                        // Drops from the front: with a cap of 1000, a buffer of 1000 that gains
                        // 300 loses its first 300.
                        buffer.erase(0, buffer.size() - options.maxOutput);
                    } else {
                        result.tooLarge = true;
                        buffer.clear();
                        end(true);
                    }
                }
            }
            if (options.onLine) {
                pending.append(got);
                for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    line(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
                // Bounds the memory a line without a newline can take: the piece so far is handed
                // on as a line and collecting starts afresh.
                if (pending.size() > options.maxOutput) {
                    line(pending);
                    pending.clear();
                }
            }
        }
    }
    if (held)
        options.onLine(*held);
    // Whatever the program left in its group goes with it.
    child->signal(SIGKILL);
    auto status = child->wait();
    // The caller gets valid UTF-8 or an empty string.
    if (!base::isValidUtf8(buffer))
        buffer.clear();
    result.out = std::move(buffer);
    // Limits come before the real exit status, since a program that was ended may still exit with
    // 0. A death by signal is given as 128 plus its number, so SIGKILL (9) gives 137.
    if (result.timedOut)
        result.code = 124;
    else if (result.tooLarge)
        result.code = 125;
    else if (!status)
        result.code = 127;
    else
        result.code = status->exited() ? status->code : 128 + status->signal;
    return result;
}

}  // namespace tovra::updates
