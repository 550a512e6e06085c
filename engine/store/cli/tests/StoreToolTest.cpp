// tovra-store run as a program on a fake home: the simulated store service's account file, the
// installed-app index and a loopback catalogue stand in for the store.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/runner/system/SystemPrograms.h"
#include "engine/store/cli/StoreTool.h"

// Apart from one direct check of the exit status function, these tests run the tovra-store program
// as a child process and compare its exit status, its output and the files it leaves. A test first
// writes the account, the index and app folders into a fake home and fills the Catalogue, a local
// HTTP server whose address the tool gets through its environment. StoreToolTest::run then forks,
// executes the tool and drains its streams into a ToolRun. Where the tool calls sudo, sudoEnv
// supplies shell scripts instead. State stays in the fake home between runs, so later runs in a
// test build on earlier ones.
extern char** environ;

namespace tovra::store::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that is missing or cannot be opened reads as an empty string, not as an error. The loops
// that wait for a script's output and opened() depend on that.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    // Creates missing parent folders and replaces an existing file. The stream is a temporary that
    // closes at the end of its statement, so the text is written out before the mode is set and
    // before a script is run.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, perms);
}

// A final newline adds no extra entry: "a\n" gives one line, "\n" gives one empty line and ""
// gives none, so the size can be used as a count of output lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The catalogue: answers lookups by id or bundle id and searches by name, from `apps`. A
// gate can hold lookups until a number of them are in flight at once.
class Catalogue {
  public:
    Catalogue() {
        // The pool is far larger than the 16 lookups the tool may have open. A small pool would
        // itself hold the number down, and the limit tests would pass for a tool that has no
        // limit. The server takes ownership of the pool.
        server_.new_task_queue = [] { return new httplib::ThreadPool(48); };
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the lock is taken, so requests still waiting for the mutex are
            // included in what the gate sees.
            const int now = ++inFlight_;
            {
                std::unique_lock lock(mutex_);
                maxInFlight_ = std::max(maxInFlight_, now);
                if (gate_ > 0) {
                    released_.notify_all();
                    // A request is let go once `gate_` requests are in flight, or once those
                    // served and those in flight add up to `expected_`. Without the second
                    // condition the last few would wait for company that never comes: with 40
                    // expected and 32 served, the last 8 pass because 32 + 8 reaches 40. After 60
                    // seconds it goes on regardless, so a tool with too few parallel lookups fails
                    // the test instead of hanging it.
                    released_.wait_for(lock, std::chrono::seconds(60), [&] {
                        return inFlight_ >= gate_ || served_ + inFlight_ >= expected_;
                    });
                    // Passes the wake-up on while this request still counts as in flight, so that
                    // the others test the condition before the number falls again.
                    released_.notify_all();
                }
            }
            // Must stay outside the locked blocks: answer() takes the same mutex, and std::mutex
            // cannot be locked twice by one thread.
            res.set_content(answer(req).dump(), "application/json");
            {
                // Both counters change under one lock, so a waiting request never sees their sum
                // one short or one over. This happens before the handler returns and the response
                // is sent, so a lookup that the tool starts on receiving this answer is not
                // counted together with it.
                std::lock_guard lock(mutex_);
                ++served_;
                --inFlight_;
            }
            released_.notify_all();
        });
        // The port is bound here, before the thread starts, so base() is correct as soon as the
        // constructor returns. The system picks a free port, which lets several test processes run
        // side by side.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server is listening, so that the tool can connect at once and the
        // destructor's stop() meets a running server.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~Catalogue() {
        // stop() makes listen_after_bind return. Joining first would wait forever, and destroying
        // a thread that was not joined would end the process.
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void add(std::uint64_t id, const std::string& name, const std::string& bundle,
             const std::string& version, const std::string& minOS = "1.0",
             std::optional<std::string> seller = std::nullopt) {
        // Entries are not checked for duplicates, and they are answered in the order added. The
        // `lucky` test depends on that order.
        json o = {{"trackId", id},
                  {"trackName", name},
                  {"bundleId", bundle},
                  {"version", version},
                  {"minimumOsVersion", minOS},
                  {"price", 0.0},
                  {"trackViewUrl",
                   "https://apps.apple.com/us/app/" + bundle + "/id" + std::to_string(id)}};
        // Without a seller the key is absent, not empty, and that is the case in which the tool
        // has no seller page to report.
        if (seller)
            o["sellerUrl"] = *seller;
        std::lock_guard lock(mutex_);
        apps_.push_back(o);
    }
    // The catalogue publishes another version of an app.
    void setVersion(std::uint64_t id, const std::string& version) {
        std::lock_guard lock(mutex_);
        for (json& o : apps_)
            if (o["trackId"] == id)
                o["version"] = version;
    }
    // Holds each request until `gate` are in flight (or all `expected` have come).
    void gate(int gate, int expected) {
        // Call this before the tool runs. served_ counts from the construction of the catalogue,
        // so `expected` must include requests that were answered earlier in the same test.
        std::lock_guard lock(mutex_);
        gate_ = gate;
        expected_ = expected;
    }
    int maxInFlight() {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }

  private:
    json answer(const httplib::Request& req) {
        json results = json::array();
        // A request for another kind of entity, or one that names none, is not an error here: it
        // gets a well-formed answer with zero results.
        if (req.get_param_value("entity") == "desktopSoftware") {
            std::lock_guard lock(mutex_);
            for (const json& o : apps_) {
                // On /lookup an app matches by its id or by its exact bundle id. On other paths
                // the search term must occur somewhere in the name, with the same case: "Lucky"
                // finds both "Lucky One" and "Lucky Two", and "lucky" would find neither.
                const bool hit = req.path == "/lookup"
                                     ? (req.has_param("id") &&
                                        std::to_string(o["trackId"].get<std::uint64_t>()) ==
                                            req.get_param_value("id")) ||
                                           (req.has_param("bundleId") &&
                                            o["bundleId"] == req.get_param_value("bundleId"))
                                     : o["trackName"].get<std::string>().find(
                                           req.get_param_value("term")) != std::string::npos;
                if (hit)
                    results.push_back(o);
            }
        }
        return {{"resultCount", results.size()}, {"results", results}};
    }
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Guards apps_ and the plain counters below, which the server's threads and the test thread
    // both use. inFlight_ is atomic because the handler raises it before it holds this lock.
    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<json> apps_;
    std::atomic<int> inFlight_{0};
    int maxInFlight_ = 0, gate_ = 0, expected_ = 0, served_ = 0;
};

// What one run left behind. On a terminal both streams arrive in `out` and `err` stays empty;
// `fd3` is filled only when the run was given a pipe there. A status of 1000 means that the tool
// did not exit by itself but was ended by a signal.
struct ToolRun {
    int status = -1;
    std::string out, err, fd3;
};

