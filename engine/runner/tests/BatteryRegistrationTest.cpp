#include "engine/runner/batteryhelper/BatteryRegistration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/tests/TempDir.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

class RecordingAdmin : public AdminCommands {
  public:
    bool granted = true;
    std::string failOn;  // the first word after the program that fails
    // Points at the fixture's list, because the admin object belongs to the code under test and
    // may be gone when the test looks. Must be set before run() is called.
    std::vector<std::vector<std::string>>* ran = nullptr;
    bool cached() override { return false; }
    bool obtain() override { return granted; }
    bool run(const std::vector<std::string>& argv, std::string& error) override {
        // Recorded before the failure check, so a command that fails still counts as one that ran.
        ran->push_back(argv);
        if (argv.size() > 1 && argv[1] == failOn) {
            error = "Failed to connect to bus";
            return false;
        }
        return true;
    }
};

class BatteryRegistration : public ::testing::Test {
  protected:
    struct Outcome {
        int status;
        std::vector<nlohmann::json> events;
    };
    // `ran` is not cleared here: a test that calls this twice clears it in between when it checks
    // the commands.
    Outcome run(bool granted = true, const std::string& failOn = "", bool unregister = false) {
        const fs::path log = dir_.path() / "events.jsonl";
        // O_TRUNC empties the log of an earlier run in the same test, so the events returned are
        // this run's alone.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        BatteryRegistrationContext ctx;
        ctx.out = fd;
        ctx.run = "r_1";
        ctx.user = user;
        // The first folder is never created, so an installed unit is found only by looking past a
        // missing one.
        ctx.unitFolders = {dir_.path() / "none", dir_.path() / "units"};
        ctx.systemctl = "/bin/systemctl";
        ctx.groupadd = "/sbin/groupadd";
        ctx.usermod = "/sbin/usermod";
        ctx.admin = [&, granted, failOn] {
            auto a = std::make_unique<RecordingAdmin>();
            a->granted = granted;
            a->failOn = failOn;
            a->ran = &ran;
            return a;
        };
        Outcome o{unregister ? runBatteryUnregistration(ctx) : runBatteryRegistration(ctx), {}};
        ::close(fd);
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            o.events.push_back(nlohmann::json::parse(line));
        return o;
    }
    void installUnit() {
        fs::create_directories(dir_.path() / "units");
        std::ofstream(dir_.path() / "units" / kBatteryHelperUnit) << "[Unit]\n";
    }

    base::TempDir dir_;
    std::string user = "ada";
    std::vector<std::vector<std::string>> ran;
};

TEST_F(BatteryRegistration, EnablesTheUnitAndAddsTheUserToTheGroup) {
    installUnit();
    const Outcome o = run();
    EXPECT_EQ(o.status, 0);
    const std::vector<std::vector<std::string>> expected = {
        {"/sbin/groupadd", "-f", "-r", "tovra"},
        {"/sbin/usermod", "-a", "-G", "tovra", "--", "ada"},
        {"/bin/systemctl", "daemon-reload"},
        {"/bin/systemctl", "enable", "--now", "tovra-battery-helper.service"}};
    EXPECT_EQ(ran, expected);
    ASSERT_EQ(o.events.size(), 1u);
    EXPECT_EQ(o.events[0]["type"], "task");
    EXPECT_EQ(o.events[0]["state"], "done");
}

// Each case breaks one condition and leaves the others good, so the failure can only come from
// that one.
TEST_F(BatteryRegistration, FailuresStopBeforeAnythingElseRuns) {
    struct Case {
        const char* name;
        bool unit;
        std::string user;
        bool granted;
        std::string failOn;
        std::size_t commands;
    };
    // With daemon-reload failing, groupadd, usermod and daemon-reload itself are recorded, which
    // makes 3; enable is never reached.
    const Case cases[] = {
        {"no unit installed", false, "ada", true, "", 0},
        {"a user name that could be an option", true, "-G", true, "", 0},
        {"password refused", true, "ada", false, "", 0},
        {"systemd not running", true, "ada", true, "daemon-reload", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one temporary folder, so a unit left by an earlier case would still be
        // there.
        fs::remove_all(dir_.path() / "units");
        if (c.unit)
            installUnit();
        ran.clear();
        user = c.user;
        const Outcome o = run(c.granted, c.failOn);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(ran.size(), c.commands);
        ASSERT_EQ(o.events.size(), 1u);
        EXPECT_EQ(o.events[0]["type"], "error");
    }
}

// Taking the helper out of service asks systemd alone, whatever the helper's state, and passes
// its answer on: no unit installed here, and systemd's refusal is the error the user reads.
TEST_F(BatteryRegistration, UnregisteringDisablesTheUnitAndPassesSystemdsAnswerOn) {
    const Outcome ok = run(true, "", true);
    EXPECT_EQ(ok.status, 0);
    const std::vector<std::vector<std::string>> expected = {
        {"/bin/systemctl", "disable", "--now", "tovra-battery-helper.service"}};
    EXPECT_EQ(ran, expected);
    ASSERT_EQ(ok.events.size(), 1u);
    EXPECT_EQ(ok.events[0]["state"], "done");

    ran.clear();
    // Here the password is refused, so not even the disable command may be recorded.
    const Outcome refused = run(false, "", true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(ran.empty());

    const Outcome failed = run(true, "disable", true);
    EXPECT_EQ(failed.status, 1);
    ASSERT_EQ(failed.events.size(), 1u);
    EXPECT_EQ(failed.events[0]["type"], "error");
    EXPECT_NE(failed.events[0]["message"].get<std::string>().find("Failed to connect to bus"),
              std::string::npos);
}

}  // namespace
}  // namespace tovra::engine
