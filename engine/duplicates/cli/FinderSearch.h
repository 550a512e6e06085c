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
    // Pictures no comparison took and no identical copy put in a group: path and why.
    std::vector<std::pair<std::filesystem::path, std::string>> uncompared;
    bool stopped = false;
};

// Look-alike sets hold every byte-identical copy together whatever the decoders made of them:
// sets that share such copies become one, a copy the comparison missed joins its copies' set,
// and copies no comparison took make a set of their own. `uncompared` are the pictures the
// comparison could not take (path and why); those that joined a set leave it.
void join_identical_copies(std::vector<Group>& groups,
                           std::vector<std::pair<Member, std::string>>& uncompared,
                           const std::vector<Member>& compared, const CancelFlag& stop);

// Runs the search on the calling thread; `sender` is dropped when the search ends.
RawSearch search_with_finder(const ScanOptions& options, const CancelFlag& stop,
                             const finder::ProgressSender& sender);

}  // namespace tovra::duplicates::scan