// GoogleTest builds a new fixture for each test, so each has its own folder under /tmp, its own
// environment and its own catalogue.
class StoreToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/store-cli-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        home_ = root_ / "home";
        fs::create_directories(home_ / "Applications");
        // This is the whole environment of the tool, not an addition to that of the test, so the
        // locale and XDG folders of whoever runs the tests have no effect. run() appends its extra
        // entries after these, and getenv in glibc returns the first of two entries with one name.
        // Tests that need another LANG therefore replace the entry in env_.
        env_ = {"HOME=" + home_.string(),
                "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
                "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
                "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
                "TOVRA_STORE_CATALOG_URL=" + catalogue_.base(),
                "TOVRA_STORE_NO_AUTO_INDEX=1",
                "TOVRA_TEST_MODE=1",
                "LANG=C.UTF-8",
                "PATH=/usr/bin:/bin"};
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path index() const { return home_ / ".cache/tovra/store/installed-apps.json"; }

    // An installed store app, as the index records it.
    void installed(std::uint64_t id, const std::string& name, const std::string& bundle,
                   const std::string& version) {
        // Adds to the index that earlier calls wrote instead of starting afresh, so a test can
        // install several apps. It does not look for an entry with the same id.
        json file = json::object();
        if (fs::exists(index()))
            file = json::parse(readFile(index()));
        if (!file.contains("apps"))
            file["apps"] = json::array();
        const fs::path path = home_ / "Applications" / (name + ".app");
        file["apps"].push_back({{"kMDItemAppStoreAdamID", id},
                                {"kMDItemCFBundleIdentifier", bundle},
                                {"_kMDItemDisplayNameWithExtensions", name + ".app"},
                                {"kMDItemPath", path.string()},
                                {"kMDItemVersion", version}});
        writeFile(index(), file.dump());
        // The receipt repeats the id, bundle id and version of the index entry, so the app folder
        // and the index tell the same story. Change one and the other must follow.
        writeFile(path / "Contents/_MASReceipt/receipt",
                  json{{"adamID", id}, {"bundleID", bundle}, {"version", version}}.dump());
    }

    // The store account: signed in, the apps the store offers, the ids the account owns.
    void account(const json& apps, const json& owned, bool signedIn = true,
                 const std::string& systemVersion = "14.5") {
        // Replaces the whole file. Offers and owned ids from an earlier call, or added by the
        // tool, are lost unless they are passed again. An empty `systemVersion` stands for a
        // system that declares none.
        writeFile(home_ / ".config/tovra/store/account.json", json{{"signedIn", signedIn},
                                                                   {"apps", apps},
                                                                   {"owned", owned},
                                                                   {"systemVersion", systemVersion}}
                                                                  .dump());
    }
    json accountFile() { return json::parse(readFile(home_ / ".config/tovra/store/account.json")); }

    std::string appPath(const std::string& name) {
        return (home_ / "Applications" / (name + ".app")).string();
    }

    // `asNobody`: the tool runs as the unprivileged user 65534, in a home of that user's.
    ToolRun run(std::vector<std::string> args, bool fd3Pipe = false,
                std::vector<std::string> extraEnv = {}, bool terminal = false,
                bool asNobody = false) {
        // `args` is a copy, so the program's path can be put in front of it as argv[0], and the
        // pointers taken from its strings below stay valid up to the execve.
        args.insert(args.begin(), TOVRA_STORE_BIN);
        std::vector<std::string> env = env_;
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // The pipes are close-on-exec. In the child, dup2 makes copies without that flag at the
        // numbers the tool expects, and only those copies survive the execve.
        int out[2], err[2], three[2] = {-1, -1};
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        if (terminal) {
            // A pseudo-terminal has a single stream: the slave end becomes both standard output
            // and standard error, and the test reads the master end.
            int master = -1, slave = -1;
            EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            out[0] = master;
            out[1] = slave;
        } else {
            EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        }
        if (fd3Pipe)
            EXPECT_EQ(::pipe2(three, O_CLOEXEC), 0);
        // Both pointer lists are finished before the fork. The catalogue has threads running, and
        // in the child of a process with several threads another thread may have left the
        // allocator locked, so the child must not allocate. The strings belong to `args` and
        // `env`, which must not change from here on.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Standard input is empty, so a tool that asked a question would read end of file
            // instead of waiting for someone to type.
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            // On a terminal both streams share it, as they do in a shell.
            ::dup2(terminal ? out[1] : err[1], 2);
            // Descriptor 3 is open in the tool only if the pipe was asked for. Otherwise the
            // close_range below starts at 3 and closes it, so the tool cannot take a descriptor
            // left over from the test for its data channel.
            if (fd3Pipe)
                ::dup2(three[1], 3);
            ::close_range(fd3Pipe ? 4 : 3, ~0U, 0);
            // The order matters: groups first, then the group id, then the user id, because after
            // setuid the process may no longer change its groups. If any of the three fails, the
            // child exits with 126 rather than run the tool with more rights than the test
            // assumes.
            if (asNobody &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has to give up its own write ends. A reader sees end of file only when the
        // last writer has closed, and drain() reads until then.
        if (fd3Pipe)
            ::close(three[1]);
        // Started only now, so nothing it opens reaches the tool.
        if (afterSpawn_)
            std::exchange(afterSpawn_, nullptr)();
        ToolRun r;
        // Each stream has its own reader. If they were read one after the other, the tool could
        // fill the pipe that nobody reads yet and block, while the test waits for the end of the
        // first.
        std::thread a([&] { r.out = drain(out[0]); });
        std::thread b([&] { r.err = drain(err[0]); });
        if (fd3Pipe)
            r.fd3 = drain(three[0]);
        a.join();
        b.join();
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Real exit statuses end at 255, so 1000 cannot be mistaken for one that a test expects.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        return r;
    }
    // Reads until the last holder of the write end is gone, which includes processes the tool
    // started and gave its output to. It also closes the descriptor, so the caller must not use it
    // again.
    static std::string drain(int fd) {
        std::string s;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // A signal that interrupts the read is no end of data; the read is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)  // a pty's reader sees EIO once the writer is gone
                break;
            s.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return s;
    }

    // A stand-in opener that records each address it is handed.
    std::string opener() {
        // The script appends one line per call, so the record grows over several runs in a test
        // and keeps their order.
        const fs::path script = root_ / "opener";
        writeFile(script, "#!/bin/sh\necho \"$1\" >> '" + (root_ / "opened").string() + "'\n",
                  fs::perms::owner_all);
        return "TOVRA_OPENER=" + script.string();
    }
    std::vector<std::string> opened() { return lines(readFile(root_ / "opened")); }

    // A stand-in sudo: never passwordless, asks the askpass helper, runs the command as the
    // same user with sudo's variables. Its modes are what a program of the user's could do at
    // that moment: change the package root is reading (`tamperPackage`), grow it sparsely to
    // 1 TiB (`growPackage`), rename another file
    // over its name (`replacePackage`), change the downloaded package before the store looks
    // at it (`tamperBeforeCheck`, at the probe), or name an app the installer never put in an
    // applications folder.
    enum class Sudo {
        plain,
        tamperPackage,
        growPackage,
        replacePackage,
        tamperBeforeCheck,
        swapInstalled,
        appElsewhere,
        appLink
    };
    std::vector<std::string> sudoEnv(Sudo mode = Sudo::plain) {
        const fs::path askpass = root_ / "askpass";
        // Each call leaves a line in `asked` before the password is printed, so tests can tell
        // whether a password was asked for, and how often. Others may read and execute the script
        // because one test runs the tool as another user.
        writeFile(askpass,
                  "#!/bin/sh\necho asked >> '" + (root_ / "asked").string() + "'\necho secret\n",
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                      fs::perms::group_read | fs::perms::others_read);
        const fs::path sudo = root_ / "sudo";
        std::string body = "#!/bin/sh\n";
        // This has to come before the line that answers `-n`, because that line ends the script.
        // It appends to the linked package during the probe, before any password is asked for.
        if (mode == Sudo::tamperBeforeCheck)
            body +=
                "[ \"$1\" = -n ] && for f in \"$XDG_CACHE_HOME\"/tovra/store/downloads/"
                ".tovra-link-*/*.pkg; do printf tampered >> \"$f\"; done\n";
        // `-n` fails, which means that a password is needed. Any other call must look like `-A --
        // command`, and the helper must print the right word. The two shifts drop `-A` and `--`,
        // so in the lines added below $1 is the command and $2 its first argument. Testing $2 for
        // --sha256 picks out the one call to interfere with, and other commands pass through
        // untouched.
        body +=
            "[ \"$1\" = -n ] && exit 1\n[ \"$1\" = -A ] || exit 1\nshift\n[ \"$1\" = -- ] || "
            "exit 1\nshift\n[ \"$(\"$SUDO_ASKPASS\" Password:)\" = secret ] || exit 1\n";
        // Opens the file behind standard input again through /proc, this time for writing. With
        // notrunc, just the first 8 bytes change and the length stays the same, so a check of the
        // size alone would miss it.
        if (mode == Sudo::tamperPackage)
            body +=
                "[ \"$2\" = --sha256 ] && printf tampered | dd of=/proc/$$/fd/0 "
                "conv=notrunc status=none\n";
        // The bytes already there stay as they were and the rest is a hole that takes no disk
        // space. A reader without a bound would go through 1 TiB of zeros.
        if (mode == Sudo::growPackage)
            body += "[ \"$2\" = --sha256 ] && truncate -s 1T /proc/$$/fd/0\n";
        // The installed app's name given to another folder of the user's just before root
        // puts the new copy there.
        if (mode == Sudo::swapInstalled)
            body +=
                "[ \"$2\" = --sha256 ] && { mv \"$HOME/Applications/Tool.app\" "
                "\"$HOME/Tool.was\"; mkdir -p \"$HOME/Applications/Tool.app\"; echo mine > "
                "\"$HOME/Applications/Tool.app/precious\"; }\n";
        // Finds the package's name from the open descriptor and moves another file onto that name.
        // Standard input still refers to the file opened before, so the install is expected to
        // succeed with the delivered package.
        if (mode == Sudo::replacePackage)
            body +=
                "[ \"$2\" = --sha256 ] && { p=$(readlink /proc/self/fd/0); printf other > "
                "\"$p.new\"; mv -f \"$p.new\" \"$p\"; }\n";
        // An installer that names an app it did not put in an applications folder.
        const fs::path elsewhere = root_ / "Elsewhere.app";
        // Made in every mode, outside the home, so that tests can look in it for a receipt that
        // should not have arrived.
        fs::create_directories(elsewhere / "Contents");
        const fs::path link = home_ / "Applications/Link.app";
        if (mode == Sudo::appLink)
            fs::create_directory_symlink(elsewhere, link);
        // Prints the line by which an installer names the app it registered, then exits with
        // success before the real command is reached. Nothing is installed, and the tool has only
        // the named path to go by.
        if (mode == Sudo::appElsewhere || mode == Sudo::appLink)
            body += "[ \"$2\" = --sha256 ] && { echo \"PackageKit: Registered bundle file://" +
                    (mode == Sudo::appLink ? link : elsewhere).string() +
                    "/ for uid 0\" >&2; exit 0; }\n";
        // The command still runs as the user who runs the test; only sudo's two variables are
        // added. Because of exec, the command's own exit status is the one the tool sees.
        body += "export SUDO_UID=$(id -u) SUDO_GID=$(id -g)\nexec \"$@\"\n";
        writeFile(sudo, body,
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                      fs::perms::group_read | fs::perms::others_read);
        return {"TOVRA_SUDO=" + sudo.string(), "SUDO_ASKPASS=" + askpass.string()};
    }

    fs::path root_, home_;
    std::vector<std::string> env_;
    // Called once by the next run(), just after the fork; run() clears it, so later runs in the
    // same test do not repeat it.
    std::function<void()> afterSpawn_;
    // Built together with the fixture and therefore already listening when SetUp puts its address
    // into env_.
    Catalogue catalogue_;
};

