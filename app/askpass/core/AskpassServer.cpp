/*
 * Listens on a Unix socket and turns each accepted connection into a request for the app. start()
 * prepares the socket file and launches acceptLoop(), which gives every connection a detached
 * thread running serve(): check the peer, read a length and a prompt, wrap the descriptor in an
 * AskpassReply and call the handler. The threads hold Shared by shared_ptr; its wake descriptor
 * tells them to stop and its serving count tells stop() when they are done. start() and stop() can
 * alternate on one object.
 */
#include "app/askpass/core/AskpassServer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "platform/ProcFs.h"

namespace tovra::askpass {

struct AskpassServer::Shared {
    std::chrono::milliseconds answerTimeout;
    Verify verify;
    Handler handler;
    // Threads only poll this and never read it, so a single write stays visible to the accept
    // thread and to every connection still being read. start() drains it before the next run.
    int wake = -1;  // eventfd: readable once the server stops

    std::mutex lock;
    std::condition_variable idle;
    // Connections handed to a serving thread that has not finished; stop() waits on idle until
    // this is 0.
    int serving = 0;
    bool stopping = false;

    ~Shared() {
        if (wake >= 0)
            ::close(wake);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

std::string newRequestId() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    while (got < b.size()) {
        ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            std::abort();  // no secure randomness: nothing sensible to go on with
        got += static_cast<std::size_t>(n);
    }
    // Sets the version digit to 4 and the top two bits of b[8] to 10, as a random UUID requires:
    // 0xAB becomes 0x4B here, and 0xFF becomes 0xBF below.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// Invalid sequences (bad bytes, overlong forms, surrogates, beyond U+10FFFF, a character cut at
// the end) each become U+FFFD.
std::string decodeWithReplacement(const std::vector<std::uint8_t>& in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        std::uint8_t c = in[i];
        // The lead byte gives the sequence length: 0xE2 >> 4 is 0xE, so 3. A stray continuation
        // byte such as 0x80 matches nothing and gets 0, which makes it invalid by itself.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        bool ok = len > 0 && i + len <= in.size();
        std::uint32_t cp = len == 1   ? c
                           : len == 2 ? (c & 0x1F)
                           : len == 3 ? (c & 0x0F)
                                      : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (in[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (in[i + k] & 0x3F);
        }
        // Smallest code point allowed for each length, which rejects overlong forms: 0xC0 0x80
        // decodes to 0, below 0x80 for two bytes. Index 0 is there for len 0.
        static constexpr std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(reinterpret_cast<const char*>(&in[i]), len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
            // len limits how many bytes are swallowed, so a cut 0xE2 0x82 gives one replacement,
            // not two. With len 0 or 1 nothing more is skipped.
            while (i < in.size() && (in[i] & 0xC0) == 0x80 && len > 1) {
                ++i;  // swallow the continuation bytes of the broken sequence
                --len;
            }
        }
    }
    return out;
}

// Reads exactly `count` bytes before `deadline`; false on end of stream, an error, the deadline
// or a stop of the server.
bool readExactly(int fd, int wake, std::uint8_t* out, std::size_t count,
                 Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < count) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A stop wins even when bytes are waiting to be read.
        if (ready < 0 || fds[1].revents != 0)
            return false;
        if (ready == 0)
            continue;
        ssize_t n = ::recv(fd, out + done, count - done, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

AskpassServer::AskpassServer(std::string socketPath, std::chrono::milliseconds answerTimeout,
                             Verify verify, Handler handler)
    : socketPath_(std::move(socketPath)), shared_(std::make_shared<Shared>()) {
    shared_->answerTimeout = answerTimeout;
    shared_->verify = std::move(verify);
    shared_->handler = std::move(handler);
}

AskpassServer::~AskpassServer() {
    stop();
}

base::Expected<void, AskpassServer::StartError> AskpassServer::start() {
    using Kind = StartError::Kind;
    if (listenFd_ >= 0)
        return {};
    std::error_code ec;
    auto folder = std::filesystem::absolute(socketPath_, ec).parent_path();
    if (!base::ensurePrivateDirectory(folder) || !AskpassWire::isPrivateFolder(folder.string())) {
        return base::unexpected(StartError{Kind::folder, 0});
    }
    // Formed once the folder is there: a long path is reached through it.
    auto addr = AskpassWire::address(socketPath_);
    if (!addr)
        return base::unexpected(StartError{Kind::path, 0});

    // Non-blocking, so that a connection withdrawn between poll and accept cannot park the accept
    // thread where a stop does not reach it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return base::unexpected(StartError{Kind::socket, errno});
    // The error arrives by value, so the close() cannot change the errno being reported.
    auto fail = [&](int error) {
        ::close(fd);
        return base::unexpected(StartError{Kind::socket, error});
    };

    // A file left by a crashed run would block the bind.
    ::unlink(socketPath_.c_str());
    // The socket must not exist with wider access even briefly: bind creates it as 0777 & ~077 =
    // 0700, and the chmod below makes it 0600. The mask belongs to the whole process, so it is
    // restored right after the bind.
    mode_t old = ::umask(077);
    int bound = ::bind(fd, addr->get(), addr->size());
    int bindError = errno;
    ::umask(old);
    if (bound != 0)
        return fail(bindError);
    struct stat st {};
    if (::chmod(socketPath_.c_str(), 0600) != 0)
        return fail(errno);
    // lstat judges the entry itself rather than the target of a link. The same result supplies the
    // device and inode by which stop() recognises the file.
    if (::lstat(socketPath_.c_str(), &st) != 0)
        return fail(errno);
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0600) {
        return fail(EPERM);
    }
    if (::listen(fd, 4) != 0)
        return fail(errno);

    {
        std::lock_guard guard(shared_->lock);
        shared_->stopping = false;
        if (shared_->wake < 0)
            shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared_->wake < 0)
            return fail(errno);
        // After an earlier stop() the eventfd is still readable and would end the new accept
        // thread at once. On a fresh one the non-blocking read just fails.
        eventfd_t drained;
        (void)::eventfd_read(shared_->wake, &drained);
    }
    try {
        acceptThread_ = std::thread(acceptLoop, shared_, fd);
    } catch (const std::system_error& e) {
        ::unlink(socketPath_.c_str());
        return fail(e.code().value());
    }
    // Set only once the accept thread exists, so after a failed start stop() returns early and
    // never joins a thread that is not there.
    listenFd_ = fd;
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;
    return {};
}

void AskpassServer::stop() {
    if (listenFd_ < 0)
        return;
    {
        std::unique_lock guard(shared_->lock);
        shared_->stopping = true;
        ::eventfd_write(shared_->wake, 1);
    }
    // Joined before the wait, because only the accept thread raises serving; from here on the
    // count can only fall. Calling stop() from inside verify or handler would wait for itself.
    acceptThread_.join();
    {
        // No `verify` or `handler` call may outlive the server: callers tear down what they use.
        std::unique_lock guard(shared_->lock);
        shared_->idle.wait(guard, [&] { return shared_->serving == 0; });
    }
    ::close(listenFd_);
    listenFd_ = -1;
    // Remove the file only while it is still ours: a newer server may have replaced it.
    struct stat st {};
    if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDev_ &&
        st.st_ino == socketIno_) {
        ::unlink(socketPath_.c_str());
    }
}

void AskpassServer::acceptLoop(std::shared_ptr<Shared> shared, int listenFd) {
    // Thread names are limited to 15 bytes.
    std::string name = std::string(AskpassWire::serviceName).substr(0, 15);
    ::pthread_setname_np(::pthread_self(), name.c_str());
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {shared->wake, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready > 0 && fds[1].revents != 0)
            return;
        if (ready <= 0)
            continue;
        // On Linux the new descriptor does not inherit the listener's non-blocking flag, so
        // replies are written with blocking calls.
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // Out of descriptors or memory, an aborted connection: wait a moment and go on.
            pollfd wake{shared->wake, POLLIN, 0};
            // With descriptors exhausted the listener stays readable, and the loop would spin
            // without this pause. Polling wake instead of sleeping lets a stop cut it short.
            if (::poll(&wake, 1, 100) > 0)
                return;
            continue;
        }
        {
            // Counted before the thread starts; otherwise stop() could see 0 while a new thread
            // was about to call verify.
            std::lock_guard guard(shared->lock);
            ++shared->serving;
        }
        try {
            std::thread(serve, shared, fd).detach();
        } catch (const std::system_error&) {
            ::close(fd);
            std::lock_guard guard(shared->lock);
            --shared->serving;
            shared->idle.notify_all();
        }
    }
}

