/*
 * Runs a program through base::runProcess and turns the outcome into either its two trimmed
 * outputs or an exception. The path is checked first, then the options are filled in, and the
 * result is judged in a fixed order: failed start, too much output, then exit status and time
 * limit. The first two throw ProcessError, while a run that ended badly throws StoreError with the
 * details in its text.
 */
#include "engine/store/core/Subprocess.h"

#include <unistd.h>

#include "base/Process.h"
#include "base/Utf8.h"
#include "engine/store/core/StoreError.h"

extern char** environ;

namespace tovra::store {
namespace {

std::string trimmed(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// The tool's environment with every locale variable set to C, so programs print what the
// callers read, whatever the user's language.
std::vector<std::string> cLocaleEnvironment() {
    // The inherited locale entries are dropped before the new ones are added, because with two
    // entries of one name it is up to the program which it reads. The "LC_" prefix covers an
    // inherited LC_ALL too.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("LC_") || entry.starts_with("LANG=") ||
            entry.starts_with("LANGUAGE="))
            continue;
        env.emplace_back(entry);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("LANG=C");
    return env;
}

}  // namespace

std::pair<std::string, std::string> run(const std::string& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::function<std::string()>& errorMessage,
                                        const RunLimits& limits, int input) {
    // A name without a slash is refused and not searched for on PATH, so the caller settles which
    // program runs.
    if (executable.find('/') == std::string::npos || ::access(executable.c_str(), X_OK) != 0)
        throw ProcessError("Executable \"" + executable + "\" is not found or cannot be executed.");
    base::RunOptions options;
    options.spawn.argv.push_back(executable);
    options.spawn.argv.insert(options.spawn.argv.end(), arguments.begin(), arguments.end());
    options.spawn.environment = cLocaleEnvironment();
    options.spawn.in = base::Stdio::null;
    // Descriptor 0 is a valid input too; negative values leave the null input set above.
    if (input >= 0)
        options.spawn.passFds[input] = STDIN_FILENO;
    options.timeLimit = limits.timeLimit;
    options.outputLimit = limits.maxCaptureByteCount;
    options.stopSignal = SIGTERM;
    options.killAfter = std::chrono::seconds(5);
    options.spawn.beforeExec = limits.beforeExec;
    options.endGroupAfterExit = true;
    auto result = base::runProcess(options);
    if (!result)
        throw ProcessError("Failed to spawn the new process. Underlying error: " +
                           result.error().message());
    const base::RunResult& r = result.value();
    // This is tested before the exit status, so a program that printed too much is reported by the
    // cap and its partial output is not returned.
    if (r.overflowed)
        throw ProcessError("Child process output exceeded the limit of " +
                           std::to_string(limits.maxCaptureByteCount) + " bytes.");
    std::string out = trimmed(base::repairedUtf8(r.out));
    std::string err = trimmed(base::repairedUtf8(r.err));
    // A program that catches the stop signal may still exit with 0, so a timed-out run counts as
    // failed whatever its status.
    if (r.status.success() && !r.timedOut)
        return {std::move(out), std::move(err)};
    std::string message = errorMessage();
    if (r.timedOut)
        message += "\nTime limit: the program ran longer than " +
                   std::to_string(limits.timeLimit.count()) + " ms and was stopped";
    message += "\nExit status: ";
    message += r.status.exited() ? "exited(" + std::to_string(r.status.code) + ")"
                                 : "signaled(" + std::to_string(r.status.signal) + ")";
    // Empty streams get no heading: a silent program that exits with 1 leaves just the message and
    // "Exit status: exited(1)".
    if (!out.empty())
        message += "\n\nStandard output:\n" + out;
    if (!err.empty())
        message += "\n\nStandard error:\n" + err;
    throw StoreError::error(std::move(message));
}

}  // namespace tovra::store
