/*
 * Turns SIGINT and SIGTERM into a flag that work under a StopScope polls, or into an immediate
 * exit when no scope is alive.
 */
#include "engine/updates/cli/Stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "engine/updates/core/ProgramRunner.h"

namespace tovra::updates {
namespace {

std::atomic<bool> stopped{false};
std::atomic<int> scopes{0};
// A signal handler may use only lock-free atomics: a lock held by the interrupted thread would
// never be released to it.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void onStop(int) {
    stopped.store(true);
    if (scopes.load() == 0) {
        // What the tool started ends with it.
        signalRunningPrograms(SIGINT);
        ::_exit(kStoppedStatus);
    }
}

}  // namespace

void installStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStop;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool stopRequested() {
    return stopped.load();
}

StopScope::StopScope() {
    scopes.fetch_add(1);
}

StopScope::~StopScope() {
    scopes.fetch_sub(1);
}

}  // namespace tovra::updates
