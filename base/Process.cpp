/*
 * Starts child processes, feeds and drains their pipes, and collects their exit status.
 * Child::spawn makes the pipes and uses posix_spawn, or fork when `beforeExec` must run before the
 * program does; both ways end in adopt, which moves our pipe ends into the Child. `reaped_`
 * records that the status was collected, after which the pid is no longer used. runProcess takes
 * the pipe ends out of the Child and drives them in a poll loop until the child has ended, then
 * waits for it. runDetached gives the child no pipes and watches it only for a short time.
 */
#include "base/Process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/Fd.h"

extern char** environ;

namespace tovra::base {
namespace {

// Must be called right after the failing call, before another one can change errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Setting -1 makes a second close of the same variable do nothing, so cleanup paths may overlap.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// An exit with code 3 becomes {3, 0} and a death by SIGKILL becomes {-1, 9}.
ExitStatus decode(int status) {
    if (WIFSIGNALED(status))
        return {-1, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
}

// The pointers refer to the strings in `v`, which must stay alive and unchanged until the spawn is
// done. The null at the end is the terminator that exec expects.
std::vector<char*> cStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const auto& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// The fork-and-wait form of spawn, for a child that must be told of before it runs its program:
// it waits on `go` until `beforeExec` has returned, then sets itself up as posix_spawn would.
// Only async-signal-safe calls between fork and execve: the parent may run threads.
Expected<pid_t, std::error_code> spawnAfterTelling(const SpawnOptions& options,
                                                   const int (&fds)[3][2], const Stdio (&modes)[3],
                                                   char* const* argv, char* const* env) {
    // `go` carries one byte from parent to child as leave to proceed; `failed` carries an errno
    // back. Both are close-on-exec, so the program never sees them.
    int go[2], failed[2];
    if (::pipe2(go, O_CLOEXEC) != 0)
        return unexpected(lastError());
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        const auto e = lastError();
        ::close(go[0]);
        ::close(go[1]);
        return unexpected(e);
    }
    // The highest number the program is to keep: at least 2 for the standard streams, and 7 when a
    // descriptor is passed as 7.
    int highest = 2;
    for (auto [from, to] : options.passFds)
        highest = std::max(highest, to);
    const char* dir = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Default actions are set before the mask is cleared, so a signal that becomes deliverable
        // then does not run one of the parent's handlers in the child.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A new session already makes the child the leader of its own group, so the two options
        // need only one call.
        if (options.newSession)
            ::setsid();
        else if (options.ownProcessGroup)
            ::setpgid(0, 0);
        char word = 0;
        ssize_t n;
        while ((n = ::read(go[0], &word, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1)
            ::_exit(127);
        for (int i = 0; i < 3; ++i) {
            if (modes[i] == Stdio::pipe) {
                ::dup2(i == 0 ? fds[i][0] : fds[i][1], i);
            } else if (modes[i] == Stdio::null) {
                // If open() already returned the wanted number, the stream is in place, and
                // closing it would lose it.
                const int null = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
                if (null >= 0 && null != i) {
                    ::dup2(null, i);
                    ::close(null);
                }
            }
        }
        // Above every descriptor the child is given, so that no dup2 below lands on it.
        const int report = ::fcntl(failed[1], F_DUPFD_CLOEXEC, highest + 1);
        // dup2 onto the same number changes nothing and would leave close-on-exec set, so that
        // case clears the flag itself.
        for (auto [from, to] : options.passFds) {
            if (from == to)
                ::fcntl(to, F_SETFD, 0);
            else
                ::dup2(from, to);
        }
        // What the program is not given closes when it starts; `report` until then.
        ::close_range(static_cast<unsigned>(highest) + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        // execve returns only on failure. A failed chdir also ends up in the report below, so the
        // program never runs in the wrong directory.
        if (!dir || ::chdir(dir) == 0)
            ::execve(argv[0], argv, env);
        // Saved first, as the write may change errno.
        const int e = errno;
        (void)!::write(report, &e, sizeof e);
        ::_exit(127);
    }
    // Kept before the closes below, which could overwrite the reason fork failed.
    const int forkError = errno;
    ::close(go[0]);
    ::close(failed[1]);
    if (pid < 0) {
        ::close(go[1]);
        ::close(failed[0]);
        return unexpected(std::error_code(forkError, std::generic_category()));
    }
    options.beforeExec(pid);
    (void)writeAllNoSigpipe(go[1], "1");
    ::close(go[1]);
    // Nothing comes once the program runs (the pipe closes at execve); an errno when it did not.
    int e = 0;
    ssize_t n;
    while ((n = ::read(failed[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(failed[0]);
    // A whole errno means the child is exiting without having run the program. It is collected
    // here because the caller gets no Child to wait with.
    if (n == static_cast<ssize_t>(sizeof e)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return unexpected(std::error_code(e, std::generic_category()));
    }
    return pid;
}

}  // namespace

// The child ends of these go to the child; ours are handed to the Child.
struct Pipes {
    // -1 marks an end that was never opened or has been handed on, so the destructor closes just
    // what is still held on whichever path spawn returns.
    int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    ~Pipes() {
        for (auto& p : fds)
            for (int& fd : p)
                closeFd(fd);
    }
};

Expected<Child, std::error_code> Child::spawn(const SpawnOptions& options) {
    if (options.argv.empty())
        return unexpected(std::make_error_code(std::errc::invalid_argument));

    Pipes pipes;
    const Stdio modes[3] = {options.in, options.out, options.err};
    for (int i = 0; i < 3; ++i) {
        // Close-on-exec keeps these ends out of other programs started meanwhile; the dup2 onto 0,
        // 1 or 2 makes a copy without the flag.
        if (modes[i] == Stdio::pipe && ::pipe2(pipes.fds[i], O_CLOEXEC) != 0) {
            return unexpected(lastError());
        }
    }

    if (options.beforeExec) {
        // This path calls execve directly, which does no PATH search, and it may change directory
        // first, so an absolute path is required.
        if (options.argv[0].empty() || options.argv[0][0] != '/')
            return unexpected(std::make_error_code(std::errc::invalid_argument));
        auto argv = cStrings(options.argv);
        // Declared outside the if so that the array lives until the spawn call returns. No
        // `environment` means this process's own; an empty list means an empty one.
        std::vector<char*> envp;
        if (options.environment)
            envp = cStrings(*options.environment);
        auto pid = spawnAfterTelling(options, pipes.fds, modes, argv.data(),
                                     options.environment ? envp.data() : environ);
        if (!pid)
            return unexpected(pid.error());
        return adopt(*pid, options.ownProcessGroup || options.newSession, pipes);
    }

    // The actions run in the child in the order they are added, so the order below matters:
    // standard streams, passed descriptors, closing the rest, then the directory.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);

    for (int i = 0; i < 3; ++i) {
        if (modes[i] == Stdio::pipe) {
            // The child reads from the read end of stdin's pipe and writes to the write ends.
            int childEnd = (i == 0) ? pipes.fds[i][0] : pipes.fds[i][1];
            posix_spawn_file_actions_adddup2(&actions, childEnd, i);
        } else if (modes[i] == Stdio::null) {
            posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        }
    }
    int highest = 2;
    for (auto [from, to] : options.passFds) {
        posix_spawn_file_actions_adddup2(&actions, from, to);
        highest = std::max(highest, to);
    }
    // Must follow the dup2 actions, whose sources may lie above `highest`: passing 9 as 3 closes
    // from 4 up, and 9 may go only once it has been copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    if (!options.workingDirectory.empty()) {
        // The program is started after this, so a relative argv[0] with a slash is looked up from
        // the new directory.
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }

    // Blocked and ignored signals would otherwise be inherited through exec, and a program started
    // with SIGTERM blocked would not react to it.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group whose id is the child's pid, which is what signal() relies on
        // when it sends to -pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    auto argv = cStrings(options.argv);
    std::vector<char*> envp;
    if (options.environment)
        envp = cStrings(*options.environment);
    char** env = options.environment ? envp.data() : environ;

    pid_t pid = -1;
    // As in a shell, only a name without a slash is searched for in PATH.
    bool search = options.argv[0].find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
                    : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The posix_spawn functions return the error number and need not set errno.
    if (rc != 0)
        return unexpected(std::error_code(rc, std::generic_category()));

    return adopt(pid, options.ownProcessGroup || options.newSession, pipes);
}

// Takes our three ends and leaves -1 behind, so `pipes` later closes only the child's ends. If
// this process kept a write end open, reading the child's output would never reach its end. A
// stream without a pipe stays -1.
Child Child::adopt(pid_t pid, bool ownGroup, Pipes& pipes) {
    Child child;
    child.pid_ = pid;
    child.ownGroup_ = ownGroup;
    child.in_ = std::exchange(pipes.fds[0][1], -1);
    child.out_ = std::exchange(pipes.fds[1][0], -1);
    child.err_ = std::exchange(pipes.fds[2][0], -1);
    return child;
}

// The source is left with no pid, marked as reaped and without descriptors, so its destructor has
// nothing to do.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      ownGroup_(o.ownGroup_),
      reaped_(std::exchange(o.reaped_, true)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)) {}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        closeAll();
        pid_ = std::exchange(o.pid_, -1);
        ownGroup_ = o.ownGroup_;
        reaped_ = std::exchange(o.reaped_, true);
        in_ = std::exchange(o.in_, -1);
        out_ = std::exchange(o.out_, -1);
        err_ = std::exchange(o.err_, -1);
    }
    return *this;
}

// Neither kills nor blocks: a child that has already ended is collected, and one still running
// goes on.
Child::~Child() {
    closeAll();
    if (pid_ > 0 && !reaped_)
        tryWait();
}

void Child::closeAll() {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
}

void Child::closeStdin() {
    closeFd(in_);
}
// From here on the caller owns and closes the descriptor; -1 means there was no pipe or it was
// taken before.
int Child::takeStdin() {
    return std::exchange(in_, -1);
}
int Child::takeStdout() {
    return std::exchange(out_, -1);
}
int Child::takeStderr() {
    return std::exchange(err_, -1);
}

// Once the child is reaped its pid may belong to another process, so nothing is sent. With a group
// of its own, the whole group gets the signal, including processes the child started there.
bool Child::signal(int sig) const {
    if (pid_ <= 0 || reaped_)
        return false;
    return (ownGroup_ ? ::kill(-pid_, sig) : ::kill(pid_, sig)) == 0;
}

// Blocks until the child ends. A signal that interrupts the wait does not end it.
Expected<ExitStatus, std::error_code> Child::wait() {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return unexpected(lastError());
    }
    reaped_ = true;
    return decode(status);
}

// WNOWAIT leaves the status uncollected, so the pid stays reserved and signal() and wait() still
// work afterwards. While the child runs, waitid also returns 0, but si_pid stays 0; that is why it
// is compared.
bool Child::hasEnded() const {
    if (pid_ <= 0 || reaped_)
        return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

// Nothing means still running, already reaped or a failed waitpid; the status itself is handed out
// once.
std::optional<ExitStatus> Child::tryWait() {
    if (reaped_)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return std::nullopt;
    reaped_ = true;
    return decode(status);
}

Expected<RunResult, std::error_code> runProcess(const RunOptions& options) {
    auto spawned = Child::spawn(options.spawn);
    if (!spawned)
        return unexpected(spawned.error());
    Child child = std::move(spawned).value();

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::optional<Clock::time_point> killAt;
    RunResult result;
    std::string_view pending = options.input;

    int in = child.takeStdin(), out = child.takeStdout(), err = child.takeStderr();
    // A child that does not read its input must not block this loop: it could be stuck itself,
    // waiting for its output to be drained.
    if (in >= 0)
        ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    // With nothing to send, the child should see the end of its input at once.
    if (in >= 0 && pending.empty())
        closeFd(in);

    // Only the first call counts, so later reasons to stop do not push the kill back. With
    // `killAfter` of 2 s the child gets the stop signal now and SIGKILL about 2 s later if it is
    // still there.
    auto beginStop = [&] {
        if (killAt)
            return;
        child.signal(options.stopSignal);
        killAt = Clock::now() + options.killAfter;
    };

    std::optional<Clock::time_point> endedAt;
    for (;;) {
        const auto now = Clock::now();
        // The time limit is tested first and either branch sets `killAt`, so a run is never marked
        // both timed out and stopped. Past the deadline SIGKILL is repeated on each pass until the
        // loop ends.
        if (!killAt) {
            if (options.timeLimit && now - started >= *options.timeLimit) {
                result.timedOut = true;
                beginStop();
            } else if (options.stop.stop_requested()) {
                result.stopped = true;
                beginStop();
            }
        } else if (now >= *killAt) {
            child.signal(SIGKILL);
        }
        if (!endedAt && child.hasEnded())
            endedAt = now;
        // The run ends with the child: what it left behind may hold its pipes for ever.
        if (endedAt && ((out < 0 && err < 0) || now - *endedAt >= options.afterExit))
            break;
        if (endedAt)
            closeFd(in);

        // Built anew on each pass, so closed streams drop out.
        pollfd fds[3];
        nfds_t n = 0;
        for (int fd : {out, err}) {
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        }
        if (in >= 0)
            fds[n++] = {in, POLLOUT, 0};
        if (n == 0) {
            // Output closed: the child is ending (or has detached its output); wait for it
            // while still honouring the time limit.
            ::poll(nullptr, 0, 20);
            continue;
        }
        // A stop request, a passed deadline or the child's end does not wake this poll; the 20 ms
        // limit bounds how late they are noticed.
        if (::poll(fds, n, 20) < 0 && errno != EINTR)
            return unexpected(lastError());

        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            // A reference to the loop's own variable, so that closeFd below sets it to -1 and the
            // stream leaves the next poll.
            int& fd = fds[i].fd == out ? out : fds[i].fd == err ? err : in;
            if (&fd == &in) {
                if (fds[i].revents & (POLLERR | POLLHUP)) {
                    closeFd(in);
                    continue;
                }
                // A child that closed its input must give EPIPE here, not kill this process.
                ssize_t w = writeNoSigpipe(in, pending);
                if (w > 0)
                    pending.remove_prefix(static_cast<std::size_t>(w));
                // A full pipe or an interrupted write keeps the rest for a later pass. Once all is
                // sent, closing tells the child that its input has ended.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty())
                    closeFd(in);
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                std::string& into = &fd == &out ? result.out : result.err;
                std::size_t take = static_cast<std::size_t>(r);
                if (options.outputLimit) {
                    // One byte past the limit is kept: enough to tell that it was passed.
                    const std::size_t cap = *options.outputLimit + 1;
                    // With a limit of 100 the cap is 101: holding 90 bytes and reading 50 keeps
                    // 11, and 101 > 100 marks the overflow. Later output is still read but
                    // dropped, so the child does not block on a full pipe. Each stream has its own
                    // count.
                    take = into.size() >= cap ? 0 : std::min(take, cap - into.size());
                }
                into.append(buf, take);
                if (options.outputLimit && into.size() > *options.outputLimit &&
                    !result.overflowed) {
                    result.overflowed = true;
                    beginStop();
                }
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of file or a real error finishes this stream; the loop goes on until the
                // child has ended as well.
                closeFd(fd);
            }
        }
    }
    // Must come before wait(): the child has ended but is not reaped, so its pid still names its
    // group, and signal() sends nothing after reaping.
    if (options.endGroupAfterExit)
        child.signal(SIGKILL);
    auto status = child.wait();
    if (!status)
        return unexpected(status.error());
    closeFd(in);
    closeFd(out);
    closeFd(err);
    result.status = *status;
    return result;
}

// An empty optional means the child was still running after `failWithin` and is left to run; a
// status means it ended within that time, whatever its exit code.
Expected<std::optional<ExitStatus>, std::error_code> runDetached(
    const std::vector<std::string>& argv, std::chrono::milliseconds failWithin) {
    SpawnOptions spawn;
    spawn.argv = argv;
    spawn.in = spawn.out = spawn.err = Stdio::null;
    spawn.newSession = true;
    auto child = Child::spawn(spawn);
    if (!child)
        return unexpected(child.error());
    const auto deadline = std::chrono::steady_clock::now() + failWithin;
    // If the call fails it gives -1, which UniqueFd holds as no descriptor, and the loop falls
    // back to short sleeps.
    UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, child->pid(), 0)));
    for (;;) {
        // Asked before the deadline is looked at, so a child that ended during the last wait is
        // still reported, and a `failWithin` of zero gets one check.
        if (auto status = child->tryWait())
            return std::optional<ExitStatus>(*status);
        // The cast cuts off fractions, so less than 1 ms left counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::optional<ExitStatus>();
        // The process descriptor tells of the end; a kernel without one is asked every 10 ms.
        pollfd p{ended.get(), POLLIN, 0};
        if (ended.valid())
            (void)::poll(&p, 1, static_cast<int>(left.count()));
        else
            (void)::poll(nullptr, 0, static_cast<int>(std::min<long>(left.count(), 10)));
    }
}

}  // namespace tovra::base
