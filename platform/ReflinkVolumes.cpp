#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
// xfsprogs' header brings macros of its own, so this file stays out of the unity batches.
#include <xfs/xfs.h>

#include "platform/Reflink.h"

namespace tovra::platform {

bool volumeSharesExtents(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0)
        return false;
    auto type = static_cast<unsigned long>(st.f_type);
    if (type == BTRFS_SUPER_MAGIC)
        return true;
    if (type != XFS_SUPER_MAGIC)
        return false;
    xfs_fsop_geom geometry{};
    // A kernel that cannot describe the volume this way says nothing against sharing.
    if (::ioctl(fd, XFS_IOC_FSGEOMETRY, &geometry) != 0)
        return true;
    return (geometry.flags & XFS_FSOP_GEOM_FLAGS_REFLINK) != 0;
}

}  // namespace tovra::platform
