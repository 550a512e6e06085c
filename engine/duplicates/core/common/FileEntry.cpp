/*
 * Checks and repairs the UTF-8 of path bytes through the base library's helpers; both path
 * overloads hand their raw bytes to one repair function.
 */
#include "engine/duplicates/core/common/FileEntry.h"

#include "base/Utf8.h"

namespace tovra::finder {

bool is_valid_utf8(std::string_view bytes) {
    return base::isValidUtf8(bytes);
}

std::string lossy_utf8(std::string_view bytes) {
    return base::repairedUtf8(bytes);
}

std::string lossy_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

std::string lossy_text(const std::string& path) {
    return lossy_utf8(path);
}

}  // namespace tovra::finder
