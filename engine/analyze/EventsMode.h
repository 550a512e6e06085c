#pragma once

// `--events` without `--trash`: the machine-wide overview or one folder's tree, streamed to the
// app as entry, progress, error and summary lines.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/analyze/AnalyzeEvents.h"
#include "engine/analyze/Context.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

std::string overviewID(const DirEntry& row);
std::string overviewKind(const std::set<std::string>& insightPaths, const DirEntry& row);

// One measured overview row and the places its measurement could not read.
struct MeasuredRow {
    DirEntry row;
    Skips skipped;
};

// `fresh`: every row measured now, none taken from a stored size or a cached scan.
std::vector<MeasuredRow> measureOverviewEntriesWithLimit(
    const std::vector<DirEntry>& rows, const std::set<std::string>& insightPaths,
    Context::Clock::duration limit, const std::function<void(const MeasuredRow&)>& onMeasured = {},
    const Context& run = Context::background(), bool fresh = false);

// The places the rows could not read, each once: a folder inside two rows (the home folder and
// an insight in it) is one place.
Skips overviewSkips(const std::vector<MeasuredRow>& rows);

int runEventsOverview(const Context& ctx, AnalyzeEvents& events, bool fresh = false);
// The same run over given rows (the insight rows among them).
int runEventsOverviewWithRows(const Context& ctx, AnalyzeEvents& events,
                              const std::vector<DirEntry>& rows,
                              const std::vector<DirEntry>& insights, bool fresh = false);
int runEventsScan(const Context& ctx, AnalyzeEvents& events, const std::string& path, int depth,
                  ScanCachePolicy policy = ScanCachePolicy::use);

// The `skipped` event of a place a measurement could not read.
void emitSkipped(AnalyzeEvents& events, const SkipNote& note);

}  // namespace tovra::analyze
