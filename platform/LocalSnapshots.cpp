/*
 * Picks where a volume's snapshot names come from and returns them as one list. A non-empty
 * environment variable replaces the volume with a JSON file; otherwise statfs must report btrfs
 * before libbtrfsutil walks the subvolumes. Both ways end in a whole list or an error code, not in
 * a partial list.
 */
#include "platform/LocalSnapshots.h"

#include <btrfsutil.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"

namespace tovra::platform {
namespace {

base::Expected<LocalSnapshotList, std::error_code> simulatedSnapshots(const char* stateFile) {
    auto text = base::readRegularFile(stateFile);
    if (!text)
        return base::unexpected(std::error_code(ENOENT, std::generic_category()));
    // With exceptions turned off, bad syntax gives a discarded value that is not an object, so it
    // ends in the same invalid_argument as a wrong shape.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("snapshots") || !json["snapshots"].is_array())
        return base::unexpected(std::make_error_code(std::errc::invalid_argument));
    LocalSnapshotList list;
    list.naming = LocalSnapshotList::Naming::tmutil;
    for (const auto& item : json["snapshots"])
        if (item.is_string())
            list.names.push_back(item.get<std::string>());
    return list;
}

// EIO stands in for a zero errno, since an error_code holding 0 would read as success.
std::error_code btrfsError(btrfs_util_error err) {
    // The library keeps the errno of the failed call.
    return std::error_code(err == BTRFS_UTIL_ERROR_NOT_BTRFS ? ENOTSUP : (errno ? errno : EIO),
                           std::generic_category());
}

base::Expected<LocalSnapshotList, std::error_code> btrfsSnapshots(const std::string& volume) {
    struct btrfs_util_subvolume_iterator* it = nullptr;
    // Top 0: start at the subvolume holding `volume`, which works without privileges.
    if (auto err = btrfs_util_create_subvolume_iterator(volume.c_str(), 0, 0, &it))
        return base::unexpected(btrfsError(err));
    LocalSnapshotList list;
    static const unsigned char none[16] = {};
    char* path = nullptr;
    struct btrfs_util_subvolume_info info {};
    btrfs_util_error err;
    // Each successful step hands over a newly allocated path, which has to be freed here once its
    // text is copied into the list.
    while ((err = btrfs_util_subvolume_iterator_next_info(it, &path, &info)) == BTRFS_UTIL_OK) {
        // btrfs leaves parent_uuid zero on a subvolume that was not made from another, so these
        // are passed over.
        if (!std::equal(std::begin(info.parent_uuid), std::end(info.parent_uuid), none))
            list.names.emplace_back(path);
        std::free(path);
    }
    btrfs_util_destroy_subvolume_iterator(it);
    // Running out of subvolumes is reported as an error code too; any other code drops the names
    // gathered so far.
    if (err != BTRFS_UTIL_ERROR_STOP_ITERATION)
        return base::unexpected(btrfsError(err));
    return list;
}

}  // namespace

base::Expected<LocalSnapshotList, std::error_code> listLocalSnapshots(const std::string& volume) {
    if (const char* stateFile = std::getenv("TOVRA_SIM_LOCAL_SNAPSHOTS");
        stateFile != nullptr && *stateFile != '\0')
        return simulatedSnapshots(stateFile);
    struct statfs fs {};
    if (::statfs(volume.c_str(), &fs) != 0)
        return base::unexpected(std::error_code(errno, std::generic_category()));
    if (fs.f_type != BTRFS_SUPER_MAGIC)
        return base::unexpected(std::make_error_code(std::errc::not_supported));
    return btrfsSnapshots(volume);
}

}  // namespace tovra::platform
