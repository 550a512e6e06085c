/*
 * Checks that the process at the other end of a Unix socket is identified, and that its identity
 * no longer holds once it has ended. A forked child connects and waits on a pipe while the parent
 * looks at it; closing the pipe lets the child go.
 */
#include "platform/PeerCredentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::platform;

TEST(PeerCredentials, NamesTheConnectingProcessAndNoticesItsEnd) {
    base::TempDir dir;
    std::string path = (dir.path() / "s.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening before the fork means the child's connect cannot come too early.
    ASSERT_EQ(::listen(listener, 1), 0);

    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(release[1]);
        // The child has closed its copy of the write end; otherwise its read below would never see
        // the pipe end.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(1);
        char byte;
        (void)!::read(release[0], &byte, 1);  // stay alive until the parent has looked
        ::_exit(0);
    }
    ::close(release[0]);
    int conn = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);

    auto peer = peerCredentials(conn);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, child);
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->gid, ::getgid());
    EXPECT_TRUE(isSameProcess(*peer));

    // After the child is gone its pid names nothing (or, reused, a process with another start).
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked after waitpid, since an unreaped child still holds its pid.
    EXPECT_FALSE(isSameProcess(*peer));
    // A living pid with another start time is a different process.
    EXPECT_FALSE(isSameProcess(PeerCredentials{::getpid(), ::getuid(), ::getgid(), 1}));

    ::close(conn);
    ::close(listener);
}

TEST(PeerCredentials, NothingForASocketWithoutPeer) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_FALSE(peerCredentials(fd));
    ::close(fd);
    EXPECT_FALSE(peerCredentials(-1));
}
