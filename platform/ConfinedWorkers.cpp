#include "platform/ConfinedWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>

#include "base/Process.h"

extern char** environ;

namespace tovra::platform {
namespace {

// A request starts with its payload length and the job's time in milliseconds; the handed
// descriptor rides on its first byte. A reply starts with its payload length.
constexpr std::size_t kRequestHeader = 8;
constexpr std::size_t kReplyHeader = 4;
// A worker says it is ready with one byte, so that its start (loading libraries, slow on a busy
// machine) does not count against its first job's time.
constexpr char kReady = 'R';
constexpr std::chrono::seconds kStartTime{60};

void put32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const char* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return v;
}

std::string systemText(int error) {
    return std::error_code(error, std::system_category()).message();
}

bool sendRequest(int socket, std::string_view request, std::uint32_t jobMillis, int fd) {
    char header[kRequestHeader];
    put32(header, static_cast<std::uint32_t>(request.size()));
    put32(header + 4, jobMillis);
    iovec iov{header, sizeof header};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    ssize_t n;
    do {
        n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    // The kernel takes the descriptor with the first byte; the rest is plain data.
    std::string rest(header + n, header + sizeof header);
    rest.append(request);
    std::string_view left = rest;
    while (!left.empty()) {
        ssize_t w = ::send(socket, left.data(), left.size(), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        left.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

enum class ReadOutcome { Done, Closed, TimedOut, OverProcessorTime, OverMemory, Stopped, Failed };

// How often a busy worker's resident memory and processor time are looked at.
constexpr long long kMemoryTickMs = 50;

// The resident memory of `pid` in bytes; 0 when it cannot be read.
std::uint64_t residentBytes(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/statm";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long long size = 0, resident = 0;
    if (n <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The processor time `pid` has used, all its threads together; none when it cannot be read.
std::optional<std::chrono::nanoseconds> processorTime(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return std::nullopt;
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

struct ReadLimits {
    std::chrono::steady_clock::time_point deadline;
    pid_t pid = -1;
    std::uint64_t memoryBytes = 0;
    // The worker's processor time at which the job is over its limit; none: no such limit.
    std::optional<std::chrono::nanoseconds> processorUntil;
};

// Reads exactly `size` bytes into `out` before the deadline, while the worker keeps within its
// resident memory and processor time and `stop` stays unset.
ReadOutcome readUntil(int socket, char* out, std::size_t size, const ReadLimits& limits,
                      const std::atomic<bool>* stop = nullptr) {
    std::size_t got = 0;
    while (got < size) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            return ReadOutcome::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limits.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ReadOutcome::TimedOut;
        pollfd p{socket, POLLIN, 0};
        int ready =
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kMemoryTickMs)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadOutcome::Failed;
        if (ready == 0) {
            // The address-space limit stops most allocations; this also holds where that limit
            // cannot be used (sanitizer builds) and for memory mapped from files.
            if (residentBytes(limits.pid) > limits.memoryBytes)
                return ReadOutcome::OverMemory;
            if (limits.processorUntil) {
                auto used = processorTime(limits.pid);
                if (used && *used >= *limits.processorUntil)
                    return ReadOutcome::OverProcessorTime;
            }
            continue;  // the deadline is checked above
        }
        ssize_t n = ::read(socket, out + got, size - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return ReadOutcome::Failed;
        if (n == 0)
            return ReadOutcome::Closed;
        got += static_cast<std::size_t>(n);
    }
    return ReadOutcome::Done;
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* name = ::sigabbrev_np(sig);
        return "ended by signal " + std::to_string(sig) +
               (name ? " (SIG" + std::string(name) + ")" : "");
    }
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

std::vector<std::string> workerEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        env.emplace_back(*e);
    return env;
}

bool limit(pid_t pid, enum __rlimit_resource resource, rlim_t value) {
    rlimit l{value, value};
    return ::prlimit(pid, resource, &l, nullptr) == 0;
}

}  // namespace

ConfinedPool::ConfinedPool(ConfinedPoolOptions options) : options_(std::move(options)) {
    if (options_.workers == 0)
        options_.workers = 1;
}

ConfinedPool::~ConfinedPool() {
    std::lock_guard lock(mutex_);
    for (auto& worker : idle_)
        retire(worker);
}

std::size_t ConfinedPool::startedWorkers() const {
    std::lock_guard lock(mutex_);
    return started_;
}

base::Expected<ConfinedPool::Worker, ConfinedError> ConfinedPool::start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return base::unexpected(ConfinedError{ConfinedFailure::StartFailed, systemText(errno)});
    base::SpawnOptions spawn;
    spawn.argv = options_.argv;
    spawn.environment = workerEnvironment();
    spawn.in = base::Stdio::null;
    spawn.out = base::Stdio::null;
    spawn.err = base::Stdio::null;
    spawn.passFds = {{pair[1], kConfinedWorkerFd}};
    // Out of the terminal's group: Ctrl-C stops the caller, which then ends its workers.
    spawn.ownProcessGroup = true;
    auto child = base::Child::spawn(spawn);
    ::close(pair[1]);
    if (!child) {
        ::close(pair[0]);
        return base::unexpected(
            ConfinedError{ConfinedFailure::StartFailed, child.error().message()});
    }
    Worker worker{child->pid(), pair[0]};
    // The worker takes its first job only after these hold; no core files of crashed decoders.
    bool limited = limit(worker.pid, RLIMIT_CORE, 0);
    // The sanitizer reserves terabytes of address space for its shadow: there the resident
    // memory watch of run() alone holds the worker.
#if !defined(TOVRA_ADDRESS_SANITIZER)
    limited = limited && limit(worker.pid, RLIMIT_AS, options_.limits.memoryBytes);
#endif
    if (!limited) {
        int error = errno;
        retire(worker);
        return base::unexpected(ConfinedError{ConfinedFailure::StartFailed, systemText(error)});
    }
    char ready = 0;
    auto outcome = readUntil(worker.socket, &ready, 1,
                             ReadLimits{std::chrono::steady_clock::now() + kStartTime, worker.pid,
                                        options_.limits.memoryBytes, std::nullopt});
    if (outcome != ReadOutcome::Done || ready != kReady) {
        std::string why = "ended";
        if (outcome == ReadOutcome::Failed)
            why = systemText(errno);
        else if (outcome == ReadOutcome::TimedOut)
            why = "no word within " + std::to_string(kStartTime.count()) + " s";
        else if (outcome == ReadOutcome::OverMemory)
            why = "over " + std::to_string(options_.limits.memoryBytes >> 20) + " MiB of memory";
        else if (outcome == ReadOutcome::Done)
            why = "an unknown first word";
        if (outcome == ReadOutcome::Closed) {
            int status = 0;
            pid_t r;
            while ((r = ::waitpid(worker.pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (r == worker.pid) {
                why = describeStatus(status);
                worker.pid = -1;
            }
        }
        retire(worker);
        return base::unexpected(
            ConfinedError{ConfinedFailure::StartFailed, "the worker did not start: " + why});
    }
    std::lock_guard lock(mutex_);
    ++started_;
    return worker;
}

void ConfinedPool::retire(Worker& worker) {
    if (worker.socket >= 0)
        ::close(worker.socket);
    if (worker.pid > 0) {
        ::kill(worker.pid, SIGKILL);
        while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    worker = Worker{};
}

bool ConfinedPool::acquire(std::optional<Worker>& taken, const std::atomic<bool>* stop) {
    auto stopped = [&] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    std::unique_lock lock(mutex_);
    // A stop has no way to wake this wait; it is looked at every tick.
    while (!freed_.wait_for(lock, std::chrono::milliseconds(kMemoryTickMs),
                            [&] { return !idle_.empty() || busy_ < options_.workers; })) {
        if (stopped())
            return false;
    }
    if (stopped())
        return false;
    taken.reset();
    if (!idle_.empty()) {
        taken = idle_.back();
        idle_.pop_back();
    }
    ++busy_;
    return true;
}

void ConfinedPool::release(std::optional<Worker> keep) {
    std::lock_guard lock(mutex_);
    --busy_;
    if (keep)
        idle_.push_back(*keep);
    freed_.notify_one();
}

bool ConfinedPool::send(const Worker& worker, std::string_view request, int fd) const {
    auto jobTime = options_.limits.jobTime;
    auto millis = static_cast<std::uint32_t>(std::min<long long>(jobTime.count(), UINT32_MAX));
    return sendRequest(worker.socket, request, millis, fd);
}

ConfinedPool::JobStart ConfinedPool::jobStart(const Worker& worker) const {
    return JobStart{std::chrono::steady_clock::now(), processorTime(worker.pid)};
}

ConfinedReply ConfinedPool::receive(Worker& worker, const JobStart& began,
                                    const std::atomic<bool>* stop) {
    const auto& limits = options_.limits;
    ReadLimits read{began.wall + limits.jobWallTime, worker.pid, limits.memoryBytes, std::nullopt};
    if (began.cpu) {
        read.processorUntil = *began.cpu + limits.jobTime;
    } else {
        // Without the worker's processor time only the wall clock can hold the job.
        read.deadline = began.wall + std::min(limits.jobTime, limits.jobWallTime);
    }
    char header[kReplyHeader];
    auto outcome = readUntil(worker.socket, header, sizeof header, read, stop);
    std::string reply;
    std::string detail;
    if (outcome == ReadOutcome::Done) {
        std::uint32_t size = get32(header);
        if (size > options_.maxReplyBytes) {
            retire(worker);
            return base::unexpected(
                ConfinedError{ConfinedFailure::BadReply,
                              "a reply of " + std::to_string(size) + " bytes is over the limit"});
        }
        reply.resize(size);
        outcome = readUntil(worker.socket, reply.data(), size, read, stop);
    }
    ConfinedFailure kind = ConfinedFailure::Ended;
    switch (outcome) {
        case ReadOutcome::Done:
            return reply;
        case ReadOutcome::TimedOut:
            kind = ConfinedFailure::TimedOut;
            detail = "no reply within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        read.deadline - began.wall)
                                        .count()) +
                     " ms";
            break;
        case ReadOutcome::OverProcessorTime:
            kind = ConfinedFailure::TimedOut;
            detail = "over " + std::to_string(limits.jobTime.count()) + " ms of processor time";
            break;
        case ReadOutcome::OverMemory:
            kind = ConfinedFailure::OverMemory;
            detail = "over " + std::to_string(limits.memoryBytes >> 20) + " MiB of memory";
            break;
        case ReadOutcome::Stopped:
            kind = ConfinedFailure::Stopped;
            detail = "stopped";
            break;
        case ReadOutcome::Closed:
            detail = "ended";
            break;
        case ReadOutcome::Failed:
            detail = systemText(errno);
            break;
    }
    if (outcome == ReadOutcome::Closed && worker.pid > 0) {
        // Collect how it ended; it has closed its end, so it is gone or going.
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(worker.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (r == worker.pid) {
            detail = describeStatus(status);
            worker.pid = -1;
            // Its own processor-time backstop (serveConfinedJobs) ended it.
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
                kind = ConfinedFailure::TimedOut;
        }
    }
    retire(worker);
    return base::unexpected(ConfinedError{kind, std::move(detail)});
}

ConfinedReply ConfinedPool::run(std::string_view request, int fd, const std::atomic<bool>* stop) {
    std::optional<Worker> taken;
    if (!acquire(taken, stop))
        return base::unexpected(ConfinedError{ConfinedFailure::Stopped, "stopped"});
    bool reused = taken.has_value();
    if (!taken) {
        auto started = start();
        if (!started) {
            release(std::nullopt);
            return base::unexpected(started.error());
        }
        taken = *started;
    }
    Worker worker = *taken;
    auto began = jobStart(worker);
    if (!send(worker, request, fd)) {
        int error = errno;
        retire(worker);
        // A worker that died while idle never saw this job: it goes to a fresh one.
        if (!reused) {
            release(std::nullopt);
            return base::unexpected(ConfinedError{ConfinedFailure::Ended, systemText(error)});
        }
        auto started = start();
        if (!started) {
            release(std::nullopt);
            return base::unexpected(started.error());
        }
        worker = *started;
        began = jobStart(worker);
        if (!send(worker, request, fd)) {
            error = errno;
            retire(worker);
            release(std::nullopt);
            return base::unexpected(ConfinedError{ConfinedFailure::Ended, systemText(error)});
        }
    }
    auto reply = receive(worker, began, stop);
    release(reply ? std::optional<Worker>(worker) : std::nullopt);
    return reply;
}

void ConfinedPool::runLane(const std::function<std::optional<ConfinedJob>()>& next,
                           const std::function<void(std::size_t, ConfinedReply)>& done,
                           const std::atomic<bool>* stop) {
    auto stopped = [&] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    std::optional<Worker> worker;
    if (!acquire(worker, stop))
        return;
    // Taken from `next` but not yet in the worker's socket, and in it: the first of `sent` is the
    // job the worker runs, the other waits for it. Two are enough to keep it busy.
    std::deque<ConfinedJob> waiting, sent;
    bool exhausted = false;
    bool proven = false;  // the worker has answered a job
    JobStart began{};
    for (;;) {
        while (!exhausted && waiting.size() + sent.size() < 2 && !stopped()) {
            std::optional<ConfinedJob> job;
            {
                std::lock_guard lock(nextMutex_);
                job = next();
            }
            if (job)
                waiting.push_back(std::move(*job));
            else
                exhausted = true;
        }
        if (stopped() || (waiting.empty() && sent.empty()))
            break;
        if (!worker) {
            auto started = start();
            if (!started) {
                done(waiting.front().tag, base::unexpected(started.error()));
                waiting.pop_front();
                continue;
            }
            worker = *started;
            proven = false;
        }
        while (!waiting.empty() && sent.size() < 2) {
            if (!send(*worker, waiting.front().request, waiting.front().fd.get())) {
                if (!sent.empty())
                    break;  // it died during its job: the reply's read says how
                // A worker that died while idle never saw the job: a fresh one takes it. One that
                // dies before its first job would do so again.
                int error = errno;
                retire(*worker);
                worker.reset();
                if (!proven) {
                    done(waiting.front().tag, base::unexpected(ConfinedError{ConfinedFailure::Ended,
                                                                             systemText(error)}));
                    waiting.pop_front();
                }
                break;
            }
            sent.push_back(std::move(waiting.front()));
            waiting.pop_front();
            if (sent.size() == 1)
                began = jobStart(*worker);
        }
        if (sent.empty())
            continue;
        auto reply = receive(*worker, began, stop);
        if (!reply && reply.error().kind == ConfinedFailure::Stopped) {
            worker.reset();
            break;
        }
        // The next job started as this reply was written.
        if (reply)
            began = jobStart(*worker);
        bool ok = reply.hasValue();
        std::size_t tag = sent.front().tag;
        sent.pop_front();
        done(tag, std::move(reply));
        if (ok) {
            proven = true;
        } else {
            // Retired by receive(); the job after it never started and goes to a fresh one.
            worker.reset();
            while (!sent.empty()) {
                waiting.push_front(std::move(sent.back()));
                sent.pop_back();
            }
        }
    }
    if (worker && !sent.empty())
        retire(*worker);  // busy at a stop
    release(worker && sent.empty() ? worker : std::nullopt);
}

void ConfinedPool::runAll(const std::function<std::optional<ConfinedJob>()>& next,
                          const std::function<void(std::size_t, ConfinedReply)>& done,
                          const std::atomic<bool>* stop) {
    std::vector<std::thread> lanes;
    for (std::size_t i = 1; i < options_.workers; ++i)
        lanes.emplace_back([&] { runLane(next, done, stop); });
    runLane(next, done, stop);
    for (auto& lane : lanes)
        lane.join();
}

int serveConfinedJobs(int socketFd, const ConfinedHandler& handler) {
    if (::send(socketFd, &kReady, 1, MSG_NOSIGNAL) != 1)
        return 1;
    for (;;) {
        char header[kRequestHeader];
        iovec iov{header, sizeof header};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n;
        do {
            n = ::recvmsg(socketFd, &msg, MSG_CMSG_CLOEXEC);
        } while (n < 0 && errno == EINTR);
        if (n == 0)
            return 0;  // the pool closed its end
        if (n < 0)
            return 1;
        int fd = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
            }
        }
        auto readAll = [&](char* out, std::size_t size) {
            std::size_t got = 0;
            while (got < size) {
                ssize_t r = ::read(socketFd, out + got, size - got);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    return false;
                got += static_cast<std::size_t>(r);
            }
            return true;
        };
        if (!readAll(header + n, sizeof header - static_cast<std::size_t>(n)))
            return 1;
        std::string request(get32(header), '\0');
        if (!readAll(request.data(), request.size()))
            return 1;
        // A backstop for a job the pool can no longer stop (its caller died): the processor
        // time the job may use beyond what the worker has used so far.
        rusage used{};
        rlimit cpu{};
        if (::getrusage(RUSAGE_SELF, &used) == 0 && ::getrlimit(RLIMIT_CPU, &cpu) == 0) {
            rlim_t seconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                             get32(header + 4) / 1000 + 2;
            cpu.rlim_cur =
                cpu.rlim_max == RLIM_INFINITY ? seconds : std::min(seconds, cpu.rlim_max);
            ::setrlimit(RLIMIT_CPU, &cpu);
        }
        std::string reply = handler(request, fd);
        if (fd >= 0)
            ::close(fd);
        char out[kReplyHeader];
        put32(out, static_cast<std::uint32_t>(reply.size()));
        for (std::string_view left : {std::string_view(out, sizeof out), std::string_view(reply)}) {
            while (!left.empty()) {
                ssize_t w = ::send(socketFd, left.data(), left.size(), MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return 1;
                left.remove_prefix(static_cast<std::size_t>(w));
            }
        }
    }
}

}  // namespace tovra::platform
