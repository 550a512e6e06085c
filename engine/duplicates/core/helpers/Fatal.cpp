/*
 * Prints the message to stderr, flushes so that it is out before the abort, and ends the process.
 */
#include "engine/duplicates/core/helpers/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tovra::finder {

void fatal_stop(std::string_view message) {
    std::fprintf(stderr, "tovra_finder_core: fatal: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tovra::finder
