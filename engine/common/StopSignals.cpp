#include "engine/common/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace tovra::engine {
namespace {

std::atomic<int> firstSignal{0};
int wakeFds[2] = {-1, -1};

extern "C" void onStopSignal(int sig) {
    int expected = 0;
    if (!firstSignal.compare_exchange_strong(expected, sig)) {
        // Second signal: the user insists.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    int saved = errno;
    char b = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(wakeFds[1], &b, 1);
    errno = saved;
}

}  // namespace

StopSignals& StopSignals::install() {
    static StopSignals instance;
    return instance;
}

StopSignals::StopSignals() {
    if (::pipe2(wakeFds, O_CLOEXEC) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    // The handler only writes a byte; this thread turns it into the stop request, which may
    // run callbacks that are not async-signal-safe.
    std::thread([this] {
        char b;
        while (::read(wakeFds[0], &b, 1) < 0 && errno == EINTR) {
        }
        source_.request_stop();
    }).detach();
}

int StopSignals::signal() const {
    return firstSignal.load();
}

}  // namespace tovra::engine
