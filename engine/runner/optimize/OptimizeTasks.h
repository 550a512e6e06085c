#pragma once

// The maintenance tasks of `optimize`, in the order the app lists them. Each task checks what it
// would change and does it; where this system lacks the thing a task works on it says so with
// the reason ("unavailable"), and a task that needs root rights asks for them only when it runs.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runner/OpLog.h"
#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {

struct OptimizeEnv {
    std::filesystem::path home, dataHome, configHome, cacheHome;
    // The folders of the privacy cleaners' definitions: where each browser and mail program keeps
    // its profiles is read from them, so Optimize and Privacy find the same ones.
    std::vector<std::string> cleanerFolders;
    // Where system configuration is read ("/" on a real run).
    std::filesystem::path root = "/";
    // Root rights, asked for once when the first administrator task runs; nothing when they
    // cannot be had without a prompt nobody can answer.
    std::function<AdminCommands*()> admin;
    std::function<bool()> interrupted = [] { return false; };
    // The run's operations log, for every file a task moves; none in a check.
    OpLog* log = nullptr;
};

struct TaskOutcome {
    std::string state;  // "applied", "unchanged", "attention", "skipped", "unavailable", "failed"
    std::string detail;
};

struct OptimizeTask {
    const char* id;
    const char* title;
    bool needsAdmin;
    // What a run would do now: "applied" means it would change something.
    TaskOutcome (*check)(const OptimizeEnv&);
    TaskOutcome (*run)(const OptimizeEnv&);
};

const std::vector<OptimizeTask>& optimizeTasks();
const OptimizeTask* findOptimizeTask(const std::string& id);

struct Diagnosis {
    std::string action, text;
};
// Lines about the machine's health: low disk space, memory pressure, failed services, a long
// uptime; "diag_ok" when none applies.
std::vector<Diagnosis> diagnoseMachine(const OptimizeEnv& env);

}  // namespace tovra::engine