// ---- root command ----------------------------------------------------------------------------

TEST_F(StoreToolTest, RootCommandHelpVersionAndUsageErrors) {
    const ToolRun bare = run({});
    EXPECT_EQ(bare.status, 0);
    std::vector<std::string> order;
    for (const std::string& l : lines(bare.out)) {
        std::smatch m;
        // Recognises a row of the command list: two spaces, a lower-case word, then a space or the
        // comma before an alias. The length test leaves out short lines that happen to start the
        // same way.
        if (std::regex_match(l, m, std::regex(R"(  ([a-z]+)[ ,].*)")) && l.size() > 26 &&
            l[2] != '-')
            order.push_back(m[1]);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"config", "get", "home", "install", "list", "lookup",
                                        "lucky", "open", "outdated", "reset", "search", "seller",
                                        "signout", "uninstall", "update", "version"}));
    EXPECT_EQ(run({"version"}).out, "7.0.0-tovra\n");
    EXPECT_EQ(run({"--version"}).out, "7.0.0-tovra\n");
    const ToolRun bogus = run({"bogus"});
    // Wrong use gives status 64 whatever its kind: an unknown command, two flags that contradict
    // each other, or `sign-out` where the command is spelled `signout`.
    EXPECT_EQ(bogus.status, 64);
    EXPECT_TRUE(bogus.err.starts_with("Error: ")) << bogus.err;
    EXPECT_EQ(run({"outdated", "--accurate", "--inaccurate"}).status, 64);
    EXPECT_EQ(run({"sign-out"}).status, 64);
    // Styled prefixes on a terminal, plain ones elsewhere.
    EXPECT_TRUE(
        run({"bogus"}, false, {}, true).out.starts_with("\x1b[4;31mError:\x1b[0m The following"));
    // Both messages are in `out` because the terminal carries both streams, and the terminal turns
    // each newline into \r\n.
    EXPECT_NE(run({"list", "org.none"}, false, {}, true)
                  .out.find("\x1b[4;31mError:\x1b[0m Failed to find installed app with bundle ID "
                            "org.none\r\n\x1b[4;33mWarning:\x1b[0m No installed apps found"),
              std::string::npos);
    EXPECT_NE(run({"config", "--help"}).out.find("Output tovra-store config & related system info"),
              std::string::npos);
    EXPECT_NE(run({"lucky", "--help"})
                  .out.find("App will install only if it has already been gotten\n\nRequires root "
                            "privileges to install apps\n"),
              std::string::npos);
    // Every help screen reads within 80 columns.
    for (const char* c :
         {"", "config", "get", "home", "install", "list", "lookup", "lucky", "open", "outdated",
          "reset", "search", "seller", "signout", "uninstall", "update", "version"}) {
        // The empty string stands for the root command, which takes --help without a command name.
        const ToolRun h = *c ? run({c, "--help"}) : run({"--help"});
        EXPECT_EQ(h.status, 0) << c;
        for (const std::string& l : lines(h.out))
            EXPECT_LE(l.size(), 80u) << c << ": " << l;
    }
}

TEST(StoreExitStatus, CountHeldTo255SoNoCountReadsAsSuccess) {
    EXPECT_EQ(exitStatusForErrorCount(0), 0);
    EXPECT_EQ(exitStatusForErrorCount(3), 3);
    EXPECT_EQ(exitStatusForErrorCount(255), 255);
    // A process status keeps only its low 8 bits, so 256 errors would be reported as 0, which is
    // success. 1 << 40 is also a multiple of 256 and would end up the same way.
    EXPECT_EQ(exitStatusForErrorCount(256), 255);
    EXPECT_EQ(exitStatusForErrorCount(1ULL << 40), 255);
}

// ---- list and data routing -----------------------------------------------------------------

