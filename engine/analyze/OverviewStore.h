#pragma once

// The last measured size of each overview place, kept for a week in overview_sizes.json so the
// overview can show sizes at once and measure again in the background.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/analyze/Context.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

struct OverviewSize {
    std::int64_t size = 0;
    bool partial = false;
    friend bool operator==(const OverviewSize&, const OverviewSize&) = default;
};

base::Expected<std::string, Error> getOverviewSizeStorePath();
base::Expected<OverviewSize, Error> loadStoredOverviewMeasurement(const std::string& path);
Err storeOverviewMeasurement(const std::string& path, std::int64_t size, bool partial);
void removeOverviewSnapshots(const std::vector<std::string>& paths);
// Forgets every stored path at or inside one of `paths`.
void removeOverviewSnapshotsWithin(const std::vector<std::string>& paths);
base::Expected<OverviewSize, Error> loadOverviewCachedMeasurement(const std::string& path);

Sized measureOverviewSizeWithPublication(const Context& ctx, const std::string& path,
                                         ScanPublication* publication);
Sized measureInsightSizeWithPublication(const Context& ctx, const std::string& path,
                                        ScanPublication* publication);

// Measures every given place in the background, 8 at a time, each through its publication.
void prefetchOverviewCache(const Context& ctx,
                           const std::map<std::string, std::shared_ptr<ScanPublication>>& rows);

// Forgets the in-memory copy so the next use reads the file again (tests; a new home folder).
void resetOverviewStoreForTesting();

}  // namespace tovra::analyze
