#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ios>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/Fd.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/Runner.h"
#include "engine/runner/duplicates/DuplicatesApply.h"
#include "engine/runner/relay/Relay.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"
#include "platform/ProcFs.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(EngineInvocation, EventsAnywhereAndExitMapping) {
    auto inv = parseInvocation({"clean", "--dry-run", "--events", "--plan-out", "p"});
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->command, "clean");
    EXPECT_TRUE(inv->events);
    EXPECT_EQ(inv->args, (std::vector<std::string>{"--dry-run", "--plan-out", "p"}));
    EXPECT_EQ(parseInvocation({"--events"}), std::nullopt);
    EXPECT_EQ(mapToolExit("battery", 3), 5);
    EXPECT_EQ(mapToolExit("battery", 4), 4);
    EXPECT_EQ(mapToolExit("duplicates", 3), 3);

    const auto env = toolEnvironment({"TOVRA_EVENTS_RUN=r_bad", "TOVRA_ANALYZE_PATH=/x", "KEEP=1"},
                                     "r_0a", true, "analyze");
    EXPECT_NE(std::find(env.begin(), env.end(), "TOVRA_EVENTS_RUN=r_0a"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "TOVRA_EVENTS_FD_READY=1"), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), "KEEP=1"), env.end());
    EXPECT_EQ(std::find(env.begin(), env.end(), "TOVRA_ANALYZE_PATH=/x"), env.end());
    EXPECT_EQ(std::find(env.begin(), env.end(), "TOVRA_EVENTS_RUN=r_bad"), env.end());
}

