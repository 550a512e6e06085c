#pragma once

// The system's own programs as the engine's commands use them: run with fixed arguments, no
// shell and no terminal, within a time limit. What runs as the user is found on PATH; what runs
// as root, sudo included, only in the fixed system folders.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::engine {

// The program's absolute path, or "" when none is installed.
std::string findProgram(std::string_view name);

// The folders root's programs come from, in the order they are looked in.
const std::vector<std::string>& systemProgramFolders();
// `name` in the first of `folders` where it is installed and only root could have put it there
// (see rootOnlyPath), else "". PATH plays no part: a program of the user's own named like a
// system one must never be what root runs.
std::string systemProgram(std::string_view name,
                          const std::vector<std::string>& folders = systemProgramFolders());
// Whether `path` (absolute) names a regular file that root alone can change or swap: every
// folder on the way, every link met and the folders those lead through belong to root and no
// group or other user may write to them, and so does the file. A sticky folder of root's (/tmp)
// may lie on the way when the entry in it is root's: others cannot rename or remove that.
bool rootOnlyPath(const std::string& path);
// The same for a folder: what root creates or removes in it stays where it was meant to be.
bool rootOnlyFolder(const std::string& path);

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
bool programExists(const std::string& program);
// Like programExists, looking a bare name up in `folders` instead of PATH.
bool programIn(const std::string& program, const std::vector<std::string>& folders);

// The login name of the user this process runs as.
std::string currentUserName();

}  // namespace tovra::engine
