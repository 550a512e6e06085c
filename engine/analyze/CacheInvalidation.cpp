/*
 * Drops remembered sizes at three reaches: one path, a path with its ancestors, or a path with the
 * folders found below it. Each clears both the scan cache and the overview snapshots, so the two
 * stores do not disagree. Ancestors matter because a folder's size includes what lies beneath it.
 */
#include "engine/analyze/CacheInvalidation.h"

#include <sys/stat.h>

#include <functional>
#include <set>

#include "engine/analyze/FileRules.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"

namespace tovra::analyze {

void invalidateCache(const std::string& path) {
    removeCacheEntry(path);
    removeOverviewSnapshots({path});
}

void invalidateCacheAncestry(const std::vector<std::string>& paths) {
    std::vector<std::string> ordered;
    std::set<std::string> seen;
    for (const auto& p : paths) {
        if (p.empty())
            continue;
        std::string cur = cleanPath(p);
        for (;;) {
            // A folder seen before already had its ancestors collected, so the climb can stop. For
            // /a/b and /a/c the list becomes /a/b, /a, /, /a/c.
            if (!seen.insert(cur).second)
                break;
            ordered.push_back(cur);
            std::string up = parentPath(cur);
            if (up == cur)
                break;
            cur = up;
        }
    }
    for (const auto& p : ordered)
        removeCacheEntry(p);
    removeOverviewSnapshots(ordered);
}

void forgetRemovedPaths(const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    invalidateCacheAncestry(paths);
    removeOverviewSnapshotsWithin(paths);
}

void invalidateCacheTree(const std::string& path) {
    // Everything below the folder: a cached subfolder would otherwise stand in for a stale size.
    std::vector<std::string> set{path};
    std::function<void(const std::string&)> below = [&](const std::string& folder) {
        auto dir = Dir::open(folder);
        // A folder that cannot be opened ends the descent here, but it is already in the set and
        // is still forgotten.
        if (!dir)
            return;
        auto children = dir->children();
        if (!children)
            return;
        for (const auto& c : *children) {
            auto st = dir->stat(c.name);
            if (!st || !S_ISDIR(st->st_mode))
                continue;
            std::string child = joinPath(folder, c.name);
            set.push_back(child);
            below(child);
        }
    };
    below(path);
    for (const auto& p : set)
        removeCacheEntry(p);
    removeOverviewSnapshots(set);
}

}  // namespace tovra::analyze
