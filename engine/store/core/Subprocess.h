#pragma once

// Runs one system program for the store tool and turns an unsuccessful end into one readable
// error. Every program gets the C locale, no standard input unless a descriptor is handed in, a
// time limit and a cap on what it prints, checked while it prints.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tovra::store {

// A failure of starting or collecting the program itself (not of the program's own run).
class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RunLimits {
    std::size_t maxCaptureByteCount = 1048576;
    std::chrono::milliseconds timeLimit{std::chrono::minutes(5)};
    // Called with the child's pid before it runs its program (SpawnOptions::beforeExec).
    std::function<void(pid_t)> beforeExec;
};

// The program's standard output and standard error, each trimmed. A non-zero end throws
// StoreError with `errorMessage()` first, then the exit status and whatever the program printed;
// `errorMessage` is computed only then. `input`, when not -1, is the program's standard input.
// A program that is not there (a bare or empty name included) throws ProcessError naming it.
std::pair<std::string, std::string> run(const std::string& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::function<std::string()>& errorMessage,
                                        const RunLimits& limits = {}, int input = -1);

}  // namespace tovra::store
