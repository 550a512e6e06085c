#pragma once

// Outside programs as the updates tool and model run them: a time limit, a cap on what is kept
// of their output (checked as it is read), and a stop that asks them to end.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovra::updates {

struct ProgramOptions {
    bool captureStderr = false;
    // Complete lines as they come (a line longer than the cap is handed on cut).
    std::function<void(const std::string&)> onLine;
    // With a pace, no more than one line per pace is handed on: the others in between give way
    // to the newest, which is handed on when its turn comes or when the program has ended.
    std::chrono::milliseconds linePace{0};
    // How long the program may run; none: to its end, however long (a package manager at work
    // must never be cut off half-way).
    std::optional<std::chrono::seconds> limit = std::chrono::seconds(120);
    // What is kept of the output. Past it the program is ended and its output dropped, unless
    // only the tail is wanted (`keepTail`): then the last `maxOutput` bytes are kept.
    std::size_t maxOutput = 1u << 20;
    bool keepTail = false;
    // The whole environment, when not this tool's own.
    std::optional<std::vector<std::string>> environment;
    // Asked while it runs; true asks the program to end (SIGINT to its process group). With
    // `killOnStop` it is killed when it has not ended 10 seconds later, else it is waited for.
    std::function<bool()> stop;
    bool killOnStop = true;
    // Called with the child's pid before it runs its program (SpawnOptions::beforeExec).
    std::function<void(pid_t)> beforeExec;
};

struct ProgramResult {
    std::int32_t code = 0;
    std::string out;
    bool timedOut = false;  // ended at its limit
    bool tooLarge = false;  // its output passed the cap
    bool stopped = false;   // asked to end by `stop`
    bool ok() const { return code == 0 && !timedOut && !tooLarge && !stopped; }
    // Why a run that is not ok() failed, for a person: "timed out", "exit 3", …
    std::string failure() const;
};

// Runs a program (an absolute path) in a process group of its own with the null device as input;
// its output (and its error output when `captureStderr`) is collected as `options` say. A
// program that cannot be started gives 127 and no output; one that ends at its limit or passes
// the cap gives 124 and 125.
ProgramResult runBoundedProgram(const std::string& path, const std::vector<std::string>& args,
                                const ProgramOptions& options);

// Sends `sig` to the process group of every program runBoundedProgram runs now: for a stop that
// ends this process at once, which the programs, in groups of their own, would not see.
// Async-signal-safe.
void signalRunningPrograms(int sig) noexcept;

}  // namespace tovra::updates
