#pragma once

// tovra-engine: what the entry script `tovra` hands every command to. It dispatches on the
// command word, hands status, sensors and analyze over to their tools (exec), and runs the
// tools of delegated commands as children whose event lines it relays whole.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/EventWriter.h"

namespace tovra::engine {

// The engine's own event lines escape < > & and U+2028/U+2029, so no line can be cut or read as
// markup by a reader that splits on those.
EventStyle engineEventStyle();

struct Invocation {
    std::string command;
    bool events = false;            // "--events" anywhere; removed from `args`
    std::vector<std::string> args;  // after the command word
};

// Nothing when there is no command word.
std::optional<Invocation> parseInvocation(const std::vector<std::string>& argv);

// A person may type `tovra analyze ~/Downloads --json`; the tool reads options only before the
// first path, so they are moved there (and the paths after "--", so none reads as an option).
std::vector<std::string> analyzeOptionsFirst(const std::vector<std::string>& args);

// The folder the tools live in: this program's own folder.
std::string toolDir();

// The environment a tool gets: the engine's own, with the run id, the engine version and the
// mapped folders set explicitly, and TOVRA_EVENTS_FD_READY when `relay` is on.
std::vector<std::string> toolEnvironment(const std::vector<std::string>& inherited,
                                         const std::string& run, bool relay,
                                         const std::string& command);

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

// The tool's path beside this program, or nothing (with the user's sentence on stderr).
std::optional<std::string> toolPath(const std::string& command, const std::string& tool);
std::vector<std::string> currentEnvironment();
bool interrupted();
std::string engineVersionText();

int runEngine(int argc, char** argv);

}  // namespace tovra::engine