TEST_F(StoreToolTest, ListOrdersByNameReportsMissingIdsAndRoutesData) {
    // Indexed out of order and with mixed case. A comparison by bytes would put "alpha" last,
    // since lower-case letters come after capitals; the list must ignore case and give alpha, Beta
    // 2, Zebra.
    installed(3, "Zebra", "org.zebra", "1.0");
    installed(1, "alpha", "org.alpha", "2.0");
    installed(2, "Beta 2", "org.beta", "3.0");
    const ToolRun r = run({"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), 3u);
    EXPECT_EQ(
        ls[0],
        R"({"adamID":1,"bundleID":"org.alpha","displayNameWithExtensions":"alpha.app","name":"alpha","path":")" +
            appPath("alpha") + R"(","version":"2.0"})");
    EXPECT_NE(ls[1].find("\"Beta 2\""), std::string::npos);
    EXPECT_NE(ls[2].find("\"Zebra\""), std::string::npos);

    // A missing app does not stop the others: the one found is still printed, and the status
    // counts the one that is not. The exact match on standard error also shows that the "No
    // installed apps found" warning stays away as long as something was found.
    const ToolRun missing = run({"list", "1", "com.example.missing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lines(missing.out).size(), 1u);
    EXPECT_EQ(missing.err,
              "Error: Failed to find installed app with bundle ID com.example.missing\n");

    // A pipe on descriptor 3 takes the data unless --json asks for standard output.
    const ToolRun piped = run({"list", "1"}, true);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(lines(piped.fd3), std::vector<std::string>{ls[0]});
    const ToolRun json = run({"list", "--json", "1"}, true);
    EXPECT_EQ(json.fd3, "");
    EXPECT_EQ(lines(json.out), std::vector<std::string>{ls[0]});

    // With --bundle the argument is a bundle id even if it looks like a number, so the installed
    // app with ADAM ID 1 is not found.
    const ToolRun bundle = run({"list", "--bundle", "1"});
    EXPECT_EQ(bundle.status, 1);
    EXPECT_TRUE(bundle.err.starts_with(
        "Error: Failed to find installed app with bundle ID 1\nWarning: No installed apps found\n"))
        << bundle.err;
}

TEST_F(StoreToolTest, ListWithNoAppsWarnsOnlyAndSucceeds) {
    const ToolRun r = run({"list"}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Not even an empty line is written, unlike `lookup`, which writes one when it finds nothing.
    EXPECT_EQ(r.fd3, "");
    EXPECT_TRUE(r.err.starts_with("Warning: No installed apps found\n\n         If this")) << r.err;
}

// ---- outdated ----------------------------------------------------------------------------------

TEST_F(StoreToolTest, OutdatedComparesVersionsAndChecksMinimumSystem) {
    struct Case {
        const char* installed;
        const char* catalog;
        bool outdated;
    };
    // Parts compare as numbers, so 1.2.3 is older than 1.2.10, although "10" sorts before "3" as
    // text. Missing parts count as zero, so 1.2 equals 1.2.0. A beta is older than its release,
    // and letters count, so 1.0a is older than 1.0b. An installed 3.0 is not outdated by a
    // catalogue that offers 2.9.
    const Case cases[] = {{"1.2.3", "1.2.10", true}, {"1.2", "1.2.0", false},
                          {"2.0-beta", "2.0", true}, {"2.0", "2.0-beta", false},
                          {"1.0a", "1.0b", true},    {"3.0", "2.9", false}};
    // The ids run from 10 to 15, so the names App10 to App15 sort in the order of the table, and
    // `expected` can be filled in that order.
    std::uint64_t id = 10;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::string name = "App" + std::to_string(id);
        installed(id, name, "org.app" + std::to_string(id), c.installed);
        catalogue_.add(id, name, "org.app" + std::to_string(id), c.catalog);
        if (c.outdated)
            expected.push_back(R"({"adamID":)" + std::to_string(id) + R"(,"bundleID":"org.app)" +
                               std::to_string(id) + R"(","displayNameWithExtensions":")" + name +
                               R"(.app","name":")" + name + R"(","newVersion":")" + c.catalog +
                               R"(","path":")" + appPath(name) + R"(","version":")" + c.installed +
                               R"("})");
        ++id;
    }
    account(json::array(), json::array());
    installed(50, "Future", "org.future", "1.0");
    // Needs system 99.0 while the account declares 14.5, so this update is left out without a
    // word.
    catalogue_.add(50, "Future", "org.future", "2.0", "99.0");
    // Installed but not in the catalogue. A plain run says nothing about it; --verbose turns it
    // into a warning, and the status stays 0 both times.
    installed(51, "Unknown", "org.unknown", "1.0");
    const ToolRun r = run({"outdated"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), expected);

    const ToolRun noCheck = run({"outdated", "--no-check-min-os", "--verbose", "50", "51"});
    EXPECT_EQ(noCheck.status, 0);
    ASSERT_EQ(lines(noCheck.out).size(), 1u);
    EXPECT_NE(noCheck.out.find("\"newVersion\":\"2.0\""), std::string::npos);
    EXPECT_EQ(
        noCheck.err,
        "Warning: Failed to find app in the App Store with bundle ID org.unknown; was expected "
        "to identify: Unknown\n");
    // Of two contradicting flags the last one wins here. The check is on again, and app 50 is left
    // out.
    EXPECT_EQ(run({"outdated", "--no-check-min-os", "--check-min-os", "50"}).out, "");
    // A minimum the declared system meets, and no declared system at all, both let it through.
    installed(52, "Current", "org.current", "1.0");
    // The minimum equals the declared 14.5, which shows that the limit itself is accepted.
    catalogue_.add(52, "Current", "org.current", "2.0", "14.5");
    EXPECT_EQ(lines(run({"outdated", "52"}).out).size(), 1u);
    account(json::array(), json::array(), true, "");
    EXPECT_EQ(lines(run({"outdated", "50"}).out).size(), 1u);

    // An app named on the command line that is not installed is an error with status 1, unlike an
    // installed app that the catalogue does not know.
    const ToolRun missing = run({"outdated", "--bundle", "com.example.missing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

// As the updates tool runs it: no descriptor 3, every line on standard output, in name order,
// with never more than 16 lookups at the catalogue at once.
TEST_F(StoreToolTest, OutdatedOnThreeHundredAppsKeepsOrderAndSixteenLookups) {
    json apps = json::array();
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "App " + std::to_string(i);
        const std::string bundle = "org.bulk" + std::to_string(i);
        names.push_back(name);
        // The index is built in memory and written once. Calling installed() 300 times would parse
        // and rewrite a growing file each time.
        apps.push_back({{"kMDItemAppStoreAdamID", 1000 + i},
                        {"kMDItemCFBundleIdentifier", bundle},
                        {"_kMDItemDisplayNameWithExtensions", name + ".app"},
                        {"kMDItemPath", appPath(name)},
                        {"kMDItemVersion", "1.0"}});
        // Every third app is already current, so 100 of the 300 must be missing from the output
        // and 200 remain.
        catalogue_.add(1000 + i, name, bundle, i % 3 ? "1.1" : "1.0");
        fs::create_directories(appPath(name));
    }
    writeFile(index(), json{{"apps", apps}}.dump());
    // Holds lookups back until 16 are in flight at once. 300 is not a multiple of 16: after 288
    // answers just 12 are left, and they pass because 288 + 12 reaches the expected 300.
    catalogue_.gate(16, 300);
    const ToolRun r = run({"outdated"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    // The expected order is numeric within names: "App 2" comes before "App 10", which a
    // comparison of characters would reverse.
    std::vector<int> order(300);
    for (int i = 0; i < 300; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [](int a, int b) { return a < b; });  // App 0, App 1, … App 299
    for (int i : order)
        if (i % 3)
            expected.push_back(
                R"({"adamID":)" + std::to_string(1000 + i) + R"(,"bundleID":"org.bulk)" +
                std::to_string(i) + R"(","displayNameWithExtensions":"App )" + std::to_string(i) +
                R"(.app","name":"App )" + std::to_string(i) + R"(","newVersion":"1.1","path":")" +
                appPath("App " + std::to_string(i)) + R"(","version":"1.0"})");
    EXPECT_EQ(lines(r.out), expected);
    // Exactly 16. The gate gives the tool the time to reach that many, and the catalogue's 48
    // threads would let a larger number show.
    EXPECT_EQ(catalogue_.maxInFlight(), 16);
}

// ---- lookup, search, home, seller, open -------------------------------------------------------

TEST_F(StoreToolTest, LookupAndSearchPrintCatalogLines) {
    catalogue_.add(123, "Notes Pro", "com.example.notes", "2.1");
    const ToolRun one = run({"lookup", "123", "999"});
    EXPECT_EQ(one.status, 1);
    ASSERT_EQ(lines(one.out).size(), 1u);
    EXPECT_TRUE(one.out.starts_with(R"({"adamID":123,"appStorePageURL":")")) << one.out;
    EXPECT_EQ(one.err, "Error: Failed to find app in the App Store with ADAM ID 999\n");
    // `info` is another name for `lookup`. An id given twice is answered twice; duplicates are not
    // merged.
    EXPECT_EQ(lines(run({"info", "123", "123"}).out).size(), 2u);

    // With nothing found, the status still counts both ids, and the empty line goes wherever the
    // data would have gone: to descriptor 3 here, and to standard output with --json below.
    const ToolRun none = run({"lookup", "998", "999"}, true);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.fd3, "\n") << "nothing found writes one empty line";
    EXPECT_EQ(run({"lookup", "--json", "998"}).out, "\n");

    // The separate words are joined by a space into one search term, "Notes Pro", and the result
    // line is the same as that of a lookup.
    const ToolRun search = run({"search", "Notes", "Pro"});
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.out, one.out);
    EXPECT_EQ(run({"search", "--price", "Notes", "Pro"}).out, search.out);
    const ToolRun empty = run({"search", "nothing", "here"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err,
              "Error: Failed to find apps in the App Store for search term: nothing here\n");
}

TEST_F(StoreToolTest, LookupAsksTheCatalogueSixteenAtATime) {
    std::vector<std::string> args{"lookup"};
    for (int i = 1; i <= 40; ++i) {
        catalogue_.add(static_cast<std::uint64_t>(i), "App " + std::to_string(i),
                       "org.many" + std::to_string(i), "1.0");
        args.push_back(std::to_string(i));
    }
    // For the 40 lookups, the last 8 are fewer than the gate asks for and pass because all
    // expected requests have then come.
    catalogue_.gate(16, 40);
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 40u);
    // Answers may arrive in any order, since 16 are under way together; the output must still
    // follow the arguments. The comma after the 1 keeps ids 10 to 19 from matching.
    EXPECT_TRUE(r.out.starts_with(R"({"adamID":1,)")) << "in the order asked";
    EXPECT_EQ(catalogue_.maxInFlight(), 16);
}

TEST_F(StoreToolTest, HomeSellerAndOpenHandOnlyWebPagesToTheOpener) {
    catalogue_.add(1, "One", "org.one", "1.0", "1.0", "https://one.example/");
    catalogue_.add(2, "Two", "org.two", "1.0");
    // An address that a seller can put into the catalogue but that is no web page. It must be
    // refused and never reach the opener.
    catalogue_.add(3, "Three", "org.three", "1.0", "1.0", "file:///etc/passwd");
    const std::string op = opener();
    const ToolRun home = run({"home", "1", "404"}, false, {op});
    EXPECT_EQ(home.status, 1);
    // Two of the four fail: app 2 has no seller address and app 3 has one with another scheme. App
    // 1 is named twice and is opened twice.
    const ToolRun seller = run({"vendor", "1", "2", "3", "1"}, false, {op});
    EXPECT_EQ(seller.status, 2);
    EXPECT_EQ(seller.err,
              "Error: Failed to find seller app web page for ADAM ID 2\n"
              "Error: Failed to parse URL: file:///etc/passwd\n");
    const ToolRun open = run({"open", "2"}, false, {op});
    EXPECT_EQ(open.status, 0) << open.err;
    // The record of all three runs so far, in order. The failed ids left no line in it.
    EXPECT_EQ(opened(), (std::vector<std::string>{"https://apps.apple.com/us/app/org.one/id1",
                                                  "https://one.example/", "https://one.example/",
                                                  "https://apps.apple.com/us/app/org.two/id2"}));
    const ToolRun unknown = run({"open", "--bundle", "2"}, false, {op});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "Error: Failed to find app in the App Store with bundle ID 2\n");
}

