#pragma once

// The machine-wide overview: fixed places, mounted volumes and insight rows for well-known
// bulky folders, with the rules that mark a folder as rebuildable.

#include <string>
#include <vector>

#include "engine/analyze/Context.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

std::vector<DirEntry> createOverviewEntries();
std::vector<DirEntry> createOverviewEntriesWithInsights(const std::vector<DirEntry>& insights);
std::vector<DirEntry> createInsightEntries();
std::vector<DirEntry> mountedVolumeOverviewEntries();

bool isOldDownloadsOverviewPath(const std::string& path);
Sized measureOldDownloads(const Context& ctx, const std::string& path, int days);

bool isCleanableDir(const std::string& path);
bool hasBuildToolCacheDirTag(const std::string& path);
bool isHandledByEngineClean(const std::string& path);

// Folders whose children are mounted volumes (the macOS "/Volumes" and its Linux counterparts).
bool isVolumeParent(const std::string& folder);
std::string userLibraryPath(const std::string& home);

}  // namespace tovra::analyze
