#include "app/askpass/core/AskpassClient.h"

#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "app/askpass/core/SecretMemory.h"
#include "base/Fd.h"

namespace tovra::askpass::AskpassClient {
namespace {

// Reads until end of stream or a full buffer; an error stops reading but keeps what arrived.
std::size_t readToEnd(int fd, std::uint8_t* out, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity) {
        ssize_t got = ::recv(fd, out + n, capacity - n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += static_cast<std::size_t>(got);
    }
    return n;
}

}  // namespace

Outcome ask(std::string_view prompt, const std::string& socketPath, int output,
            const ServerCheck& serverCheck) {
    auto addr = AskpassWire::address(socketPath);
    if (!addr)
        return Outcome::unreachable;
    base::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid())
        return Outcome::unreachable;
    if (::connect(sock.get(), addr->get(), addr->size()) != 0) {
        return Outcome::unreachable;
    }
    auto peer = AskpassWire::peer(sock.get());
    if (!peer || !serverCheck(*peer))
        return Outcome::unreachable;

    // The cut may split a character; the server decodes with replacement.
    std::size_t length = std::min(prompt.size(), AskpassWire::maxPromptBytes);
    const std::uint8_t header[4] = {
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    if (!base::writeAllNoSigpipe(sock.get(), header) ||
        !base::writeAllNoSigpipe(sock.get(), prompt.substr(0, length))) {
        return Outcome::unreachable;
    }

    std::uint8_t first = 0;
    ssize_t got;
    do {
        got = ::recv(sock.get(), &first, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got != 1)
        return Outcome::unreachable;
    auto reply = AskpassWire::replyFromByte(first);
    if (reply == AskpassWire::Reply::refused)
        return Outcome::refused;
    if (reply == AskpassWire::Reply::skip)
        return Outcome::skipped;
    if (reply != AskpassWire::Reply::password)
        return Outcome::unreachable;
    // Only now: the app reads this process's image while it checks it, before it answers. The
    // password is not read into this process before it is closed to others.
    if (!makeUndumpable())
        return Outcome::skipped;

    // One byte more than a password may have, so an overlong reply is seen as such; the line
    // feed goes into the same buffer so the password is never copied.
    std::array<std::uint8_t, AskpassWire::maxSecretBytes + 1> buffer{};
    struct Wipe {
        std::span<std::uint8_t> bytes;
        bool locked;
        ~Wipe() {
            AskpassWire::wipe(bytes);
            if (locked)
                (void)sodium_munlock(bytes.data(), bytes.size());
        }
    } wipe{buffer, sodium_mlock(buffer.data(), buffer.size()) == 0};
    std::size_t n = readToEnd(sock.get(), buffer.data(), buffer.size());
    bool usable = n >= 1 && n <= AskpassWire::maxSecretBytes &&
                  std::find(buffer.begin(), buffer.begin() + n, '\n') == buffer.begin() + n;
    if (!usable)
        return Outcome::skipped;
    buffer[n] = '\n';
    return base::writeAllNoSigpipe(output, std::span(buffer.data(), n + 1)) ? Outcome::password
                                                                            : Outcome::skipped;
}

}  // namespace tovra::askpass::AskpassClient