TEST(EngineInvocation, AnalyzeOptionsMoveBeforeThePaths) {
    using W = std::vector<std::string>;
    const std::pair<W, W> cases[] = {
        {{"/x", "--json"}, {"--json", "--", "/x"}},
        {{"--depth", "2", "/x", "--bogus"}, {"--depth", "2", "--bogus", "--", "/x"}},
        {{"/x", "--", "--json"}, {"--", "/x", "--json"}},
        {{"--json"}, {"--json"}},
        {{}, {}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(analyzeOptionsFirst(in), out) << ::testing::PrintToString(in);
}

TEST(EnginePlans, ChecksInOrder) {
    base::TempDir dir;
    const auto now = system_clock::now();
    Plan plan{"clean",
              "r_1a2b3c",
              planTime(now - seconds(60)),
              "0.1.0",
              {{"user_caches", "g_app", "/home/u/.cache/app"}},
              {}};
    const fs::path file = dir.path() / "plans/clean-selected.json";
    ASSERT_EQ(writePlan(file, plan), std::nullopt);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(base::readFile(file).find("\\/"), std::string::npos);
    auto ok = readPlanForApply(file, "clean", "0.1.0", now);
    ASSERT_TRUE(ok.plan) << ok.refusal;
    EXPECT_EQ(*ok.plan, plan);

    struct Case {
        std::function<void(Plan&)> change;
        std::string refusal;
    } cases[] = {
        {[](Plan& p) { p.command = "purge"; }, "plan is for another command"},
        {[](Plan& p) { p.engineVersion = "9"; }, "plan is from another engine version"},
        {[&](Plan& p) { p.createdAt = planTime(now - seconds(901)); },
         "plan is older than allowed, scan again"},
        {[&](Plan& p) { p.createdAt = planTime(now + seconds(301)); },
         "plan is older than allowed, scan again"},
        {[](Plan& p) { p.createdAt = "yesterday"; }, "plan is older than allowed, scan again"},
        {[](Plan& p) { p.run = "r_../x"; }, "no scan for this run; scan again"},
    };
    for (const Case& c : cases) {
        Plan changed = plan;
        c.change(changed);
        ASSERT_EQ(writePlan(file, changed), std::nullopt);
        EXPECT_EQ(readPlanForApply(file, "clean", "0.1.0", now).refusal, c.refusal);
    }
    base::writeFile(file, encodePlan(plan) + std::string("\0garbage", 8));
    EXPECT_EQ(readPlanForApply(file, "clean", "0.1.0", now).refusal,
              "not a plan: " + file.string());
    fs::remove(file);
    fs::create_symlink(dir.path() / "elsewhere.json", file);
    ASSERT_EQ(writePlan(dir.path() / "elsewhere.json", plan), std::nullopt);
    EXPECT_EQ(readPlanForApply(file, "clean", "0.1.0", now).refusal,
              "plan file is not a regular file: " + file.string());
}

// A plan that cannot be taken says why, not only that it is missing.
TEST(EnginePlans, FileRefusalsSayWhy) {
    base::TempDir dir;
    const auto now = system_clock::now();
    const Plan plan{"clean", "r_1a2b3c", planTime(now), "0.1.0", {}, {}};
    const fs::path good = dir.path() / "good.json", big = dir.path() / "big.json",
                   open = dir.path() / "open.json", locked = dir.path() / "locked.json";
    for (const fs::path& f : {good, open, locked})
        ASSERT_EQ(writePlan(f, plan), std::nullopt);
    base::writeFile(big, encodePlan(plan) + std::string(16 * 1024 * 1024, ' '));
    fs::permissions(big, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(open, fs::perms::others_write, fs::perm_options::add);
    fs::permissions(locked, fs::perms::none);
    struct Case {
        fs::path file;
        std::string refusal;
    } cases[] = {
        {dir.path() / "missing.json", "plan file not found: "},
        {dir.path(), "plan file is not a regular file: "},
        {big, "plan file is larger than 16 MB: "},
        {open, "plan file is not yours: "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readPlanForApply(c.file, "clean", "0.1.0", now).refusal,
                  c.refusal + c.file.string());
    // The administrator reads any file, so only a user sees the unreadable case.
    if (::geteuid() != 0)
        EXPECT_EQ(readPlanForApply(locked, "clean", "0.1.0", now).refusal,
                  "plan file cannot be read (Permission denied): " + locked.string());
    EXPECT_TRUE(readPlanForApply(good, "clean", "0.1.0", now).plan);
}

// The app refuses these plans, so the engine must not act on them either.
TEST(EnginePlans, RefusesMembersOfAnotherType) {
    const std::string head =
        R"({"v":1,"command":"clean","run":"r_1a","createdAt":"t","engineVersion":"0.1.0",)";
    for (const char* tail :
         {R"("selected":[{"id":"a","path":5}]})", R"("selected":[{"id":"a","section":["s"]}]})",
          R"("selected":[],"excludedPaths":["/x",5]})"}) {
        EXPECT_THROW(decodePlan(head + tail), std::runtime_error) << tail;
    }
    Plan plan = decodePlan(head + R"("selected":[{"id":"a","path":null}]})");
    EXPECT_EQ(plan.selected, (std::vector<PlanEntry>{{"", "a", ""}}));
}

base::RunResult tovra(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("HOME=" + fs::temp_directory_path().string());
    o.spawn.environment = env;
    o.timeLimit = seconds(60);
    auto r = base::runProcess(o);
    EXPECT_TRUE(r.hasValue());
    return r.hasValue() ? r.value() : base::RunResult{};
}

std::vector<nlohmann::json> eventLines(const std::string& out) {
    std::vector<nlohmann::json> events;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        events.push_back(nlohmann::json::parse(line));
    return events;
}

// `script` run as a tool through the relay, in a child process standing for the engine: the
// relay's status (99 when it saw no summary) and what reached the engine's stdout.
std::pair<int, std::string> relayInChild(const std::string& script) {
    int out[2];
    if (::pipe(out) != 0)
        return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const auto r = runRelayed("/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin"}, nullptr);
        ::_exit(r.sawSummary ? r.status : 99);
    }
    ::close(out[1]);
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return {-1, text};
    return {WEXITSTATUS(status), text};
}

// A tool writes a 100 KB line to its event pipe in small pieces, with pauses between them:
// what reaches the engine's stdout is that line whole, between its neighbours, and the
// tool's summary comes last even though the tool wrote more after it.
TEST(EngineRelay, LongLinesArriveWholeAndTheSummaryLast) {
    const std::string script = R"(
        exec 4>&3
        printf '{"type":"start"}\n{"type":"item","path":"' >&4
        for i in 1 2 3 4; do head -c 25000 /dev/zero | tr '\0' a >&4; sleep 0.02; done
        printf '"}\n{"type":"summary","bytes":1}\n{"type":"progress"}\n' >&4)";
    const auto [status, text] = relayInChild(script);
    EXPECT_EQ(status, 0);
    const auto events = eventLines(text);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["type"], "start");
    EXPECT_EQ(events[1]["path"], std::string(100'000, 'a'));
    EXPECT_EQ(events[2]["type"], "progress");
    EXPECT_EQ(events[3]["type"], "summary");
}

TEST(EngineEntry, BatteryThroughTheRelayWithItsExitMapping) {
    base::TempDir dir;
    base::writeFile(dir.path() / "machine.json", R"({"reading":{"level":60},"keys":{}})");
    const std::vector<std::string> env = {
        "TOVRA_BATTERY_FAKE=" + (dir.path() / "machine.json").string(),
        "TOVRA_BATTERY_CONF=" + (dir.path() / "battery.conf").string(), "TOVRA_EVENTS_RUN=r_00ff"};
    auto status = tovra({"battery", "--events", "status"}, env);
    EXPECT_EQ(status.status.code, 0) << status.err;
    const auto events = eventLines(status.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "battery");
    EXPECT_EQ(events[0]["run"], "r_00ff");
    EXPECT_EQ(events[0]["level"], 60);

    auto unsupported = tovra({"battery", "--events", "maintain", "80"}, env);
    EXPECT_EQ(unsupported.status.code, 5);  // never 3: that reads as a full disk
    EXPECT_EQ(eventLines(unsupported.out).back()["type"], "error");
}

TEST(EngineEntry, ExecsStatusAndSensorsAndHandsUpdatesToItsTool) {
    auto sensors = tovra({"sensors", "--json"});
    EXPECT_EQ(sensors.status.code, 0);
    EXPECT_TRUE(nlohmann::json::accept(sensors.out));
    // The tool's own usage error and status come through; nothing reaches the event stream.
    auto refused = tovra({"updates", "--events", "--check"});
    EXPECT_EQ(refused.status.code, 2);
    EXPECT_EQ(refused.err, "Unknown option: --check\nRun tovra updates --help for the options.\n");
    EXPECT_EQ(refused.out, "");
    auto unknown = tovra({"frobnicate"});
    EXPECT_EQ(unknown.status.code, 2);
}

TEST(EngineEntry, DuplicatesDryRunStartsAsLinux) {
    base::TempDir dir;
    fs::create_directories(dir.path() / "tree/a");
    base::writeFile(dir.path() / "tree/a/one.txt", std::string(5000, 'x'));
    base::writeFile(dir.path() / "tree/two.txt", std::string(5000, 'x'));
    auto r = tovra(
        {"duplicates", "--events", "--dry-run", "--kind", "files", "--plan-out",
         (dir.path() / "plan.json").string(), "--folder", (dir.path() / "tree").string()},
        {"TOVRA_EVENTS_RUN=r_0a0b", "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto events = eventLines(r.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["type"], "start");
    EXPECT_EQ(events.front()["platform"], "linux");
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e["type"] == "start"; }),
              1);
    EXPECT_EQ(events.back()["type"], "summary");
    for (const auto& e : events)
        EXPECT_EQ(e["run"], "r_0a0b");
}

// Stopped mid-scan: an honest summary, status 130, and no tool left running.
// A stop sent to the app's whole process group may end the tool before the engine: its death by
// either stop signal is a stopped run, its summary marked so.
TEST(EngineRelay, AToolEndedByAStopSignalIsAStoppedRun) {
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const std::string script = "printf '{\"type\":\"summary\",\"bytes\":1}\\n' >&3; kill -" +
                                   std::string(signal) + " $$";
        const auto [status, text] = relayInChild(script);
        EXPECT_EQ(status, 130);
        const auto events = eventLines(text);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].value("cancelled", false));
    }
}

