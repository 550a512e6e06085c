/*
 * Runs the built tool as a child process against a machine described in JSON, then checks its exit
 * status, its output streams, its events and the settings file it leaves. Every run() writes the
 * machine file anew, but the settings file stays in the fixture's temporary directory, so a later
 * run in the same test starts from what an earlier one saved. Each test gets a fresh fixture, so
 * nothing carries over between tests.
 */
#include "engine/battery/cli/BatteryTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::battery {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    // Stays -1 if the process could not be run, so a failed start is not mistaken for exit status
    // 0.
    int code = -1;
    std::string out, err, events;
};

// tovra-battery against a simulated machine; `fd3` opens an event pipe on descriptor 3.
class BatteryTool : public ::testing::Test {
  protected:
    // The two variables added below point the child at the simulated machine and at a settings
    // file inside the temporary directory, which keeps the real ones out of the test.
    ToolRun run(const std::vector<std::string>& args, const std::string& machine, bool fd3 = false,
                std::vector<std::string> env = {}) {
        base::writeFile(dir_.path() / "machine.json", machine);
        env.push_back("TOVRA_BATTERY_FAKE=" + (dir_.path() / "machine.json").string());
        env.push_back("TOVRA_BATTERY_CONF=" + conf().string());
        base::RunOptions o;
        o.spawn.argv = {TOVRA_BATTERY_BIN};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment = env;
        o.timeLimit = std::chrono::seconds(30);
        int pipeFds[2] = {-1, -1};
        if (fd3) {
            EXPECT_EQ(::pipe(pipeFds), 0);
            // The child sees the pipe's write end as descriptor 3, whatever its number is here.
            o.spawn.passFds[pipeFds[1]] = 3;
        }
        auto r = base::runProcess(o);
        ToolRun out;
        // The parent's own write end is closed before reading; while it is open, read() would wait
        // for more data and never report the end. Reading starts only after the child has
        // finished, so its events must fit in the pipe's buffer.
        if (fd3) {
            ::close(pipeFds[1]);
            char buf[4096];
            for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
                out.events.append(buf, static_cast<std::size_t>(n));
            ::close(pipeFds[0]);
        }
        EXPECT_TRUE(r.hasValue());
        if (r.hasValue()) {
            out.code = r.value().status.code;
            out.out = r.value().out;
            out.err = r.value().err;
        }
        return out;
    }
    // The conf directory is not created by the fixture, so saving also has to work when the parent
    // directory is missing.
    fs::path conf() const { return dir_.path() / "conf/battery.conf"; }

    base::TempDir dir_;
    // Leaves out "charging" and "watts" on purpose for the status test: the first falls back to
    // false, the second stays unknown.
    const std::string mac_ =
        R"({"reading":{"level":57,"adapter":true,"health":91,"cycles":120,"temperature":30.4},
            "keys":{"charging":"chte","adapter":"chie"}})";
};

TEST_F(BatteryTool, StatusTextAndJson) {
    ToolRun text = run({}, mac_);
    EXPECT_EQ(text.code, 0);
    // With the adapter connected and charging false, the state is "on power, not charging". 30.4
    // degrees rounds to 30, and the unknown wattage adds no entry.
    EXPECT_EQ(text.out,
              "Battery 57 % \u00B7 on power, not charging\n"
              "Mode      normal charging\n"
              "Details   health 91 % \u00B7 120 cycles \u00B7 30 \u00B0C\n");
    ToolRun json = run({"status", "--json"}, mac_);
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["level"], 57);
    EXPECT_EQ(doc["chargingAllowed"], true);
    EXPECT_EQ(doc["supported"], true);
    // An unknown reading is written as null, not left out.
    EXPECT_TRUE(doc["watts"].is_null());

    // No battery is a valid answer to a status request, hence exit status 0.
    ToolRun noBattery = run({}, R"({"reading":{"present":false}})");
    EXPECT_EQ(noBattery.out, "No battery in this computer.\n");
    EXPECT_EQ(noBattery.code, 0);
}

