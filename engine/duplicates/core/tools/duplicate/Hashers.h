#pragma once

// Content digests of files: whole-file and head-and-tail ("prehash"), as text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <variant>

#include "base/Expected.h"
#include "base/Fd.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateEntry.h"
#include "engine/duplicates/core/tools/duplicate/HashType.h"

namespace tovra::finder {

class MyHasher {
  public:
    virtual ~MyHasher() = default;
    // The digest depends only on the concatenation of all runs fed, never on how they were cut.
    virtual void update(std::span<const std::byte> bytes) = 0;
    virtual std::string finalize() = 0;
};

std::unique_ptr<MyHasher> hasher(HashType type);

// Opens files for hashing by name inside their folder, holding the last folder open: a run of
// files from one folder costs one lookup of the folder's path instead of one per file (path
// lookups were the largest kernel cost of hashing a tree of small files).
class FileOpener {
  public:
    // The file open for reading and still a regular file, or the reason for the user. Opened
    // without waiting: a path listed as a file may be a FIFO by now, and reads of a regular file
    // ignore O_NONBLOCK.
    base::Expected<base::UniqueFd, std::string> open(const std::string& path);

  private:
    std::string folder_;
    base::UniqueFd folder_fd_;
};

struct HashDigest {
    std::string text;
};
struct HashStopped {};
struct HashFailure {
    std::string message;
};
using HashResult = std::variant<HashDigest, HashStopped, HashFailure>;

// Digest of the whole file, one read per buffer fill; `buffer.size()` is the read size. Without
// an `opener` the file is opened by its full path.
HashResult hash_calculation(std::span<std::byte> buffer, const DuplicateEntry& entry, HashType type,
                            std::atomic<std::uint64_t>& bytes_counter,
                            const std::atomic<bool>& stop_flag, FileOpener* opener = nullptr);

// Digest of the first and last `limit` bytes, or of the whole file when it is at most 2 * limit.
// Never stopped: a prehash is short.
HashResult hash_calculation_limit(std::span<std::byte> buffer, const DuplicateEntry& entry,
                                  HashType type, std::uint64_t limit,
                                  std::atomic<std::uint64_t>& bytes_counter,
                                  FileOpener* opener = nullptr);

}  // namespace tovra::finder
