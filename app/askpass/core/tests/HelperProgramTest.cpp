// The helper program end to end: a fixture app serves the socket with the app's own peer check
// and starts an engine shell, which runs a stand-in for sudo, which runs the helper program with
// the prompt as its argument, as sudo -A does.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/askpass/core/AskpassServer.h"
#include "app/askpass/core/CodeCheck.h"
#include "app/askpass/core/tests/FixtureDir.h"
#include "base/Process.h"

using namespace tovra;
using namespace tovra::askpass;
using namespace std::chrono_literals;

namespace {

struct Bundle {
    explicit Bundle(const std::string& helperProgram = TOVRA_FIXTURE_HELPER)
        : helper(dir.install(helperProgram, "bin/TovraAskpass")) {
        ::mkdir(runtime.c_str(), 0700);
    }

    FixtureDir dir;
    std::filesystem::path app = dir.install(TOVRA_FIXTURE_APP, "bin/tovra-app");
    std::filesystem::path helper;
    std::filesystem::path runtime = dir.path() / "run";

    std::string socketPath() const { return (runtime / "app.corvane.tovra.askpass.sock").string(); }

    base::RunResult run(const std::vector<std::string>& argv,
                        std::vector<std::string> extraEnv = {}) const {
        base::RunOptions o;
        o.spawn.argv = argv;
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                        "XDG_RUNTIME_DIR=" + runtime.string()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        o.spawn.environment = env;
        o.timeLimit = 30s;
        auto result = base::runProcess(o);
        EXPECT_TRUE(result);
        return result ? *result : base::RunResult{};
    }
    base::RunResult runApp(const std::string& mode, std::vector<std::string> extraEnv = {}) const {
        return run({app.string(), mode, "s3cret pass", "Password for root:"}, extraEnv);
    }
};

bool contains(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

}  // namespace

TEST(HelperProgram, PrintsThePasswordLineForTheAppThatStartedIt) {
    Bundle bundle;
    auto r = bundle.runApp("answer");
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_EQ(r.out, "s3cret pass\n");
    EXPECT_TRUE(contains(r.err, "verify:accepted")) << r.err;
    EXPECT_TRUE(contains(r.err, "prompt:Password for root:")) << r.err;
}

// The app keeps its image and memory from other processes of its user, as root keeps nothing
// from root: run without capabilities, root meets it as a user does. The helper finds the hidden
// app, and the app, which checks the helper's image, is still let read it.
TEST(HelperProgram, AnAppThatHidesItsImageIsAnsweredAsAUserMeetsIt) {
    Bundle bundle;
    std::vector<std::string> argv = {bundle.app.string(), "answer", "s3cret pass", "Password:"};
    if (::geteuid() == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all"});
    auto r = bundle.run(argv);
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_EQ(r.out, "s3cret pass\n");
    EXPECT_TRUE(contains(r.err, "verify:accepted")) << r.err;
}

TEST(HelperProgram, EveryOtherEndIsExitOneAndSilence) {
    Bundle bundle;
    {
        auto r = bundle.runApp("skip");
        EXPECT_EQ(r.status.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "prompt:")) << r.err;
    }
    {
        // A sudo below a process the app did not record as its engine run: refused by the app.
        auto r = bundle.runApp("unrecorded");
        EXPECT_EQ(r.status.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "verify:refused")) << r.err;
        EXPECT_FALSE(contains(r.err, "prompt:")) << r.err;
    }
    {
        // A child of the recorded run that became sudo without telling of itself first (as a
        // program the engine runs would, by exec): refused by the app.
        auto r = bundle.runApp("untold");
        EXPECT_EQ(r.status.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "verify:refused")) << r.err;
        EXPECT_FALSE(contains(r.err, "prompt:")) << r.err;
    }
    {
        // A copy of the helper outside the installation gives up before connecting.
        auto copy = bundle.dir.install(TOVRA_FIXTURE_HELPER, "elsewhere/TovraAskpass");
        auto r = bundle.runApp("answer", {"FIXTURE_ASKPASS=" + copy.string()});
        EXPECT_EQ(r.status.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(contains(r.err, "verify:")) << r.err;
    }
    {
        // Not started by sudo at all.
        auto r = bundle.run({bundle.helper.string(), "Password:"});
        EXPECT_EQ(r.status.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(HelperProgram, RecordedDigestsPinBothEnds) {
    Bundle bundle;
    auto pin = [](const std::filesystem::path& exe, const std::string& text) {
        std::ofstream(exe.string() + ".sha256", std::ios::trunc) << text;
    };
    auto hexOf = [](const std::filesystem::path& exe) {
        auto digest = CodeCheck::digestOfFile(exe.string());
        std::string hex;
        for (auto b : digest.value()) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        return hex;
    };
    pin(bundle.helper, hexOf(bundle.helper) + "\n");
    pin(bundle.app, hexOf(bundle.app) + "\n");
    EXPECT_EQ(bundle.runApp("answer").out, "s3cret pass\n");

    // The app finds a helper that is not the one installed: refused.
    pin(bundle.helper, std::string(64, '0'));
    auto r = bundle.runApp("answer");
    EXPECT_EQ(r.status.code, 1);
    EXPECT_TRUE(contains(r.err, "verify:refused")) << r.err;

    // The helper finds an app that is not the one installed: it never connects.
    pin(bundle.helper, hexOf(bundle.helper));
    pin(bundle.app, "not a digest");
    r = bundle.runApp("answer");
    EXPECT_EQ(r.status.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(contains(r.err, "verify:")) << r.err;
}

TEST(HelperProgram, TellsTheSocketNothingWhenAnotherProcessListens) {
    Bundle bundle;
    std::atomic<int> connections{0}, requests{0};
    AskpassServer impostor(
        bundle.socketPath(), 10s,
        [&](const AskpassWire::Peer&) {
            ++connections;
            return true;
        },
        [&](AskpassServer::Request, std::shared_ptr<AskpassReply> reply) {
            ++requests;
            std::vector<std::uint8_t> pw{'x'};
            reply->sendPassword(pw);
        });
    ASSERT_TRUE(impostor.start());
    auto r = bundle.runApp("noserver");
    impostor.stop();
    EXPECT_EQ(r.status.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(connections, 1);  // the helper did connect, looked and left
    EXPECT_EQ(requests, 0);
}

// The real thing, for a machine set up for it: a user (not root) who may use sudo with the
// password given. sudo runs set-uid, so the kernel hides its executable from the app.
//   TOVRA_TEST_SUDO=/usr/bin/sudo TOVRA_TEST_SUDO_PASSWORD=... ctest -R RealSudo
TEST(HelperProgram, RealSudoGetsThePasswordFromTheApp) {
#ifndef TOVRA_HELPER_PROGRAM
    GTEST_SKIP() << "the helper program is not part of this build";
#else
    const char* sudo = std::getenv("TOVRA_TEST_SUDO");
    const char* password = std::getenv("TOVRA_TEST_SUDO_PASSWORD");
    if (!sudo || !password || ::geteuid() == 0)
        GTEST_SKIP() << "needs TOVRA_TEST_SUDO and TOVRA_TEST_SUDO_PASSWORD, and a user not root";
    Bundle bundle(TOVRA_HELPER_PROGRAM);  // as shipped: it trusts only /usr/bin/sudo
    auto r = bundle.run({bundle.app.string(), "answer", password, "Password for sudo:"},
                        {std::string("FIXTURE_SUDO=") + sudo});
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_EQ(r.out, "0\n") << r.err;  // id -u, run as root
    EXPECT_TRUE(contains(r.err, "verify:accepted")) << r.err;
    EXPECT_TRUE(contains(r.err, "prompt:Password for sudo:")) << r.err;

    auto wrong = bundle.run({bundle.app.string(), "answer", "not the password", "Again:"},
                            {std::string("FIXTURE_SUDO=") + sudo});
    EXPECT_NE(wrong.status.code, 0);
    EXPECT_EQ(wrong.out, "");
#endif
}
