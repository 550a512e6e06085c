#include "app/kit/engine/ProcessEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineProcessSetup.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/ErrorTail.h"
#include "app/kit/engine/LineSplitter.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/DetachedWork.h"
#include "base/Fd.h"
#include "base/Process.h"

namespace tovra::kit {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A paced engine may write this much between two reads without waiting; the system's default
// ceiling for a pipe's size. A read takes up to the second figure, so that what one read decodes
// stays a fraction of the backlog's room.
constexpr int pacedPipeBytes = 1024 * 1024;
// The engine's end of its tool records, as the engine finds it.
constexpr int toolRecordFd = 4;
constexpr std::size_t readChunkBytes = 128 * 1024;

// memchr skips a line's bytes many at a time, where a plain count looks at each one of them
// (a large share of a long stream's reading).
std::size_t lineFeeds(std::string_view text) {
    std::size_t n = 0;
    for (const char* at = text.data();
         const void* lf =
             std::memchr(at, '\n', static_cast<std::size_t>(text.data() + text.size() - at));
         at = static_cast<const char*>(lf) + 1)
        ++n;
    return n;
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces and parentheses; fields resume after the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<EngineError> endOfEventRun(const base::ExitStatus& status, const ErrorTail& tail) {
    // A signal is never read as an exit code: SIGINT is not a refusal, SIGQUIT not a full disk.
    if (!status.exited())
        return EngineError{EngineError::Failed{status.signal, tail.lastLine()}};
    switch (status.code) {
        case 0:
        case 130:
            return std::nullopt;
        case 2:
            return EngineError{EngineError::Refused{tail.lastLine()}};
        case 3:
            return EngineError{EngineError::DiskFull{}};
        default:
            return EngineError{EngineError::Failed{status.code, tail.lastLine()}};
    }
}

// One run's process and reader. Owned by its reader thread and by the EngineRun (as its
// control); the EngineRun may go away at any time, the process never outlives the thread.
class RunCore final : public EngineRun::Control, public std::enable_shared_from_this<RunCore> {
  public:
    RunCore(QString command, base::Child child, std::shared_ptr<EngineReplies> replies,
            std::shared_ptr<EngineProcessObserver> observer, base::UniqueFd toolRecord,
            EngineRun* sink, std::chrono::milliseconds gracePeriod, std::size_t backlogLimit,
            std::chrono::milliseconds readPace)
        : command_(std::move(command)),
          pid_(child.pid()),
          child_(std::move(child)),
          replies_(std::move(replies)),
          observer_(std::move(observer)),
          recordFd_(std::move(toolRecord)),
          gracePeriod_(gracePeriod),
          backlogLimit_(backlogLimit),
          readPace_(readPace),
          sink_(sink) {
        outFd_.reset(child_.takeStdout());
        errFd_.reset(child_.takeStderr());
        base::UniqueFd in(child_.takeStdin());
        if (replies_ && in.valid())
            replies_->attach(in.release());
        pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        wakeFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        ::fcntl(errFd_.get(), F_SETFL, ::fcntl(errFd_.get(), F_GETFL) | O_NONBLOCK);
        // Pacing lets output gather in the pipe; a roomy one holds it without making the engine
        // wait on its writes. Past a user's pipe quota the system refuses, and a fast engine then
        // waits up to a pace for each default pipeful: slower, but nothing is lost.
        if (readPace_.count() > 0)
            ::fcntl(outFd_.get(), F_SETPIPE_SZ, pacedPipeBytes);
    }

    void start() {
        DetachedWork::start([self = shared_from_this()] { self->readUntilEnd(); });
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        if (ended_ || killAt_)
            return;
        // The whole group: the engine's own children (tools, sudo, sleeps) must stop too.
        ::kill(-pid_, SIGINT);
        killAt_ = SteadyClock::now() + gracePeriod_;
        wake();
    }

    void detach() override {
        std::optional<int> report;
        bool wasFull = false;
        {
            std::lock_guard lock(mutex_);
            sink_ = nullptr;
            wasFull = waiting_.size() >= backlogLimit_;
            waiting_ = {};
            report = std::exchange(pendingReport_, std::nullopt);
        }
        // Nobody will take the backlog: the reader drains the engine's output from now on.
        if (wasFull)
            wake();
        // The end was posted but will never be delivered: the flag must still learn of it.
        if (report)
            EngineDiskSpace::shared().report(command_, *report);
    }

  private:
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(wakeFd_.get(), &one, sizeof one);
    }

    // Until the output has ended and the process is reaped: events go out batch by batch, the
    // error tail is kept, and a stop that outlasts its grace period becomes SIGKILL.
    void readUntilEnd() {
        LineSplitter splitter;
        std::string buffer(readChunkBytes, '\0');
        std::optional<base::ExitStatus> status;
        bool killSent = false;
        // After a read that emptied the pipe the next waits out the pace: an engine that writes
        // line by line then costs a read and a consumer's turn per pace, not per line.
        std::optional<SteadyClock::time_point> nextRead;

        while (outFd_.valid() || !status) {
            if (nextRead && SteadyClock::now() >= *nextRead)
                nextRead.reset();
            pollfd fds[5];
            nfds_t n = 0;
            auto watch = [&](const base::UniqueFd& fd) {
                fds[n] = {fd.get(), POLLIN, 0};
                return static_cast<int>(n++);
            };
            // A full backlog leaves the output in the pipe until the consumer takes it (and
            // wakes this thread); the process's end and a stop are still watched.
            const int outAt = outFd_.valid() && !nextRead && !backlogFull() ? watch(outFd_) : -1;
            const int errAt = errFd_.valid() ? watch(errFd_) : -1;
            const int pidAt = !status && pidFd_.valid() ? watch(pidFd_) : -1;
            const int recordAt = !status && recordFd_.valid() ? watch(recordFd_) : -1;
            watch(wakeFd_);

            int timeout = pollTimeout(killSent, status.has_value());
            if (nextRead && outFd_.valid()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*nextRead - SteadyClock::now());
                const int paced = static_cast<int>(std::max<long long>(0, left.count()));
                timeout = timeout < 0 ? paced : std::min(timeout, paced);
            }
            if (::poll(fds, n, timeout) < 0 && errno != EINTR)
                break;
            if (fds[n - 1].revents) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wakeFd_.get(), &count, sizeof count);
            }
            if (outAt >= 0 && fds[outAt].revents) {
                const bool drained = readStdout(splitter, buffer);
                if (drained && readPace_.count() > 0)
                    nextRead = SteadyClock::now() + readPace_;
            }
            if (errAt >= 0 && fds[errAt].revents)
                readStderr();
            if (recordAt >= 0 && fds[recordAt].revents)
                readToolRecords();
            if (!status && (!pidFd_.valid() || (pidAt >= 0 && fds[pidAt].revents)))
                status = reap(pidAt >= 0);
            killSent = killSent || killIfOverdue();
        }
        if (!status) {
            // poll itself failed: wait for the process the plain way.
            if (auto s = child_.wait())
                status = *s;
        }
        end(status.value_or(base::ExitStatus{-1, 0}));
    }

    // Without a pidfd the process is polled for every 50 ms; a pending kill shortens the wait.
    int pollTimeout(bool killSent, bool reaped) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (killAt_ && !killSent) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*killAt_ - SteadyClock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
        }
        if (!reaped && !pidFd_.valid())
            timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        return timeout;
    }

    // One read of the event stream, delivered as one batch; end of file flushes a last line
    // that has no line feed. True when the read took all the pipe held.
    bool readStdout(LineSplitter& splitter, std::string& buffer) {
        EngineEventBatch batch;
        auto decode = [&batch](std::string_view line) { EngineEvent::decodeInto(line, batch); };
        ssize_t r = ::read(outFd_.get(), buffer.data(), buffer.size());
        if (r > 0) {
            // Events are large; growing the batch by doubling would move each of them several
            // times.
            batch.reserve(lineFeeds(std::string_view(buffer.data(), static_cast<std::size_t>(r))) +
                          1);
            splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(r)), decode);
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of file, or a read error: either way nothing more will come.
            splitter.finish(decode);
            outFd_.reset();
        }
        if (!batch.empty())
            queue(std::move(batch));
        return r >= 0 && static_cast<std::size_t>(r) < buffer.size();
    }

    bool backlogFull() {
        std::lock_guard lock(mutex_);
        return waiting_.size() >= backlogLimit_;
    }

    // Reads that come while the consumer is still busy join the batch that waits for it, so a
    // fast stream costs the consumer one turn of its event loop for whatever piled up, not one
    // per read. A delivery is queued whenever the waiting batch turns non-empty; it comes before
    // anything posted later, the end among it.
    void queue(EngineEventBatch batch) {
        std::lock_guard lock(mutex_);
        if (!sink_)
            return;
        if (!waiting_.empty()) {
            waiting_.insert(waiting_.end(), std::make_move_iterator(batch.begin()),
                            std::make_move_iterator(batch.end()));
            return;
        }
        waiting_ = std::move(batch);
        EngineRun* sink = sink_;
        QMetaObject::invokeMethod(
            sink,
            [sink, self = shared_from_this()] {
                EngineEventBatch taken;
                bool wasFull = false;
                {
                    std::lock_guard inner(self->mutex_);
                    wasFull = self->waiting_.size() >= self->backlogLimit_;
                    taken.swap(self->waiting_);
                }
                if (wasFull)
                    self->wake();
                sink->deliver(std::move(taken));
            },
            Qt::QueuedConnection);
    }

    std::optional<base::ExitStatus> reap(bool watchedByPidFd) {
        errno = 0;
        if (auto s = child_.tryWait())
            return s;
        if (watchedByPidFd && errno == ECHILD) {
            // Someone else in this process reaped it (SIGCHLD ignored, say): the status is lost,
            // and the run must not wait for it forever.
            return base::ExitStatus{-1, 0};
        }
        return std::nullopt;
    }

    bool stopRequested() {
        std::lock_guard lock(mutex_);
        return killAt_.has_value();
    }

    // True once the grace period of a stop has run out and the group was killed.
    bool killIfOverdue() {
        std::lock_guard lock(mutex_);
        if (!killAt_ || SteadyClock::now() < *killAt_)
            return false;
        ::kill(-pid_, SIGKILL);
        return true;
    }

    void end(const base::ExitStatus& status) {
        // What the engine wrote to stderr before it exited is in the pipe now; take it even if a
        // child of the engine keeps the pipe open.
        if (errFd_.valid())
            readStderr();
        errFd_.reset();
        if (replies_)
            replies_->detach();
        if (observer_)
            observer_->engineProcessEnded(pid_);

        std::optional<EngineError> error = endOfEventRun(status, tail_);
        // A run this side asked to stop that the stop itself ended is a stopped run, not a
        // failed one (an engine that could not yet handle the signal dies of it).
        if (stopRequested() && !status.exited() && status.signal == SIGINT)
            error = std::nullopt;
        // A process killed by a signal has no exit status to report.
        std::optional<int> report =
            status.exited() ? std::optional<int>(status.code) : std::nullopt;
        finishRun(report, error);
    }

    // The engine (or a tool of its own) tells, one child a line and before that child runs its
    // program, of a tool that runs sudo for it ("tool <pid>") and of a child about to become
    // sudo ("sudo <pid>"); it waits for "1" (recorded) or "0". Anything else ends the channel:
    // the engine then goes on without records.
    void readToolRecords() {
        char chunk[64];
        const ssize_t r = ::read(recordFd_.get(), chunk, sizeof chunk);
        if (r <= 0) {
            if (r == 0 || (errno != EINTR && errno != EAGAIN))
                recordFd_.reset();
            return;
        }
        recordLine_.append(chunk, static_cast<std::size_t>(r));
        for (std::size_t nl;
             recordFd_.valid() && (nl = recordLine_.find('\n')) != std::string::npos;) {
            const std::string line = recordLine_.substr(0, nl);
            recordLine_.erase(0, nl + 1);
            const bool sudo = line.starts_with("sudo ");
            if (!sudo && !line.starts_with("tool ")) {
                recordFd_.reset();
                break;
            }
            const std::string_view number = std::string_view(line).substr(5);
            pid_t child = 0;
            const auto [end, ec] =
                std::from_chars(number.data(), number.data() + number.size(), child);
            if (ec != std::errc{} || end != number.data() + number.size() || child <= 0) {
                recordFd_.reset();
                break;
            }
            const bool recorded = observer_ && (sudo ? observer_->engineSudoStarting(pid_, child)
                                                     : observer_->engineToolStarting(pid_, child));
            if (!base::writeAllNoSigpipe(recordFd_.get(), recorded ? "1\n" : "0\n"))
                recordFd_.reset();
        }
        if (recordLine_.size() > 32)
            recordFd_.reset();
    }

    void readStderr() {
        char chunk[16 * 1024];
        for (;;) {
            ssize_t r = ::read(errFd_.get(), chunk, sizeof chunk);
            if (r > 0) {
                tail_.append(std::string_view(chunk, static_cast<std::size_t>(r)));
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0 || errno != EAGAIN)
                errFd_.reset();
            return;
        }
    }

    void finishRun(std::optional<int> report, std::optional<EngineError> error) {
        std::lock_guard lock(mutex_);
        ended_ = true;
        pendingReport_ = report;
        auto self = shared_from_this();
        auto step = [self, error](EngineRun* run) {
            std::optional<int> r;
            {
                std::lock_guard inner(self->mutex_);
                r = std::exchange(self->pendingReport_, std::nullopt);
            }
            if (r)
                EngineDiskSpace::shared().report(self->command_, *r);
            if (run)
                run->finish(error);
        };
        if (sink_) {
            EngineRun* sink = sink_;
            QMetaObject::invokeMethod(
                sink, [sink, step] { step(sink); }, Qt::QueuedConnection);
        } else if (QCoreApplication* app = QCoreApplication::instance()) {
            // Nobody listens any more; the disk-full flag still has to hear how it ended.
            QMetaObject::invokeMethod(
                app, [step] { step(nullptr); }, Qt::QueuedConnection);
        }
    }

    const QString command_;
    const pid_t pid_;
    base::Child child_;  // reaped by the reader thread
    std::shared_ptr<EngineReplies> replies_;
    std::shared_ptr<EngineProcessObserver> observer_;
    ErrorTail tail_;
    base::UniqueFd outFd_, errFd_, pidFd_, wakeFd_;
    base::UniqueFd recordFd_;  // our end of the tool records; closed once unusable
    std::string recordLine_;
    const std::chrono::milliseconds gracePeriod_;
    const std::size_t backlogLimit_;
    const std::chrono::milliseconds readPace_;

    std::mutex mutex_;
    EngineRun* sink_;
    std::optional<SteadyClock::time_point> killAt_;
    bool ended_ = false;
    std::optional<int> pendingReport_;
    EngineEventBatch waiting_;  // read, decoded, not yet taken by the consumer
};

}  // namespace

