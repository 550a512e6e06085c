// What a helper sends over the askpass socket, read by the app's server from a real connection.
// A request reaches the app exactly when the bytes hold a whole one (length, then that many
// bytes of prompt, at most the limit); its prompt is valid UTF-8, and the bytes sent when they
// were valid already.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/askpass/core/AskpassServer.h"
#include "base/Fd.h"
#include "base/Utf8.h"
#include "base/tests/TempDir.h"

using namespace tovra::askpass;

namespace {

struct Server {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<std::string> prompt;
    AskpassServer server;

    explicit Server(const std::string& socketPath)
        : server(
              socketPath, std::chrono::seconds(5), [](const AskpassWire::Peer&) { return true; },
              [this](AskpassServer::Request request, std::shared_ptr<AskpassReply> reply) {
                  {
                      std::lock_guard guard(lock);
                      prompt = std::move(request.prompt);
                  }
                  arrived.notify_all();
                  reply->sendSkip();
              }) {
        if (!server.start())
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tovra::base::TempDir folder;
    // Never destroyed: its connections' threads may outlive the run.
    static Server* server = new Server((folder.path() / "askpass.sock").string());
    {
        std::lock_guard guard(server->lock);
        server->prompt.reset();
    }

    auto address = AskpassWire::address(server->server.socketPath());
    tovra::base::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!address || !sock.valid() || ::connect(sock.get(), address->get(), address->size()) != 0)
        std::abort();
    (void)tovra::base::writeAllNoSigpipe(sock.get(), std::span(data, size));
    ::shutdown(sock.get(), SHUT_WR);

    std::size_t length = size < 4 ? 0
                                  : (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                                        (std::size_t{data[2]} << 8) | data[3];
    const bool whole = size >= 4 && length <= AskpassWire::maxPromptBytes && size - 4 >= length;

    std::unique_lock guard(server->lock);
    if (!whole) {
        // The server hangs up without asking the app (a reset when bytes were left unread).
        guard.unlock();
        char byte;
        if (::recv(sock.get(), &byte, 1, 0) > 0)
            std::abort();
        guard.lock();
        if (server->prompt)
            std::abort();
        return 0;
    }
    if (!server->arrived.wait_for(guard, std::chrono::seconds(10),
                                  [&] { return server->prompt.has_value(); }))
        std::abort();
    std::string_view sent(reinterpret_cast<const char*>(data) + 4, length);
    if (!tovra::base::isValidUtf8(*server->prompt) ||
        (tovra::base::isValidUtf8(sent) && *server->prompt != sent))
        std::abort();
    return 0;
}
