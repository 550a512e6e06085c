#pragma once

// Where the administrator password may live: memory that is locked against swapping, kept out of
// core dumps and wiped when let go, in a process that no other program of the user can read.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovra::askpass {

// Makes this process unreadable to others of its user (no /proc/PID/mem, no ptrace, no core
// dump), as ssh-agent does. False when the kernel refused.
bool makeUndumpable();
bool isDumpable();

class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes) { assign(bytes); }
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    // Replaces the content; the old bytes are wiped first. False (and empty) when no locked
    // memory could be had: the bytes are then not kept at all.
    bool assign(std::span<const std::uint8_t> bytes);
    void clear();

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    bool operator==(std::span<const std::uint8_t> other) const;

  private:
    std::uint8_t* data_ = nullptr;  // sodium_malloc'd: locked, guarded, wiped on free
    std::size_t size_ = 0;
};

}  // namespace tovra::askpass
