#pragma once

// How the engine runs its tools: as children whose event lines it relays whole, or by handing
// the process over to one; the exit status it reports for a tool's; and the stop flag a Ctrl-C
// or SIGTERM sets, which every command reads.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/EventWriter.h"

namespace tovra::engine {

// The engine's own event lines escape < > & and U+2028/U+2029, so no line can be cut or read as
// markup by a reader that splits on those.
EventStyle engineEventStyle();

// The engine's exit status for a tool's: battery's "not supported here" (3) becomes 5, since 3
// reads as a full disk to the app; everything else passes through.
int mapToolExit(const std::string& command, int toolStatus);

struct ChildResult {
    int status = 1;
    bool sawSummary = false;
    bool timedOut = false;  // ended by the time limit (its status is then the kill's)
};

struct RelayOptions {
    std::string* capturedStdout = nullptr;  // else the tool's stdout goes to our stderr
    bool discardStdout = false;             // the tool's stdout to /dev/null instead
    std::set<std::string>* skippedPaths = nullptr;
    // The tool is killed once this has passed; what it leaves running is no longer waited for.
    std::optional<std::chrono::seconds> timeLimit;
    // The tool runs the engine's sudo: the app that started this run is told of it before the
    // tool's program starts, so that its password sheet answers that sudo as the engine's own.
    bool runsSudoForEngine = false;
};

// Runs a tool with fd 3 as an event pipe whose whole lines are relayed to stdout, stdin from
// /dev/null. SIGINT is forwarded; the tool dies with us. The paths of the tool's `skipped`
// events are added to `skippedPaths` when given.
ChildResult runRelayed(const std::string& path, std::vector<std::string> args,
                       const std::vector<std::string>& env, const RelayOptions& options);
inline ChildResult runRelayed(const std::string& path, std::vector<std::string> args,
                              const std::vector<std::string>& env, std::string* capturedStdout,
                              std::set<std::string>* skippedPaths = nullptr) {
    RelayOptions options;
    options.capturedStdout = capturedStdout;
    options.skippedPaths = skippedPaths;
    return runRelayed(path, std::move(args), env, options);
}

// Hands the process over to the tool: signals, stdout and the exit status are the tool's.
[[noreturn]] void execTool(const std::string& path, std::vector<std::string> args,
                           std::vector<std::string> env);

// The handler the entry installs for SIGINT and SIGTERM: it sets the stop flag and forwards
// SIGINT to the tool running under runRelayed.
void onInterrupt(int);
bool interrupted();

}  // namespace tovra::engine
