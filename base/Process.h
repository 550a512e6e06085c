#pragma once

// Child processes for the engine side: posix_spawn into a process group of their own, with
// pipes, so that stopping a run reaches everything it started.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "base/Expected.h"

namespace tovra::base {

enum class Stdio { inherit, pipe, null };

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] without a slash is looked up in PATH
    // The whole environment as "KEY=VALUE"; absent means the parent's.
    std::optional<std::vector<std::string>> environment;
    std::string workingDirectory;  // empty: the parent's
    Stdio in = Stdio::null;
    Stdio out = Stdio::pipe;
    Stdio err = Stdio::pipe;
    // Extra descriptors handed to the child: parent fd -> child fd (e.g. an event pipe on 3).
    std::map<int, int> passFds;
    bool ownProcessGroup = true;
    // Called with the child's pid while the child waits, before it runs its program: how a
    // process is told of before it becomes the program (a sudo the app may answer). argv[0]
    // must then be an absolute path.
    std::function<void(pid_t)> beforeExec;
    // A session of its own (and so a group of its own), apart from this process's terminal.
    bool newSession = false;
};

struct ExitStatus {
    int code = -1;   // exit code when the process exited
    int signal = 0;  // the signal that ended it, else 0

    bool exited() const { return signal == 0; }
    bool success() const { return signal == 0 && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct Pipes;

class Child {
  public:
    static Expected<Child, std::error_code> spawn(const SpawnOptions& options);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // closes our pipe ends; reaps the child only if it has already ended

    pid_t pid() const { return pid_; }
    int stdinFd() const { return in_; }
    int stdoutFd() const { return out_; }
    int stderrFd() const { return err_; }
    void closeStdin();
    // Hands a pipe end over to the caller, who then closes it.
    int takeStdin();
    int takeStdout();
    int takeStderr();

    // Sends `sig` to the child's process group (or to the child alone without one).
    bool signal(int sig) const;
    Expected<ExitStatus, std::error_code> wait();
    std::optional<ExitStatus> tryWait();
    // Whether the child has ended, leaving it unreaped: until wait() its group id cannot be
    // given to another process, so signal() still reaches only what it left behind.
    bool hasEnded() const;

  private:
    Child() = default;
    static Child adopt(pid_t pid, bool ownGroup, Pipes& pipes);
    void closeAll();

    pid_t pid_ = -1;
    bool ownGroup_ = true;
    bool reaped_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
};

struct RunOptions {
    SpawnOptions spawn;
    std::string input;  // written to standard input (spawn.in must be pipe), then closed
    std::optional<std::chrono::milliseconds> timeLimit;
    std::stop_token stop;  // a stop request ends the run like a time limit
    int stopSignal = SIGINT;
    std::chrono::milliseconds killAfter{10000};  // SIGKILL to the group this long after stopSignal
    // A stream that grows past this many bytes stops the run like a time limit; what comes
    // after the limit is dropped, so a child that prints without end costs no more memory.
    std::optional<std::size_t> outputLimit;
    // Once the child has ended, its output is read this much longer at most: a process it left
    // behind may hold the pipes open for ever.
    std::chrono::milliseconds afterExit{kAfterExit};
    // Then SIGKILL to its group, for whatever it left there.
    bool endGroupAfterExit = false;
    static constexpr std::chrono::milliseconds kAfterExit{250};
};

struct RunResult {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timedOut = false;
    bool stopped = false;
    bool overflowed = false;  // a stream passed `outputLimit`
};

// Runs a child to the end, collecting its output. A time limit or stop request sends
// `stopSignal` to the whole group, then SIGKILL after `killAfter`. The run ends with the child:
// what is still on its pipes `afterExit` later is not waited for.
Expected<RunResult, std::error_code> runProcess(const RunOptions& options);

// Starts a program apart from this process (a session of its own, the null device for its
// input and output, this process's environment) and waits for its end `failWithin` at most: an
// end by then is its status, and nothing means it still runs, left so, never ended. For the
// desktop's opener, which may end once the browser has the page, or run the browser itself and
// stay until the user closes it.
Expected<std::optional<ExitStatus>, std::error_code> runDetached(
    const std::vector<std::string>& argv, std::chrono::milliseconds failWithin);

}  // namespace tovra::base
