#pragma once

// `--events` without `--trash`: the machine-wide overview or one folder's tree, streamed to the
// app as entry, progress, error and summary lines.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/analyze/AnalyzeEvents.h"
#include "engine/analyze/Context.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

std::string overviewID(const DirEntry& row);
std::string overviewKind(const std::set<std::string>& insightPaths, const DirEntry& row);

std::vector<DirEntry> measureOverviewEntriesWithLimit(
    const std::vector<DirEntry>& rows, const std::set<std::string>& insightPaths,
    Context::Clock::duration limit, const std::function<void(const DirEntry&)>& onMeasured = {},
    const Context& run = Context::background());

int runEventsOverview(const Context& ctx, AnalyzeEvents& events);
// The same run over given rows (the insight rows among them).
int runEventsOverviewWithRows(const Context& ctx, AnalyzeEvents& events,
                              const std::vector<DirEntry>& rows,
                              const std::vector<DirEntry>& insights);
int runEventsScan(const Context& ctx, AnalyzeEvents& events, const std::string& path, int depth);

}  // namespace tovra::analyze