// The pid in the next line the engine writes to the app's end of the channel, when that line
// is "<kind> <pid>"; 0 otherwise.
static pid_t toldChild(int app, const std::string& kind) {
    std::string line;
    for (char c = 0; c != '\n';) {
        if (::read(app, &c, 1) != 1)
            return 0;
        if (c != '\n')
            line.push_back(c);
    }
    if (line.rfind(kind + " ", 0) != 0) {
        ADD_FAILURE() << line;
        return 0;
    }
    return std::stoi(line.substr(kind.size() + 1));
}

// The app's end of the tool records, on a child process standing for the engine: the engine
// starts a tool that runs its sudo only after the app has answered, and tells the app of no other.
TEST(EngineRelay, AToolThatRunsTheEnginesSudoStartsOnlyOnceTheAppKnowsOfIt) {
    base::TempDir dir;
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    base::UniqueFd app(channel[0]), engineEnd(channel[1]);
    struct stat socketStat {};
    ASSERT_EQ(::fstat(engineEnd.get(), &socketStat), 0);
    // Each tool notes the descriptors it holds and what it was told of the channel.
    const auto tool = [&](const char* name) {
        const std::string fds = (dir.path() / name).string();
        return "readlink /proc/$$/fd/* > '" + fds + "'; echo \"fd=${TOVRA_TOOL_RECORD_FD-}\" >> '" +
               fds + "'; echo ran >> '" + (dir.path() / "ran").string() + "'";
    };
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        app.reset();
        ::setenv("TOVRA_TOOL_RECORD_FD", std::to_string(engineEnd.release()).c_str(), 1);
        takeToolRecordChannel();
        RelayOptions vouched;
        std::string out;
        vouched.capturedStdout = &out;
        vouched.runsSudoForEngine = true;
        const auto first =
            runRelayed("/bin/sh", {"-c", tool("vouched")}, {"PATH=/usr/bin:/bin"}, vouched);
        // A tool of any other kind starts at once, untold, and is not handed the channel.
        const auto second = runRelayed("/bin/sh", {"-c", tool("other")},
                                       {"PATH=/usr/bin:/bin", "TOVRA_TOOL_RECORD_FD=3"}, &out);
        ::_exit(first.status == 0 && second.status == 0 && !std::getenv("TOVRA_TOOL_RECORD_FD")
                    ? 0
                    : 1);
    }
    engineEnd.reset();

    const pid_t told = toldChild(app.get(), "tool");
    ASSERT_GT(told, 0);
    EXPECT_EQ(platform::parentPid(told), engine);
    // It waits, still the engine's program, sleeping until the answer comes.
    const auto self = fs::read_symlink("/proc/self/exe");
    for (;;) {
        const auto stat = platform::readProcStat(told);
        ASSERT_TRUE(stat);
        ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(told) + "/exe"), self)
            << "the tool's program started before the app answered";
        if (stat->state == 'S')
            break;
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "ran"));
    ASSERT_EQ(::write(app.get(), "1\n", 2), 2);

    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(base::readFile(dir.path() / "ran"), "ran\nran\n");
    char more = 0;
    EXPECT_EQ(::read(app.get(), &more, 1), 0) << "told of the second tool";
    // The vouched-for tool holds the channel on descriptor 4, to tell of its own sudo; the other
    // tool holds nothing of it.
    const std::string socket = "socket:[" + std::to_string(socketStat.st_ino) + "]";
    const std::string vouchedFds = base::readFile(dir.path() / "vouched");
    EXPECT_NE(vouchedFds.find(socket), std::string::npos) << vouchedFds;
    EXPECT_NE(vouchedFds.find("fd=4\n"), std::string::npos) << vouchedFds;
    const std::string otherFds = base::readFile(dir.path() / "other");
    EXPECT_EQ(otherFds.find(socket), std::string::npos) << otherFds;
    EXPECT_NE(otherFds.find("fd=\n"), std::string::npos) << otherFds;
}

