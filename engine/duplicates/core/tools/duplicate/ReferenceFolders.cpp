#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"

#include <sys/stat.h>

#include <set>

namespace tovra::finder {

std::vector<FileEntry> filter_hard_links(std::vector<FileEntry> files) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<FileEntry> kept;
    kept.reserve(files.size());
    for (FileEntry& file : files) {
        struct stat st {};
        if (::stat(file.path.c_str(), &st) != 0) {
            kept.push_back(std::move(file));
            continue;
        }
        if (seen.insert({st.st_dev, st.st_ino}).second) {
            kept.push_back(std::move(file));
        }
    }
    return kept;
}

}  // namespace tovra::finder
