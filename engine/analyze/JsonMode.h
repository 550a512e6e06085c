#pragma once

// `--json [PATH]`: one folder or the overview, measured to the end and printed as one document.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

struct JsonOutput {
    ScanState status = ScanState::complete;
    std::string path;
    bool overview = false;
    std::vector<DirEntry> entries;
    std::set<std::string> insightPaths;
    std::vector<FileEntry> largeFiles;
    std::int64_t totalSize = 0;
    std::int64_t totalFiles = 0;
};

int runJSONMode(const std::string& path, bool overview);
// Nothing when the folder cannot be scanned (the message went to standard error).
std::optional<JsonOutput> performScanForJSON(const std::string& path, bool overview);
JsonOutput performOverviewScanForJSONWithEntries(const std::string& path,
                                                 const std::vector<DirEntry>& insights,
                                                 const std::vector<DirEntry>& rows);
std::int64_t overviewTotalSize(const std::vector<DirEntry>& rows);
std::string encodeJsonOutput(const JsonOutput& doc);

}  // namespace tovra::analyze
