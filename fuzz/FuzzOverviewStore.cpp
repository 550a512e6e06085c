// overview_sizes.json in the user's cache folder, the overview's remembered sizes. Whatever it
// holds, reading it answers, and a size stored beside what it held reads back as stored.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tests/TempDir.h"
#include "engine/analyze/OverviewStore.h"

using namespace tovra::analyze;

namespace {

const std::string& storeFile() {
    static tovra::base::TempDir folder;
    static const std::string file = [] {
        ::setenv("TOVRA_CACHE_DIR", folder.path().c_str(), 1);
        auto path = getOverviewSizeStorePath();
        if (!path)
            std::abort();
        return *path;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovra::base::writeFile(storeFile(), std::string(reinterpret_cast<const char*>(data), size));
    resetOverviewStoreForTesting();
    (void)loadStoredOverviewMeasurement("/fuzz/probe");
    if (storeOverviewMeasurement("/fuzz/probe", 7, true))
        std::abort();
    resetOverviewStoreForTesting();
    auto stored = loadStoredOverviewMeasurement("/fuzz/probe");
    if (!stored || *stored != (OverviewSize{7, true}))
        std::abort();
    return 0;
}
