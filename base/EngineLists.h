#pragma once

// What the app and the engine must agree on about the list files they both read and write in
// the engine's configuration folder: built-in entries and the header lines each writer puts.

#include <array>
#include <string_view>

namespace tovra::base::engine_lists {

// The clean protect list's entries while no list file exists.
inline constexpr std::array<std::string_view, 2> cleanDefaults = {"~/.ssh", "FINDER_METADATA"};

// The folders the project scan looks in while purge-paths.list holds no entry.
inline constexpr std::array<std::string_view, 13> purgeDefaults = {"~/www",
                                                                   "~/dev",
                                                                   "~/Projects",
                                                                   "~/GitHub",
                                                                   "~/Code",
                                                                   "~/Workspace",
                                                                   "~/Repos",
                                                                   "~/Development",
                                                                   "~/Developer",
                                                                   "~/Library/CloudStorage",
                                                                   "~/.codex/worktrees",
                                                                   "~/.claude/worktrees",
                                                                   "~/.t3/worktrees"};

inline constexpr std::string_view purgeHeader =
    "# Tovra scan folders for Projects (one per line, ~ allowed).\n"
    "# Delete all folders to use the defaults.\n";

inline constexpr std::string_view optimizeHeader =
    "# Tovra Optimization Whitelist - These checks will be skipped during optimization\n";

}  // namespace tovra::base::engine_lists
