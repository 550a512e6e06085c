#include "engine/duplicates/core/common/Cloud.h"

#include <mutex>
#include <utility>

namespace tovra::finder::cloud {

namespace {
std::mutex& skipped_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::filesystem::path>& skipped() {
    static std::vector<std::filesystem::path> list;
    return list;
}
}  // namespace

void note_cloud_skip(const std::filesystem::path& path) {
    std::lock_guard lock(skipped_mutex());
    skipped().push_back(path);
}

std::vector<std::filesystem::path> take_cloud_skipped() {
    std::lock_guard lock(skipped_mutex());
    return std::exchange(skipped(), {});
}

}  // namespace tovra::finder::cloud
