#pragma once

// `tovra completion [--dry-run]`: installs tab completion of the `tovra` command for each of
// bash, zsh and fish that is on PATH. A dry run lists the files it would write; a real run asks
// for one confirming line on standard input first.

#include <string>
#include <vector>

namespace tovra::engine {

int runCompletion(const std::vector<std::string>& args, int input);

}  // namespace tovra::engine
