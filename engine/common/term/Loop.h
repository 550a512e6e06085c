#pragma once

// The message loop of an interactive view: keys from the terminal, closures posted by worker
// threads, timers and resizes are handled one at a time on the loop's thread, and the view is
// drawn after them, at most once a frame.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "engine/common/term/KeyDecoder.h"

namespace tovra::term {

class Loop {
  public:
    using Clock = std::chrono::steady_clock;

    struct Handlers {
        std::function<void(const Key&)> key;
        std::function<void()> resize;  // also after a resume from a stop
        std::function<void()> draw;    // after every batch of messages
    };

    // `inFd`: where keys come from; `signalFd`: a descriptor that becomes readable when a
    // resize or resume happened (-1 for none); `signalCheck` tells whether one did.
    Loop(int inFd, int signalFd = -1, std::function<bool()> signalCheck = {});
    ~Loop();

    // From any thread.
    void post(std::function<void()> message);
    void after(std::chrono::milliseconds delay, std::function<void()> message);
    void quit();

    // Runs until quit() or the end of the input.
    void run(const Handlers& handlers);

    // How long a lone Escape waits for the rest of a sequence.
    static constexpr std::chrono::milliseconds kEscapeWait{40};
    // The shortest time between two draws: a burst of messages (thousands of rows measured in
    // a second) is drawn as a few frames, and the last one always shows the latest state.
    static constexpr std::chrono::milliseconds kFrame{16};

  private:
    int in_;
    int signalFd_;
    std::function<bool()> signalCheck_;
    int wake_[2] = {-1, -1};
    std::mutex mu_;
    std::deque<std::function<void()>> posted_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    bool quit_ = false;
    KeyDecoder decoder_;
};

}  // namespace tovra::term