// An opener that leaves the browser running in a session of its own, holding whatever it was
// given: the command ends with the opener, the browser keeps running in the user's language; one
// that runs the browser itself and stays is returned from once started and left running; an
// opener that fails is reported.
TEST_F(StoreToolTest, TheOpenerIsLeftToItsBrowser) {
    catalogue_.add(1, "One", "org.one", "1.0", "1.0", "https://one.example/");
    const fs::path script = root_ / "opener", browser = root_ / "browser";
    // setsid gives the browser a session of its own. It is no group leader here, so it does not
    // fork, and both `sh` and `sleep` are entered by exec. The pid in $! therefore belongs to the
    // same process all along, and the test can probe and end it.
    writeFile(script,
              "#!/bin/sh\nsetsid sh -c 'echo \"$LANG/${LC_ALL:-unset}\"; exec sleep 600' > '" +
                  browser.string() + "' &\necho \"$!\" > '" + browser.string() + ".pid'\nexit 0\n",
              fs::perms::owner_all);
    std::vector<std::string> env = {"TOVRA_OPENER=" + script.string()};
    // Replaced in place, since an appended second LANG would come after the first. The expected
    // "de_DE.UTF-8/unset" later shows that the opener got the user's language and no LC_ALL added
    // by the tool.
    std::replace(env_.begin(), env_.end(), std::string("LANG=C.UTF-8"),
                 std::string("LANG=de_DE.UTF-8"));
    const ToolRun home = run({"home", "1"}, false, env);
    EXPECT_EQ(home.status, 0) << home.err;
    pid_t pid = 0;
    std::istringstream(readFile(browser.string() + ".pid")) >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. run() returns once the last
    // holder of the tool's output has closed it, so a browser that had inherited those pipes would
    // have kept run() waiting for its 600 seconds and would be gone by now.
    EXPECT_EQ(::kill(pid, 0), 0) << "the browser is not ended";
    ::kill(pid, SIGKILL);
    // The browser says its language once it runs; the opener has ended by then, or not.
    for (int i = 0; i < 6000 && readFile(browser).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(browser), "de_DE.UTF-8/unset\n");

    const fs::path stays = root_ / "stays.pid";
    // exec keeps the shell's process id, so the number written is that of the `sleep` that stays.
    writeFile(script, "#!/bin/sh\necho \"$$\" > '" + stays.string() + "'\nexec sleep 30\n",
              fs::perms::owner_all);
    const ToolRun foreground = run({"home", "1"}, false, env);
    EXPECT_EQ(foreground.status, 0) << foreground.err;
    // The tool may return before the script has written its pid, so the file is polled for up to
    // 60 seconds, 6000 times 10 ms.
    for (int i = 0; i < 6000 && readFile(stays).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t opener = 0;
    std::istringstream(readFile(stays)) >> opener;
    ASSERT_GT(opener, 0);
    // Still alive, so the command came back before the 30 seconds were over.
    EXPECT_EQ(::kill(opener, 0), 0) << "the command waited for the opener to end";
    ::kill(opener, SIGKILL);

    writeFile(script, "#!/bin/sh\nexit 4\n", fs::perms::owner_all);
    const ToolRun failed = run({"home", "1"}, false, env);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "Error: Failed to open https://apps.apple.com/us/app/org.one/id1\nExit "
              "status: exited(4)\n");
}

// ---- config, reset, signout ------------------------------------------------------------------

TEST_F(StoreToolTest, ConfigResetAndSignOut) {
    const ToolRun config = run({"config"});
    EXPECT_EQ(config.status, 0);
    // This json type sorts its keys, so the parsed object can show how many there are but not
    // their order. The comparison with the raw text below checks the beginning of that order.
    const json c = json::parse(config.out);
    std::vector<std::string> keys;
    for (auto it = c.begin(); it != c.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys.size(), 15u);
    EXPECT_TRUE(config.out.starts_with(R"({"tovra-store":"7.0.0-tovra","slice":")")) << config.out;
    // A colon followed by a space would mean spaced-out JSON; the output must be compact like that
    // of the other commands.
    EXPECT_EQ(config.out.find(": "), std::string::npos);
    // The region is the locale's; the storefront that serves it is the store.
    const json monaco = json::parse(run({"config"}, false, {"LC_ALL=fr_MC.UTF-8"}).out);
    EXPECT_EQ(monaco["region"], "MC");
    EXPECT_EQ(monaco["store"], "FR");
    // The locale C names no region, and US is the fallback.
    EXPECT_EQ(json::parse(run({"config"}, false, {"LC_ALL=C"}).out)["region"], "US");

    // A system that never downloaded anything is already reset.
    EXPECT_EQ(run({"reset"}).status, 0);
    writeFile(home_ / ".cache/tovra/store/downloads/5/x.pkg", "x");
    const ToolRun reset = run({"reset"});
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.out + reset.err, "");
    EXPECT_FALSE(fs::exists(home_ / ".cache/tovra/store/downloads"));

    // At this point there is no account file at all, and signing out still succeeds.
    EXPECT_EQ(run({"signout"}).status, 0) << "signed out already";
    account(json::array(), json::array());
    EXPECT_EQ(run({"signout"}).status, 0);
    EXPECT_FALSE(accountFile()["signedIn"].get<bool>());
}

// ---- uninstall -------------------------------------------------------------------------------

TEST_F(StoreToolTest, UninstallListsDryRunAndMovesToTheTrash) {
    EXPECT_EQ(run({"uninstall"}).status, 64);
    EXPECT_NE(run({"uninstall"}).err.find("Must specify either --all or at least one app ID"),
              std::string::npos);
    EXPECT_NE(run({"uninstall", "--all", "1"}).err.find("Cannot specify both --all & app IDs"),
              std::string::npos);
    // With no app installed, --all has nothing to list, so not even the heading is printed.
    EXPECT_EQ(run({"uninstall", "--all", "--dry-run"}).out, "");

    installed(1, "It's", "org.its", "1.0");
    installed(2, "Other", "org.other", "1.0");
    // App 1 is named by its id and again by its bundle id, but appears once in the list.
    const ToolRun dry = run({"uninstall", "--dry-run", "1", "org.its", "2"});
    EXPECT_EQ(dry.out, "==> Dry run. A wet run would uninstall:\n    \n" + appPath("It's") + "\n" +
                           appPath("Other") + "\n");
    EXPECT_TRUE(fs::exists(appPath("It's")));

    // An older item of the same name in the Trash is neither entered nor replaced.
    writeFile(home_ / ".local/share/Trash/files/It's.app/old", "old");
    const ToolRun wet = run({"uninstall", "1"});
    EXPECT_EQ(wet.status, 0) << wet.err;
    EXPECT_FALSE(fs::exists(appPath("It's")));
    std::smatch m;
    // The message quotes its paths for a shell, so the apostrophe in the name is printed with a
    // backslash before it.
    ASSERT_TRUE(std::regex_match(wet.out, m, std::regex(R"(Uninstalled '(.*)' to '(.*)'\n)")))
        << wet.out;
    EXPECT_EQ(m[1].str(), home_.string() + "/Applications/It\\'s.app");
    EXPECT_TRUE(fs::exists(home_ / ".local/share/Trash/files/It's.app/old"));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/Trash/files/It's.app/Contents"));
    // Takes the backslash out again, because the path on disk has the bare apostrophe.
    const std::string dest = std::regex_replace(m[2].str(), std::regex(R"(\\')"), "'");
    EXPECT_TRUE(fs::exists(fs::path(dest) / "Contents/_MASReceipt/receipt")) << dest;
}

// ---- get, install, update, lucky over the simulated service ----------------------------------

json offer(std::uint64_t id, const std::string& name, const std::string& version,
           const std::string& fault = "") {
    // The bundle id is always "org." plus the name, so an app's catalogue entry should use the
    // same one where a test compares them. An empty fault lets the download go through; the tests
    // also use "failed", "cancelled" and "201".
    return {{"adamID", id},
            {"name", name},
            {"bundleID", "org." + name},
            {"version", version},
            {"fault", fault}};
}

TEST_F(StoreToolTest, GetDownloadsThroughItsPhasesAndInstalls) {
    catalogue_.add(42, "Notes", "org.Notes", "2.1");
    // The account does not own the app yet. `get` must add it, and the owned list below then holds
    // 42.
    account(json::array({offer(42, "Notes", "2.1")}), json::array());
    const ToolRun r = run({"get", "42"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "==> Downloading Notes (2.1)\n==> Downloaded Notes (2.1)\n==> Getting Notes (2.1)\n"
              "==> Got Notes (2.1) in " +
                  appPath("Notes") + "\n");
    EXPECT_TRUE(fs::exists(appPath("Notes") + "/Contents/bin/app"));
    EXPECT_EQ(accountFile()["owned"], json::array({42}));
    EXPECT_EQ(lines(run({"list"}).out).size(), 1u);
    EXPECT_FALSE(fs::exists(home_ / ".cache/tovra/store/downloads/42"))
        << "the download folder is emptied";
    // Also catches temporary link folders, which lie beside the per-app folders. The downloads
    // folder itself must still exist, because the iterator throws if it does not.
    for (const auto& e : fs::directory_iterator(home_ / ".cache/tovra/store/downloads"))
        ADD_FAILURE() << "left behind: " << e.path();

    // Installed already: warned about, not downloaded, not an error.
    const ToolRun again = run({"install", "42", "org.Notes"});
    // The app is named by id and by bundle id, and each mention gets its own warning. A warning
    // does not raise the status.
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err,
              "Warning: Already installed Notes (42)\nWarning: Already installed Notes (42)\n");
}