ProcessEngine::ProcessEngine(QString engineDirectory, std::optional<QString> askpassPath)
    : engineDirectory_(std::move(engineDirectory)), askpassPath_(std::move(askpassPath)) {}

bool isTrustedEngineDirectory(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<ProcessEngine> ProcessEngine::bundled(const QString& applicationDir) {
    const QString fromEnv = qEnvironmentVariable("TOVRA_ENGINE_DIR");
    if (!fromEnv.isEmpty()) {
        if (isTrustedEngineDirectory(fromEnv))
            return ProcessEngine(fromEnv, AskpassHelper::path());
        qWarning(
            "Tovra engine: TOVRA_ENGINE_DIR=%s ignored: not a folder of this user or root, "
            "or writable by others",
            qPrintable(fromEnv));
    }
    const QString resources = QDir::cleanPath(applicationDir + "/../share/tovra");
    if (!QFileInfo(resources).isDir())
        return std::nullopt;
    const QString folder = QDir::cleanPath(resources + "/engine");
    if (!engine_process::isExecutableFile(engine_process::scriptPath(folder)))
        return std::nullopt;
    return ProcessEngine(folder, AskpassHelper::path());
}

std::unique_ptr<EngineRun> ProcessEngine::run(const QString& command, const QStringList& arguments,
                                              const EngineEnvironment& environment,
                                              std::shared_ptr<EngineReplies> replies) {
    auto run = std::make_unique<EngineRun>();
    EngineRun* target = run.get();
    auto failAtOnce = [target](EngineError error) {
        QMetaObject::invokeMethod(
            target, [target, error] { target->finish(error); }, Qt::QueuedConnection);
    };

    const QString script = engine_process::scriptPath(engineDirectory_);
    if (!engine_process::isExecutableFile(script)) {
        failAtOnce(EngineError{EngineError::NotFound{script}});
        return run;
    }

    base::SpawnOptions options;
    options.argv = {"/bin/bash", QFile::encodeName(script).toStdString(), command.toStdString(),
                    "--events"};
    for (const QString& a : arguments)
        options.argv.push_back(pathToBytes(a));  // a path's bytes; any other text its UTF-8

    engine_process::Environment env = engine_process::currentEnvironment();
    env["TOVRA_EVENTS"] = "1";
    env["NO_COLOR"] = "1";
    env["TOVRA_BUNDLED"] = "1";
    env.remove("SUDO_ASKPASS");
    // Set below for this run alone; an inherited one would name a descriptor that is not ours.
    env.remove("TOVRA_TOOL_RECORD_FD");
    if (askpassPath_)
        env["SUDO_ASKPASS"] = QFile::encodeName(*askpassPath_);
    if (AppPreferences::debugLogging())
        env["TOVRA_DEBUG"] = "1";
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env[it.key().toUtf8()] = it.value().toUtf8();
    options.environment = engine_process::finalEnvironment(std::move(env));
    options.workingDirectory = QFile::encodeName(engine_process::homeFolder()).toStdString();
    options.in = replies ? base::Stdio::pipe : base::Stdio::null;
    options.out = base::Stdio::pipe;
    options.err = base::Stdio::pipe;
    options.ownProcessGroup = true;
    // Only a run whose sudo may ask (a helper, and someone to keep the record) learns of tools.
    base::UniqueFd recordOurs, recordEngines;
    if (askpassPath_ && observer_) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            recordOurs.reset(pair[0]);
            recordEngines.reset(pair[1]);
            options.passFds[recordEngines.get()] = toolRecordFd;
            options.environment->push_back("TOVRA_TOOL_RECORD_FD=" + std::to_string(toolRecordFd));
        }
    }

    auto child = base::Child::spawn(options);
    recordEngines.reset();
    if (!child) {
        failAtOnce(
            EngineError{EngineError::NotFound{QString::fromStdString(child.error().message())}});
        return run;
    }
    const pid_t pid = child->pid();
    if (observer_)
        observer_->engineProcessStarted(pid, processStartTime(pid));
    auto core = std::make_shared<RunCore>(command, std::move(child).value(), std::move(replies),
                                          observer_, std::move(recordOurs), target,
                                          stopGracePeriod_, backlogLimit_, readPace_);
    run->setControl(core);
    core->start();
    return run;
}

}  // namespace tovra::kit
