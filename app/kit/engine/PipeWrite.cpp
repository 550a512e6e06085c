/*
 * Loops over write until the buffer is used up or a write fails, with SIGPIPE blocked, then puts
 * the thread's old signal mask back.
 */
#include "app/kit/engine/PipeWrite.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tovra::kit {

bool writeAllNoSigpipe(int fd, std::string_view bytes) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = true, sawEpipe = false;
    while (!bytes.empty()) {
        ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0) {
            if (errno == EINTR)
                continue;
            sawEpipe = errno == EPIPE;
            ok = false;
            break;
        }
        // A write may take only part: after 4096 of 10000 bytes the loop goes on with 5904.
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    if (sawEpipe) {
        // Only consume the SIGPIPE this write raised if it was not already pending before.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&old, SIGPIPE)) {
            // The zero timeout keeps this from waiting; it must come before the mask is restored,
            // which would deliver the signal.
            timespec zero{0, 0};
            sigtimedwait(&pipeSet, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

}  // namespace tovra::kit
