/*
 * A pipe carries signals into Qt's event loop: the handler writes the signal's number, and a
 * notifier reads it back and emits it from ordinary code, where slots are free of a handler's
 * limits. The pipe belongs to the process, not the object, so a later object reuses it.
 */
#include "app/host/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace tovra::host {
namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int signal) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The pipe is non-blocking, so when it is full the byte is dropped and the handler does not
    // hang.
    [[maybe_unused]] ssize_t n = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (quitPipe[0] < 0 && ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(quitPipe[0], &byte, 1) == 1)
            emit quitRequested(byte);
    });
    // Installed last, so a handler never runs before its pipe exists.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

}  // namespace tovra::host
