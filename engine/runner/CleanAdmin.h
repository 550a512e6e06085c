#pragma once

// The one door to administrator rights for `clean`: fixed argv commands through sudo, never a
// shell. Tests put a fake behind the same interface.

#include <memory>
#include <string>
#include <vector>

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
};

// sudo -A with a non-empty executable SUDO_ASKPASS, else sudo -n (cached rights only); the
// check for cached rights never asks. `prompt` is the sentence the password sheet shows.
std::unique_ptr<AdminCommands> sudoAdminCommands(
    std::string sudoPath = "/usr/bin/sudo",
    std::string prompt = "Tovra needs your password to clean system caches.");

// The sudo `clean` runs, and the root its system sections are read under. A test run
// (TOVRA_TEST_MODE=1) may name a stand-in sudo in TOVRA_SUDO (an absolute path) and a fixture
// root in TOVRA_SYSTEM_ROOT; anywhere else both are ignored, since they would choose what runs
// as root and what it removes.
std::string cleanSudoProgram();
std::string cleanSystemRoot();

}  // namespace tovra::engine