void AskpassServer::serve(std::shared_ptr<Shared> shared, int fd) {
    // Declared first, so it is destroyed last: the connection counts as served until the other
    // locals are gone, on every return.
    struct Done {
        Shared& shared;
        ~Done() {
            std::lock_guard guard(shared.lock);
            --shared.serving;
            shared.idle.notify_all();
        }
    } done{*shared};

    auto peer = AskpassWire::peer(fd);
    if (!peer || !shared->verify(*peer)) {
        const auto byte = static_cast<std::uint8_t>(AskpassWire::Reply::refused);
        (void)base::writeAllNoSigpipe(fd, std::span(&byte, 1));
        ::close(fd);
        return;
    }

    // One deadline covers header and prompt together, so a slow header leaves less time for the
    // prompt.
    auto deadline = Clock::now() + requestTimeout;
    std::uint8_t header[4];
    if (!readExactly(fd, shared->wake, header, 4, deadline)) {
        ::close(fd);
        return;
    }
    // Big-endian: bytes 0, 0, 1, 2 give 258. The limit is checked before the vector is allocated,
    // and a length of 0 is a valid empty prompt.
    std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (length > AskpassWire::maxPromptBytes) {
        ::close(fd);
        return;
    }
    std::vector<std::uint8_t> prompt(length);
    if (length > 0 && !readExactly(fd, shared->wake, prompt.data(), length, deadline)) {
        ::close(fd);
        return;
    }

    Request request{newRequestId(), decodeWithReplacement(prompt), peer->pid,
                    platform::parentPid(peer->pid)};
    // The reply owns the descriptor from here on, so the paths below must not close it.
    auto reply = std::make_shared<AskpassReply>(fd);
    {
        std::lock_guard guard(shared->lock);
        if (shared->stopping)
            return;  // the reply closes the connection unanswered
    }
    // Started before the handler, so the answer time also runs while the handler does. The handler
    // may get a reply that is already cancelled; onCancel() then calls back at once.
    reply->watch(shared->answerTimeout);
    shared->handler(std::move(request), std::move(reply));
}

}  // namespace tovra::askpass
