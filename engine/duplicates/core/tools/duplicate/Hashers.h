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

// Fills `buffer` from the file's current position; fewer bytes only at end of file.
base::Expected<std::size_t, std::error_code> read_filling(int fd, std::span<std::byte> buffer);

struct HashDigest {
    std::string text;
};
struct HashStopped {};
struct HashFailure {
    std::string message;
};
using HashResult = std::variant<HashDigest, HashStopped, HashFailure>;

// Digest of the whole file, one read per buffer fill; `buffer.size()` is the read size.
HashResult hash_calculation(std::span<std::byte> buffer, const DuplicateEntry& entry, HashType type,
                            std::atomic<std::uint64_t>& bytes_counter,
                            const std::atomic<bool>& stop_flag);

// Digest of the first and last `limit` bytes, or of the whole file when it is at most 2 * limit.
// Never stopped: a prehash is short.
HashResult hash_calculation_limit(std::span<std::byte> buffer, const DuplicateEntry& entry,
                                  HashType type, std::uint64_t limit,
                                  std::atomic<std::uint64_t>& bytes_counter);

}  // namespace tovra::finder
