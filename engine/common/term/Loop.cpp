/*
 * Runs handlers, posted messages and timers one after another on the thread that calls run, which
 * sleeps in poll between them. Other threads reach it through post, after and quit, which change
 * the shared queues or flag under the mutex and then write a byte to a pipe to end the sleep. Each
 * pass collects input, runs what is ready and draws at most once, so many changes share a frame.
 */
#include "engine/common/term/Loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tovra::term {

Loop::Loop(int inFd, int signalFd, std::function<bool()> signalCheck)
    : in_(inFd), signalFd_(signalFd), signalCheck_(std::move(signalCheck)) {
    // Non-blocking on both ends: draining stops once the pipe is empty, and a post does not hang
    // on a full pipe, whose bytes already wake the loop. On failure the ends are -1, which poll
    // ignores.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

Loop::~Loop() {
    for (int fd : wake_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Loop::post(std::function<void()> message) {
    {
        std::lock_guard lock(mu_);
        posted_.push_back(std::move(message));
    }
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
}

void Loop::after(std::chrono::milliseconds delay, std::function<void()> message) {
    {
        std::lock_guard lock(mu_);
        timers_.emplace(Clock::now() + delay, std::move(message));
    }
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
}

void Loop::quit() {
    {
        std::lock_guard lock(mu_);
        quit_ = true;
    }
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
}

void Loop::run(const Handlers& h) {
    // Reads until nothing is left, so a descriptor passed here must be non-blocking or the loop
    // would hang after the last byte.
    auto drain = [](int fd) {
        char buf[256];
        while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
        }
    };
    if (h.draw)
        h.draw();
    Clock::time_point lastDraw = Clock::now();
    bool dirty = false;
    bool inputOpen = true;
    for (;;) {
        int timeout = -1;
        if (dirty) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  lastDraw + kFrame - Clock::now())
                                  .count();
            // The cast drops the fraction, so one millisecond is added: with 3.7 ms left it waits
            // 4, where 3 would wake before the frame is due.
            timeout = wait < 0 ? 0 : static_cast<int>(wait) + 1;
        }
        {
            std::lock_guard lock(mu_);
            if (quit_)
                return;
            if (!posted_.empty())
                timeout = 0;
            if (!timers_.empty()) {
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                timers_.begin()->first - Clock::now())
                                .count();
                // The earliest timer may shorten the wait but not lengthen it; -1 means no limit
                // has been set yet.
                int t = wait < 0 ? 0 : static_cast<int>(wait) + 1;
                timeout = timeout < 0 ? t : std::min(timeout, t);
            }
        }
        if (decoder_.pending()) {
            int t = static_cast<int>(kEscapeWait.count());
            timeout = timeout < 0 ? t : std::min(timeout, t);
        }
        // A negative descriptor is skipped by poll, which is how closed input stops waking the
        // loop.
        pollfd fds[3] = {
            {inputOpen ? in_ : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}, {signalFd_, POLLIN, 0}};
        int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            return;

        std::vector<Key> keys;
        // A hang-up is read as well, because that read returning 0 is what reveals the end of the
        // input.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            char buf[4096];
            ssize_t n = ::read(in_, buf, sizeof buf);
            if (n > 0) {
                keys = decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;
                keys = decoder_.feed("", true);
            }
        } else if (decoder_.pending()) {
            keys = decoder_.feed("", true);  // nothing followed: a lone Escape
        }
        drain(wake_[0]);
        bool resized = false;
        if (signalFd_ >= 0 && (fds[2].revents & POLLIN)) {
            drain(signalFd_);
            resized = signalCheck_ && signalCheck_();
        }

        std::deque<std::function<void()>> batch;
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mu_);
            // Work is moved out under the lock and run after it is released, so a message may
            // itself call post, after or quit without deadlock. What it posts runs in the next
            // pass.
            batch.swap(posted_);
            auto now = Clock::now();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                due.push_back(std::move(timers_.begin()->second));
                timers_.erase(timers_.begin());
            }
        }
        bool any = resized || !keys.empty() || !batch.empty() || !due.empty();
        if (resized && h.resize)
            h.resize();
        for (const auto& k : keys) {
            if (h.key)
                h.key(k);
        }
        for (auto& m : batch)
            m();
        for (auto& m : due)
            m();
        {
            // Checked again before drawing, since a handler or message just run may have called
            // quit.
            std::lock_guard lock(mu_);
            if (quit_)
                return;
        }
        dirty = (dirty || any) && h.draw;
        // Too soon after the last draw, dirty stays set and the next poll waits only for the rest
        // of the frame.
        if (dirty && h.draw && Clock::now() - lastDraw >= kFrame) {
            h.draw();
            lastDraw = Clock::now();
            dirty = false;
        }
        // With input closed, the loop goes on only while timers or posted messages remain.
        if (!inputOpen) {
            std::lock_guard lock(mu_);
            if (timers_.empty() && posted_.empty())
                return;
        }
    }
}

}  // namespace tovra::term
