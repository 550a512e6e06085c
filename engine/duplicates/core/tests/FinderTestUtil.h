/*
 * Creates files of a chosen size, fill and modification time for tests, and makes ScopedEnv
 * available in their namespace.
 */
#pragma once

// Small fixture helpers shared by the finder tests.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/tests/ScopedEnv.h"

namespace tovra::finder::test {

inline void write_file(const std::filesystem::path& path, std::size_t size,
                       std::optional<std::time_t> mtime = std::nullopt, char fill = 'x') {
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so no late write can overwrite the
    // times set below.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    if (mtime) {
        struct timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

using base::ScopedEnv;

}  // namespace tovra::finder::test
