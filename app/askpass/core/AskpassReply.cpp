/*
 * Ends one helper connection a single time, although the app's threads and a watch thread may race
 * to do it. Each attempt calls take(), which hands the descriptor to one caller; that caller
 * writes its reply, if it has one, and calls finish(), which closes the connection and wakes the
 * watch thread. Timeouts and disconnects go through cancel(), which then runs the handler left
 * with onCancel(). watch() needs the object to be held by a shared_ptr, since its detached thread
 * keeps a share.
 */
#include "app/askpass/core/AskpassReply.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "app/askpass/core/AskpassWire.h"
#include "base/Fd.h"

namespace tovra::askpass {

AskpassReply::AskpassReply(int fd) : fd_(fd) {}

AskpassReply::~AskpassReply() {
    if (fd_ >= 0)
        ::close(fd_);
    if (wake_ >= 0)
        ::close(wake_);
}

// Whoever swaps the descriptor out under the lock is the one that answers.
int AskpassReply::take() {
    std::lock_guard guard(lock_);
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Only the answering operation closes the connection, after its write, so the watch thread never
// reads from a descriptor number that was closed and reused.
void AskpassReply::finish(int fd) {
    ::close(fd);
    // take() has already set fd_ to -1, so a watch thread woken here finds the request ended.
    std::lock_guard guard(lock_);
    if (wake_ >= 0)
        ::eventfd_write(wake_, 1);
}

bool AskpassReply::skip() {
    int fd = take();
    if (fd < 0)
        return false;
    const auto byte = static_cast<std::uint8_t>(AskpassWire::Reply::skip);
    (void)base::writeAllNoSigpipe(fd, std::span(&byte, 1));
    finish(fd);
    return true;
}

void AskpassReply::sendSkip() {
    (void)skip();
}

void AskpassReply::sendPassword(std::vector<std::uint8_t>& bytes) {
    struct Wipe {
        std::vector<std::uint8_t>& bytes;
        ~Wipe() { AskpassWire::wipe(bytes); }
    } wipeBytes{bytes};
    std::vector<std::uint8_t> message;
    // Declared after message, so the bytes are wiped before the vector frees them.
    Wipe wipeMessage{message};
    message.reserve(bytes.size() + 1);  // no reallocation may leave a copy behind
    message.push_back(static_cast<std::uint8_t>(AskpassWire::Reply::password));
    message.insert(message.end(), bytes.begin(), bytes.end());

    int fd = take();
    if (fd < 0)
        return;
    (void)base::writeAllNoSigpipe(fd, message);
    finish(fd);
}

void AskpassReply::cancel(bool withSkip) {
    if (withSkip) {
        if (!skip())
            return;
    } else {
        int fd = take();
        if (fd < 0)
            return;
        finish(fd);
    }
    std::function<void()> handler;
    {
        // The flag and the handler change under one lock, so a concurrent onCancel() either stores
        // its handler in time or sees cancelled_ and runs it itself. The call is made after
        // unlocking, so the handler can use this reply without deadlock.
        std::lock_guard guard(lock_);
        cancelled_ = true;
        handler = std::move(cancelHandler_);
        cancelHandler_ = nullptr;
    }
    if (handler)
        handler();
}

void AskpassReply::onCancel(std::function<void()> handler) {
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            cancelHandler_ = std::move(handler);
            return;
        }
    }
    if (handler)
        handler();
}

bool AskpassReply::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void AskpassReply::watch(std::chrono::milliseconds timeout) {
    {
        std::lock_guard guard(lock_);
        if (wake_ >= 0 || fd_ < 0)
            return;
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool watching = false;
    if (wake_ >= 0) {
        try {
            std::thread([self = shared_from_this(), deadline] {
                self->watchLoop(deadline);
            }).detach();
            watching = true;
        } catch (const std::system_error&) {
        }
    }
    // Without a watch nothing would ever end a request the app leaves open: answer at once.
    if (!watching)
        cancel(true);
}

void AskpassReply::watchLoop(std::chrono::steady_clock::time_point deadline) {
    int fd, wake;
    {
        std::lock_guard guard(lock_);
        fd = fd_;
        wake = wake_;
    }
    for (;;) {
        // Rounded up so that 0.3 ms left becomes a 1 ms wait, not a zero wait that would end the
        // request early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            cancel(true);
            return;
        }
        pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wake, POLLIN, 0}};
        // The cap keeps the value within int; with 150 s left the loop waits 60, 60 and 30 s.
        int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR) {
            cancel(false);
            return;
        }
        if (ready <= 0)
            continue;

        bool gone = false;
        {
            std::lock_guard guard(lock_);
            if (fd_ < 0)
                return;  // answered; the answering side closed the connection
            if (fds[0].revents != 0) {
                // Bytes the helper sends now mean nothing; end of stream means it went away.
                std::uint8_t byte;
                // While the lock is held and fd_ is not -1, nobody has closed it. One byte is
                // dropped per round, without blocking, until recv returns 0 at end of stream.
                ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
                gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
            }
        }
        if (gone) {
            cancel(false);
            return;
        }
    }
}

}  // namespace tovra::askpass
