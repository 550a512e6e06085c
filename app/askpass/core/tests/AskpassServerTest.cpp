/*
 * Runs a real AskpassServer on a Unix socket and checks the bytes that come back. RawClient plays
 * the helper: it sends a four-byte length, high byte first, and the prompt, then reads one reply
 * letter (P followed by the password, S for skip, R for refused) up to the end of the stream.
 * Accepted requests reach Inbox on another thread, so a test calls waitFor() before it looks at a
 * request or answers through its reply. ServerFixture holds the folder, the inbox and the server
 * together and ends open replies after each test.
 */
#include "app/askpass/core/AskpassServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "base/Fd.h"
#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::askpass;
using namespace std::chrono_literals;

namespace {

// The helper's side of the wire, written out by hand so each test controls every byte.
class RawClient {
  public:
    // The descriptor is created in either case. With connectNow false the connection can be made
    // later, at a time when no new descriptor can be opened.
    explicit RawClient(const std::string& path, bool connectNow = true)
        : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        if (connectNow)
            connect(path);
    }
    void connect(const std::string& path) {
        auto addr = AskpassWire::address(path);
        // address() gives nothing for a path it cannot express; that counts as not connected, just
        // like a refused connect.
        connected_ = addr && ::connect(fd_, addr->get(), addr->size()) == 0;
    }
    // Ends only the sending half: the server sees the end of the stream while the client can still
    // read its answer.
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    ~RawClient() { close(); }
    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the descriptor as gone, so that a further call, such as the destructor's, does not
        // close a number that has since been given to something else.
        fd_ = -1;
    }
    // A server that has already closed produces a failed assertion here rather than a SIGPIPE that
    // would end the whole test program. The assertion returns from send() only, not from the test
    // that called it.
    void send(std::string_view bytes) { ASSERT_TRUE(base::writeAllNoSigpipe(fd_, bytes)); }
    // The announced length is separate from the prompt, so a test can promise more bytes than it
    // sends.
    void sendRequest(std::string_view prompt, std::uint32_t length) {
        char header[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        send(std::string_view(header, 4));
        send(prompt);
    }
    void sendRequest(std::string_view prompt) {
        sendRequest(prompt, static_cast<std::uint32_t>(prompt.size()));
    }
    // Everything up to end of stream; `ended` false when the stream stayed open past `limit`.
    std::string readToEnd(std::chrono::milliseconds limit, bool* ended = nullptr) {
        std::string out;
        // One deadline covers the whole read. The time left is worked out again on each pass, so
        // bytes that trickle in do not extend the limit.
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The time left is tested first because poll() takes a negative timeout to mean
            // waiting without end. A failed poll() is reported like a timeout.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                if (ended)
                    *ended = false;
                return out;
            }
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // Zero is the orderly end and a negative value an error such as a reset; for the tests
            // both mean that the server is done with this connection.
            if (n <= 0) {
                if (ended)
                    *ended = true;
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Collects what the handler is given, for the test thread to look at.
struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    // A request and its reply share an index, since both are pushed under one lock. Tests read the
    // vectors without the lock after waitFor(), which holds only as long as no other client can
    // cause a push at that moment.
    std::vector<AskpassServer::Request> requests;
    std::vector<std::shared_ptr<AskpassReply>> replies;

    AskpassServer::Handler handler() {
        return [this](AskpassServer::Request request, std::shared_ptr<AskpassReply> reply) {
            std::lock_guard guard(lock);
            requests.push_back(std::move(request));
            replies.push_back(std::move(reply));
            arrived.notify_all();
        };
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock guard(lock);
        // The predicate counts requests that arrived before the wait began, so an early
        // notification is not lost. On timeout the result is false and the caller has to assert
        // it.
        return arrived.wait_for(guard, limit, [&] { return requests.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return requests.size();
    }
};

// Member order matters. The path is built from dir, and the server, declared last, is destroyed
// first, while the inbox its handler points to and the folder of its socket still exist.
struct ServerFixture : ::testing::Test {
    base::TempDir dir;
    std::string path = (dir.path() / "askpass.sock").string();
    Inbox inbox;
    std::unique_ptr<AskpassServer> server;

    // The defaults accept every peer and leave ten seconds for an answer, longer than tests about
    // other things need.
    void startServer(
        std::chrono::milliseconds answer = 10s,
        AskpassServer::Verify verify = [](const AskpassWire::Peer&) { return true; }) {
        server = std::make_unique<AskpassServer>(path, answer, std::move(verify), inbox.handler());
        ASSERT_TRUE(server->start());
    }
    void TearDown() override {
        // Unanswered replies end their connections before the next test.
        std::lock_guard guard(inbox.lock);
        // Goes over all replies, answered or not, so sendSkip() must do nothing on one that has
        // already ended.
        for (auto& reply : inbox.replies)
            reply->sendSkip();
    }
};

TEST_F(ServerFixture, PasswordRoundTripWipesTheCallersBytes) {
    startServer();
    RawClient client(path);
    ASSERT_TRUE(client.connected());
    client.sendRequest("Password for admin:");
    // Until the handler has run the vectors are empty, and indexing them would be out of range.
    ASSERT_TRUE(inbox.waitFor(1));

    const auto& request = inbox.requests[0];
    EXPECT_EQ(request.prompt, "Password for admin:");
    EXPECT_EQ(request.helper, ::getpid());  // the kernel's word: this process connected
    // The parent of the connecting process is taken as its sudo. Here that is whatever started the
    // test, which passes because the fixture's verify accepts everyone.
    EXPECT_EQ(request.sudo, ::getppid());
    EXPECT_EQ(request.id.size(), 36u);

    std::vector<std::uint8_t> password{'s', '3', 'c', 'r', 'e', 't'};
    inbox.replies[0]->sendPassword(password);
    // The wipe overwrites the bytes in the caller's own vector and keeps its size, hence six zeros
    // and not an empty vector.
    EXPECT_EQ(password, std::vector<std::uint8_t>(6, 0));
    bool ended = false;
    // No length goes with the password: it is everything after the P, so the server has to close
    // the stream to mark its end.
    EXPECT_EQ(client.readToEnd(2s, &ended), "Ps3cret");
    EXPECT_TRUE(ended);
    EXPECT_FALSE(inbox.replies[0]->isCancelled());
}

TEST_F(ServerFixture, PromptLimitsAndDecoding) {
    startServer();
    struct Case {
        std::string sent;
        std::string delivered;
    };
    // A prompt of exactly 4,096 bytes is the longest accepted. Bytes that are not valid UTF-8
    // become U+FFFD, written EF BF BD: the lone C3 gives one, and the three bytes of the surrogate
    // give one together, not three. Valid sequences of two and four bytes pass unchanged.
    const Case cases[] = {
        {"", ""},
        {std::string(4096, 'a'), std::string(4096, 'a')},
        // A character cut in two by the helper's 4,096-byte limit, a stray byte, a surrogate.
        {"ab\xC3", "ab\xEF\xBF\xBD"},
        {"x\xFFy", "x\xEF\xBF\xBDy"},
        {"\xED\xA0\x80z", "\xEF\xBF\xBDz"},
        {"caf\xC3\xA9 \xF0\x9F\x94\x91", "caf\xC3\xA9 \xF0\x9F\x94\x91"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RawClient client(path);
        client.sendRequest(cases[i].sent);
        // One server and one inbox serve all the cases, so case i is found at index i once i + 1
        // requests have arrived.
        ASSERT_TRUE(inbox.waitFor(i + 1)) << i;
        EXPECT_EQ(inbox.requests[i].prompt, cases[i].delivered) << i;
        inbox.replies[i]->sendSkip();
        EXPECT_EQ(client.readToEnd(2s), "S");
    }
    EXPECT_NE(inbox.requests[0].id, inbox.requests[1].id);
}

TEST_F(ServerFixture, BadRequestsCloseWithoutAReply) {
    startServer();
    {
        // Announcing 4,097 bytes: closed at once, before any prompt byte is read.
        RawClient client(path);
        // 4097 is 0x1001, so the header goes out as 00 00 10 01, one more than the limit.
        client.sendRequest("", 4097);
        bool ended = false;
        EXPECT_EQ(client.readToEnd(2s, &ended), "");
        EXPECT_TRUE(ended);
    }
    {
        // A prompt cut short by the helper's end of stream.
        RawClient client(path);
        client.sendRequest("abc", 10);
        // Seven of the ten announced bytes will never come. Without this half-close the server
        // would go on waiting for them until its own time limit.
        client.shutdownWrite();
        bool ended = false;
        EXPECT_EQ(client.readToEnd(2s, &ended), "");
        EXPECT_TRUE(ended);
    }
    EXPECT_EQ(inbox.count(), 0u);
}

TEST_F(ServerFixture, SilentClientIsDroppedAfterFiveSeconds) {
    startServer();
    RawClient client(path);
    client.send("\0\0");  // half a header, then nothing
    auto started = std::chrono::steady_clock::now();
    bool ended = false;
    // The limit of eight seconds lies well past the server's five, so an end seen here was made by
    // the server and not by the client giving up.
    EXPECT_EQ(client.readToEnd(8s, &ended), "");
    EXPECT_TRUE(ended);
    // The server's clock may start at the connection, a little before `started` is taken, so the
    // lower bound leaves half a second of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4500ms);
    EXPECT_EQ(inbox.count(), 0u);
}

TEST_F(ServerFixture, RefusedPeerGetsExactlyR) {
    // Atomic because verify runs on a thread of the server while the test thread reads the values.
    std::atomic<int> asked{0};
    std::atomic<pid_t> seen{0};
    startServer(10s, [&](const AskpassWire::Peer& peer) {
        ++asked;
        seen = peer.pid;
        return false;
    });
    RawClient client(path);
    client.sendRequest("never read");
    bool ended = false;
    EXPECT_EQ(client.readToEnd(2s, &ended), "R");
    EXPECT_TRUE(ended);
    // Verify is asked once for the connection, and its refusal is final: the R is followed by the
    // end of the stream and the handler never hears of the request.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seen, ::getpid());
    EXPECT_EQ(inbox.count(), 0u);
}

TEST_F(ServerFixture, AnswerTimeSkipsAndCancelsOnce) {
    startServer(300ms);
    RawClient client(path);
    client.sendRequest("p");
    ASSERT_TRUE(inbox.waitFor(1));
    std::atomic<int> cancels{0};
    // If the 300 ms had already run out by now, the handler would run at once, so the count comes
    // to one either way.
    inbox.replies[0]->onCancel([&] { ++cancels; });

    bool ended = false;
    EXPECT_EQ(client.readToEnd(3s, &ended), "S");
    EXPECT_TRUE(ended);
    // The cancellation follows the skip on the watch thread.
    auto until = std::chrono::steady_clock::now() + 2s;
    // The client can see its S before the cancellation has run, so the test allows up to two
    // seconds for it instead of checking straight away.
    while (cancels == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(inbox.replies[0]->isCancelled());
    EXPECT_EQ(cancels, 1);

    // Too late: nothing is sent, the bytes are wiped all the same, no second cancellation.
    std::vector<std::uint8_t> late{'l', 'a', 't', 'e'};
    inbox.replies[0]->sendPassword(late);
    EXPECT_EQ(late, std::vector<std::uint8_t>(4, 0));
    inbox.replies[0]->sendSkip();
    EXPECT_EQ(cancels, 1);
    // A handler registered after the end runs at once.
    int lateCancels = 0;
    // The handler runs inside this call, on the test's own thread, which is why a plain int is
    // enough here and `cancels` above had to be atomic.
    inbox.replies[0]->onCancel([&] { ++lateCancels; });
    EXPECT_EQ(lateCancels, 1);
}

TEST_F(ServerFixture, HelperDisconnectCancelsWithoutWriting) {
    startServer();
    auto client = std::make_unique<RawClient>(path);
    client->sendRequest("p");
    ASSERT_TRUE(inbox.waitFor(1));
    std::mutex m;
    std::condition_variable cv;
    int cancels = 0;
    // This runs on a server thread, so the counter is changed under the mutex that the waiting
    // test also holds when it reads it.
    inbox.replies[0]->onCancel([&] {
        std::lock_guard g(m);
        ++cancels;
        cv.notify_all();
    });
    // Destroying the client closes its socket; that is the only sign the server gets that the
    // helper has gone.
    client.reset();
    {
        std::unique_lock g(m);
        ASSERT_TRUE(cv.wait_for(g, 3s, [&] { return cancels == 1; }));
    }
    EXPECT_TRUE(inbox.replies[0]->isCancelled());
    std::vector<std::uint8_t> password{'x'};
    inbox.replies[0]->sendPassword(password);
    // Nobody is left to receive the password, but the caller's bytes are still overwritten.
    EXPECT_EQ(password[0], 0);
}

TEST_F(ServerFixture, SkipByTheAppRunsNoCancelHandler) {
    startServer(200ms);
    RawClient client(path);
    client.sendRequest("p");
    ASSERT_TRUE(inbox.waitFor(1));
    int cancels = 0;
    inbox.replies[0]->onCancel([&] { ++cancels; });
    inbox.replies[0]->sendSkip();
    EXPECT_EQ(client.readToEnd(2s), "S");
    // The answer time is 200 ms, so 400 ms is enough for a timeout to show itself if the skip had
    // not ended the exchange.
    std::this_thread::sleep_for(400ms);  // past the answer time
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(inbox.replies[0]->isCancelled());
    // The late registration behaves differently from the one after a timeout: this reply ended
    // without being cancelled, so the handler is not called.
    inbox.replies[0]->onCancel([&] { ++cancels; });
    EXPECT_EQ(cancels, 0);
}

TEST_F(ServerFixture, ConcurrentHelpersAreServedAtOnce) {
    // The first request's handler waits for the second: served one after the other, it would
    // never see it.
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool sawBoth = false;
    server = std::make_unique<AskpassServer>(
        path, 10s, [](const AskpassWire::Peer&) { return true; },
        [&](AskpassServer::Request request, std::shared_ptr<AskpassReply> reply) {
            std::unique_lock g(m);
            ++entered;
            cv.notify_all();
            // wait_for() gives up the mutex while it waits; otherwise the other handler could not
            // get in to raise `entered`. The `|| sawBoth` keeps a success already noted from being
            // overwritten.
            sawBoth = cv.wait_for(g, 3s, [&] { return entered == 2; }) || sawBoth;
            g.unlock();
            // Each password repeats its own prompt, so a reply sent to the wrong connection would
            // show up as "Ptwo" on client a.
            std::vector<std::uint8_t> pw(request.prompt.begin(), request.prompt.end());
            reply->sendPassword(pw);
        });
    ASSERT_TRUE(server->start());
    RawClient a(path), b(path);
    a.sendRequest("one");
    b.sendRequest("two");
    EXPECT_EQ(a.readToEnd(5s), "Pone");
    EXPECT_EQ(b.readToEnd(5s), "Ptwo");
    EXPECT_TRUE(sawBoth);
}

TEST_F(ServerFixture, SocketFileLifecycle) {
    // A file left behind by a crashed run does not block the start.
    std::ofstream(path) << "stale";
    startServer();
    struct stat st {};
    // lstat() looks at the path itself and does not follow a link, so the socket has to be at this
    // very place. Mode 0600 leaves it to the owner alone.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A helper still sending its request does not hold up the stop.
    RawClient slow(path);
    slow.send("\0");
    auto stopping = std::chrono::steady_clock::now();
    server->stop();
    // Two seconds is less than the five a silent client is otherwise granted, so stop() has to cut
    // open connections and not wait them out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    EXPECT_EQ(slow.readToEnd(1s), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(RawClient(path).connected());

    // The same object can be started again after a stop, and the socket file is made anew at the
    // same path.
    ASSERT_TRUE(server->start());
    RawClient client(path);
    client.sendRequest("again");
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.requests[0].prompt, "again");
}

// A home or runtime folder with a long name puts the socket's path past what an address holds:
// the server starts all the same, and a helper reaches it at that path.
TEST_F(ServerFixture, StartsAndIsReachedUnderAFolderPastTheAddressLength) {
    // Three folder names of 50 letters exceed the 108 bytes that sun_path holds on Linux. The test
    // does not create these folders: start() has to do it.
    std::filesystem::path folder = dir.path();
    for (int i = 0; i < 3; ++i)
        folder /= std::string(50, 'r');
    path = (folder / "app.corvane.tovra.askpass.sock").string();
    ASSERT_GT(path.size(), sizeof(sockaddr_un{}.sun_path));
    startServer();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    RawClient client(path);
    ASSERT_TRUE(client.connected());
    client.sendRequest("long");
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.requests[0].prompt, "long");
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ServerFixture, StartErrors) {
    using Kind = AskpassServer::StartError::Kind;
    auto noop = [](AskpassServer::Request, std::shared_ptr<AskpassReply>) {};
    auto yes = [](const AskpassWire::Peer&) { return true; };

    // Here the file's own name is 200 letters long. Going through the folder shortens only the
    // part before the name, so no address can be made.
    AskpassServer tooLong((dir.path() / std::string(200, 'a')).string(), 1s, yes, noop);
    EXPECT_EQ(tooLong.start().error().kind, Kind::path);

    auto open = dir.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    // Mode 0755 lets other users enter the folder, and start() refuses to put its socket there.
    AskpassServer shared((open / "s.sock").string(), 1s, yes, noop);
    EXPECT_EQ(shared.start().error().kind, Kind::folder);

    // A folder in the way of the socket file.
    std::filesystem::create_directory(dir.path() / "busy");
    // The inner folder keeps "busy" from being empty, so it cannot simply be removed the way a
    // stale file is.
    std::filesystem::create_directory(dir.path() / "busy" / "inner");
    AskpassServer blocked((dir.path() / "busy").string(), 1s, yes, noop);
    auto error = blocked.start();
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().kind, Kind::socket);
    EXPECT_NE(error.error().error, 0);
}

// True once the accept loop's thread has named itself, so it is past its start.
bool acceptLoopStarted() {
    // Linux keeps at most 15 characters of a thread's name, and the comm file ends in a newline.
    // The expected text is cut and extended to match.
    const std::string name = std::string(AskpassWire::serviceName).substr(0, 15) + "\n";
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text((std::istreambuf_iterator<char>(comm)), std::istreambuf_iterator<char>());
        if (text == name)
            return true;
    }
    return false;
}

TEST_F(ServerFixture, AcceptSurvivesRunningOutOfDescriptors) {
    startServer();
    // No thread may start or end while descriptors are out: the sanitizers need some then.
    for (int i = 0; i < 500 && !acceptLoopStarted(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(acceptLoopStarted());
    RawClient client(path, false);  // the socket exists before descriptors run out

    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // Only the soft limit is lowered, in a copy, so the saved value can be put back afterwards.
    // Descriptors that are already open keep working.
    rlimit tight = saved;
    tight.rlim_cur = 3;  // below what is open: every accept fails with EMFILE
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    client.connect(path);
    // The kernel completes the connection and queues it without an accept. The pause gives the
    // accept loop time to run into the failure.
    std::this_thread::sleep_for(300ms);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(client.connected());

    // No new connection is made: the one queued during the shortage must still be served, so the
    // loop has to carry on after EMFILE.
    client.sendRequest("after EMFILE");
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.requests[0].prompt, "after EMFILE");
}

}  // namespace
