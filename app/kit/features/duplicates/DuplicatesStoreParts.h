#pragma once

// What the Duplicates store's files share: the keys its lists are saved under, a group's member by
// key, and a skipped path as the screen keeps it.

#include <string>

#include "app/kit/features/duplicates/DuplicatesStore.h"

namespace tovra::kit::duplicates_store {

inline constexpr const char* kFoldersKey = "duplicates.folders";
inline constexpr const char* kOriginalsKey = "duplicates.originals";

inline const DuplicatesStore::Member* memberWithKey(const DuplicatesStore::Group& g,
                                                    const std::string& key) {
    for (const auto& m : g.members)
        if (m.key == key)
            return &m;
    return nullptr;
}

DuplicatesStore::SkippedPath skippedPathFrom(const EngineEvent::Skipped& s);

}  // namespace tovra::kit::duplicates_store
