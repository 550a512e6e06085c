#pragma once

// The file-flags word of a file, as far as Tovra reads it: only the "dataless" bit, set on files
// whose content lies only in the cloud. Linux has no such files, so the real backend answers 0;
// TOVRA_SIM_CLOUD_FILES names a JSON file {"cloud_only": ["/abs/path", …]} whose paths the
// simulated backend reports as dataless.

#include <cstdint>
#include <filesystem>

namespace tovra::platform {

inline constexpr uint32_t kFileFlagDataless = 0x40000000;

uint32_t fileFlags(const std::filesystem::path& path);

inline bool isCloudOnly(const std::filesystem::path& path) {
    return (fileFlags(path) & kFileFlagDataless) != 0;
}

}  // namespace tovra::platform
