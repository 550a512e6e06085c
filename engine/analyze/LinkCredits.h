#pragma once

// Which folder a file with several hard links is credited to. Each measured subtree reports the
// multiply-linked files it counted; the folder above keeps each one only in the first of its
// children in walk order (names in byte order) and takes the bytes off the others, so the same
// tree always credits the same folder, whatever order the threads finish in.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tovra::analyze {

struct LinkCredit {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;  // the bytes the subtree counted for it
    friend bool operator==(const LinkCredit&, const LinkCredit&) = default;
};

class LinkLedger {
  public:
    // Records one child's credits; `credits` must come child by child in walk order. Returns the
    // bytes already credited to an earlier child, which this child no longer holds.
    std::int64_t add(const std::vector<LinkCredit>& credits);
    // True when this call recorded the file: a first link within the folder itself.
    bool addOne(const LinkCredit& credit);
    bool empty() const { return sizes_.empty(); }
    // Everything recorded, for the folder's own report upwards.
    std::vector<LinkCredit> take();

  private:
    struct Key {
        std::uint64_t device, inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return k.device * 0x9E3779B97F4A7C15ull ^ k.inode;
        }
    };
    std::unordered_map<Key, std::int64_t, KeyHash> sizes_;
};

}  // namespace tovra::analyze
