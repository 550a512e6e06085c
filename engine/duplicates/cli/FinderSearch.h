#pragma once

// The one place that drives the finder library's search tools, so the rest of the scan works
// on this tool's own records.

#include <vector>

#include "engine/duplicates/cli/Scan.h"

namespace tovra::finder {
class ProgressSender;
}

namespace tovra::duplicates::scan {

struct RawSearch {
    std::vector<Group> groups;  // raw finder order, members unsorted, flags unset
    std::vector<std::string> not_compared;
    std::vector<std::filesystem::path> unreadable;  // folders the walk was refused
    bool stopped = false;
};

// Runs the search on the calling thread; `sender` is dropped when the search ends.
RawSearch search_with_finder(const ScanOptions& options, const CancelFlag& stop,
                             const finder::ProgressSender& sender);

}  // namespace tovra::duplicates::scan
