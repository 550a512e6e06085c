#include "engine/runner/relay/Relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/Fd.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/system/ToolRecord.h"

namespace tovra::engine {
namespace {

volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gChild = 0;

}  // namespace

void onInterrupt(int) {
    gInterrupted = 1;
    if (gChild > 0)
        ::kill(static_cast<pid_t>(gChild), SIGINT);
}

bool interrupted() {
    return gInterrupted != 0;
}
EventStyle engineEventStyle() {
    return {base::JsonEscaping::htmlSafe, false};
}

std::vector<char*> cArgs(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& w : words)
        out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

[[noreturn]] void execTool(const std::string& path, std::vector<std::string> args,
                           std::vector<std::string> env) {
    args.insert(args.begin(), path);
    auto argv = cArgs(args);
    auto envp = cArgs(env);
    ::execve(path.c_str(), argv.data(), envp.data());
    (void)base::writeAll(STDERR_FILENO,
                         "tovra: cannot start " + path + ": " + std::strerror(errno) + "\n");
    std::exit(exit_status::failure);
}

namespace {

// Forwards whole lines from the tool's event pipe to our stdout, one write per line, so that
// nothing else written to stdout can land inside a long line.
class LineRelay {
  public:
    LineRelay(int out, std::set<std::string>* skippedPaths)
        : out_(out), skippedPaths_(skippedPaths) {}
    void feed(const char* data, std::size_t n) {
        buffer_.append(data, n);
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1)
            forward(std::string_view(buffer_).substr(start, nl + 1 - start));
        buffer_.erase(0, start);
    }
    void finish() {
        if (!buffer_.empty())
            forward(buffer_ + "\n");
        buffer_.clear();
    }
    bool sawSummary() const { return sawSummary_; }
    // The summary is held back until the tool has ended: only then is it known whether the
    // run was stopped, and a stopped run's summary must say so whatever the tool managed to write.
    std::optional<std::string> takeSummary() { return std::exchange(summary_, std::nullopt); }

  private:
    void forward(std::string_view line) {
        if (line.find("\"type\":\"summary\"") != std::string_view::npos) {
            sawSummary_ = true;
            summary_ = std::string(line);
            return;
        }
        if (skippedPaths_ && line.find("\"type\":\"skipped\"") != std::string_view::npos) {
            const auto doc = nlohmann::json::parse(line, nullptr, false);
            if (doc.is_object() && doc.contains("path") && doc["path"].is_string())
                skippedPaths_->insert(doc["path"].get<std::string>());
        }
        (void)base::writeAllNoSigpipe(out_, line);
    }
    int out_;
    std::set<std::string>* skippedPaths_;
    std::string buffer_;
    bool sawSummary_ = false;
    std::optional<std::string> summary_;
};

// Human text never belongs among event lines: a tool's stdout goes to our stderr unless it is
// captured.
}  // namespace

ChildResult runRelayed(const std::string& path, std::vector<std::string> args,
                       const std::vector<std::string>& env, const RelayOptions& options) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    base::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    int outFds[2] = {-1, -1};
    if (options.capturedStdout && ::pipe2(outFds, O_CLOEXEC) != 0)
        return {};
    base::UniqueFd outRead(outFds[0]), outWrite(outFds[1]);
    // A tool that runs the engine's sudo waits until the app has been told of it.
    int goFds[2] = {-1, -1};
    if (options.runsSudoForEngine && ::pipe2(goFds, O_CLOEXEC) != 0)
        return {};
    base::UniqueFd goRead(goFds[0]), goWrite(goFds[1]);
    args.insert(args.begin(), path);
    auto argv = cArgs(args);
    std::vector<std::string> envCopy = env;
    std::erase_if(envCopy, [](const std::string& e) {
        return e.rfind(std::string(kToolRecordVariable) + "=", 0) == 0;
    });
    // Such a tool tells the app of its own sudo over the run's channel, on descriptor 4.
    const int channel = options.runsSudoForEngine ? toolRecordChannel() : -1;
    if (channel >= 0)
        envCopy.push_back(std::string(kToolRecordVariable) + "=4");
    auto envp = cArgs(envCopy);
    // A stop that lands between our start event and the fork must not be lost: SIGINT stays
    // blocked until the child's pid is known, so the handler always has someone to forward to.
    sigset_t intOnly, previous;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    sigaddset(&intOnly, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &intOnly, &previous);
    if (gInterrupted) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return {exit_status::interrupted, false};
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return {};
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (goRead.valid()) {
            char go = 0;
            ssize_t n;
            while ((n = ::read(goRead.get(), &go, 1)) < 0 && errno == EINTR) {
            }
            if (n != 1)
                ::_exit(127);
        }
        // Out of the way of the descriptors set below (the app's channel may well be 3 or 4).
        const int ownChannel = channel >= 0 ? ::fcntl(channel, F_DUPFD_CLOEXEC, 10) : -1;
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outWrite.valid()        ? outWrite.get()
               : options.discardStdout ? devNull
                                       : STDERR_FILENO,
               STDOUT_FILENO);
        ::dup2(writeEnd.get(), 3);  // dup2 clears close-on-exec on the copy
        if (ownChannel >= 0)
            ::dup2(ownChannel, 4);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    gChild = pid;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    writeEnd.reset();
    outWrite.reset();
    if (goWrite.valid()) {
        goRead.reset();
        // Recorded or not, the tool runs: without the record its sudo simply gets no password.
        (void)recordToolWithApp(pid);
        (void)base::writeAllNoSigpipe(goWrite.get(), "1");
        goWrite.reset();
    }
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        options.timeLimit ? std::optional(Clock::now() + *options.timeLimit) : std::nullopt;
    bool timedOut = false;
    LineRelay relay(STDOUT_FILENO, options.skippedPaths);
    char buf[65536];
    // Events and records are read together, so neither pipe can fill up and stall the tool.
    bool eventsOpen = true, recordsOpen = outRead.valid();
    while (eventsOpen || recordsOpen) {
        int wait = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                // Killed, and whatever it left holding the pipes is not waited for.
                ::kill(pid, SIGKILL);
                timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, 60'000));
        }
        pollfd fds[2] = {{eventsOpen ? readEnd.get() : -1, POLLIN, 0},
                         {recordsOpen ? outRead.get() : -1, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n > 0)
                relay.feed(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                eventsOpen = false;
        }
        if (fds[1].revents) {
            const ssize_t n = ::read(outRead.get(), buf, sizeof buf);
            if (n > 0)
                options.capturedStdout->append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                recordsOpen = false;
        }
    }
    relay.finish();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    gChild = 0;
    ChildResult r;
    r.timedOut = timedOut;
    r.sawSummary = relay.sawSummary();
    // A stop sent to the whole process group may reach the tool first.
    const bool stopped =
        WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status)
               : stopped         ? exit_status::interrupted
                                 : exit_status::failure;
    if (auto summary = relay.takeSummary()) {
        if (r.status == exit_status::interrupted) {
            try {
                auto doc = nlohmann::ordered_json::parse(*summary);
                doc["partial"] = true;
                doc["cancelled"] = true;
                *summary = doc.dump() + "\n";
            } catch (const std::exception&) {
            }
        }
        (void)base::writeAllNoSigpipe(STDOUT_FILENO, *summary);
    }
    return r;
}

int mapToolExit(const std::string& command, int toolStatus) {
    if (command == "battery" && toolStatus == 3)
        return 5;
    return toolStatus;
}

}  // namespace tovra::engine
