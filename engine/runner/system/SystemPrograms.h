#pragma once

// The system's own programs as the engine's commands use them: found on PATH (then the usual
// system folders), run with fixed arguments, no shell and no terminal, within a time limit.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::engine {

// The program's absolute path, or "" when none is installed.
std::string findProgram(std::string_view name);

struct ProgramRun {
    bool started = false;
    int code = -1;  // exit code; -1 when it did not exit by itself
    std::string out, err;
    bool ok() const { return started && code == 0; }
    // The last non-empty line of standard error (or output), for a reason shown to a person.
    std::string lastLine() const;
};

// Standard input is /dev/null unless `input` is given.
ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::seconds limit,
                      const std::string* input = nullptr);

// A TOVRA_TIMEOUT_* value in seconds when it is a whole number from 1 to 3600, else `fallback`.
std::chrono::seconds timeLimit(const char* key, int fallback);

// The first word of a desktop entry's Exec (or a unit's ExecStart) value, with "env VAR=…" and
// quoting taken off; the program it names is looked up like a shell would.
std::string execProgram(std::string_view exec);
bool programExists(const std::string& program);

// The login name of the user this process runs as.
std::string currentUserName();

}  // namespace tovra::engine
