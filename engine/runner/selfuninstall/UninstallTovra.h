#pragma once

// `settings uninstall-tovra`: takes away what installing Tovra for one user put in that user's
// folders — the program files under the install prefix, the engine folder, the desktop entry
// and icon, the autostart entries, the command links and, when asked, the settings, logs and
// caches. An install the package manager made is left to the package manager.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tovra::engine {

struct CliLinks {
    // True when `dir`/tovra is this Tovra's link.
    std::function<bool(const std::filesystem::path& dir)> ours;
    // Removes that link (through the sudo step where the folder needs it); true when done.
    std::function<bool(const std::filesystem::path& dir)> remove;
};

struct UninstallTovraContext {
    int out = 1;
    int err = 2;
    std::string run;
    CliLinks links;
};

// The install prefix of the program `app` (`<prefix>/bin/tovra-app`), else `app` itself.
std::filesystem::path tovraPrefixOf(const std::filesystem::path& app);
// What an install under `prefix` put there, by the install rules' own names.
std::vector<std::filesystem::path> tovraProgramFiles(const std::filesystem::path& prefix);

// The words after "uninstall-tovra". Lines "Would remove: ", "Moved to Trash: " and "Removed: "
// each name one path.
int runUninstallTovra(const std::vector<std::string>& args, const UninstallTovraContext& ctx);

}  // namespace tovra::engine
