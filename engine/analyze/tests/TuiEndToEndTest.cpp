// The real binary in a real terminal (tmux): navigate, open a folder, move a file to the Trash
// after confirming, quit; the file must be in the Trash and the terminal's modes as before.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze {
namespace {

using testing::shell;
namespace fs = std::filesystem;
using testing::shellQuote;

class Tmux {
  public:
    explicit Tmux(fs::path dir) : socket_((dir / "tmux.sock").string()) {}
    ~Tmux() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return shell("tmux -S " + shellQuote(socket_) + " " + args + " 2>/dev/null");
    }
    std::string screen() const { return tmux("capture-pane -p -t t"); }
    // Polls the pane until `text` shows; the view redraws on its own as work finishes.
    bool waitFor(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void keys(const std::string& keys) const { tmux("send-keys -t t " + keys); }

  private:
    std::string socket_;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TuiEndToEnd, BrowseTrashAFileAndQuit) {
    if (shell("command -v tmux").empty())
        GTEST_SKIP() << "tmux is not installed";
    testing::IsolatedHome home;
    const fs::path work = home.state() / "e2e";
    const fs::path tree = work / "tree";
    fs::create_directories(tree / "sub");
    testing::writeBytes(tree / "big.bin", 3'000'000);
    testing::writeBytes(tree / "sub/b.bin", 2'000'000);
    testing::writeBytes(tree / "sub/a.txt", 3);

    const std::string script = "stty -g > before; env HOME=" + shellQuote(home.home().string()) +
                               " XDG_DATA_HOME=" + shellQuote((home.state() / "data").string()) +
                               " XDG_CACHE_HOME=" + shellQuote((home.state() / "cache").string()) +
                               " TOVRA_LOG_DIR=" + shellQuote(home.logs().string()) + " " +
                               shellQuote(TOVRA_ANALYZE_BIN) + " " + shellQuote(tree.string()) +
                               "; echo $? > rc; stty -g > after; sleep 60";
    Tmux t(work);
    t.tmux("new-session -d -s t -x 100 -y 30 -c " + shellQuote(work.string()) + " " +
           shellQuote(script));

    ASSERT_TRUE(t.waitFor("Total: 5.0 MB")) << t.screen();
    t.keys("Down");
    ASSERT_TRUE(t.waitFor("▶ ○  2.")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Total: 2.0 MB")) << t.screen();
    EXPECT_NE(t.screen().find("tree/sub"), std::string::npos);
    t.keys("Delete");
    ASSERT_TRUE(t.waitFor("Move to Trash: b.bin, 2.0 MB")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Total: 3 B")) << t.screen();
    t.keys("q");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(work / "after") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_EQ(readFile(work / "rc"), "0\n");
    EXPECT_FALSE(fs::exists(tree / "sub/b.bin"));
    EXPECT_TRUE(fs::exists(home.trash() / "files/b.bin"));
    EXPECT_TRUE(fs::exists(tree / "sub/a.txt"));
    ASSERT_FALSE(readFile(work / "before").empty());
    EXPECT_EQ(readFile(work / "before"), readFile(work / "after"));
}

}  // namespace
}  // namespace tovra::analyze
