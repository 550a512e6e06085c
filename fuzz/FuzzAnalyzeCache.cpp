// The analyzer's scan cache files in the user's cache folder, read back by later scans. An entry
// that reads, written out again, reads back the same.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tests/TempDir.h"
#include "engine/analyze/ScanCache.h"

using namespace tovra::analyze;

namespace {

const std::string& cacheFile() {
    static tovra::base::TempDir folder;
    static const std::string file = [] {
        ::setenv("TOVRA_CACHE_DIR", folder.path().c_str(), 1);
        auto path = getCachePath("/fuzz");
        if (!path)
            std::abort();
        return *path;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovra::base::writeFile(cacheFile(), std::string(reinterpret_cast<const char*>(data), size));
    auto entry = loadRawCacheFromDisk("/fuzz");
    if (!entry)
        return 0;
    tovra::base::writeFile(cacheFile(), encodeCacheEntry(*entry));
    auto again = loadRawCacheFromDisk("/fuzz");
    if (!again || *again != *entry)
        std::abort();
    return 0;
}
