/*
 * Checks how a helper's pid is traced to the app that may answer it: sudo must be the helper's
 * parent, a recorded engine run must account for that sudo, and the app's executable must sit
 * further up. FakeTree takes the place of the kernel's process table, so a test can put any chain
 * of processes in front of the policy. The standard tree and the standard records agree on pids
 * and start times and pass together; the case tables then alter that pair and state the app's pid
 * or the refusal. appProcess() without a registry judges by the tree alone. The last test checks
 * the ancestor walk by itself.
 */
#include "app/askpass/core/AskpassPolicy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

using namespace tovra;
using namespace tovra::askpass;
using Refusal = AskpassPolicy::Refusal;

namespace {

// One row of the fake process table. Rows are filled by position, so {20, "/usr/bin/sudo", 4000}
// sets parent, path and start and leaves ids and name at their defaults. Reordering the fields
// changes what such rows mean.
struct Proc {
    pid_t parent = 0;
    std::optional<std::string> path;  // none: the kernel hides it from us
    // Registry entries must repeat this value for a process whose row gives no start, as {30,
    // 1000} does below.
    std::uint64_t start = 1000;
    platform::ProcIds ids{::getuid(), 4242, 4242};  // not root, whoever runs the test
    std::string name = "proc";
};

class FakeTree : public ProcessTree {
  public:
    std::map<pid_t, Proc> procs;

    // An unknown pid and a known one with a hidden path both give nothing here. Only ids() and
    // name() tell the two apart.
    std::optional<std::string> path(pid_t pid) const override {
        auto it = procs.find(pid);
        return it == procs.end() ? std::nullopt : it->second.path;
    }
    // An unknown pid has no parent, which ends a walk up the tree at that point.
    std::optional<pid_t> parent(pid_t pid) const override {
        auto it = procs.find(pid);
        if (it == procs.end())
            return std::nullopt;
        return it->second.parent;
    }
    // Pid and start time together stand for one process. A record of {20, 2000} stops matching
    // once the row for 20 says 2001, which is how a reused pid is noticed.
    std::optional<std::uint64_t> startTime(pid_t pid) const override {
        auto it = procs.find(pid);
        if (it == procs.end())
            return std::nullopt;
        return it->second.start;
    }
    std::optional<platform::ProcIds> ids(pid_t pid) const override {
        auto it = procs.find(pid);
        if (it == procs.end())
            return std::nullopt;
        return it->second.ids;
    }
    std::optional<std::string> name(pid_t pid) const override {
        auto it = procs.find(pid);
        if (it == procs.end())
            return std::nullopt;
        return it->second.name;
    }
};

const std::string bundle = "/opt/tovra";
const std::string appExe = bundle + "/bin/tovra-app";
const std::string helperExe = bundle + "/bin/TovraAskpass";

// init 1 → app 10 → engine 20 (recorded) → sudo 40 (told of by 20) → helper 50; 30 is a program
// the engine runs
FakeTree standardTree() {
    FakeTree t;
    t.procs[1] = {0, "/sbin/init"};
    t.procs[10] = {1, appExe};
    // The start times of 20 and 40 are the ones recordStandardRuns() names; change them in both
    // places or the unaltered chain is refused.
    t.procs[20] = {10, "/opt/tovra/bin/tovra-engine", 2000};
    t.procs[30] = {20, "/home/u/.local/bin/fc-cache"};
    t.procs[40] = {20, "/usr/bin/sudo", 4000};
    t.procs[50] = {40, helperExe};
    return t;
}

void recordStandardRuns(RunRegistry& runs) {
    runs.record({20, 2000});
    // The three pairs are the engine's run, the process that told of the sudo, and the sudo
    // itself. Here the engine is both run and teller; when a tool tells, the second pair is the
    // tool's.
    runs.recordSudo({20, 2000}, {20, 2000}, {40, 4000});
}

}  // namespace

