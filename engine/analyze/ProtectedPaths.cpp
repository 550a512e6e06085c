#include "engine/analyze/ProtectedPaths.h"

namespace tovra::analyze {

Err validatePath(const std::string& path) {
    if (path.empty())
        return plainError("path is empty");
    if (path[0] != '/')
        return plainError("path must be absolute: " + path);
    if (path.find('\0') != std::string::npos)
        return plainError("path contains null bytes");
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (path.compare(i, j - i, "..") == 0 && j - i == 2) {
            return plainError("path contains traversal components: " + path);
        }
        i = j + 1;
    }
    return std::nullopt;
}

}  // namespace tovra::analyze
