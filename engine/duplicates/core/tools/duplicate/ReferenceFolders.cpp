/*
 * Thins a list of files to one path per device and inode pair, keeping the first met and the input
 * order, and asks the file system only when a record carries no inode.
 */
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"

#include <sys/stat.h>

#include <set>

namespace tovra::finder {

std::vector<FileEntry> filter_hard_links(std::vector<FileEntry> files) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<FileEntry> kept;
    kept.reserve(files.size());
    for (FileEntry& file : files) {
        // The walk read the identity already; only a record made elsewhere lacks it.
        std::pair<dev_t, ino_t> identity{file.stamp.device, file.stamp.inode};
        if (file.stamp.inode == 0) {
            struct stat st {};
            if (::stat(file.path.c_str(), &st) != 0) {
                // Without an identity there is nothing to compare, so the file stays.
                kept.push_back(std::move(file));
                continue;
            }
            identity = {st.st_dev, st.st_ino};
        }
        if (seen.insert(identity).second) {
            kept.push_back(std::move(file));
        }
    }
    return kept;
}

}  // namespace tovra::finder