TEST(AskpassPolicy, PathsFollowTheHelperLocation) {
    // The bundle is what remains after the last two parts, "bin" and the helper's name, are taken
    // off. A bare name has no such parts to lose, so its bundle comes out empty.
    auto policy = AskpassPolicy::fromHelperPath("/no/such/place/bin/TovraAskpass");
    EXPECT_EQ(policy.bundlePath(), "/no/such/place");
    EXPECT_EQ(policy.helperPath(), "/no/such/place/bin/TovraAskpass");
    EXPECT_EQ(policy.appExecutablePath(), "/no/such/place/bin/tovra-app");
    // A bare name that names no file where the test runs (a real one would be resolved first).
    EXPECT_EQ(AskpassPolicy::fromHelperPath("NoTovraAskpassHere").bundlePath(), "");
    EXPECT_EQ(policy, AskpassPolicy("/no/such/place"));
}

// Each case gets a fresh tree and registry, so the order of the cases does not matter. The altered
// copy is judged from helper 50, and the result is either the app's pid or one refusal.
TEST(AskpassPolicy, AppSideChainOverRecordedRuns) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; everything they
        // change comes in through the arguments.
        void (*change)(FakeTree&, RunRegistry&);
        base::Expected<pid_t, Refusal> expected;
    };
    const Case cases[] = {
        {"the engine's own sudo, told of", [](FakeTree&, RunRegistry&) {}, pid_t{10}},
        {"a child of the engine that became sudo untold (a program that exec'd it)",
         [](FakeTree&, RunRegistry& r) {
             // Forgetting the run drops the sudo told of under it, and recording the run again
             // brings back the run alone. Process 40 is still sudo and still a child of 20, yet
             // parentage without the telling is not enough.
             r.forget({20, 2000});
             r.record({20, 2000});
         },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"sudo run by a program the engine started",
         [](FakeTree& t, RunRegistry&) { t.procs[40].parent = 30; },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"sudo told of by a tool the engine vouched for",
         [](FakeTree& t, RunRegistry& r) {
             t.procs[41] = {30, "/usr/bin/sudo", 4100};
             t.procs[50].parent = 41;
             r.recordTool({20, 2000}, {30, 1000});
             // The teller is tool 30 and the new sudo 41 is its direct child, so teller and parent
             // agree. The start times 1000 and 4100 are those in the two rows.
             r.recordSudo({20, 2000}, {30, 1000}, {41, 4100});
         },
         pid_t{10}},
        {"a vouched-for tool that became sudo itself, untold",
         [](FakeTree& t, RunRegistry& r) {
             t.procs[30].path = "/usr/bin/sudo";
             t.procs[50].parent = 30;
             // Vouching for 30 as a tool lets it tell of a sudo. It does not make 30 an accepted
             // sudo when its own executable turns into one.
             r.recordTool({20, 2000}, {30, 1000});
         },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"sudo run by a program that tool started",
         [](FakeTree& t, RunRegistry& r) {
             t.procs[35] = {30, "/usr/bin/brew"};
             // Process 35 now stands between the tool and sudo 40. The record still says that 20
             // told of 40, but 20 is no longer its parent.
             t.procs[40].parent = 35;
             r.recordTool({20, 2000}, {30, 1000});
         },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"a program that tool started became sudo untold (brew exec'd it)",
         [](FakeTree& t, RunRegistry& r) {
             t.procs[35] = {30, "/usr/bin/sudo", 3500};
             t.procs[50].parent = 35;
             // Only 30 is vouched for. Its child 35 does not inherit that, and no recordSudo()
             // names 35.
             r.recordTool({20, 2000}, {30, 1000});
         },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"told of by a tool whose run has ended",
         [](FakeTree& t, RunRegistry& r) {
             t.procs[41] = {30, "/usr/bin/sudo", 4100};
             t.procs[50].parent = 41;
             r.recordTool({20, 2000}, {30, 1000});
             r.recordSudo({20, 2000}, {30, 1000}, {41, 4100});
             // Ending run 20 also ends what tool 30 told of under it, although the rows for 30 and
             // 41 still match their records.
             r.forget({20, 2000});
         },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"the told pid now names a later process",
         [](FakeTree& t, RunRegistry&) { t.procs[40].start = 4001; },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"the told sudo is no longer the child of the process that told",
         [](FakeTree& t, RunRegistry&) { t.procs[40].parent = 1; },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"helper's parent is not sudo", [](FakeTree& t, RunRegistry&) { t.procs[50].parent = 30; },
         base::unexpected(Refusal::parentNotSudo)},
        {"an identical copy of sudo elsewhere",
         [](FakeTree& t, RunRegistry&) { t.procs[40].path = "/home/u/sudo"; },
         base::unexpected(Refusal::parentNotSudo)},
        {"helper's parent gone", [](FakeTree& t, RunRegistry&) { t.procs.erase(40); },
         base::unexpected(Refusal::parentNotSudo)},
        {"set-uid sudo whose executable is hidden",
         [](FakeTree& t, RunRegistry&) {
             // With no path to compare, the policy falls back on ids and name, and it needs both:
             // the two cases after this one each supply just one of them and are refused.
             t.procs[40].path.reset();
             t.procs[40].ids = {::getuid(), 0, 0};
             t.procs[40].name = "sudo";
         },
         pid_t{10}},
        {"hidden executable named sudo but not set-uid root",
         [](FakeTree& t, RunRegistry&) {
             t.procs[40].path.reset();
             // The ids stay at 4242 here. A name alone proves nothing, since a program can choose
             // its own.
             t.procs[40].name = "sudo";
         },
         base::unexpected(Refusal::parentNotSudo)},
        {"hidden set-uid executable of another name",
         [](FakeTree& t, RunRegistry&) {
             t.procs[40].path.reset();
             t.procs[40].ids = {::getuid(), 0, 0};
             t.procs[40].name = "pkexec";
         },
         base::unexpected(Refusal::parentNotSudo)},
        {"no recorded run above sudo",
         [](FakeTree&, RunRegistry& r) {
             // The run is not recorded again, unlike in the untold case above. The refusal is the
             // same, so a caller cannot tell the two apart by it.
             r.forget({20, 2000});
         },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"recorded run's pid now names a later process",
         [](FakeTree& t, RunRegistry&) { t.procs[20].start = 2001; },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"sudo started by the app itself",
         [](FakeTree& t, RunRegistry&) { t.procs[40].parent = 10; },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"engine run of another copy of the app",
         [](FakeTree& t, RunRegistry&) { t.procs[10].path = "/other/bin/tovra-app"; },
         base::unexpected(Refusal::noAppAbove)},
        {"app process gone", [](FakeTree& t, RunRegistry&) { t.procs.erase(10); },
         base::unexpected(Refusal::noAppAbove)},
    };
    for (const auto& c : cases) {
        FakeTree tree = standardTree();
        RunRegistry runs;
        recordStandardRuns(runs);
        // The change comes after the standard records so that it can take them back with forget()
        // or add to them.
        c.change(tree, runs);
        AskpassPolicy policy(bundle, tree);
        EXPECT_EQ(policy.appProcess(50, runs), c.expected) << c.what;
    }
}

