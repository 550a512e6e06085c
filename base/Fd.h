#pragma once

// Descriptors: one owner that closes, and writes that deliver every byte.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace tovra::base {

// Owns one descriptor and closes it on the way out; -1 owns nothing.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor to the caller, who closes it.
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept;
    // Closes now and says whether close() succeeded: a file written through the descriptor can
    // report its last write error only here.
    bool close() noexcept;

  private:
    int fd_ = -1;
};

// Writes every byte, retrying after EINTR and short writes. False (errno set) on an error.
bool writeAll(int fd, std::string_view bytes);

// The same for pipes and sockets whose reader may have gone: that gives false with EPIPE instead
// of SIGPIPE. The signal is blocked for this thread during the write and the one the write
// raised is consumed; a SIGPIPE that was already pending stays pending.
bool writeAllNoSigpipe(int fd, std::string_view bytes);
inline bool writeAllNoSigpipe(int fd, std::span<const std::uint8_t> bytes) {
    return writeAllNoSigpipe(
        fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One write() with the same SIGPIPE handling, for non-blocking loops that take partial writes.
ssize_t writeNoSigpipe(int fd, std::string_view bytes);

}  // namespace tovra::base
