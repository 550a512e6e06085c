// The analyzer's scan cache files in the user's cache folder, read back by later scans. An entry
// that reads, written out again, reads back the same.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/AtomicFile.h"
#include "engine/analyze/ScanCache.h"

using namespace tovra::analyze;

namespace {

const std::string& cacheFile() {
    static const std::string file = [] {
        char name[] = "/tmp/tovra-fuzz-analyze-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            std::abort();
        ::setenv("TOVRA_CACHE_DIR", name, 1);
        auto path = getCachePath("/fuzz");
        if (!path)
            std::abort();
        return *path;
    }();
    return file;
}

void put(std::string_view bytes) {
    if (!tovra::base::writeFileAtomically(cacheFile(), bytes, 0600))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    put(std::string_view(reinterpret_cast<const char*>(data), size));
    auto entry = loadRawCacheFromDisk("/fuzz");
    if (!entry)
        return 0;
    put(encodeCacheEntry(*entry));
    auto again = loadRawCacheFromDisk("/fuzz");
    if (!again || *again != *entry)
        std::abort();
    return 0;
}