TEST(AskpassPolicy, NearestAppWithinSixtyFourLevels) {
    // helper 50 → sudo 40 → engine 20 → chain of plain processes → app at the top.
    auto treeWithAppAt = [](int levels) {
        // The level counts from engine 20, not from the helper. With levels = 1 the loop is
        // skipped and the app is the direct parent of 20; with 64 the loop puts in shells 1001 to
        // 1063 and the app is the 64th process above the engine.
        FakeTree t;
        t.procs[50] = {40, helperExe};
        t.procs[40] = {20, "/usr/bin/sudo"};
        pid_t child = 20;
        for (int level = 1; level < levels; ++level) {
            pid_t parent = 1000 + level;
            t.procs[child].parent = parent;
            // Parent 0 is only a placeholder: the next pass, or the line after the loop for the
            // last shell, links this row to the one above it.
            t.procs[parent] = {0, "/bin/sh"};
            child = parent;
        }
        t.procs[child].parent = 999;
        t.procs[999] = {1, appExe};
        t.procs[1] = {0, "/sbin/init"};
        t.procs[20].start = 2000;
        // A path other than the engine's, and the app is still found: with a registry the recorded
        // pid and start time identify the engine, not its executable.
        t.procs[20].path = "/bin/bash";
        return t;
    };
    RunRegistry runs;
    runs.record({20, 2000});
    // Sudo 40 is recorded with 1000 because its row in this tree keeps the default start, unlike
    // the 4000 of the standard tree.
    runs.recordSudo({20, 2000}, {20, 2000}, {40, 1000});
    auto at64 = treeWithAppAt(64);
    EXPECT_EQ(AskpassPolicy(bundle, at64).appProcess(50, runs), pid_t{999});
    auto at65 = treeWithAppAt(65);
    EXPECT_EQ(AskpassPolicy(bundle, at65).appProcess(50, runs),
              base::unexpected(Refusal::noAppAbove));

    // Two app processes above the engine: the nearer one is the app.
    FakeTree two = standardTree();
    two.procs[10].parent = 5;
    // Process 5 carries the same executable path as 10, so only the distance from the engine
    // decides between them.
    two.procs[5] = {1, appExe};
    RunRegistry standard;
    recordStandardRuns(standard);
    EXPECT_EQ(AskpassPolicy(bundle, two).appProcess(50, standard), pid_t{10});
}

