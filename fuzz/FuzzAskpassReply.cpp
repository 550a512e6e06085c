// What the app answers over the askpass socket, read by the helper's client from a real
// connection: the first byte decides, and only a password of 1 to the limit's bytes without a
// line feed reaches the output, as exactly one line.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "app/askpass/core/AskpassClient.h"
#include "base/Fd.h"
#include "base/tests/TempDir.h"

using namespace tovra::askpass;

namespace {

// The app's end: answers each connection with the reply of the input being run.
struct App {
    std::string path;
    int listenFd = -1;
    std::mutex lock;
    // Guarded by lock: the fuzz target sets it while the serving thread may be running.
    std::string reply;

    explicit App(std::string socketPath) : path(std::move(socketPath)) {
        auto address = AskpassWire::address(path);
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!address || listenFd < 0 || ::bind(listenFd, address->get(), address->size()) != 0 ||
            ::listen(listenFd, 4) != 0)
            std::abort();
        // The socket is already listening, so a client that connects before the thread runs waits
        // in the queue. The thread is detached and keeps using this object, which therefore must
        // never be destroyed.
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        for (;;) {
            tovra::base::UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd.valid())
                continue;
            std::uint8_t header[4];
            if (::recv(fd.get(), header, 4, MSG_WAITALL) != 4)
                continue;
            // The prompt's length, highest byte first: 0, 0, 1, 2 gives 258. The bytes are widened
            // before the shift, since a shift by 24 could overflow an int.
            std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                                 (std::size_t{header[2]} << 8) | header[3];
            std::string prompt(length, '\0');
            if (length > 0 && ::recv(fd.get(), prompt.data(), length, MSG_WAITALL) !=
                                  static_cast<ssize_t>(length))
                continue;
            // Held during the write, so the reply cannot change halfway. The connection closes at
            // the end of each pass.
            std::lock_guard guard(lock);
            (void)tovra::base::writeAllNoSigpipe(fd.get(), std::string_view(reply));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tovra::base::TempDir folder;
    // Made once for all inputs and never deleted, because its thread runs until the process ends.
    static App* app = new App((folder.path() / "askpass.sock").string());
    static int output[2] = {-1, -1};
    // Non-blocking, since the write end stays open: the reading loop below ends on an empty pipe
    // instead of waiting forever.
    if (output[0] < 0 && ::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0)
        std::abort();
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    {
        std::lock_guard guard(app->lock);
        app->reply.assign(reply);
    }

    // The peer check accepts everyone, as the other end is this same process.
    auto outcome = AskpassClient::ask("Password:", app->path, output[1],
                                      [](const AskpassWire::Peer&) { return true; });
    std::string written;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<std::size_t>(n));

    using Outcome = AskpassClient::Outcome;
    // Stays so for an empty reply or an unknown first byte.
    Outcome expected = Outcome::unreachable;
    std::string line;
    if (!reply.empty() && reply[0] == 'R') {
        expected = Outcome::refused;
    } else if (!reply.empty() && reply[0] == 'S') {
        expected = Outcome::skipped;
    } else if (!reply.empty() && reply[0] == 'P') {
        std::string_view password = reply.substr(1);
        // "Pab" must write "ab" and a line feed; "P" alone must be skipped.
        bool usable = !password.empty() && password.size() <= AskpassWire::maxSecretBytes &&
                      password.find('\n') == std::string_view::npos;
        expected = usable ? Outcome::password : Outcome::skipped;
        if (usable)
            line = std::string(password) + "\n";
    }
    // The line is empty except for a usable password, so any byte written after another outcome
    // aborts too.
    if (outcome != expected || written != line)
        std::abort();
    return 0;
}
