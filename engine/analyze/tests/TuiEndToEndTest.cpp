// The real binary in a real terminal (tmux): open, reveal and preview a file through a fake
// desktop opener, navigate, open a folder, move a file to the Trash after confirming, quit; the
// file must be in the Trash and the terminal's modes as before.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "engine/analyze/tests/Fixtures.h"
#include "engine/common/term/TextWidth.h"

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
    // Wrapped lines joined again, so a line wider than the pane shows as one long line.
    std::string joinedScreen() const { return tmux("capture-pane -p -J -t t"); }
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
    // The bytes a terminal sends, not tmux's key names.
    void bytes(const std::string& hex) const { tmux("send-keys -t t -H " + hex); }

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
    const fs::path bin = work / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\necho \"$1\" >> " << shellQuote((work / "opened").string()) << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    const std::string script =
        "stty -g > before; env HOME=" + shellQuote(home.home().string()) +
        " XDG_DATA_HOME=" + shellQuote((home.state() / "data").string()) +
        " XDG_CACHE_HOME=" + shellQuote((home.state() / "cache").string()) +
        " TOVRA_LOG_DIR=" + shellQuote(home.logs().string()) +
        " TOVRA_TEST_MODE=1 TOVRA_SYSTEM_PROGRAMS=" + shellQuote(bin.string()) + " " +
        shellQuote(TOVRA_ANALYZE_BIN) + " " + shellQuote(tree.string()) +
        "; echo $? > rc; stty -g > after; sleep 60";
    Tmux t(work);
    t.tmux("new-session -d -s t -x 100 -y 30 -c " + shellQuote(work.string()) + " " +
           shellQuote(script));

    ASSERT_TRUE(t.waitFor("Scanned 5.0 MB")) << t.screen();
    // The cursor is on big.bin: open it, show its folder, preview it.
    t.keys("o");
    ASSERT_TRUE(t.waitFor("Opening big.bin...")) << t.screen();
    t.keys("f");
    ASSERT_TRUE(t.waitFor("Showing big.bin in file manager...")) << t.screen();
    t.keys("p");
    ASSERT_TRUE(t.waitFor("Previewing big.bin...")) << t.screen();
    // The openers run side by side, so they may finish in any order.
    auto openedLines = [&] {
        std::multiset<std::string> lines;
        std::istringstream in(readFile(work / "opened"));
        for (std::string line; std::getline(in, line);)
            lines.insert(line);
        return lines;
    };
    const auto openedBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (openedLines().size() < 3 && std::chrono::steady_clock::now() < openedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string big = (tree / "big.bin").string();
    EXPECT_EQ(openedLines(), (std::multiset<std::string>{big, big, tree.string()}));
    t.keys("Down");
    ASSERT_TRUE(t.waitFor("▶ ○  2.")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Scanned 2.0 MB")) << t.screen();
    EXPECT_NE(t.screen().find("tree/sub"), std::string::npos);
    t.keys("Delete");
    ASSERT_TRUE(t.waitFor("Move to Trash: b.bin, 2.0 MB")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Scanned 3 B")) << t.screen();
    t.keys("q");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The shell creates the file before stty writes into it.
    while (readFile(work / "after").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_EQ(readFile(work / "rc"), "0\n");
    // A folder was the target: the overview's rows were not measured behind it.
    EXPECT_EQ(readFile(home.state() / "cache/tovra/analyzer/overview_sizes.json")
                  .find(home.home().string() + "\""),
              std::string::npos);
    EXPECT_FALSE(fs::exists(tree / "sub/b.bin"));
    EXPECT_TRUE(fs::exists(home.trash() / "files/b.bin"));
    EXPECT_TRUE(fs::exists(tree / "sub/a.txt"));
    ASSERT_FALSE(readFile(work / "before").empty());
    EXPECT_EQ(readFile(work / "before"), readFile(work / "after"));
}

}  // namespace
}  // namespace tovra::analyze

namespace tovra::analyze {
namespace {

// From the very first screen, at the common sizes and a tiny one: no line is wider than the
// terminal, the title stays on top, the hints keep Delete and Quit, and the space bar's real
// byte marks rows so that several go to the Trash at once.
TEST(TuiEndToEnd, EverySizeFitsAndSpaceMarksSeveralItems) {
    if (shell("command -v tmux").empty())
        GTEST_SKIP() << "tmux is not installed";
    for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{120, 40}, std::pair{40, 12}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        testing::IsolatedHome home;
        const fs::path work = home.state() / "e2e";
        const fs::path tree = work / "a-folder-with-a-rather-long-name-to-fill-the-header";
        for (int i = 0; i < 20; ++i)
            testing::writeBytes(tree / ("file-" + std::to_string(100 + i) + ".bin"),
                                static_cast<std::size_t>(200'000 - i * 4096));
        // A desktop without a handler: the opener fails at once.
        const fs::path bin = work / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const std::string script =
            "env HOME=" + shellQuote(home.home().string()) +
            " XDG_DATA_HOME=" + shellQuote((home.state() / "data").string()) +
            " XDG_CACHE_HOME=" + shellQuote((home.state() / "cache").string()) +
            " TOVRA_LOG_DIR=" + shellQuote(home.logs().string()) +
            " TOVRA_TEST_MODE=1 TOVRA_SYSTEM_PROGRAMS=" + shellQuote(bin.string()) + " " +
            shellQuote(TOVRA_ANALYZE_BIN) + " " + shellQuote(tree.string()) + "; sleep 60";
        Tmux t(work);
        t.tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
               " -c " + shellQuote(work.string()) + " " + shellQuote(script));
        ASSERT_TRUE(t.waitFor("Scanned")) << t.screen();
        auto checkFits = [&] {
            const std::string joined = t.joinedScreen();
            std::istringstream in(joined);
            int count = 0;
            for (std::string line; std::getline(in, line); ++count)
                EXPECT_LE(term::displayWidth(line), static_cast<std::size_t>(columns)) << line;
            EXPECT_LE(count, rows);
            std::istringstream top(t.screen());
            std::string first, second;
            std::getline(top, first);
            std::getline(top, second);
            EXPECT_NE((first + second).find("Analyze Disk"), std::string::npos) << t.screen();
        };
        checkFits();
        const std::string screen = t.screen();
        EXPECT_NE(screen.find("Del"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Quit"), std::string::npos) << screen;

        t.bytes("20 1b 5b 42 20");  // Space, Down, Space
        ASSERT_TRUE(t.waitFor("2 selected")) << t.screen();
        checkFits();
        t.bytes("1b 5b 33 7e");  // Delete
        ASSERT_TRUE(t.waitFor("2 items")) << t.screen();
        checkFits();
        t.bytes("0d");  // Enter
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fs::exists(tree / "file-101.bin") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(fs::exists(tree / "file-100.bin"));
        EXPECT_FALSE(fs::exists(tree / "file-101.bin"));
        EXPECT_TRUE(fs::exists(home.trash() / "files/file-100.bin"));
        EXPECT_TRUE(fs::exists(tree / "file-102.bin"));
        ASSERT_TRUE(t.waitFor("Scanned")) << t.screen();
        t.bytes("6f");  // o: the opener's failure is told, not "Opening..." for ever
        EXPECT_TRUE(t.waitFor("Cannot open file-102.bin")) << t.screen();
        t.bytes("71");  // q
    }
}

}  // namespace
}  // namespace tovra::analyze
