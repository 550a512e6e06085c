#pragma once

// The system's own programs as the engine's commands use them: run with fixed arguments, no
// shell and no terminal, within a time limit. Every one of them, whether it runs as the user or
// as root, sudo included, comes from the system's root-only folders (platform/SystemPrograms.h);
// PATH only finds what belongs to the user, such as the program an app's launcher names.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemPrograms.h"

namespace tovra::engine {

using platform::rootOnlyFolder;
using platform::rootOnlyPath;
using platform::systemProgram;
using platform::systemProgramFolders;

// A program of the user's, as a shell would find it (PATH first, then the usual folders): the
// absolute path, or "" when there is none. Never for a system program: see systemProgram.
std::string findProgram(std::string_view name);

// The askpass helper the app gave this run, for the engine's own sudo and nothing else. The
// engine takes it out of its environment at start, so that no program it runs (and no sudo
// such a program calls) can have the app ask for the password. Before that, the environment's.
void takeAskpassHelper();
std::string askpassHelper();
// The environment without SUDO_ASKPASS, plus SUDO_ASKPASS=`helper` when that is not empty.
std::vector<std::string> environmentWithAskpass(const std::string& helper);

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

// The words of a desktop entry's Exec value: the value's own escapes (\s, \\…) undone, then
// split with its quoting rules ("…" with \", \`, \$ and \\ inside); nothing when the quoting is
// broken. Field codes are left as words.
std::optional<std::vector<std::string>> execWords(std::string_view exec);
// The program an Exec value (or a unit's ExecStart) starts: its first word, or past a leading
// `env` with its options, settings and -S string. "" when the value cannot be read.
std::string execProgram(std::string_view exec);
// Whether `program` (a path, or a bare name looked up in `folders`) is there to be run.
bool programIn(const std::string& program, const std::vector<std::string>& folders);

// The login name of the user this process runs as.
std::string currentUserName();

}  // namespace tovra::engine