// A sudo the engine runs with the askpass helper is told of to the app as "sudo <pid>" while it is
// still the engine's own child, and becomes sudo only once the app has answered; the check for
// rights already granted, which cannot ask, is told of to nobody.
TEST(EngineRelay, TheEnginesSudoIsToldOfBeforeItBecomesSudo) {
    base::TempDir dir;
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    base::UniqueFd app(channel[0]), engineEnd(channel[1]);
    const fs::path sudo = dir.path() / "sudo", ran = dir.path() / "ran";
    base::writeFile(sudo, "#!/bin/sh\necho \"$*\" >> '" + ran.string() +
                              "'\n[ \"$1\" = -n ] && exit 1\nexit 0\n");
    fs::permissions(sudo, fs::perms::owner_all);
    base::writeFile(dir.path() / "askpass", "#!/bin/sh\n");
    fs::permissions(dir.path() / "askpass", fs::perms::owner_all);
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        app.reset();
        ::setenv("TOVRA_TOOL_RECORD_FD", std::to_string(engineEnd.release()).c_str(), 1);
        ::setenv("SUDO_ASKPASS", (dir.path() / "askpass").c_str(), 1);
        takeToolRecordChannel();
        takeAskpassHelper();
        ::_exit(sudoAdminCommands(sudo.string(), "prompt")->obtain() ? 0 : 1);
    }
    engineEnd.reset();

    const pid_t told = toldChild(app.get(), "sudo");
    ASSERT_GT(told, 0);
    EXPECT_EQ(platform::parentPid(told), engine);
    // Only the check that never asks has run; the told child waits as the engine's program.
    const auto self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(told) + "/exe"), self);
    EXPECT_EQ(base::readFile(ran), "-n -- /bin/true\n");
    ASSERT_EQ(::write(app.get(), "1\n", 2), 2);

    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(base::readFile(ran), "-n -- /bin/true\n-A -p prompt -v\n");
}

