#pragma once

// The plan files every engine-owned apply shares: written atomically (0600 in a 0700 folder),
// read without following a symlink, and checked in a fixed order before anything is removed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovra::engine {

struct PlanEntry {
    std::string section, id, path;
    friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

struct Plan {
    std::string command, run, createdAt, engineVersion;
    std::vector<PlanEntry> selected;
    std::vector<std::string> excludedPaths;
    friend bool operator==(const Plan&, const Plan&) = default;
};

// "YYYY-MM-DDTHH:MM:SSZ" for a time.
std::string planTime(std::chrono::system_clock::time_point t);

// Compact JSON, keys sorted, "/" unescaped: the form the app reads and writes back.
std::string encodePlan(const Plan& plan);
// Throws std::runtime_error("not a plan") on anything the app's strict reader would refuse.
Plan decodePlan(std::string_view json);

// A regular file read without following a link in its last step, or why not; `notYours` when
// another user owns it or anyone else may write it.
struct OwnFile {
    enum class Problem { none, missing, notRegular, tooLarge, unreadable, notYours };
    std::optional<std::string> text;
    bool notYours = false;
    Problem problem = Problem::none;
    int error = 0;  // errno, for `missing` and `unreadable`
};
OwnFile readOwnFile(int dirFd, const std::string& name, std::size_t maxBytes);
// The same test for a folder or file already open.
bool isOwnAndPrivate(int fd);

// Atomic write; an error message when it failed.
std::optional<std::string> writePlan(const std::filesystem::path& file, const Plan& plan);

// The sentence that refuses a plan file `file` for `problem` ("plan file not found: …",
// "plan file is not yours: …", …).
std::string planFileRefusal(const OwnFile& problem, const std::filesystem::path& file);
// A plan file's bytes, or the refusal when it is not the user's own readable plan-sized file.
OwnFile readPlanFile(const std::filesystem::path& file);

struct PlanCheck {
    std::optional<Plan> plan;
    std::string refusal;  // the user's sentence when `plan` is empty
};

// A plan dated this far ahead of the clock was not written by this machine's dry run.
inline constexpr long long kPlanFutureSeconds = 60;

// The checks of an apply, in order: a regular file of the user's that nobody else may write,
// holding a plan; for this command; from this
// engine version; not older than TOVRA_PLAN_MAX_AGE_SEC (default 900 s) nor more than
// kPlanFutureSeconds in the future; a run id of "r_" and lower-case hex.
PlanCheck readPlanForApply(const std::filesystem::path& file, const std::string& command,
                           const std::string& engineVersion,
                           std::chrono::system_clock::time_point now);

// TOVRA_PLAN_MAX_AGE_SEC when it is a plain whole number, else 900.
long long planMaxAgeSeconds();

}  // namespace tovra::engine
