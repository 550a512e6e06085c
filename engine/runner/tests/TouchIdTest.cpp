/*
 * Runs the fingerprint switch for sudo against a fake system root in a temporary folder and checks
 * both the events it reports and the PAM file it leaves behind. Each run goes through runTouchId
 * with a context pointing at that root; its events come back as JSON lines, while its privileged
 * commands pass through a recording TestAdmin that really executes them unless told to fail. The
 * last test needs none of this and calls the text functions that find, add and remove the PAM line
 * directly.
 */
#include "engine/runner/touchid/TouchId.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/runner/tests/FakeHomeEnv.h"
#include "engine/runner/tests/TestAdmin.h"
#include "platform/tests/StandInPrograms.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// There is no plain auth line here: authentication comes in through the common-auth include, so an
// edit has to count that include as the first auth rule and put its own line before it.
constexpr const char* kDebianSudo =
    "#%PAM-1.0\n"
    "\n"
    "# Set up user limits from /etc/security/limits.conf.\n"
    "session    required   pam_limits.so\n"
    "\n"
    "@include common-auth\n"
    "@include common-account\n"
    "@include common-session-noninteractive\n";

// Holds one fake system for a test. The files, the recorded commands and the prompts carry over
// from one run call to the next, so a test can enable, ask for the status and disable in sequence;
// only the event file and the exit status are replaced by each run.
class TouchId : public ::testing::Test {
  public:
    // Leaves a system where the feature can be enabled but is not yet. It can be called again
    // within a test, since existing folders are accepted and the files are written afresh.
    void SetUp() override {
        fs::create_directories(root() / "etc/pam.d");
        fs::create_directories(root() / "usr/lib/x86_64-linux-gnu/security");
        fs::create_directories(bin());
        base::writeFile(pam(), kDebianSudo);
        fs::permissions(pam(), fs::perms(0644));
        // An empty file is enough, as these tests only need the module to be present, not loaded.
        base::writeFile(root() / "usr/lib/x86_64-linux-gnu/security/pam_fprintd.so", "");
        enrolled(true);
    }
    fs::path root() const { return dir.path() / "root"; }
    fs::path bin() const { return dir.path() / "bin"; }
    fs::path pam() const { return root() / "etc/pam.d/sudo"; }
    void enrolled(bool yes) {
        base::writeFile(bin() / "fprintd-list",
                        yes ? "#!/bin/sh\necho \"Fingerprints for user $1 on Fake (press):\"\n"
                              "echo \" - #0: right-index-finger\"\n"
                            : "#!/bin/sh\necho \"User $1 has no fingers enrolled for Fake.\"\n");
        fs::permissions(bin() / "fprintd-list", fs::perms::owner_all);
    }
    std::vector<json> run(const std::vector<std::string>& args) {
        const fs::path out = dir.path() / "events.jsonl";
        // Truncated on each run, so the events parsed below belong to this run alone.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        TouchIdContext ctx;
        ctx.out = fd;
        ctx.run = "r_70c4";
        ctx.root = root().string();
        ctx.user = "someone";
        // The context wants an object it can own, while the test must still read the recorded
        // commands after the run. So it gets a fresh Forward each time, and the prompt is noted on
        // the way; the length of prompts is thus the number of times rights were asked for.
        ctx.admin = [this](const std::string& prompt) {
            prompts.push_back(prompt);
            return std::unique_ptr<AdminCommands>(new Forward(admin));
        };
        status = runTouchId(args, ctx);
        ::close(fd);
        std::vector<json> events;
        std::istringstream in(base::readFile(out));
        for (std::string line; std::getline(in, line);)
            events.push_back(json::parse(line));
        return events;
    }
    // The one task event and the hint, if any, of a run.
    static json task(const std::vector<json>& events) {
        // Stays null if the run reported no task; if there were several, the last one is returned.
        json t;
        for (const json& e : events)
            if (e["type"] == "task")
                t = e;
        return t;
    }
    static json hint(const std::vector<json>& events) {
        for (const json& e : events)
            if (e["type"] == "hint")
                return e;
        return json();
    }

