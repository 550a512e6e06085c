#pragma once

// The terminal view of `tovra-analyze`: the model, its keys and its screen over the terminal
// runtime, with scans and Trash moves on worker threads.

#include <string>

namespace tovra::analyze::tui {

// Exit status; 1 with a message when standard input or output is not a terminal.
int runInteractive(const std::string& path, bool overview);

}  // namespace tovra::analyze::tui
