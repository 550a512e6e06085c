#pragma once

// `slim`: removing code built for other processors from apps. Programs on this system are built
// for one processor architecture, so there is never anything to take out.

#include <string>
#include <vector>

namespace tovra::engine {

std::string slimUsage();
// Exit 4 with its one line for every dry run or apply; 2 for words it does not know.
int runSlim(const std::vector<std::string>& args, int err);

}  // namespace tovra::engine