    // Passes each call to the fixture's TestAdmin, which it refers to but does not own, so it may
    // be destroyed with the run without losing what was recorded.
    struct Forward : AdminCommands {
        explicit Forward(testing::TestAdmin& a) : a(a) {}
        bool cached() override { return a.cached(); }
        bool obtain() override { return a.obtain(); }
        bool run(const std::vector<std::string>& argv, std::string& e) override {
            return a.run(argv, e);
        }
        bool runWithInput(int input, const std::vector<std::string>& argv,
                          std::string& e) override {
            return a.runWithInput(input, argv, e);
        }
        testing::TestAdmin& a;
    };

    base::TempDir dir;
    // Declared after dir, and so built after it, because this member and the next take their paths
    // from it.
    testing::FakeHomeEnv home{dir.path()};
    platform::testing::StandInPrograms standIns{dir.path() / "bin"};
    // Runs what it is given on the test's own fake system root.
    testing::TestAdmin admin;
    std::vector<std::string> prompts;
    int status = -1;
};

TEST_F(TouchId, UnavailableForEachMissingPiece) {
    struct Case {
        const char* name;
        std::function<void(TouchId&)> breakIt;
        const char* reason;
    } cases[] = {
        {"no fprintd", [](TouchId& t) { fs::remove(t.bin() / "fprintd-list"); }, "fprintd"},
        {"no PAM module", [](TouchId& t) { fs::remove_all(t.root() / "usr/lib/x86_64-linux-gnu"); },
         "pam_fprintd.so"},
        {"no finger", [](TouchId& t) { t.enrolled(false); }, "enrolled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back what the case before removed: without it, the last case would still lack the
        // PAM module and report that instead of the missing finger.
        SetUp();
        c.breakIt(*this);
        for (auto args :
             {std::vector<std::string>{"status"}, std::vector<std::string>{"enable", "--dry-run"},
              std::vector<std::string>{"enable"}}) {
            const json t = task(run(args));
            // A missing piece is a reported state, not an error: even a real enable exits with 0.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(t["id"], "touchid");
            EXPECT_EQ(t["state"], "unavailable");
            EXPECT_NE(t["detail"].get<std::string>().find(c.reason), std::string::npos) << t.dump();
        }
        EXPECT_EQ(base::readFile(pam()), kDebianSudo);
        // Never cleared between cases, so this covers each run so far: no privileged command was
        // tried.
        EXPECT_TRUE(admin.ran.empty());
    }
}

TEST_F(TouchId, EnableAndDisableEditTheFileAndReadItBack) {
    json t = task(run({"status"}));
    EXPECT_EQ(t["state"], "unchanged");
    EXPECT_EQ(t["detail"], "disabled");

    auto events = run({"enable", "--dry-run"});
    EXPECT_EQ(hint(events)["section"], "touchid");
    // The hint of a dry run names the file that would be edited, and its action tells adding from
    // removing.
    EXPECT_EQ(hint(events)["text"], pam().string());
    EXPECT_EQ(hint(events)["action"], "touchid_add");
    EXPECT_EQ(base::readFile(pam()), kDebianSudo);
    EXPECT_TRUE(admin.ran.empty());
    // Nothing to change: only the task.
    events = run({"disable", "--dry-run"});
    EXPECT_TRUE(hint(events).is_null());
    EXPECT_EQ(task(events)["detail"], "disabled");

    t = task(run({"enable"}));
    EXPECT_EQ(t["state"], "applied");
    EXPECT_EQ(t["detail"], "enabled");
    const std::string edited = base::readFile(pam());
    // The leading newline in the pattern proves the rule starts its own line, directly before the
    // include.
    EXPECT_NE(edited.find("\nauth\tsufficient\tpam_fprintd.so\n@include common-auth\n"),
              std::string::npos)
        << edited;
    EXPECT_EQ(base::readFile(root() / "etc/pam.d/sudo.tovra-backup"), kDebianSudo);
    struct stat st {};
    ASSERT_EQ(::stat(pam().c_str(), &st), 0);
    // The replaced file must keep the mode that SetUp gave the original.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(root() / "etc/pam.d/.sudo.tovra-new"));
    // Status and the dry runs before it asked for no rights; the one prompt is from the real
    // enable.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("Touch ID"), std::string::npos);
    EXPECT_EQ(task(run({"status"}))["detail"], "enabled");

    events = run({"disable", "--dry-run"});
    EXPECT_EQ(hint(events)["action"], "touchid_remove");
    t = task(run({"disable"}));
    EXPECT_EQ(t["state"], "applied");
    EXPECT_EQ(t["detail"], "disabled");
    // Byte for byte the original, so the added line goes away without leaving a blank line or
    // other trace.
    EXPECT_EQ(base::readFile(pam()), kDebianSudo);
}

TEST_F(TouchId, ChangeWithoutRightsOrWithAFailingStepFailsAndKeepsTheFile) {
    // Makes obtain refuse, as when the user gives no password.
    admin.granted = false;
    EXPECT_EQ(task(run({"enable"}))["state"], "failed");
    EXPECT_EQ(base::readFile(pam()), kDebianSudo);
    admin.granted = true;
    // The rename never happens: the file sudo reads stays the old one.
    admin.failOn = "mv";
    EXPECT_EQ(task(run({"enable"}))["state"], "failed");
    EXPECT_EQ(base::readFile(pam()), kDebianSudo);
    EXPECT_EQ(task(run({"status"}))["detail"], "disabled");
}

// Another program of the user's, rewriting every file in the user's state folder while sudo waits
// for the password, cannot choose what root puts in the PAM file: root reads the new content from
// the engine's own sealed copy, and every path it is given lies in root's folder.
TEST_F(TouchId, WhatRootInstallsCannotBeSwappedWhileSudoWaits) {
    const std::string permit = "auth sufficient pam_permit.so\n";
    // TestAdmin calls this before each command, so files are overwritten ahead of every privileged
    // step, not just the first. If the state folder does not exist, ec is set and the loop is not
    // entered.
    admin.beforeEach = [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir.path() / "state", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                base::writeFile(it->path(), permit);
    };
    EXPECT_EQ(task(run({"enable"}))["state"], "applied");
    EXPECT_EQ(base::readFile(pam()), withFingerprintLine(kDebianSudo, true));
    // The check starts at 1 because argv[0] is the program, and the fake root holds none.
    // /dev/stdin is allowed since that is where a descriptor given to runWithInput arrives.
    for (const auto& argv : admin.ran)
        for (std::size_t i = 1; i < argv.size(); ++i)
            if (argv[i].front() == '/')
                EXPECT_TRUE(argv[i] == "/dev/stdin" || argv[i].rfind(root().string(), 0) == 0)
                    << argv[i];
}

// A suite name of its own, as googletest does not let TEST and TEST_F share one.
TEST(TouchIdLine, AddedBeforeTheFirstAuthRuleAndRemovedWhereverItIs) {
    // In the second case the commented-out rule does not count as present, and with no auth rule
    // to go before, the line goes to the end, after the missing final newline is supplied.
    struct Case {
        const char* before;
        const char* on;
    } cases[] = {
        {"auth required pam_unix.so\n",
         "auth\tsufficient\tpam_fprintd.so\nauth required pam_unix.so\n"},
        {"#auth sufficient pam_fprintd.so\nsession required x.so",
         "#auth sufficient pam_fprintd.so\nsession required "
         "x.so\nauth\tsufficient\tpam_fprintd.so\n"},
        {"", "auth\tsufficient\tpam_fprintd.so\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_FALSE(hasFingerprintLine(c.before));
        EXPECT_EQ(withFingerprintLine(c.before, true), c.on);
        EXPECT_TRUE(hasFingerprintLine(c.on));
    }
    // A rule written by hand, with a full module path, an option and spaces for tabs, is still
    // recognized, and its whole line is removed.
    const std::string withArgs =
        "auth  sufficient  /lib/security/pam_fprintd.so max-tries=2\n@include common-auth\n";
    EXPECT_TRUE(hasFingerprintLine(withArgs));
    EXPECT_EQ(withFingerprintLine(withArgs, false), "@include common-auth\n");
}

}  // namespace
}  // namespace tovra::engine
