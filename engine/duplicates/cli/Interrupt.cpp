/*
 * Turns SIGINT into a store on the shared cancel flag, made by a detached thread that loops in
 * sigwait.
 */
#include "engine/duplicates/cli/Interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace tovra::duplicates {

bool watch_interrupts(const CancelFlag& flag) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    try {
        std::thread([flag, set] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) == 0 && sig == SIGINT)
                    flag->store(true);
            }
        }).detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        // Without a watcher the signal is unblocked again, or SIGINT would stay pending without
        // effect.
        return false;
    }
    return true;
}

}  // namespace tovra::duplicates
