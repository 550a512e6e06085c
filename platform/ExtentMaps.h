#pragma once

// Where files' data lies on their device, asked for a folder's files at a time: a file's data
// shared with other files (reflinks, snapshots) is known by its physical ranges. Reading a map
// needs an open descriptor, and on a walk of many small files the open and close cost more
// than the query itself, so a batch of files is opened and closed through io_uring, one system
// call for the lot, where the kernel allows it.

#include <cstdint>
#include <span>
#include <vector>

namespace tovra::platform {

struct SharedExtent {
    std::uint64_t physical = 0;  // byte offset on the file's device
    std::uint64_t length = 0;
    std::uint64_t logical = 0;  // byte offset in the file
    bool operator==(const SharedExtent&) const = default;
};

struct ExtentMap {
    // False when the file could not be opened or asked (gone, unreadable, no map there).
    bool ok = false;
    // Its extents flagged shared, in file order.
    std::vector<SharedExtent> shared;
    bool operator==(const ExtentMap&) const = default;
};

// The map of the open file `fd`. Dirty pages that may leave shared blocks when written back are
// flushed first, so the map shows where the data will be rather than where it was.
ExtentMap readExtentMap(int fd);

class ExtentMaps {
  public:
    virtual ~ExtentMaps() = default;

    // The map of each regular file `names[i]` of the folder `dirFd` into `out[i]` (the spans are
    // of one length). A name is opened without following a final symbolic link and without
    // blocking, so a file swapped for a link or a pipe since it was listed is not read.
    virtual void read(int dirFd, std::span<const char* const> names, std::span<ExtentMap> out) = 0;
};

// One openat and close per file.
class PlainExtentMaps final : public ExtentMaps {
  public:
    void read(int dirFd, std::span<const char* const> names, std::span<ExtentMap> out) override;
};

// Opens and closes the files of a batch with one io_uring submission each way, on a ring of the
// calling thread's own. A thread that cannot have a ring (a kernel without io_uring, one where
// it is turned off, a sandbox that forbids it) reads like PlainExtentMaps, and so does a file
// whose open ran out of descriptors.
class RingExtentMaps final : public ExtentMaps {
  public:
    void read(int dirFd, std::span<const char* const> names, std::span<ExtentMap> out) override;
    // Whether the calling thread's reads go through its ring (sets the ring up if need be).
    static bool batching();
};

ExtentMaps& systemExtentMaps();

}  // namespace tovra::platform
