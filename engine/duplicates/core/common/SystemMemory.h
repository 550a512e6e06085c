#pragma once

// Memory taken from the system page by page: given back, it leaves the process at once, where a
// freed heap block stays with the process (and with the heap of the thread that made it) until
// the heap is trimmed; and a page never touched costs nothing. And the trimming of the heaps.

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <span>
#include <utility>

namespace tovra::finder {

inline void* map_pages(std::size_t bytes) {
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return at;
}

template <typename T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(map_pages(count * sizeof(T))); }
    void deallocate(T* at, std::size_t count) noexcept { ::munmap(at, count * sizeof(T)); }
    friend bool operator==(const MappedAllocator&, const MappedAllocator&) { return true; }
};

// A scratch buffer of its own pages, left as the system gives them (zero, untouched).
class MappedBytes {
  public:
    explicit MappedBytes(std::size_t size)
        : data_(static_cast<std::byte*>(map_pages(size))), size_(size) {}
    MappedBytes(MappedBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedBytes& operator=(MappedBytes&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~MappedBytes() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
        }
    }
    std::span<std::byte> bytes() const { return {data_, size_}; }

  private:
    std::byte* data_;
    std::size_t size_;
};

// Gives the pages the heaps hold free back to the system. Between the steps of a search: the
// records a step let go lie in the heaps of the threads that made them, and a step that follows
// on other threads (or needs blocks of other sizes) makes its own beside them.
inline void give_back_free_heap() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace tovra::finder
