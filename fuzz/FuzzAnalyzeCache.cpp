// The analyzer's scan cache files in the user's cache folder, read back by later scans. An entry
// that reads, written out again, reads back the same.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tests/TempDir.h"
#include "engine/analyze/ScanCache.h"
#include "fuzz/AnalyzerFile.h"

using namespace tovra::analyze;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string& file = analyzerFile([] { return getCachePath("/fuzz"); });
    tovra::base::writeFile(file, std::string(reinterpret_cast<const char*>(data), size));
    auto entry = loadRawCacheFromDisk("/fuzz");
    if (!entry)
        return 0;
    tovra::base::writeFile(file, encodeCacheEntry(*entry));
    auto again = loadRawCacheFromDisk("/fuzz");
    if (!again || *again != *entry)
        std::abort();
    return 0;
}
