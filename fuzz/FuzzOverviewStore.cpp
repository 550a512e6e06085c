// overview_sizes.json in the user's cache folder, the overview's remembered sizes. Whatever it
// holds, reading it answers, and a size stored beside what it held reads back as stored.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tests/TempDir.h"
#include "engine/analyze/OverviewStore.h"
#include "fuzz/AnalyzerFile.h"

using namespace tovra::analyze;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string& file = analyzerFile([] { return getOverviewSizeStorePath(); });
    tovra::base::writeFile(file, std::string(reinterpret_cast<const char*>(data), size));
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
