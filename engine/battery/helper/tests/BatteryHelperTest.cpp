/*
 * Tests the battery helper from its single rules up to the built program. The rule tests call the
 * escaping, the peer check, the test-root check and the client directly. The end-to-end tests run
 * the real helper as root on a made-up sysfs tree, send it commands through the command-line tool
 * or straight over its socket, and read back what it wrote: the charge choice, the two logs and
 * the settings file.
 */
#include "engine/battery/helper/HelperDaemon.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Fd.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/battery/core/Helper.h"

namespace tovra::battery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BatteryHelperRules, LogEscapesAndPeers) {
    EXPECT_EQ(escapeForLog("maintain\n2026-01-01T00:00:00Z stop"),
              "maintain\\x0a2026-01-01T00:00:00Z stop");
    EXPECT_EQ(escapeForLog("80\x1b[2J"), "80\\x1b[2J");
    EXPECT_TRUE(peerAllowed(0, 0));
    EXPECT_FALSE(peerAllowed(65534, 65534, "no-such-group-here"));
}

// Not only the test root: every folder and file in it must be this user's and writable by no one
// else, and none a link, or another user could point a path the helper writes at root's files.
TEST(BatteryHelperRules, TestRootMustBelongToThisUserThroughout) {
    // One change made to a tree that is otherwise accepted, so a refusal can come only from that
    // change. The text names the case in a failure and also decides whether it needs root.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"own and private", [](const fs::path&) {}, true},
        {"root writable by others",
         [](const fs::path& r) {
             fs::permissions(r, fs::perms::others_write, fs::perm_options::add);
         },
         false},
        {"a folder inside writable by its group",
         [](const fs::path& r) {
             fs::permissions(r / "var/log/tovra", fs::perms::group_write, fs::perm_options::add);
         },
         false},
        {"a link inside",
         [](const fs::path& r) {
             fs::create_symlink("/etc/passwd", r / "sys/class/power_supply/BAT0/charge_behaviour");
         },
         false},
        {"a folder inside owned by another user",
         [](const fs::path& r) {
             ASSERT_EQ(::chown((r / "var/log/tovra").c_str(), 65534, 65534), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        if (std::string(c.what).find("another user") != std::string::npos && ::geteuid() != 0)
            continue;  // only root can give a folder away
        base::TempDir dir;
        fs::create_directories(dir.path() / "var/log/tovra");
        fs::create_directories(dir.path() / "sys/class/power_supply/BAT0");
        // New folders get their mode from the umask, and one such as 002 would leave them writable
        // by the group. Setting 0700 on each makes the unchanged tree pass wherever the test runs.
        for (const fs::path& p :
             {dir.path(), dir.path() / "var", dir.path() / "var/log", dir.path() / "var/log/tovra",
              dir.path() / "sys", dir.path() / "sys/class", dir.path() / "sys/class/power_supply",
              dir.path() / "sys/class/power_supply/BAT0"})
            fs::permissions(p, fs::perms::owner_all);
        c.change(dir.path());
        std::string why;
        EXPECT_EQ(HelperPaths::testRoot(dir.path(), why).has_value(), c.accepted)
            << c.what << ": " << why;
    }
    std::string why;
    EXPECT_FALSE(HelperPaths::testRoot("/nonexistent/tovra-root", why));
}

// A helper that accepts and never answers: the client gives up at its time limit, not before.
TEST(BatteryHelperRules, SilentHelperTimesOut) {
    base::TempDir dir;
    const std::string path = (dir.path() / "s.sock").string();
    base::UniqueFd server(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing ever calls accept: the kernel completes the connection from the listen queue, so the
    // client connects and then waits for an answer that never comes.
    ASSERT_EQ(::listen(server.get(), 1), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketHelper(path).perform({"status"}, 300ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(SocketHelper(dir.path() / "none.sock").perform({"status"}, 300ms), std::nullopt);
}

// Each test gets its own tree and helper process. helper_ is empty when the test was skipped
// before the start or has already waited for the helper to end.
class HelperEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper runs as root";
        // The refused peer runs as another user and must be able to walk down to the socket, hence
        // read and search for all (0755). Write stays with the owner, because a root writable by
        // others is refused at start.
        fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        const fs::path bat = sys() / "class/power_supply/BAT0";
        fs::create_directories(bat);
        base::writeFile(bat / "type", "Battery\n");
        base::writeFile(bat / "present", "1\n");
        base::writeFile(bat / "status", "Not charging\n");
        base::writeFile(bat / "charge_behaviour", "[auto] inhibit-charge force-discharge\n");
        setLevel(85);
        const fs::path ac = sys() / "class/power_supply/AC";
        fs::create_directories(ac);
        base::writeFile(ac / "type", "Mains\n");
        base::writeFile(ac / "online", "1\n");

        base::SpawnOptions o;
        o.argv = {TOVRA_BATTERY_HELPER_BIN, "--test-root", root().string()};
        auto child = base::Child::spawn(o);
        ASSERT_TRUE(child.hasValue());
        helper_.emplace(std::move(child.value()));
        // The socket shows that the helper is up. It gets 200 tries of 25 ms, about 5 seconds in
        // all, before the test fails.
        for (int i = 0; i < 200 && !fs::exists(socket()); ++i)
            std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(fs::exists(socket()));
    }
    void TearDown() override {
        if (helper_) {
            helper_->signal(SIGKILL);
            (void)helper_->wait();
        }
    }

    fs::path root() const { return dir_.path(); }
    fs::path sys() const { return root() / "sys"; }
    fs::path socket() const { return root() / "run/tovra/battery.sock"; }
    fs::path log() const { return root() / "var/log/tovra/battery-helper.log"; }
    fs::path refusedLog() const { return root() / "var/log/tovra/battery-helper-refused.log"; }
    // The selected choice. A plain file keeps only the word last written to it, where the
    // kernel lists every choice with the selected one in brackets: kernelize() restores that.
    std::string behaviour() const {
        // For "[auto] inhibit-charge force-discharge" the brackets are at 0 and 5, so four
        // characters from 1 are taken: "auto". Without brackets the text is the word itself, less
        // its line end.
        std::string text = base::readFile(sys() / "class/power_supply/BAT0/charge_behaviour");
        if (auto open = text.find('['); open != std::string::npos)
            return text.substr(open + 1, text.find(']') - open - 1);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // After the helper wrote "inhibit-charge", the file becomes "auto [inhibit-charge]
    // force-discharge". The selected word is read from the file again for each choice, which works
    // because the file is written only after the loop.
    void kernelize() {
        std::string listing;
        for (const char* word : {"auto", "inhibit-charge", "force-discharge"})
            listing += (listing.empty() ? "" : " ") +
                       (behaviour() == word ? "[" + std::string(word) + "]" : std::string(word));
        base::writeFile(sys() / "class/power_supply/BAT0/charge_behaviour", listing + "\n");
    }
    void setLevel(int level) {
        base::writeFile(sys() / "class/power_supply/BAT0/capacity", std::to_string(level) + "\n");
    }
    // Runs the command-line tool with its sysfs, socket and settings paths turned to the test
    // tree. The choice file is restored afterwards, so the helper finds the full list of choices
    // at the next command.
    base::RunResult tool(const std::vector<std::string>& args) {
        base::RunOptions o;
        o.spawn.argv = {TOVRA_BATTERY_BIN};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment = std::vector<std::string>{
            "TOVRA_SYSFS_ROOT=" + sys().string(), "TOVRA_BATTERY_SOCKET=" + socket().string(),
            "TOVRA_BATTERY_CONF=" + (root() / "etc/tovra/battery.conf").string()};
        o.timeLimit = 30s;
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        kernelize();
        return r.hasValue() ? r.value() : base::RunResult{};
    }

    base::TempDir dir_;
    std::optional<base::Child> helper_;
};

TEST_F(HelperEndToEnd, PolicyCommandsRefusalAndStop) {
    auto maintain = tool({"maintain", "80"});
    EXPECT_EQ(maintain.status.code, 0) << maintain.err;
    EXPECT_EQ(maintain.out, "Battery kept at 80 % (charging starts again below 75 %).\n");
    EXPECT_EQ(behaviour(), "inhibit-charge");  // 85 % is above the limit

    // 74 is under 75, the limit of 80 less the band of 5. The command is repeated because each
    // accepted one brings a control pass at once, where the timer could take a minute.
    setLevel(74);
    EXPECT_EQ(tool({"maintain", "80"}).status.code, 0);
    EXPECT_EQ(behaviour(), "auto");  // below the band: charging again

    EXPECT_EQ(tool({"discharge", "50"}).status.code, 0);
    EXPECT_EQ(behaviour(), "force-discharge");
    const auto status = nlohmann::json::parse(tool({"status", "--json"}).out);
    EXPECT_EQ(status["helper"], "enabled");
    EXPECT_EQ(status["mode"], "discharge");
    EXPECT_EQ(status["chargingAllowed"], false);

    // A program that is neither root nor in the group gets no answer at all.
    const pid_t pid = ::fork();
    // The group goes first, since a process that has given up root may no longer change it. _exit
    // ends the copy without running the test framework's remaining work. The code is 2 when the
    // user could not be changed, 1 for an answer and 0 for silence.
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const auto reply = SocketHelper(socket()).perform({"maintain", "stop"}, 2s);
        ::_exit(reply ? 1 : 0);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_NE(base::readFile(refusedLog()).find("refused a peer (uid 65534)"), std::string::npos);
    EXPECT_EQ(behaviour(), "force-discharge");

    // A regular stop must put charging back by itself. The reset after the wait keeps TearDown
    // from signalling a process that is already gone.
    helper_->signal(SIGTERM);
    auto exit = helper_->wait();
    helper_.reset();
    ASSERT_TRUE(exit.hasValue());
    EXPECT_EQ(exit.value().code, 0);
    EXPECT_EQ(behaviour(), "auto");
    const std::string text = base::readFile(log());
    // The log holds the command with its band written out, though the test gave only the limit.
    EXPECT_NE(text.find("command: maintain 80 --sail 5"), std::string::npos);
    EXPECT_NE(text.find("command: level 85 mode maintain -> CHTE=01000000"), std::string::npos);
    EXPECT_NE(text.find("stop (signal 15): charging back to normal"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((root() / "etc/tovra/battery.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Two members send half a line over and over; everyone else is still answered at once.
TEST_F(HelperEndToEnd, SlowClientsNeverHoldUpOthers) {
    std::atomic<bool> done = false;
    // Connects again as soon as it lets go, so that half a line is pending nearly all the time. 40
    // naps of 50 ms hold each connection for 2 seconds, and the done flag cuts that short.
    auto slow = [&] {
        while (!done) {
            base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strcpy(addr.sun_path, socket().c_str());
            if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                continue;
            (void)base::writeAll(fd.get(), "[\"stat");
            for (int i = 0; i < 40 && !done; ++i)
                std::this_thread::sleep_for(50ms);  // longer than the helper waits for a line
        }
    };
    std::thread one(slow), two(slow);
    std::this_thread::sleep_for(200ms);
    // Timed on the socket itself: a tool's start under the sanitizers on a busy machine takes
    // longer than the hold-up looked for, a helper that waits out the half lines (2 s each).
    std::vector<std::chrono::milliseconds> took;
    // The pauses spread the six requests over at least 1.5 seconds, so they meet the half lines at
    // different ages. The client's limit of 10 seconds is far above the bound checked below, so a
    // slow answer is measured and not lost.
    for (int i = 0; i < 6; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(SocketHelper(socket()).perform({"status"}, 10s));
        took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start));
        std::this_thread::sleep_for(300ms);
    }
    const auto status = tool({"status", "--json"});
    EXPECT_EQ(nlohmann::json::parse(status.out, nullptr, false).value("helper", ""), "enabled")
        << status.out << status.err;
    // Both threads are joined before the times are checked: destroying a thread that was not
    // joined ends the whole program.
    done = true;
    one.join();
    two.join();
    for (auto t : took)
        EXPECT_LT(t, 1500ms);
}

// Thousands of refused connections (more than a process may hold open) leave one line a minute
// per peer, in a log of their own; the command history stays whole.
TEST_F(HelperEndToEnd, RefusalFloodLeavesTheCommandHistory) {
    // Puts a command into the history first, so there is something the flood could push out.
    ASSERT_EQ(tool({"maintain", "80"}).status.code, 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Each connection is closed without a word, and a failed connect does not matter, as the
        // numbers alone make the flood.
        for (int i = 0; i < 5000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strcpy(addr.sun_path, socket().c_str());
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::close(fd);
        }
        ::_exit(0);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(tool({"status"}).status.code, 0);  // still serving, after the flood
    const std::string history = base::readFile(log());
    EXPECT_NE(history.find("command: maintain 80"), std::string::npos);
    EXPECT_EQ(history.find("refused"), std::string::npos);
    const std::string refusals = base::readFile(refusedLog());
    EXPECT_NE(refusals.find("refused a peer (uid 65534)"), std::string::npos);
    // A busy machine may stretch the flood over minutes: what holds is a minute between two
    // lines of one peer (the times are whole seconds).
    std::map<std::string, std::vector<std::time_t>> linesOf;
    std::istringstream lines(refusals);
    // Groups the stamps by peer. The first 20 characters are the time, as in
    // "2026-01-01T00:00:00Z", and the key runs from "(uid " up to the closing bracket, as in "(uid
    // 65534". timegm reads the time as UTC, which is what the Z says.
    for (std::string line; std::getline(lines, line);) {
        std::tm when{};
        std::istringstream stamp(line.substr(0, 20));
        stamp >> std::get_time(&when, "%Y-%m-%dT%H:%M:%SZ");
        ASSERT_FALSE(stamp.fail()) << line;
        const auto uid = line.find("(uid ");
        ASSERT_NE(uid, std::string::npos) << line;
        linesOf[line.substr(uid, line.find(')', uid) - uid)].push_back(::timegm(&when));
    }
    for (const auto& [peer, times] : linesOf)
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 59) << peer << "\n" << refusals;
    struct stat st {};
    // Any user can connect, which is why a stranger is refused by the helper's own check and shows
    // up in its log, instead of being stopped by the file's mode.
    ASSERT_EQ(::stat(socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

}  // namespace
}  // namespace tovra::battery
