#pragma once

// Files that must survive a crash or a stop: written beside their target and renamed over it,
// so a reader sees the old content or the new, never half of either.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Expected.h"

namespace tovra::base {

struct FileError {
    std::filesystem::path path;
    std::error_code code;

    std::string message() const;
    friend bool operator==(const FileError&, const FileError&) = default;
};

// Creates `dir` and any missing parents with mode 0700. An existing folder is left as it is.
Expected<void, FileError> ensurePrivateDirectory(const std::filesystem::path& dir);

// Writes `bytes` to a temporary file in the target's folder (created 0700 if missing), fsyncs it,
// gives it `mode` and renames it over `path`. On any failure the old file stays untouched and the
// temporary file is removed; those of earlier writers that died before their rename go too.
Expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                              std::string_view bytes, mode_t mode = 0600);

// Reads a regular file without following a symlink at its last component; refuses anything else
// (folders, fifos, devices) and files over `maxBytes`. The file keeps its access time.
Expected<std::string, FileError> readRegularFile(const std::filesystem::path& path,
                                                 std::size_t maxBytes = 64 * 1024 * 1024);

}  // namespace tovra::base
