#pragma once

// The analyzer's files for a fuzz run: its cache folder is a temporary folder, removed when the
// run ends, so the user's own cache is never read or written.

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "base/tests/TempDir.h"

// `pathOf` names the file within the cache folder (an Expected of its path).
template <typename PathOf>
const std::string& analyzerFile(PathOf pathOf) {
    static tovra::base::TempDir folder;
    static const std::string file = [&] {
        ::setenv("TOVRA_CACHE_DIR", folder.path().c_str(), 1);
        auto path = pathOf();
        if (!path)
            std::abort();
        return *path;
    }();
    return file;
}
