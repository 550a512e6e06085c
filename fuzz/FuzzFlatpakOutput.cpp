// What `flatpak list` and `flatpak remote-ls --updates` print, as the updates check reads it: a
// program on PATH (or a remote's summary) shapes those lines. Every row kept names a Flatpak app
// id and has exactly the columns asked for; the first byte picks how many.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/updates/core/DesktopAppUpdates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t columns = 1 + data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const auto& row : tovra::updates::parseFlatpakColumns(text, columns)) {
        if (row.columns.size() != columns || row.columns[0].empty() ||
            row.columns[0].find_first_of("\t\n") != std::string::npos)
            std::abort();
    }
    return 0;
}