// Without a registry, told sudos and start times play no part. What stays required is that sudo is
// the helper's parent, that the app is above it, and that some process lies between the two.
TEST(AskpassPolicy, HelperSideChainNeedsSudoAndTheAppAboveIt) {
    struct Case {
        const char* what;
        void (*change)(FakeTree&);
        base::Expected<pid_t, Refusal> expected;
    };
    const Case cases[] = {
        {"sudo below the engine below the app", [](FakeTree&) {}, pid_t{10}},
        {"parent is not sudo", [](FakeTree& t) { t.procs[40].path = "/bin/sh"; },
         base::unexpected(Refusal::parentNotSudo)},
        {"sudo started by the app itself", [](FakeTree& t) { t.procs[40].parent = 10; },
         base::unexpected(Refusal::sudoNotFromEngine)},
        {"no app above", [](FakeTree& t) { t.procs[10].path = "/usr/bin/gnome-terminal"; },
         base::unexpected(Refusal::noAppAbove)},
    };
    for (const auto& c : cases) {
        FakeTree tree = standardTree();
        c.change(tree);
        EXPECT_EQ(AskpassPolicy(bundle, tree).appProcess(50), c.expected) << c.what;
    }
}

// The list runs from the nearest ancestor upwards, leaves out the pid asked about, includes init,
// and never includes the 0 that init has as its parent. The second argument caps its length.
TEST(ProcessTree, AncestorsStopAtInitLimitsAndLoops) {
    FakeTree t = standardTree();
    EXPECT_EQ(t.ancestors(50, 64), (std::vector<pid_t>{40, 20, 10, 1}));
    EXPECT_EQ(t.ancestors(50, 2), (std::vector<pid_t>{40, 20}));
    EXPECT_EQ(t.ancestors(50, 0), (std::vector<pid_t>{}));
    EXPECT_EQ(t.ancestors(10, 64), (std::vector<pid_t>{1}));
    EXPECT_EQ(t.ancestors(1, 64), (std::vector<pid_t>{}));
    EXPECT_EQ(t.ancestors(12345, 64), (std::vector<pid_t>{}));
    // A process that is its own parent would otherwise fill the list with 7 up to the limit.
    t.procs[7] = {7, "/x"};
    EXPECT_EQ(t.ancestors(7, 64), (std::vector<pid_t>{}));

    // The limit of 1 keeps the expected list independent of what runs above the test's own parent.
    EXPECT_EQ(ProcessTree::live().ancestors(::getpid(), 1), (std::vector<pid_t>{::getppid()}));
    EXPECT_EQ(ProcessTree::resolved("/no/such/file"), "/no/such/file");
}
