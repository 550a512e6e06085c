#pragma once

// The file-flags word of a file, as far as Tovra reads it: only the "dataless" bit, set on files
// whose content lies only in the cloud. Linux has no such files, so the real backend answers 0;
// TOVRA_SIM_CLOUD_FILES names a JSON file {"cloud_only": ["/abs/path", …]} whose paths the
// simulated backend reports as dataless.

#include <cstdint>
#include <memory>
#include <string_view>

namespace tovra::platform {

inline constexpr uint32_t kFileFlagDataless = 0x40000000;

// Asked once per file by a walk of a million files: the environment and the state file are read
// when the object is made, and a question on the real backend costs nothing.
class CloudFiles {
  public:
    // The simulated backend when TOVRA_SIM_CLOUD_FILES is set, else the real one.
    static CloudFiles fromEnvironment();

    // `path` is absolute.
    uint32_t fileFlags(std::string_view path) const;
    bool isCloudOnly(std::string_view path) const {
        return (fileFlags(path) & kFileFlagDataless) != 0;
    }

    struct SimState;

  private:
    std::shared_ptr<const SimState> simulated_;  // null on the real backend
};

}  // namespace tovra::platform
