/*
 * Tests descriptor ownership and the write helpers against real pipes, sockets and signals. The
 * ownership tests ask the kernel whether a descriptor number is still open. The write tests use a
 * flood of signals, a bad descriptor and a reader that has gone, checking the bytes delivered,
 * errno and the pending SIGPIPE state.
 */
#include "base/Fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>
#include <thread>

using namespace tovra::base;

namespace {

// Numbers are reused, so the answer concerns the same descriptor as long as nothing was opened in
// between.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Both ends stay invalid when pipe2 fails.
struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read.reset(fds[0]);
            write.reset(fds[1]);
        }
    }
};

bool sigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

TEST(UniqueFdTest, OwnershipMovesAndEndsInExactlyOneClose) {
    Pipe p;
    int raw = p.read.get();
    {
        UniqueFd moved(std::move(p.read));
        EXPECT_FALSE(p.read.valid());
        EXPECT_EQ(moved.get(), raw);
        UniqueFd other;
        other = std::move(moved);
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    int kept = p.write.release();
    EXPECT_FALSE(p.write.valid());
    EXPECT_TRUE(isOpen(kept));
    UniqueFd again(kept);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(isOpen(kept));
    EXPECT_TRUE(again.close());  // nothing owned: nothing to fail
}

TEST(UniqueFdTest, ResetClosesTheOldDescriptor) {
    Pipe p;
    int first = p.read.get();
    int second = p.write.release();
    p.read.reset(second);
    EXPECT_FALSE(isOpen(first));
    EXPECT_TRUE(isOpen(second));
}

// An empty handler is needed: an ignored signal would not interrupt a write, and the default
// action of SIGUSR1 ends the process.
extern "C" void ignoreSignal(int) {}

// Signals without SA_RESTART cut a blocked write short or fail it with EINTR; every byte must
// still arrive, once, in order.
TEST(WriteAllTest, InterruptedWritesDeliverEveryByte) {
    struct sigaction action {
    }, old{};
    action.sa_handler = ignoreSignal;
    sigaction(SIGUSR1, &action, &old);

    Pipe p;
    // 4 MiB is more than a pipe holds by default, so the writer has to block while the reader
    // drains it in small pieces.
    std::string bytes(4 << 20, '\0');
    // The division shifts the pattern, so lost or repeated blocks show: i = 0 gives 0, while i =
    // 4096 gives 28672 + 1, whose low byte is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4093);
    std::string received;
    std::thread reader([&] {
        char buf[1024];
        ssize_t n;
        while ((n = ::read(p.read.get(), buf, sizeof buf)) != 0) {
            if (n > 0)
                received.append(buf, static_cast<std::size_t>(n));
        }
    });
    std::atomic<bool> done = false;
    pthread_t writer = pthread_self();
    std::thread interrupter([&] {
        while (!done) {
            pthread_kill(writer, SIGUSR1);
            std::this_thread::yield();
        }
    });

    EXPECT_TRUE(writeAll(p.write.get(), bytes));
    // Order matters: the interrupter must end before the old signal action returns, and the write
    // end must close before the reader is joined, since its loop ends at end of file.
    done = true;
    interrupter.join();
    p.write.reset();
    reader.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(received == bytes);
}

TEST(WriteAllTest, ErrorsAreReportedWithErrno) {
    errno = 0;
    EXPECT_FALSE(writeAll(-1, "abc"));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(writeAll(-1, ""));  // nothing to write touches nothing
}

// Pipes and sockets both raise SIGPIPE when the reader has gone.
TEST(WriteAllNoSigpipeTest, AGoneReaderIsEpipeAndLeavesNoSignal) {
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        Pipe p;
        if (socket) {
            int fds[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            p.read.reset(fds[0]);
            p.write.reset(fds[1]);
        }
        // Closing the read end first makes the next write fail.
        p.read.reset();
        errno = 0;
        EXPECT_FALSE(writeAllNoSigpipe(p.write.get(), "abc"));
        EXPECT_EQ(errno, EPIPE);
        EXPECT_FALSE(sigpipePending());

        EXPECT_EQ(writeNoSigpipe(p.write.get(), "abc"), -1);
        EXPECT_EQ(errno, EPIPE);
        EXPECT_FALSE(sigpipePending());
    }
}

TEST(WriteAllNoSigpipeTest, ASigpipeAlreadyPendingStaysPending) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    // Blocked above, the signal stays pending instead of ending the process.
    pthread_kill(pthread_self(), SIGPIPE);
    ASSERT_TRUE(sigpipePending());

    Pipe p;
    p.read.reset();
    EXPECT_FALSE(writeAllNoSigpipe(p.write.get(), "abc"));
    EXPECT_TRUE(sigpipePending());

    timespec zero{0, 0};
    // Takes the pending signal off with a zero timeout; unblocking it while pending would deliver
    // it.
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