TEST_F(StoreToolTest, DownloadOnATerminalDrawsTheProgressBar) {
    catalogue_.add(42, "Notes", "org.Notes", "2.1");
    account(json::array({offer(42, "Notes", "2.1")}), json::array({42}));
    const ToolRun r = run({"install", "42"}, false, {}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    // Erases the line and moves to its start, so each bar, and the heading that follows one,
    // replaces what was drawn before.
    const std::string clear = "\x1b[2K\x1b[0G";
    // The bar is 60 characters wide: 25% fills 15 and leaves 45 dashes, and 50% fills 30.
    EXPECT_NE(r.out.find(clear + std::string(15, '#') + std::string(45, '-') + " 25% downloaded"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(clear + "\x1b[1;34m==>\x1b[0m Downloading Notes (2.1)"),
              std::string::npos);
    EXPECT_NE(r.out.find(std::string(30, '#') + std::string(30, '-') + " 50% installed"),
              std::string::npos);
    // A phase without measurable progress draws no empty bar, while a download that has just begun
    // does, as the next check shows.
    EXPECT_EQ(r.out.find(std::string(60, '-') + " 0% processed"), std::string::npos)
        << "no bar at 0 while processing";
    EXPECT_NE(r.out.find(clear + std::string(60, '-') + " 0% downloaded"), std::string::npos)
        << "a bar at 0 while downloading";
}

TEST_F(StoreToolTest, InjectedFaultsAreCountedAndTheNextAppGoesOn) {
    for (auto [id, name] : {std::pair{1, "Fails"}, {2, "Stops"}, {3, "Fine"}})
        catalogue_.add(id, name, std::string("org.") + name, "1.0");
    // Each fault acts on one app, and all three are owned, so a failure can come only from the
    // fault.
    account(json::array({offer(1, "Fails", "1.0", "failed"), offer(2, "Stops", "1.0", "cancelled"),
                         offer(3, "Fine", "1.0")}),
            json::array({1, 2, 3}));
    // Three errors give status 3. The unknown id 404 is reported first although it stands third,
    // because the catalogue is asked about all ids before the first download starts.
    const ToolRun r = run({"install", "1", "2", "404", "3"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err,
              "Error: Failed to find app in the App Store with ADAM ID 404\n"
              "Error: Failed to download Fails (1.0)\n"
              "Error: Download cancelled for Stops (1.0)\n");
    EXPECT_NE(r.out.find("==> Installed Fine (1.0) in " + appPath("Fine")), std::string::npos);

    // The service refuses: not owned, not signed in.
    catalogue_.add(9, "Paid", "org.Paid", "1.0");
    // Replaces the account: the app is offered but not owned. `install` must not acquire it, which
    // is what `get` is for.
    account(json::array({offer(9, "Paid", "1.0")}), json::array());
    const ToolRun notOwned = run({"install", "9"});
    EXPECT_EQ(notOwned.status, 1);
    EXPECT_EQ(notOwned.err,
              "Error: Failed to install app for ADAM ID 9\nThe account has not gotten ADAM ID 9\n");
    account(json::array({offer(9, "Paid", "1.0")}), json::array({9}), false);
    EXPECT_EQ(run({"install", "9"}).err,
              "Error: Failed to install app for ADAM ID 9\nNot signed in to the store\n");
}

TEST_F(StoreToolTest, InstallerFallbackInstallsThroughSudoWithTheAskpassHelper) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    // The fault "201" makes the service's own install end in the installer error that the store
    // takes as a sign to install the downloaded package itself, through sudo.
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    const ToolRun r = run({"install", "7"}, false, sudoEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    // The phases appear twice: once from the service, whose install then fails, and once from the
    // fallback, which has no progress to show.
    EXPECT_EQ(r.out,
              "==> Downloading Tool (3.0)\n==> Downloaded Tool (3.0)\n==> Installing Tool (3.0)\n"
              "==> Downloaded Tool (3.0)\n==> Installing Tool (3.0)\nInstall progress cannot be "
              "displayed\n"
              "==> Installed Tool (3.0) in " +
                  appPath("Tool") + "\n");
    EXPECT_EQ(lines(readFile(root_ / "asked")).size(), 2u)
        << "installer and receipt copy each asked";
    EXPECT_EQ(json::parse(readFile(appPath("Tool") + "/Contents/_MASReceipt/receipt"))["version"],
              "3.0");
    // Found in the index although automatic indexing is switched off for these tests, so the
    // fallback must have recorded the app itself.
    EXPECT_NE(run({"list", "7"}).out.find("\"version\":\"3.0\""), std::string::npos);
    for (const auto& e : fs::directory_iterator(home_ / ".cache/tovra/store/downloads"))
        ADD_FAILURE() << "temporary link folder left: " << e.path();
}

// A program of the user's changes the package at each moment it could: before the store looks at
// it, while root reads it, or by renaming another file over its name. Root installs the
// package the store delivered, or nothing.
TEST_F(StoreToolTest, InstallerFallbackInstallsOnlyThePackageTheStoreDelivered) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    // `installed` says whether the app must be there afterwards, `rootAsked` whether the password
    // helper may have been called, and `says` is a piece of the expected error.
    struct Case {
        Sudo mode;
        bool installed, rootAsked;
        const char* says = "";
    };
    // A change before the check is caught without asking for a password. Changes made under root's
    // hands are caught by the digest or by the length. A replaced name does no harm, since the
    // open file is the one that is installed.
    for (const Case& c : {Case{Sudo::tamperBeforeCheck, false, false, "digest mismatch"},
                          Case{Sudo::tamperPackage, false, true, "digest mismatch"},
                          Case{Sudo::growPackage, false, true, "bytes the store checked"},
                          Case{Sudo::replacePackage, true, true}}) {
        // Removes the trace of the previous case, since the check below depends on whether this
        // file exists. Removing a file that is not there is no error.
        fs::remove(root_ / "asked");
        const ToolRun r = run({"install", "7"}, false, sudoEnv(c.mode));
        const std::string mode = std::to_string(static_cast<int>(c.mode));
        EXPECT_EQ(fs::exists(root_ / "asked"), c.rootAsked) << mode;
        if (!c.installed) {
            EXPECT_EQ(r.status, 1) << mode;
            EXPECT_NE(r.err.find("Error: Failed to install Tool (3.0) from "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(appPath("Tool"))) << mode;
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        // The content names the delivered app and version, so it cannot come from the file that
        // was moved over the package's name.
        EXPECT_EQ(readFile(appPath("Tool") + "/Contents/bin/app"),
                  "#!/bin/sh\necho 'org.Tool 3.0'\n");
        fs::remove_all(appPath("Tool"));
    }
    for (const auto& e : fs::directory_iterator(home_ / "Applications"))
        ADD_FAILURE() << "left behind: " << e.path();
}

// Pipes at the names the download is written under, with a program behind them that reads what
// goes in and serves a package of its own to whoever reads: the download is written to a file of
// the store's own, and the pipes feed nothing.
TEST_F(StoreToolTest, PipesAtTheDownloadsNamesFeedNothing) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    const fs::path folder = home_ / ".cache/tovra/store/downloads/7";
    fs::create_directories(folder);
    for (const char* name : {"Tool.pkg.part", "Tool.pkg"})
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
    // Shared between the helper thread and the test thread: `done` ends the helper's loop, and
    // `fed` stays true once one write into a pipe has succeeded.
    std::atomic<bool> done{false}, fed{false};
    std::thread helper;
    afterSpawn_ = [&] {
        helper = std::thread([&] {
            const std::string other = "a package of the helper's";
            while (!done) {
                for (const char* name : {"Tool.pkg.part", "Tool.pkg"}) {
                    struct stat st {};
                    const fs::path p = folder / name;
                    // lstat looks at the name itself and not at what a link points to. Once the
                    // store has put a regular file there, the helper leaves it alone.
                    if (::lstat(p.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
                        continue;
                    // Opening a pipe for reading without blocking succeeds at once, and the loop
                    // ends when there is no data or no writer. A tool that opened the pipe to
                    // write would therefore find a reader and go on instead of hanging. It is
                    // closed before the write attempt, so that the helper does not count as its
                    // own reader.
                    if (const int in = ::open(p.c_str(), O_RDONLY | O_NONBLOCK); in >= 0) {
                        char buffer[65536];
                        while (::read(in, buffer, sizeof buffer) > 0) {
                        }
                        ::close(in);
                    }
                    // Opens only while someone reads the pipe. The name may have become the
                    // store's own file since the look above: only a pipe is fed.
                    if (const int out = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
                        out >= 0) {
                        // Asks the open descriptor and not the name, because the name may have
                        // changed between the lstat and the open.
                        struct stat opened {};
                        if (::fstat(out, &opened) == 0 && S_ISFIFO(opened.st_mode))
                            fed = ::write(out, other.data(), other.size()) > 0 || fed;
                        ::close(out);
                    }
                }
                // A short pause, so that the helper looks about a thousand times a second without
                // using up a processor.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    };
    const ToolRun r = run({"install", "7"}, false, sudoEnv());
    // Must be set before the join, or the helper would never leave its loop.
    done = true;
    helper.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fed) << "nobody read what the pipes served";
    EXPECT_EQ(readFile(appPath("Tool") + "/Contents/bin/app"), "#!/bin/sh\necho 'org.Tool 3.0'\n");
}

// An update takes the installed copy's place; that copy is removed when the install is over,
// and only when it is the one that was installed: another folder put at its name just before
// stays, and is named.
TEST_F(StoreToolTest, InstallerFallbackRemovesOnlyTheCopyItReplaced) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    ASSERT_EQ(run({"install", "7"}, false, sudoEnv()).status, 0);
    // --force is needed because the app is already installed at this version; without it the tool
    // would warn and do nothing.
    const ToolRun update = run({"install", "--force", "7"}, false, sudoEnv());
    EXPECT_EQ(update.status, 0) << update.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_ / "Applications"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tool.app"}) << "the replaced copy is gone";

    // Root looks again as it puts the app in place: a folder of the user's that took the
    // installed copy's name while the password was asked for stays where it is.
    const ToolRun swapped = run({"install", "--force", "7"}, false, sudoEnv(Sudo::swapInstalled));
    EXPECT_EQ(swapped.status, 1) << swapped.err;
    EXPECT_NE(swapped.err.find(appPath("Tool") +
                               " is no app the store knows (it names no identifier), not org.Tool: "
                               "it is left as it is"),
              std::string::npos)
        << swapped.err;
    EXPECT_EQ(readFile(appPath("Tool") + "/precious"), "mine\n");
    EXPECT_TRUE(fs::exists(home_ / "Tool.was/Contents/bin/app"));
    for (const auto& e : fs::directory_iterator(home_ / "Applications"))
        EXPECT_EQ(e.path().filename(), "Tool.app") << "left behind: " << e.path();
}

// Whatever holds the app's name and is not the store's app (another app, a folder of the user's,
// a file) is left as it is and named, by the service's install and by the installer fallback
// alike; a copy of the same app that the store did not install is replaced but kept, and named.
TEST_F(StoreToolTest, AnInstallNeverReplacesAnotherApp) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    const fs::path app = appPath("Tool");
    // `plant` puts the obstacle at the app's path, and `says` is the text that must follow that
    // path in the error.
    struct Holder {
        const char* what;
        std::function<void()> plant;
        const char* says;
    };
    const Holder holders[] = {
        {"another app",
         [&] {
             writeFile(app / "Contents/Info.json", R"({"bundleID":"org.Other"})");
             writeFile(app / "notes.txt", "mine");
         },
         " is another app (org.Other), not org.Tool: it is left as it is"},
        {"a folder of the user's", [&] { writeFile(app / "notes.txt", "mine"); },
         " is no app the store knows (it names no identifier), not org.Tool: it is left as it is"},
        {"a file", [&] { writeFile(app, "mine"); },
         " is no app folder, not org.Tool: it is left as it is"},
    };
    // The same obstacles on both routes: an empty fault lets the service install, and "201" sends
    // the install through sudo.
    for (const char* fault : {"", "201"}) {
        account(json::array({offer(7, "Tool", "3.0", fault)}), json::array({7}));
        for (const Holder& h : holders) {
            const std::string what = std::string(h.what) + (*fault ? " (fallback)" : " (service)");
            fs::remove_all(app);
            h.plant();
            const ToolRun r = run({"install", "7"}, false, sudoEnv());
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find(app.string() + h.says), std::string::npos)
                << what << ": " << r.err;
            // For the third holder the path itself is the user's file; for the other two the file
            // to check lies inside the folder.
            EXPECT_EQ(readFile(fs::is_directory(app) ? app / "notes.txt" : fs::path(app)), "mine")
                << what;
            EXPECT_FALSE(fs::exists(root_ / "asked")) << what << ": refused before root is asked";
            for (const auto& e : fs::directory_iterator(home_ / "Applications"))
                EXPECT_EQ(e.path().filename(), "Tool.app") << what << ": left " << e.path();
        }

        // The same app, not installed by the store: replaced, and kept beside it.
        fs::remove_all(app);
        // Has the right bundle id but no store receipt. The tool takes it as the same app, yet not
        // as its own copy to delete.
        writeFile(app / "Contents/Info.json", R"({"bundleID":"org.Tool","version":"2.0"})");
        writeFile(app / "notes.txt", "mine");
        const ToolRun r = run({"install", "7"}, false, sudoEnv());
        EXPECT_EQ(r.status, 0) << fault << ": " << r.err;
        EXPECT_TRUE(fs::exists(app / "Contents/bin/app")) << fault;
        std::smatch m;
        // The warning names the folder where the old copy is kept, and the captured path is then
        // used to find the user's file. \S+ works because the test's paths have no spaces.
        ASSERT_TRUE(std::regex_search(r.err, m,
                                      std::regex(R"(Warning: Left (\S+/Tool\.app) in place: the )"
                                                 R"(copy it replaced is not one the store )"
                                                 R"(installed)")))
            << fault << ": " << r.err;
        EXPECT_EQ(readFile(fs::path(m[1].str()) / "notes.txt"), "mine") << fault;
        // The second round must start like the first. Kept copies would remain in the folder, the
        // index would report the app as installed, and an old `asked` file would break the check
        // that no password was requested.
        fs::remove_all(home_ / "Applications");
        fs::create_directories(home_ / "Applications");
        fs::remove(index());
        fs::remove(root_ / "asked");
    }
}

TEST_F(StoreToolTest, InstallerFallbackTakesOnlyARealFolderInAnApplicationsFolder) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    // In the first mode the named app lies outside the applications folders. In the second its
    // path lies inside one, but it is a symbolic link to the outside, so comparing paths as text
    // would not be enough.
    for (Sudo mode : {Sudo::appElsewhere, Sudo::appLink}) {
        const ToolRun r = run({"install", "7"}, false, sudoEnv(mode));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Error: Failed to parse app folder URL for Tool (3.0) from file://"),
                  std::string::npos)
            << r.err;
        // The app folder that was named must not have been written to before it was refused.
        EXPECT_FALSE(fs::exists(root_ / "Elsewhere.app/Contents/_MASReceipt"))
            << "no receipt copied";
    }
}

TEST_F(StoreToolTest, UpdateAndLuckyInstallWhatTheCatalogOffers) {
    installed(5, "Old", "org.Old", "1.0");
    catalogue_.add(5, "Old", "org.Old", "1.5");
    catalogue_.add(6, "Lucky One", "org.Lucky", "1.0");
    catalogue_.add(8, "Lucky Two", "org.Lucky2", "1.0");
    account(json::array({offer(5, "Old", "1.5"), offer(6, "Lucky One", "1.0"),
                         offer(8, "Lucky Two", "1.0")}),
            json::array({5, 6, 8}));
    // `upgrade` is another name for `update`; with no app named it takes all that are outdated.
    const ToolRun update = run({"upgrade"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.out.find("==> Updated Old (1.5) in " + appPath("Old")), std::string::npos)
        << update.out;
    // The install refreshed the index entry too, so the same comparison now finds nothing.
    EXPECT_EQ(run({"outdated"}).out, "");
    EXPECT_EQ(run({"update"}).out, "") << "nothing left to update";

    // --force updates every selected app, current or not; a second copy elsewhere in the
    // applications folders is warned about.
    json file = json::parse(readFile(index()));
    // A second entry for the same app at another path, still at version 1.0, as if an old copy lay
    // somewhere else. The folder is created below so that the entry points to something that
    // exists.
    file["apps"].push_back({{"kMDItemAppStoreAdamID", 5},
                            {"kMDItemCFBundleIdentifier", "org.Old"},
                            {"_kMDItemDisplayNameWithExtensions", "Old.app"},
                            {"kMDItemPath", (home_ / "opt/Old.app").string()},
                            {"kMDItemVersion", "1.0"}});
    writeFile(index(), file.dump());
    fs::create_directories(home_ / "opt/Old.app");
    const ToolRun forced = run({"update", "--force", "org.Old"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.out.find("==> Updated Old (1.5) in " + appPath("Old")), std::string::npos);
    EXPECT_EQ(forced.err,
              "Warning: Multiple installations of Old exist in the applications folders\n\n"
              "         Updated:\n         " +
                  appPath("Old") + "\n\n         Others:\n         " +
                  (home_ / "opt/Old.app").string() + "\n");

    // Both names contain the search word. The catalogue answers in the order of the add() calls,
    // so "Lucky One" is the first result, and the first result alone is installed.
    const ToolRun lucky = run({"lucky", "Lucky"});
    EXPECT_EQ(lucky.status, 0) << lucky.err;
    EXPECT_TRUE(fs::exists(appPath("Lucky One")));
    EXPECT_FALSE(fs::exists(appPath("Lucky Two")));
    const ToolRun none = run({"lucky", "Nothing"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Error: Failed to find apps in the App Store for search term: Nothing\n");
}

TEST_F(StoreToolTest, AccurateOutdatedProbesADownloadAndCancelsIt) {
    installed(5, "Old", "org.Old", "1.0");
    installed(6, "Same", "org.Same", "2.0");
    // No app is added to the catalogue in this test, so the new version can come only from the
    // download that the service starts and the tool then cancels.
    account(json::array({offer(5, "Old", "1.5"), offer(6, "Same", "2.0")}), json::array({5, 6}));
    const ToolRun r = run({"outdated", "--accurate", "--no-check-min-os"});
    EXPECT_EQ(r.status, 0) << r.err;
    // "Same" is probed too, but is offered at the installed 2.0 and is not printed.
    ASSERT_EQ(lines(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.out.find("\"name\":\"Old\",\"newVersion\":\"1.5\""), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(json::parse(readFile(appPath("Old") + "/Contents/_MASReceipt/receipt"))["version"],
              "1.0")
        << "the probe installed nothing";
}

// ---- names, owners and a whole life ---------------------------------------------------------

TEST_F(StoreToolTest, StoreNamesBecomeOneFileNameAndNoTerminalCodes) {
    // These are the places the first two names would reach if they were joined to the applications
    // folder as they stand: "../Victim" leads up into the home, and an absolute path takes the
    // place of the folder before it.
    writeFile(home_ / "Victim.app/keep", "mine");
    writeFile(root_ / "Abs.app/keep", "mine");
    const std::string evil = "Evil\x1b[2J\x1b]0;title\x07";
    const std::vector<std::pair<std::uint64_t, std::string>> names = {
        {1, "../Victim"}, {2, (root_ / "Abs").string()}, {3, "AC/DC Player"}, {4, ".."}, {5, evil}};
    json offers = json::array(), owned = json::array();
    for (const auto& [id, name] : names) {
        // The catalogue calls them all "App". The names under test come from the service's offer,
        // which is the one that becomes a folder name.
        catalogue_.add(id, "App", "org.app" + std::to_string(id), "1.0");
        offers.push_back(offer(id, name, "1.0"));
        owned.push_back(id);
    }
    account(offers, owned);
    const ToolRun r = run({"install", "1", "2", "3", "4", "5"});
    // Only ".." is refused, since no replacement of characters makes it a usable name. The other
    // four are installed under changed names, and the refusal does not stop app 5 after it.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "Error: Failed to install app for ADAM ID 4\nThe store names the app \"..\", which "
              "cannot be a file name\n");
    EXPECT_EQ(readFile(home_ / "Victim.app/keep"), "mine");
    EXPECT_EQ(readFile(root_ / "Abs.app/keep"), "mine");
    std::vector<std::string> installed;
    for (const auto& e : fs::directory_iterator(home_ / "Applications"))
        installed.push_back(e.path().filename().string());
    // A directory is read in no particular order, so the names are sorted before the comparison:
    // '.' comes before ':', and ':' before the letters.
    std::sort(installed.begin(), installed.end());
    std::string abs = (root_ / "Abs.app").string();
    std::replace(abs.begin(), abs.end(), '/', ':');
    // In file names, slashes become colons and control characters become spaces. The printed
    // messages treat the same name differently and show each control character as a visible
    // escape.
    EXPECT_EQ(installed, (std::vector<std::string>{"..:Victim.app", abs, "AC:DC Player.app",
                                                   "Evil [2J ]0;title .app"}));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequence reaches the terminal";
    EXPECT_NE(r.out.find("==> Installed Evil\\u001B[2J\\u001B]0;title\\u0007 (1.0) in "),
              std::string::npos)
        << r.out;
    const ToolRun list = run({"list"});
    EXPECT_EQ(lines(list.out).size(), 4u) << list.err << list.out;
    EXPECT_NE(list.out.find(R"("name":"AC:DC Player")"), std::string::npos) << list.out;
}

TEST_F(StoreToolTest, InstallerFallbackWithoutSudoNamesTheProgram) {
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    // A stand-in sudo that is not there is no sudo at all: the error names the program. A user
    // meets it; root would need none.
    const ToolRun missing =
        run({"install", "7"}, false, {"TOVRA_SUDO=/nonexistent/sudo", "TOVRA_TEST_AS=user"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Executable \"sudo\" is not found or cannot be executed."),
              std::string::npos)
        << missing.err;
    // With a real sudo on the system the next run would start it, so the test ends here.
    if (!engine::systemProgram("sudo").empty())
        return;  // only a system without sudo shows the bare name
    const ToolRun none = run({"install", "7"}, false, {"TOVRA_TEST_AS=user"});
    EXPECT_NE(none.err.find("Executable \"sudo\" is not found or cannot be executed."),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(fs::exists(appPath("Tool")));
}

// As a user, not root: what the fallback installs is theirs and goes to their Trash; an app that
// an earlier installer left to root cannot, and the error says how to give it back.
TEST_F(StoreToolTest, AsAUserFallbackAppsAreTheirsAndRootsOnesAreExplained) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the tool as another user";
    catalogue_.add(7, "Tool", "org.Tool", "3.0");
    account(json::array({offer(7, "Tool", "3.0", "201")}), json::array({7}));
    installed(8, "Old", "org.Old", "1.0");
    const std::vector<std::string> sudo = sudoEnv();
    // mkdtemp made the folder accessible to its owner alone. The other user needs the execute bit
    // to pass through it to the home and to the scripts.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const auto& e : fs::recursive_directory_iterator(home_))
        ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    // The iterator yields what is in the home but not the home itself, so that gets its own call.
    ASSERT_EQ(::chown(home_.c_str(), 65534, 65534), 0);
    // Must follow the loop over the home, which has just given this app to the other user as well.
    // lchown changes a link itself and not its target.
    for (const auto& e : fs::recursive_directory_iterator(appPath("Old")))
        ASSERT_EQ(::lchown(e.path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(appPath("Old").c_str(), 0, 0), 0);

    const ToolRun got = run({"install", "7"}, false, sudo, false, true);
    EXPECT_EQ(got.status, 0) << got.err;
    for (const auto& e : fs::recursive_directory_iterator(appPath("Tool"))) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << e.path();
    }
    const ToolRun gone = run({"uninstall", "7"}, false, {}, false, true);
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_FALSE(fs::exists(appPath("Tool")));

    // The user owns the applications folder but not the app. Moving a folder to another parent
    // also needs write access to the folder itself, so the move to the Trash fails.
    const ToolRun refused = run({"uninstall", "8"}, false, {}, false, true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The app belongs to root, so it cannot be moved as you. Give it "
                               "back to you, then uninstall it again:\n  sudo chown -R "
                               "\"$(id -un)\": -- '" +
                               appPath("Old") + "'"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::exists(appPath("Old")));
}

// Installed, updated, uninstalled, the cache cleaned away, installed again: at each step the
// list, the update check and the commands agree with what is on disk.
TEST_F(StoreToolTest, AnAppsWholeLife) {
    // Automatic indexing is switched on again for this test, since its last part expects the tool
    // to rebuild a lost index from the receipts.
    std::erase(env_, std::string("TOVRA_STORE_NO_AUTO_INDEX=1"));
    catalogue_.add(42, "Notes", "org.Notes", "1.0");
    account(json::array({offer(42, "Notes", "1.0")}), json::array());
    const auto listed = [&] { return lines(run({"list"}).out); };
    // True if the list holds exactly one app at this version. The closing quote is part of the
    // search, so "1.1" does not match "1.10".
    const auto only = [&](const std::string& version) {
        const auto ls = listed();
        return ls.size() == 1 && ls[0].find("\"version\":\"" + version + "\"") != std::string::npos;
    };
    ASSERT_EQ(run({"get", "42"}).status, 0);
    EXPECT_TRUE(only("1.0"));
    EXPECT_EQ(run({"outdated"}).out, "");

    // The new version must be published in both places: `outdated` compares with the catalogue,
    // and the download delivers what the account's offer names. The account call replaces the
    // file, so 42 must be passed as owned again.
    catalogue_.setVersion(42, "1.1");
    account(json::array({offer(42, "Notes", "1.1")}), json::array({42}));
    EXPECT_NE(run({"outdated"}).out.find("\"newVersion\":\"1.1\""), std::string::npos);
    const ToolRun update = run({"update"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.out.find("==> Updated Notes (1.1) in " + appPath("Notes")), std::string::npos);
    EXPECT_TRUE(only("1.1"));
    EXPECT_EQ(run({"outdated"}).out, "");
    std::vector<std::string> folder;
    for (const auto& e : fs::directory_iterator(home_ / "Applications"))
        folder.push_back(e.path().filename().string());
    EXPECT_EQ(folder, std::vector<std::string>{"Notes.app"}) << "nothing of the update is left";

    const ToolRun uninstall = run({"uninstall", "42"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_FALSE(fs::exists(appPath("Notes")));
    const ToolRun none = run({"list"});
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(none.err.starts_with("Warning: No installed apps found\n")) << none.err;
    const ToolRun again = run({"uninstall", "42"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "Error: Failed to find installed app with ADAM ID 42\n");
    // The catalogue still offers 1.1, but with the app gone there is nothing to compare it with.
    // An index entry left behind would show up here and make the `update` below download the app
    // again.
    EXPECT_EQ(run({"outdated"}).out, "");
    const ToolRun nothing = run({"update"});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "") << "nothing is downloaded back";

    // The cache goes; the app in the Trash stays gone.
    fs::remove_all(home_ / ".cache/tovra");
    // The app in the Trash still has its receipt. With the index lost, that receipt must not bring
    // the app back into the list.
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(run({"outdated"}).out, "");

    ASSERT_EQ(run({"install", "42"}).status, 0);
    EXPECT_TRUE(only("1.1"));
    // The cache goes while it is installed: the first look finds its receipt and indexes it, the
    // next one lists it.
    fs::remove_all(home_ / ".cache/tovra");
    // This run only warns and indexes. The list is complete from the next run on, which is why
    // only() starts the tool again before it looks.
    const ToolRun rebuilt = run({"list"});
    EXPECT_TRUE(rebuilt.err.starts_with(
        "Warning: Found a likely App Store app that is not indexed in Spotlight in " +
        appPath("Notes") + "\n"))
        << rebuilt.err;
    EXPECT_TRUE(only("1.1"));
    const ToolRun current = run({"outdated"});
    EXPECT_EQ(current.out + current.err, "");
}

}  // namespace
}  // namespace tovra::store::cli
