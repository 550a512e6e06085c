/*
 * Implements cancellation scopes over shared states, each with a stop source, an optional deadline
 * and the reason it ended. A derived scope registers a callback on its parent's stop token, so
 * ending the parent runs end() on the child too. Deadlines have no timer: ended(), err() and
 * sleepFor() compare them with the clock.
 */
#include "engine/analyze/Context.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace tovra::analyze {

struct Context::State {
    std::stop_source source;
    std::optional<Clock::time_point> deadline;
    std::atomic<int> reason{0};  // 1 cancelled, 2 deadline (inherited from the parent's end)
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> links;
    std::shared_ptr<State> parent;  // kept alive: the link refers to its stop state

    void end(int why) {
        int expected = 0;
        // The first reason stays, since the exchange succeeds only while the value is 0. It is
        // stored before the stop request because the callbacks of derived scopes read it.
        reason.compare_exchange_strong(expected, why);
        source.request_stop();
        // Taking the mutex between the stop request and the notify keeps a sleeper from missing
        // the wake-up between its check and its wait.
        std::lock_guard lock(mu);
        cv.notify_all();
    }
};

Context Context::background() {
    return Context(std::make_shared<State>());
}

Context Context::derive(std::optional<Clock::time_point> deadline) const {
    auto child = std::make_shared<State>();
    child->deadline = s_->deadline;
    // A child may shorten the inherited deadline but not extend it: 10 s asked under a parent with
    // 3 s left gives 3 s.
    if (deadline && (!child->deadline || *deadline < *child->deadline))
        child->deadline = deadline;
    child->parent = s_;
    State* raw = child.get();
    std::weak_ptr<State> parentWeak = s_;
    // If the parent has already ended, the callback runs right here and the child starts out
    // ended.
    child->links.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
        s_->source.get_token(), std::function<void()>([raw, parentWeak] {
            auto parent = parentWeak.lock();
            raw->end(parent ? std::max(parent->reason.load(), 1) : 1);
        })));
    return Context(std::move(child));
}

Context Context::withCancel() const {
    return derive(std::nullopt);
}
Context Context::withTimeout(Clock::duration limit) const {
    return derive(Clock::now() + limit);
}
Context Context::withDeadline(Clock::time_point deadline) const {
    return derive(deadline);
}

Context Context::withStopToken(std::stop_token stop) const {
    Context child = derive(std::nullopt);
    State* raw = child.s_.get();
    child.s_->links.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
        std::move(stop), std::function<void()>([raw] { raw->end(1); })));
    return child;
}

void Context::cancel() const {
    s_->end(1);
}

bool Context::ended() const {
    if (s_->source.stop_requested())
        return true;
    return s_->deadline && Clock::now() >= *s_->deadline;
}

Err Context::err() const {
    if (s_->source.stop_requested()) {
        return s_->reason.load() == 2 ? deadlineError() : cancelledError();
    }
    if (s_->deadline && Clock::now() >= *s_->deadline)
        return deadlineError();
    return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
    return s_->deadline;
}

bool Context::sleepFor(Clock::duration d) const {
    auto until = Clock::now() + d;
    bool limited = s_->deadline && *s_->deadline < until;
    auto wake = limited ? *s_->deadline : until;
    std::unique_lock lock(s_->mu);
    s_->cv.wait_until(lock, wake, [&] { return s_->source.stop_requested(); });
    return !ended();
}

}  // namespace tovra::analyze
