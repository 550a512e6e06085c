#pragma once

// tovra-store: the store's command line over the store client core. One command per process;
// every error reported during the run is counted and the count is the exit status.

#include <string>
#include <vector>

namespace tovra::store::cli {

inline constexpr const char* kVersion = "7.0.0-tovra";
// Usage errors found while parsing the command line.
inline constexpr int kUsageStatus = 64;

// The status a count of errors leaves: held to 255, the largest a parent can read, so that a
// count of 256 never reads as success.
int exitStatusForErrorCount(unsigned long long count);

// Parses and runs one command line (argv[0] included) and returns the exit status.
int runStore(const std::vector<std::string>& args);

// Wraps `text` to `width` columns, continuation lines indented by `indent` blanks.
std::string wrapText(const std::string& text, std::size_t width, std::size_t indent);

}  // namespace tovra::store::cli
