#pragma once

// The entry of tovra-duplicates: picks the one mode the command line asks for, sets up what
// the scanning modes share, and turns the mode's outcome into the exit status. The small
// helpers here are shared by the modes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"

namespace tovra::duplicates {

int tool_main(int argc, char** argv);

// "r_" + 8 hex digits of the time + 4 of the process id.
std::string new_run_id();

// TOVRA_ENGINE_VERSION when set and not empty, else "unknown".
std::string engine_version();

// Space available to unprivileged users on the volume holding `path`.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path);

// "~", "~/x", absolute and relative paths, resolved. With `mustBeFolders`, the first path that
// is missing or not a folder fails the call with its message.
base::Expected<std::vector<std::filesystem::path>, std::string> absolute(
    const std::vector<std::string>& paths, const std::filesystem::path& home, bool mustBeFolders);

// Reports a refused plan on standard error and as a fatal error event.
void refuse(std::string_view message);

}  // namespace tovra::duplicates
