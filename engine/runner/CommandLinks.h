#pragma once

// The `tovra` command: a link named tovra, in a folder on the search path, to an engine's entry
// script. Settings makes, moves and removes it; purge marks the build folder it runs from.

#include <filesystem>
#include <optional>
#include <vector>

namespace tovra::engine {

// Whether `script` is a Tovra engine's entry script: a file that runs the engine tool beside it
// in bin/, or, gone with its folder (a build folder deleted), a path of an engine folder's shape.
bool tovraEngineScript(const std::filesystem::path& script);

// What the link `dir`/tovra names, made absolute and normal; nothing when that is no link.
std::optional<std::filesystem::path> commandLinkTarget(const std::filesystem::path& dir);

// The engine scripts the `tovra` command runs: what each tovra link to a Tovra engine names, in
// the folders on PATH, ~/.local/bin and /usr/local/bin (links followed when they lead anywhere).
std::vector<std::filesystem::path> linkedEngines();

}  // namespace tovra::engine
