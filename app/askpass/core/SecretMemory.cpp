/*
 * Holds secret bytes in memory from sodium_malloc and controls whether the process can be dumped.
 * A SecretBytes owns its block alone: a move hands over the pointer and leaves the source empty,
 * so the block is freed once.
 */
#include "app/askpass/core/SecretMemory.h"

#include <sodium.h>
#include <sys/prctl.h>

#include <cstring>
#include <utility>

namespace tovra::askpass {

bool makeUndumpable() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool isDumpable() {
    // An error from prctl is -1 and so also reads as dumpable.
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool SecretBytes::assign(std::span<const std::uint8_t> bytes) {
    // This frees the old block first, so `bytes` must not point into this object's own content.
    clear();
    // Empty input is a success that leaves the object empty; a failed sodium_init with bytes to
    // store is not.
    if (bytes.empty() || sodium_init() < 0)
        return bytes.empty();
    auto* data = static_cast<std::uint8_t*>(sodium_malloc(bytes.size()));
    if (data == nullptr)
        return false;
    std::memcpy(data, bytes.data(), bytes.size());
    data_ = data;
    size_ = bytes.size();
    return true;
}

void SecretBytes::clear() {
    if (data_ != nullptr)
        sodium_free(data_);  // zeroes and unlocks the pages first
    data_ = nullptr;
    size_ = 0;
}

bool SecretBytes::operator==(std::span<const std::uint8_t> other) const {
    return other.size() == size_ && (size_ == 0 || sodium_memcmp(data_, other.data(), size_) == 0);
}

}  // namespace tovra::askpass
