#pragma once

// What the optimize task families share: the outcomes they report, counted words, looks at
// files, and the desktop-entry reading of the desktop and report tasks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runner/optimize/OptimizeTasks.h"
#include "engine/runner/uninstall/LauncherFiles.h"

namespace tovra::engine::optimize {

TaskOutcome applied(std::string d);
TaskOutcome unchanged(std::string d);
TaskOutcome unavailable(std::string d);
TaskOutcome failedWith(std::string d);

std::string plural(std::size_t n, const char* one, const char* many);

bool isDir(const std::filesystem::path& p);
bool isFile(const std::filesystem::path& p);
std::int64_t mtimeOf(const std::filesystem::path& p);
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir,
                                           std::string_view extension = "");

// Where the user's session finds the programs its launchers name: the login PATH (this run's
// PATH and the system's login default), ~/.local/bin, and the Flatpak and Snap export folders.
// A program found in none of them is gone for the session too.
std::vector<std::string> loginProgramFolders(const OptimizeEnv& env);

// An entry that names a program no longer on this system: its launcher does nothing. An Exec
// line that cannot be read names nothing for sure, so its entry is kept.
bool programMissing(const LauncherEntry& e, const std::vector<std::string>& folders);

}  // namespace tovra::engine::optimize
