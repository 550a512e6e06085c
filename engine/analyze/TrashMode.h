#pragma once

// `--events --trash PATH…`: each path checked, measured, moved to the Trash from a descriptor
// of its folder, logged, and reported as removed or skipped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/analyze/AnalyzeEvents.h"
#include "engine/analyze/Context.h"

namespace tovra::analyze {

// Stops between moves when `ctx` ends (SIGINT/SIGTERM): the paths not reached are reported
// and the run ends with 130.
int runEventsTrash(const Context& ctx, AnalyzeEvents& events,
                   const std::vector<std::string>& paths);

struct Moved {
    int count = 0;
    Err err;
};
Moved trashPathWithProgress(const std::string& path, std::atomic<std::int64_t>* counter);
Err moveToTrash(const std::string& path);
// Runs between a move's check of the item and the move itself, so tests can swap the item.
void setTrashCheckedHookForTesting(std::function<void()> hook);
Err validateTrashTarget(const std::string& path);
std::string trashSkipReason(const Error& error);
std::int64_t trashMeasure(const std::string& path);

// The failures of a delete of several paths, as one text.
std::string multiDeleteErrorText(const std::vector<std::string>& errors);

}  // namespace tovra::analyze
