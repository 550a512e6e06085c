/*
 * Maps a tool type to its fixed name by using the enum value as an array index.
 */
#include "engine/duplicates/core/common/ToolData.h"

#include <array>

namespace tovra::finder {

std::string_view to_string(ToolType type) {
    // The order must follow the enum's values: BigFile is 7 and takes the eighth name.
    static constexpr std::array<std::string_view, 16> names = {
        "Duplicate",      "EmptyFolders",  "EmptyFiles",     "InvalidSymlinks",
        "BrokenFiles",    "BadExtensions", "BadNames",       "BigFile",
        "DiskUsage",      "SameMusic",     "SimilarImages",  "SimilarVideos",
        "TemporaryFiles", "ExifRemover",   "VideoOptimizer", "None"};
    auto index = static_cast<std::size_t>(type);
    return index < names.size() ? names[index] : "None";
}

}  // namespace tovra::finder
