/*
 * Checks the small pieces the askpass socket is built on: turning a path into a socket address,
 * reading the reply byte, choosing the default folder and wiping a secret. The tests do not depend
 * on one another; what they need on disk or in the environment is set up in temporary folders and
 * scoped variables.
 */
#include "app/askpass/core/AskpassWire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::askpass;

// A path that fits sun_path is the address itself; a longer one is reached through its folder,
// however long the folder's name, as long as the folder is there.
TEST(AskpassWire, AddressFitsSunPathWhateverThePathsLength) {
    // One byte is left for the closing null, so on Linux the longest direct path is 107 of 108
    // bytes.
    const std::size_t longest = sizeof(sockaddr_un{}.sun_path) - 1;
    auto fits = AskpassWire::address("/" + std::string(longest - 1, 'a'));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->sun().sun_family, AF_UNIX);
    EXPECT_EQ(std::string(fits->sun().sun_path), "/" + std::string(longest - 1, 'a'));
    EXPECT_FALSE(AskpassWire::address(""));
    // The explicit length of 4 keeps the null inside the string. Treated as a C string it would
    // end at "/a" and name a different path.
    EXPECT_FALSE(AskpassWire::address(std::string("/a\0b", 4)));

    base::TempDir dir;
    std::filesystem::path folder = dir.path();
    for (int i = 0; i < 4; ++i)
        folder /= std::string(60, 'd');
    // The folder has to exist before address() is called, because the short form goes through an
    // open descriptor of it.
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "app.corvane.tovra.askpass.sock").string();
    ASSERT_GT(path.size(), longest);
    auto through = AskpassWire::address(path);
    ASSERT_TRUE(through);
    const std::string text = through->sun().sun_path;
    ASSERT_EQ(text.rfind("/proc/self/fd/", 0), 0u) << text;
    // Resolving the part before the file name follows the descriptor's link back to the real
    // folder.
    EXPECT_EQ(std::filesystem::canonical(text.substr(0, text.rfind('/'))),
              std::filesystem::canonical(folder));
    EXPECT_FALSE(AskpassWire::address((folder / "gone" / "x.sock").string()))
        << "a folder that is not there";
    // The prefix "/proc/self/fd/" takes 14 bytes, the number and its slash at least 2, and the
    // name 100: 116 in all, more than 107.
    EXPECT_FALSE(AskpassWire::address((folder / std::string(100, 'n')).string()))
        << "a name too long even then";
}

TEST(AskpassWire, ReplyBytes) {
    using R = AskpassWire::Reply;
    EXPECT_EQ(AskpassWire::replyFromByte(0x50), R::password);
    EXPECT_EQ(AskpassWire::replyFromByte(0x52), R::refused);
    EXPECT_EQ(AskpassWire::replyFromByte(0x53), R::skip);
    // Includes the direct neighbours of the valid bytes and the lower-case p, 0x70: the letters
    // count only in upper case.
    for (int b : {0x00, 0x51, 0x54, 0x70, 0xFF}) {
        EXPECT_FALSE(AskpassWire::replyFromByte(static_cast<std::uint8_t>(b))) << b;
    }
}

TEST(AskpassWire, SocketLivesInAPrivateFolder) {
    base::TempDir dir;
    std::string runtime = (dir.path() / "run").string();
    ::mkdir(runtime.c_str(), 0700);
    // Set from the start, but it only comes into play once the runtime folder is turned down or
    // unset.
    base::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());

    base::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(AskpassWire::defaultSocketPath(), runtime + "/app.corvane.tovra.askpass.sock");
    runtimeDir.set(runtime + "/");
    EXPECT_EQ(AskpassWire::defaultSocketPath(), runtime + "/app.corvane.tovra.askpass.sock");

    // A runtime folder that others can enter is not used.
    ::chmod(runtime.c_str(), 0755);
    EXPECT_EQ(AskpassWire::defaultSocketPath(),
              (dir.path() / "cache/tovra/askpass/app.corvane.tovra.askpass.sock").string());
    runtimeDir.set(std::nullopt);
    EXPECT_EQ(AskpassWire::defaultSocketPath(),
              (dir.path() / "cache/tovra/askpass/app.corvane.tovra.askpass.sock").string());
}

TEST(AskpassWire, Wipe) {
    std::vector<std::uint8_t> secret{'p', 'w', 0xFF};
    AskpassWire::wipe(secret);
    // The size stays at three: the bytes are overwritten, not removed.
    EXPECT_EQ(secret, (std::vector<std::uint8_t>{0, 0, 0}));
}
