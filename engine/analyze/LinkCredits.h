#pragma once

// Which folder a file with several hard links is credited to. Each measured subtree reports the
// multiply-linked files it counted; the folder above keeps each one only in the first of its
// children in walk order (names in byte order) and takes the bytes off the others, so the same
// tree always credits the same folder, whatever order the threads finish in.

#include <cstdint>
#include <vector>

namespace tovra::analyze {

struct LinkCredit {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;  // the bytes the subtree counted for it
    friend bool operator==(const LinkCredit&, const LinkCredit&) = default;
};

class LinkLedger {
  public:
    // Records the next child's credits, children in walk order; each file once per child.
    void add(const std::vector<LinkCredit>& credits);
    void add(const LinkCredit& credit);
    // What a child gives back to an earlier one: bytes, and the files they belong to.
    struct Given {
        std::int64_t bytes = 0;
        std::int64_t files = 0;
    };
    // Per child, in the order added. Everything recorded, each file once, stays for `take`.
    std::vector<Given> settle();
    std::vector<LinkCredit> take() { return std::move(kept_); }
    void reserve(std::size_t credits) { all_.reserve(credits); }

  private:
    struct Entry {
        LinkCredit credit;
        std::uint32_t child;
    };
    std::vector<Entry> all_;
    std::uint32_t children_ = 0;
    std::vector<LinkCredit> kept_;
};

}  // namespace tovra::analyze
