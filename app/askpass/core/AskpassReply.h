#pragma once

// The one way back to a helper that asked: a password, a skip, or, by itself, a skip when the
// answer time runs out and a cancellation when the helper goes away. Whichever comes first
// answers; everything after it is ignored, except that password bytes are always wiped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tovra::askpass {

class AskpassReply : public std::enable_shared_from_this<AskpassReply> {
  public:
    // Takes ownership of the connection.
    explicit AskpassReply(int fd);
    ~AskpassReply();
    AskpassReply(const AskpassReply&) = delete;
    AskpassReply& operator=(const AskpassReply&) = delete;

    // Starts a thread that watches for the helper's disconnect and answers "skip" after
    // `timeout`. It keeps the reply alive until the request has ended. Call once.
    void watch(std::chrono::milliseconds timeout);

    // Runs `handler` once when the request ends without an answer from the app (time out or
    // disconnect): at once when that has already happened, else later on the watch thread.
    void onCancel(std::function<void()> handler);

    // Sends the password and wipes `bytes` (and every copy made of them) on every path.
    void sendPassword(std::vector<std::uint8_t>& bytes);
    void sendSkip();

    bool isCancelled() const;

  private:
    int take();
    void finish(int fd);
    bool skip();
    void cancel(bool withSkip);
    void watchLoop(std::chrono::steady_clock::time_point deadline);

    mutable std::mutex lock_;
    int fd_;         // -1 once answered or abandoned
    int wake_ = -1;  // eventfd that tells the watch thread the request has ended
    bool cancelled_ = false;
    std::function<void()> cancelHandler_;
};

}  // namespace tovra::askpass