TEST_F(BatteryTool, CommandsWriteTheSettingsAndConfirm) {
    // The flag sits between the words to show that it is removed before parsing, so 80 is still
    // the word after maintain.
    ToolRun maintain = run({"maintain", "--json", "80"}, mac_);
    EXPECT_EQ(maintain.code, 0) << maintain.err;
    // No --sail was given, so the 5 is the default.
    EXPECT_EQ(base::readFile(conf()), "mode=maintain\nsail=5\nlimit=80\n");
    EXPECT_EQ(nlohmann::json::parse(maintain.out)["limit"], 80);
    // 30 - 20 is 10, which the floor raises to 20.
    EXPECT_EQ(run({"maintain", "30", "--sail", "20"}, mac_).out,
              "Battery kept at 30 % (charging starts again below 20 %).\n");
    EXPECT_EQ(run({"adapter", "off"}, mac_).out,
              "Adapter off: running on battery (it comes back on at 15 %).\n");
    // Switching the adapter off adds its own line and keeps the mode, limit and sail of the run
    // before.
    EXPECT_EQ(base::readFile(conf()), "mode=maintain\nsail=20\nlimit=30\nadapter=off\n");
    EXPECT_EQ(run({"maintain", "stop"}, mac_).out, "Normal charging is back.\n");
    // Stopping returns every setting to its default, so the adapter=off line goes as well.
    EXPECT_EQ(base::readFile(conf()), "mode=normal\nsail=5\n");
}

TEST_F(BatteryTool, ExitStatuses) {
    // An empty err means that the text on standard error is not compared.
    struct Case {
        std::vector<std::string> args;
        std::string machine;
        int code;
        std::string err;
    } cases[] = {
        {{"maintain", "abc"}, mac_, 2, "maintain needs a level in percent (20-100)\n"},
        {{"maintain", "80"},
         R"({"reading":{"present":false},"keys":{"charging":"chte"}})",
         3,
         "Battery control needs a laptop battery with charge controls.\n"},
        {{"maintain", "80"},
         R"({"keys":{"adapter":"chie"}})",
         3,
         "This battery's driver has no charge-limit control; only discharge and adapter work "
         "here.\n"},
        {{"discharge", "50"},
         R"({"keys":{"charging":"chte"}})",
         3,
         "This computer has no charge control Tovra can use for that.\n"},
        {{"charge", "90"}, R"({"keys":{"charging":"chte"},"helper":"off"})", 4, ""},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args, c.machine);
        EXPECT_EQ(r.code, c.code) << c.args[0];
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out, "");  // refusals never reach standard output
    }
    // None of the refused commands may have created the settings file, not even the one that got
    // as far as the helper.
    EXPECT_FALSE(fs::exists(conf()));
}

TEST_F(BatteryTool, EventsGoToDescriptorThreeWithSortedPayload) {
    // The run variable is set but empty, and the event below must carry that empty id, not a new
    // one.
    ToolRun ok =
        run({"--events", "status"}, mac_, true, {"TOVRA_EVENTS_FD_READY=1", "TOVRA_EVENTS_RUN="});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "");
    ASSERT_EQ(std::count(ok.events.begin(), ok.events.end(), '\n'), 1);
    // Compared as text, since parsing would hide the order of the keys. The timestamp varies, so
    // the match stops just before it and the next check picks up after it.
    EXPECT_EQ(ok.events.rfind(R"({"v":1,"type":"battery","ts":")", 0), 0u);
    EXPECT_NE(ok.events.find(R"("run":"","adapter":true,"adapterOff":false,"canCutAdapter":true,)"),
              std::string::npos);

    // Nothing announces descriptor 3 here, so the error event arrives on standard output.
    ToolRun bad =
        run({"maintain", "--events", "abc"}, mac_, false, {"TOVRA_EVENTS_RUN=r_0123456789ab"});
    EXPECT_EQ(bad.code, 2);
    const auto event = nlohmann::json::parse(bad.out);
    EXPECT_EQ(event["type"], "error");
    EXPECT_EQ(event["run"], "r_0123456789ab");
    EXPECT_EQ(event["message"], "maintain needs a level in percent (20-100)");
    EXPECT_EQ(event["fatal"], true);
    EXPECT_TRUE(event["section"].is_null());

    // Both flags together must still give a single JSON document on standard output.
    ToolRun both = run({"--json", "--events"}, mac_);
    EXPECT_NO_THROW((void)nlohmann::json::parse(both.out).at("mode"));
}

}  // namespace
}  // namespace tovra::battery
