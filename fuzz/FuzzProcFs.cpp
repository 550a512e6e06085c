// /proc texts that other processes shape: a process picks its own name (stat), a user mounts
// FUSE file systems at folders of their choosing (mountinfo). The first byte picks the reader.

#include <cstdint>
#include <string_view>

#include "platform/Mounts.h"
#include "platform/ProcFs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        (void)tovra::platform::parseProcStat(text);
    else
        (void)tovra::platform::parseMountInfo(text);
    return 0;
}
