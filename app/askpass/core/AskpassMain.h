#pragma once

// The askpass helper program: sudo runs it with its prompt as the first argument and reads the
// password line from its standard output. It prints nothing else, ever: every failure is a
// silent exit status 1.

#include <string>
#include <vector>

#include "app/askpass/core/AskpassPolicy.h"

namespace tovra::askpass::AskpassMain {

struct Options {
    std::string sudoPath = AskpassPolicy::sudoPath;
};

int run(const std::vector<std::string>& arguments, const Options& options = {});

}  // namespace tovra::askpass::AskpassMain