// A tool that outlives its time limit is killed, and what it left holding the pipes (here a
// program it started in the background) is not waited for.
TEST(EngineRelay, AToolPastItsTimeLimitIsKilledAndNotWaitedFor) {
    base::TempDir dir;
    const std::string left = (dir.path() / "left").string();
    RelayOptions limited;
    limited.discardStdout = true;
    limited.timeLimit = seconds(1);
    const auto r =
        runRelayed("/bin/sh", {"-c", "sleep 600 & echo $! > '" + left + "'; exec sleep 600"},
                   {"PATH=/usr/bin:/bin"}, limited);
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.status, 0);
    if (const std::string pid = base::readFile(left); !pid.empty())
        ::kill(std::stoi(pid), SIGKILL);
}

TEST(EngineEntry, InterruptedDelegatedRunEndsCancelled) {
    base::TempDir dir;
    // Above the scan's 1 MB floor, so there is real hashing to interrupt.
    for (int i = 0; i < 48; ++i) {
        fs::create_directories(dir.path() / "tree" / std::to_string(i % 6));
        base::writeFile(dir.path() / "tree" / std::to_string(i % 6) / ("f" + std::to_string(i)),
                        std::string(2 * 1024 * 1024, static_cast<char>('a' + i % 3)));
    }
    base::SpawnOptions o;
    o.argv = {"/bin/bash",
              TOVRA_ENGINE_SCRIPT,
              "duplicates",
              "--events",
              "--dry-run",
              "--kind",
              "files",
              "--plan-out",
              (dir.path() / "plan.json").string(),
              "--folder",
              (dir.path() / "tree").string()};
    o.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                                 "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string()};
    auto child = base::Child::spawn(o);
    ASSERT_TRUE(child.hasValue());
    // Interrupted as soon as the run has said it started: a fixed delay outlasts the whole scan
    // on a fast machine.
    std::string out;
    char buf[65536];
    bool interrupted = false;
    for (ssize_t n; (n = ::read(child.value().stdoutFd(), buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
        if (!interrupted && out.find('\n') != std::string::npos) {
            ::kill(child.value().pid(), SIGINT);
            interrupted = true;
        }
    }
    auto status = child.value().wait();
    ASSERT_TRUE(status.hasValue());
    if (status.value().code == 0)
        GTEST_SKIP() << "the scan finished before the interrupt arrived";
    EXPECT_EQ(status.value().code, 130);
    const auto events = eventLines(out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(events.back()["cancelled"], true);
    // No tovra-duplicates is left with our folder on its command line.
    std::error_code ec;
    for (const auto& p : fs::directory_iterator("/proc", ec)) {
        std::string cmdline;
        try {
            cmdline = base::readFile(p.path() / "cmdline");
        } catch (const std::ios_base::failure&) {
            continue;  // a process that ended between the listing and the read
        }
        EXPECT_EQ(cmdline.find((dir.path() / "tree").string()), std::string::npos) << p.path();
    }
}

}  // namespace
}  // namespace tovra::engine

namespace tovra::engine {
namespace {

// A protect list that exists but cannot be read stops the clean instead of protecting nothing.
TEST(EngineClean, UnreadableProtectListStopsBeforeAnything) {
    base::TempDir home;
    fs::create_directories(home.path() / ".local/share/tovra/protect/clean.list");  // a folder
    fs::create_directories(home.path() / ".cache/someapp");
    base::writeFile(home.path() / ".cache/someapp/blob", std::string(10000, 'x'));
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash",
                    TOVRA_ENGINE_SCRIPT,
                    "clean",
                    "--events",
                    "--dry-run",
                    "--plan-out",
                    (home.path() / "plan.json").string()};
    o.spawn.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.path().string()};
    o.timeLimit = std::chrono::seconds(60);
    auto r = base::runProcess(o);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value().status.code, 1);
    EXPECT_NE(r.value().err.find("protect list"), std::string::npos) << r.value().err;
    EXPECT_FALSE(fs::exists(home.path() / "plan.json"));
    EXPECT_TRUE(fs::exists(home.path() / ".cache/someapp/blob"));
}

}  // namespace
}  // namespace tovra::engine

