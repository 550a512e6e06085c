#pragma once

// The one door to administrator rights for every command: fixed argv commands through sudo,
// never a shell. Tests put a fake behind the same interface.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemPrograms.h"

namespace tovra::engine {

class AdminCommands {
  public:
    virtual ~AdminCommands() = default;
    // Rights already granted, without asking anyone.
    virtual bool cached() = 0;
    // Rights granted after asking through the askpass helper when there is one.
    virtual bool obtain() = 0;
    // Runs `argv` (an absolute program path first) as root; false with a reason on failure.
    virtual bool run(const std::vector<std::string>& argv, std::string& error) = 0;
    // The same with `input` as the command's standard input: how root is handed a file the
    // engine holds open, to act on that file through /dev/stdin and never by a path.
    virtual bool runWithInput(int input, const std::vector<std::string>& argv, std::string& error) {
        (void)input;
        (void)argv;
        error = "not supported";
        return false;
    }
};

// sudo -A with the run's askpass helper when it is executable, else sudo -n (cached rights
// only); the check for cached rights never asks. Only these sudo runs are given the helper.
// `prompt` is the sentence the password sheet shows. An empty `sudoPath`: no rights at all.
std::unique_ptr<AdminCommands> sudoAdminCommands(
    std::string sudoPath, std::string prompt = "Tovra needs your password to clean system caches.");

// Whether the engine does root's work itself, with no sudo: it runs as root (a server's root
// shell, where sudo is often not installed at all). A test run stages who runs it:
// TOVRA_TEST_AS=user or root, and one that names a stand-in sudo in TOVRA_SUDO stages a user who
// has that sudo.
bool runsAsRoot();
// The door to administrator rights for a command: the engine's own runs when it is root, else
// sudoAdminCommands with the system's sudo.
std::unique_ptr<AdminCommands> adminCommands(
    std::string prompt = "Tovra needs your password to clean system caches.");
// Runs `argv` (a system program of root's) as root without sudo, the way sudo would: no terminal,
// a fixed environment, standard input only when given. Only for a process that is root.
bool runAsRootHere(int input, const std::vector<std::string>& argv, std::string& error);

// The sudo every command runs: the system's, from a root-only folder, never one on PATH ("" when
// there is none). A test run (TOVRA_TEST_MODE=1) may name a stand-in in TOVRA_SUDO (an absolute
// path; one that is not there is no sudo at all): it gets no password all the same, since the app
// answers only the system's sudo.
std::string sudoProgram();
// The words for a person when this machine has no sudo at all (a Debian installed with a root
// password): that it is not installed, and how root gets it and lets this user use it. "" when
// there is a sudo, or when the engine is root and needs none. Every command that meets no rights
// says this in place of its own words.
std::string sudoMissing();
// `why`, or sudoMissing() when there is no sudo to ask.
std::string withoutRights(const std::string& why);
using platform::testHook;
using platform::testMode;
// The root `clean`'s system sections are read under: a fixture in TOVRA_SYSTEM_ROOT in a test
// run, else the real one.
std::string cleanSystemRoot();

}  // namespace tovra::engine
