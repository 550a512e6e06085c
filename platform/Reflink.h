#pragma once

// Files that share their data blocks (reflinks), and the metadata calls needed to make such a
// clone stand in for another file. Everything works on open descriptors, so a path that is
// swapped for a link between a check and a use cannot redirect the work.

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace tovra::platform {

class Reflinks {
  public:
    virtual ~Reflinks() = default;

    // Whether files in the folder `dirFd` can share data blocks with each other. A volume that
    // cannot must never get a full copy in place of a clone.
    virtual bool volumeCanClone(int dirFd) = 0;

    // Makes the empty regular file `dstFd` share all of `srcFd`'s data.
    virtual std::error_code clone(int srcFd, int dstFd) = 0;
};

// FICLONE on btrfs, XFS and bcachefs. The file-system type is only a first filter (XFS may be
// made without reflinks), so each device is confirmed once by cloning a scratch file.
class LinuxReflinks final : public Reflinks {
  public:
    bool volumeCanClone(int dirFd) override;
    std::error_code clone(int srcFd, int dstFd) override;

  private:
    std::mutex mu_;
    std::map<dev_t, bool> byDevice_;
};

Reflinks& systemReflinks();

// Whether files on the volume holding `fd` may share data blocks with each other: btrfs always,
// XFS only when made with reflinks. Reads the volume's description and writes nothing, unlike
// the probe of volumeCanClone, so it serves a read-only walk of any folder.
bool volumeSharesExtents(int fd);

// For tests on volumes without reflinks: a "clone" is a byte copy, on the devices named.
class SimulatedReflinks final : public Reflinks {
  public:
    explicit SimulatedReflinks(std::set<dev_t> cloningDevices)
        : devices_(std::move(cloningDevices)) {}
    bool volumeCanClone(int dirFd) override;
    std::error_code clone(int srcFd, int dstFd) override;
    int clones() const { return clones_; }

  private:
    std::set<dev_t> devices_;
    int clones_ = 0;
};

// Exchanges two directory entries in one atomic step (both must exist).
std::error_code exchangeEntries(int dirA, const char* nameA, int dirB, const char* nameB);

// Extended attributes, access control lists included (they are the system.posix_acl_*
// attributes). Attributes in namespaces that only privileged processes may set are skipped.
void removeAllXattrs(int fd);
std::error_code copyXattrs(int fromFd, int toFd);

// Inode flags (FS_IOC_GETFLAGS); nullopt where the file system has none.
std::optional<unsigned> inodeFlags(int fd);
std::error_code setInodeFlags(int fd, unsigned flags);

}  // namespace tovra::platform
