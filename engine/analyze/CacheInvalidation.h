#pragma once

// What was kept for folders that changed, forgotten: their scan cache entries and the overview
// sizes stored for them, so that neither stands in for a size that is no longer true.

#include <string>
#include <vector>

namespace tovra::analyze {

void invalidateCache(const std::string& path);
void invalidateCacheAncestry(const std::vector<std::string>& paths);
void invalidateCacheTree(const std::string& path);
// After other commands removed `paths`: what was kept for them, for the folders holding them and
// for the overview's places inside them.
void forgetRemovedPaths(const std::vector<std::string>& paths);

}  // namespace tovra::analyze
