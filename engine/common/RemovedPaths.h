#pragma once

// The disk analyzer keeps sizes it measured (folder scans, the overview's places). Every command
// that removes, moves or edits the user's files notes the paths here, one append per run, and the
// analyzer drops what it kept for those paths and the folders holding them before it next reads
// any of it: a size shown after a removal is one measured after it.

#include <filesystem>
#include <string>
#include <vector>

namespace tovra::engine {

// The list, in the analyzer's cache folder ($TOVRA_CACHE_DIR, else the user's Tovra cache folder).
std::filesystem::path removedPathsFile();
// Appends the paths, when the analyzer's folder exists; a failure is quiet, since the analyzer
// checks what it kept anyway.
void noteRemovedPaths(const std::vector<std::string>& paths);
// The paths noted since the last call, each once, the list emptied.
std::vector<std::string> takeRemovedPaths();

}  // namespace tovra::engine
