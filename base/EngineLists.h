#pragma once

// What the app and the engine must agree on about the list files they both read and write in
// the engine's configuration folder: built-in entries and the header lines each writer puts.

#include <array>
#include <string_view>

namespace tovra::base::engine_lists {

// The clean protect list's entries while no list file exists.
inline constexpr std::array<std::string_view, 2> cleanDefaults = {"~/.ssh", "FINDER_METADATA"};

// The folders the project scan looks in while purge-paths.list holds no entry: where Linux
// developers keep their work (names differ by letter case on a case-sensitive file system, so
// both spellings are looked in), and the worktrees coding agents make.
inline constexpr std::array<std::string_view, 17> purgeDefaults = {"~/projects",
                                                                   "~/Projects",
                                                                   "~/src",
                                                                   "~/code",
                                                                   "~/Code",
                                                                   "~/git",
                                                                   "~/GitHub",
                                                                   "~/workspace",
                                                                   "~/Workspace",
                                                                   "~/dev",
                                                                   "~/Repos",
                                                                   "~/www",
                                                                   "~/Development",
                                                                   "~/Developer",
                                                                   "~/.codex/worktrees",
                                                                   "~/.claude/worktrees",
                                                                   "~/.t3/worktrees"};

inline constexpr std::string_view purgeHeader =
    "# Tovra scan folders for Projects (one per line, ~ allowed).\n"
    "# Delete all folders to use the defaults.\n";

inline constexpr std::string_view optimizeHeader =
    "# Tovra Optimization Whitelist - These checks will be skipped during optimization\n";

}  // namespace tovra::base::engine_lists
