/*
 * Tests descriptor 3 with fstat, so a closed descriptor or an inherited regular file there sends
 * data to standard output instead.
 */
#include "engine/store/cli/DataOutput.h"

#include <sys/stat.h>

#include "engine/store/core/Printer.h"

namespace tovra::store::cli {

int dataDestination(bool json) {
    if (json)
        return 1;
    struct stat st {};
    if (::fstat(3, &st) != 0 || !S_ISFIFO(st.st_mode))
        return 1;
    return 3;
}

void info(bool json, const std::string& text) {
    Printer::print({text}, " ", "\n", dataDestination(json));
}

}  // namespace tovra::store::cli
