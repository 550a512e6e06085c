#pragma once

// The one reader of the list files in the engine's configuration folder (the clean protect list,
// the optimize protect list, the project scan folders, engine.conf). `settings --json` reports
// what it read and every command that obeys a list acts on that same reading, so the Settings
// window never shows a list other than the one clean protects.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tovra::engine {

struct ListFile {
    enum class State { missing, readable, unreadable };
    State state = State::missing;
    // The entries: each line trimmed of blanks (and a CRLF's carriage return), without blank
    // lines and lines that begin with "#". A line that is not UTF-8 text is not among them.
    std::vector<std::string> entries;
    // Every line as it stands in the file, in order, for a writer that keeps what it does not
    // manage.
    std::vector<std::string> lines;
    // The 1-based numbers of the lines that are not UTF-8 text.
    std::vector<std::size_t> badLines;
    // Why the file could not be read at all (unreadable only).
    std::string problem;
};

inline constexpr std::size_t kMaxListBytes = 1024 * 1024;

ListFile readListFile(const std::filesystem::path& file);

// "line 3 is not UTF-8 text", "lines 3 and 7 are not UTF-8 text", …; empty without bad lines.
std::string badLinesText(const std::vector<std::size_t>& lines);

// For a list that is wrong as a whole when one of its lines cannot be read (a protect list: a
// line skipped would be a folder no longer protected): why it cannot be used, or empty.
std::string wholeListProblem(const ListFile& list);

}  // namespace tovra::engine
