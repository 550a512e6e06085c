#pragma once

#include <cstdlib>
#include <string>

namespace tovra::analyze {

// $HOME, empty when unset: the overview, its stored sizes and the scan cache all place the
// home's rows by it.
inline std::string homeFolder() {
    const char* h = std::getenv("HOME");
    return h ? std::string(h) : std::string();
}

}  // namespace tovra::analyze
