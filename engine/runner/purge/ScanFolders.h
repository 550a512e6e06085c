#pragma once

// The folders `purge` looks for projects in: the entries of purge-paths.list, or the defaults
// while it holds none. The file is read as the app reads it (any line break, "#" comments,
// blanks trimmed); an entry holding another control character is refused, not guessed at.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::engine {

struct ScanFolders {
    std::vector<std::string> folders;  // absolute, "~" expanded, in list order, no repeats
    std::string error;                 // the user's sentence when the list is refused
};

// `text` is the file's content, or nothing when there is no file.
ScanFolders parseScanFolders(std::optional<std::string_view> text, const std::string& home);
// The list file in the configuration folder, read and parsed.
ScanFolders readScanFolders();

}  // namespace tovra::engine
