#include "engine/analyze/AnalyzeClock.h"

#include <mutex>

namespace tovra::analyze {
namespace {
std::mutex& mu = *new std::mutex;
std::function<std::chrono::system_clock::time_point()>& hook() {
    // Never destroyed: threads still running at exit may read it.
    static auto* f = new std::function<std::chrono::system_clock::time_point()>;
    return *f;
}
}  // namespace

std::chrono::system_clock::time_point analyzeNow() {
    std::lock_guard lock(mu);
    return hook() ? hook()() : std::chrono::system_clock::now();
}

void setAnalyzeClock(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard lock(mu);
    hook() = std::move(clock);
}

}  // namespace tovra::analyze