namespace tovra::engine {
namespace {

std::string records(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields)
        out += f + std::string(1, '\0');
    return out;
}

TEST(EngineDuplicates, RecordsParseWholeOrNotAtAll) {
    const std::string good =
        records({"K", "files", "P", "/a/x", "1:2:3/1:4:5", "100", "/a/y", "S", "2"});
    auto parsed = parseDuplicateRecords(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, "files");
    ASSERT_EQ(parsed->entries.size(), 1u);
    EXPECT_EQ(parsed->entries[0], (DuplicateRecord{'P', "/a/x", "1:2:3", "1:4:5", "100", "/a/y"}));
    EXPECT_EQ(parsed->refused, 2);
    EXPECT_FALSE(parseDuplicateRecords(good.substr(0, good.size() - 1)));  // cut short
    EXPECT_FALSE(parseDuplicateRecords(records({"K", "files", "P", "/a/x"})));
    EXPECT_FALSE(parseDuplicateRecords(records({"K", "files"})));  // no end record
}

// The user's choice written into the dry run's plan, as the app does: the chosen copy goes to
// the Trash and the kept copy stays; applying it again finds nothing left to move.
TEST(EngineDuplicates, ApplyMovesTheChosenCopiesToTheTrash) {
    base::TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "a");
    fs::create_directories(tree / "b");
    base::writeFile(tree / "a/report.pdf", std::string(2'000'000, 'r'));
    base::writeFile(tree / "b/report.pdf", std::string(2'000'000, 'r'));
    // The scan's preview in this test's own cache: the shared temporary folder the helper gives
    // as HOME may hold another user's cache, where this user cannot write one.
    const std::vector<std::string> env = {
        "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string(),
        "XDG_CACHE_HOME=" + (dir.path() / "xdg-cache").string(),
        "XDG_DATA_HOME=" + (dir.path() / "data").string(),
        "XDG_STATE_HOME=" + (dir.path() / "state").string(), "TOVRA_ENGINE_VERSION=0.1.0"};
    const std::string plan = (dir.path() / "plan.json").string();
    auto scan = tovra({"duplicates", "--events", "--dry-run", "--kind", "files", "--plan-out", plan,
                       "--folder", tree.string()},
                      env);
    ASSERT_EQ(scan.status.code, 0) << scan.err;
    std::vector<nlohmann::json> items;
    for (const auto& e : eventLines(scan.out))
        if (e["type"] == "item")
            items.push_back(e);
    ASSERT_EQ(items.size(), 2u);
    auto doc = nlohmann::json::parse(base::readFile(plan));
    doc["keep"] = {{{"group", items[0]["group"]}, {"path", items[0]["path"]}}};
    doc["remove"] = {
        {{"group", items[1]["group"]}, {"path", items[1]["path"]}, {"bytes", items[1]["bytes"]}}};
    base::writeFile(plan, doc.dump());
    auto apply = tovra({"duplicates", "--events", "--apply-plan", plan}, env);
    ASSERT_EQ(apply.status.code, 0) << apply.err;
    const auto events = eventLines(apply.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(events.back()["items"], 1);
    const auto removed = std::find_if(events.begin(), events.end(),
                                      [](const auto& e) { return e["type"] == "removed"; });
    ASSERT_NE(removed, events.end());
    EXPECT_EQ((*removed)["to"], "trash");
    EXPECT_TRUE(fs::exists(items[0]["path"].get<std::string>()));
    EXPECT_FALSE(fs::exists(items[1]["path"].get<std::string>()));
    EXPECT_FALSE(fs::is_empty(dir.path() / "data/Trash/files"));

    auto again = tovra({"duplicates", "--events", "--apply-plan", plan}, env);
    const auto second = eventLines(again.out);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back()["items"], 0);
    EXPECT_TRUE(fs::exists(items[0]["path"].get<std::string>()));
}

}  // namespace
}  // namespace tovra::engine
