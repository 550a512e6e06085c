#pragma once

#include <string>
#include <vector>

namespace tovra::engine {

// A command as the entry hands it on: its word, whether the caller reads event lines, and the
// words after it.
struct Invocation {
    std::string command;
    bool events = false;            // "--events" anywhere; removed from `args`
    std::vector<std::string> args;  // after the command word
};

}  // namespace tovra::engine
