// overview_sizes.json in the user's cache folder, the overview's remembered sizes. Whatever it
// holds, reading it answers, and a size stored beside what it held reads back as stored.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/AtomicFile.h"
#include "engine/analyze/OverviewStore.h"

using namespace tovra::analyze;

namespace {

const std::string& storeFile() {
    static const std::string file = [] {
        char name[] = "/tmp/tovra-fuzz-overview-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            std::abort();
        ::setenv("TOVRA_CACHE_DIR", name, 1);
        auto path = getOverviewSizeStorePath();
        if (!path)
            std::abort();
        return *path;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!tovra::base::writeFileAtomically(
            storeFile(), std::string_view(reinterpret_cast<const char*>(data), size), 0600))
        std::abort();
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
