/*
 * Runs AskpassClient::ask against a real Unix socket served by a thread of the test, and checks
 * the outcome, the bytes printed and the bytes sent. ScriptedServer serves one connection and then
 * its thread ends, so every case makes a new server in a new folder. askThroughPipe captures what
 * ask prints, and received() joins the thread before it hands back the request. The dumpable flag
 * belongs to a whole process, so that test calls ask in a forked child.
 */
#include "app/askpass/core/AskpassClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/askpass/core/SecretMemory.h"
#include "base/Fd.h"
#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::askpass;
using Outcome = AskpassClient::Outcome;

namespace {

// A server that reads one request and answers with scripted bytes.
class ScriptedServer {
  public:
    ScriptedServer(const std::string& path, std::string answer) {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto addr = AskpassWire::address(path);
        EXPECT_EQ(::bind(listen_, addr->get(), addr->size()), 0);
        // Listening starts before the constructor returns, so a client may connect at once; the
        // connection waits in the queue until the thread accepts it.
        EXPECT_EQ(::listen(listen_, 1), 0);
        thread_ = std::thread([this, answer = std::move(answer)] {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                return;
            char header[4];
            if (readFull(fd, header, 4)) {
                received_.assign(header, 4);
                // Each byte goes through uint8_t first, since a plain char may be signed and would
                // spread its sign bit over the higher bytes. 00 00 10 00 gives 4096.
                std::uint32_t len = (std::uint32_t(std::uint8_t(header[0])) << 24) |
                                    (std::uint32_t(std::uint8_t(header[1])) << 16) |
                                    (std::uint32_t(std::uint8_t(header[2])) << 8) |
                                    std::uint8_t(header[3]);
                std::string prompt(len, '\0');
                if (readFull(fd, prompt.data(), len))
                    received_ += prompt;
                (void)base::writeAllNoSigpipe(fd, answer);
            }
            ::close(fd);
        });
    }
    ~ScriptedServer() {
        ::shutdown(listen_, SHUT_RDWR);
        // The shutdown above wakes an accept that is still waiting, so the join ends even when no
        // client ever came. After received() the thread is already joined, hence the test.
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    // What the client sent: the 4-byte header and the prompt, or nothing.
    std::string received() {
        ::shutdown(listen_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        // The thread writes received_ without a lock; it may be read here only because the join
        // has happened.
        return received_;
    }

  private:
    // Loops because recv may return part of the data. End of stream or an error before `n` bytes
    // gives false, while n = 0 succeeds at once, which is how an empty prompt gets through.
    static bool readFull(int fd, char* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    int listen_ = -1;
    std::thread thread_;
    std::string received_;
};

struct Result {
    Outcome outcome;
    std::string printed;
};

Result askThroughPipe(const std::string& path, const std::string& prompt,
                      const AskpassClient::ServerCheck& check) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    // Nothing reads the pipe until ask returns, so the output has to fit in the pipe's buffer; the
    // longest here is 1,025 bytes. The write end is closed before the loop, or read would never
    // see the end.
    Outcome outcome = AskpassClient::ask(prompt, path, out[1], check);
    ::close(out[1]);
    std::string printed;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        printed.append(buf, n);
    ::close(out[0]);
    return {outcome, printed};
}

bool anyServer(const AskpassWire::Peer&) {
    return true;
}

std::string header(std::uint32_t n) {
    // Built from a list of characters, so zero bytes are kept: header(9) is 00 00 00 09.
    return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

}  // namespace

TEST(AskpassClient, RepliesAndWhatGetsPrinted) {
    struct Case {
        const char* what;
        std::string answer;
        Outcome outcome;
        std::string printed;
    };
    // Exactly maxSecretBytes, the longest password that is printed; one byte more turns the
    // outcome into skipped with no output.
    const std::string longest(1024, 'k');
    const Case cases[] = {
        {"password", "Ps3cret", Outcome::password, "s3cret\n"},
        {"1,024 bytes", "P" + longest, Outcome::password, longest + "\n"},
        {"1,025 bytes", "P" + longest + "k", Outcome::skipped, ""},
        {"line feed inside", "Pa\nb", Outcome::skipped, ""},
        {"P and nothing", "P", Outcome::skipped, ""},
        {"skip", "S", Outcome::skipped, ""},
        {"refused", "R", Outcome::refused, ""},
        {"unknown reply byte", "Q", Outcome::unreachable, ""},
        {"closed without reply", "", Outcome::unreachable, ""},
    };
    for (const auto& c : cases) {
        base::TempDir dir;
        std::string path = (dir.path() / "s.sock").string();
        ScriptedServer server(path, c.answer);
        auto result = askThroughPipe(path, "Password:", anyServer);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(result.printed, c.printed) << c.what;
        // The request is the same whatever the answer, so it is checked in every case; "Password:"
        // is 9 bytes.
        EXPECT_EQ(server.received(), header(9) + "Password:") << c.what;
    }
}

// A password is read only into a process others of the user cannot read; a helper that gets no
// password stays as it was, so that the app can still check it.
TEST(AskpassClient, ThePasswordIsReadOnlyOnceNoOtherProcessCanReadIt) {
    const struct {
        const char* answer;
        bool dumpable;
    } cases[] = {{"Ps3cret", false}, {"S", true}, {"R", true}};
    for (const auto& c : cases) {
        base::TempDir dir;
        std::string path = (dir.path() / "s.sock").string();
        ScriptedServer server(path, c.answer);
        // Only the parent has the server thread; the child reaches it through the socket path.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit code, 10 for dumpable and 20 for not, and leaves by
        // _exit so that it does not run the destructors of the server and folder it shares with
        // the parent.
        if (child == 0) {
            ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // as a freshly started helper is
            base::UniqueFd out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
            (void)AskpassClient::ask("Password:", path, out.get(), anyServer);
            ::_exit(isDumpable() ? 10 : 20);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.dumpable ? 10 : 20) << c.answer;
    }
}

TEST(AskpassClient, PromptFraming) {
    struct Case {
        std::string prompt;
        std::string sent;
    };
    // The length sent is that of the prompt after the cut to maxPromptBytes: 5,000 bytes go out as
    // 4,096, and 4,095 plus a two-byte character lose the last byte.
    const Case cases[] = {
        {"", header(0)},
        {std::string(5000, 'a'), header(4096) + std::string(4096, 'a')},
        // The cut falls inside a two-byte character; its first byte travels alone.
        {std::string(4095, 'a') + "\xC3\xA9", header(4096) + std::string(4095, 'a') + "\xC3"},
    };
    for (const auto& c : cases) {
        base::TempDir dir;
        std::string path = (dir.path() / "s.sock").string();
        ScriptedServer server(path, "S");
        EXPECT_EQ(askThroughPipe(path, c.prompt, anyServer).outcome, Outcome::skipped);
        EXPECT_EQ(server.received(), c.sent);
    }
}

TEST(AskpassClient, UnverifiedServerHearsNothing) {
    base::TempDir dir;
    std::string path = (dir.path() / "s.sock").string();
    ScriptedServer server(path, "Ppw");
    pid_t seen = 0;
    auto result = askThroughPipe(path, "secret prompt", [&](const AskpassWire::Peer& peer) {
        seen = peer.pid;
        return false;
    });
    EXPECT_EQ(result.outcome, Outcome::unreachable);
    EXPECT_EQ(result.printed, "");
    // The server is a thread of this same process, so the peer's pid is the test's own.
    EXPECT_EQ(seen, ::getpid());
    // The server finds end of stream in place of a header, so it stores nothing and never sends
    // its "Ppw".
    EXPECT_EQ(server.received(), "");
}

TEST(AskpassClient, NoServerOrUnwritableOutput) {
    base::TempDir dir;
    EXPECT_EQ(askThroughPipe((dir.path() / "none.sock").string(), "p", anyServer).outcome,
              Outcome::unreachable);
    // At 201 bytes the path is too long for sun_path, and its 200-byte name is still too long
    // behind /proc/self/fd, so no address can be made.
    EXPECT_EQ(askThroughPipe("/" + std::string(200, 'x'), "p", anyServer).outcome,
              Outcome::unreachable);

    std::string path = (dir.path() / "s.sock").string();
    ScriptedServer server(path, "Ppw");
    // Every write to /dev/full fails with ENOSPC, so the password arrives but cannot be printed,
    // and the outcome is skipped, not password.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(AskpassClient::ask("p", path, full, anyServer), Outcome::skipped);
    ::close(full);
}
