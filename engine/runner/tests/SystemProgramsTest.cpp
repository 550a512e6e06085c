#include "engine/runner/system/SystemPrograms.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// A folder only root can change, outside the world-writable /tmp: what a system folder is.
class RootOnlyFolder {
  public:
    RootOnlyFolder() {
        std::string name = "/run/tovra-test-XXXXXX";
        if (::geteuid() == 0 && ::mkdtemp(name.data()))
            path = name;
    }
    ~RootOnlyFolder() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    fs::path path;
};

void program(const fs::path& p, fs::perms mode = fs::perms(0755)) {
    fs::create_directories(p.parent_path());
    base::writeFile(p, "#!/bin/sh\n");
    fs::permissions(p, mode);
}

TEST(RootOnlyPath, EveryFolderLinkAndTheFileMustBeRootsAlone) {
    RootOnlyFolder sys;
    if (sys.path.empty())
        GTEST_SKIP() << "needs root to make a folder only root can change";
    base::TempDir user;  // another user's folder
    ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);
    program(sys.path / "bin/tool");
    program(sys.path / "bin/group-writable", fs::perms(0775));
    program(sys.path / "open/tool");
    fs::permissions(sys.path / "open", fs::perms(0777));
    program(sys.path / "bin/nobodys");
    ASSERT_EQ(::chown((sys.path / "bin/nobodys").c_str(), 65534, 65534), 0);
    program(user.path() / "tool");
    fs::create_symlink("tool", sys.path / "bin/link-to-tool");
    fs::create_symlink(sys.path / "open/tool", sys.path / "bin/link-through-open");
    fs::create_symlink(user.path() / "tool", sys.path / "bin/link-to-tmp");
    fs::create_directory_symlink(sys.path / "bin", sys.path / "alias");
    // A sticky folder anyone may write to, as /tmp, holding only root's: it is emptied at boot
    // and by age, and anyone may then make what a link into it names.
    const fs::path sticky = sys.path / "sticky";
    program(sticky / "roots/tool");
    program(sticky / "tool");
    fs::create_symlink(sys.path / "bin/tool", sticky / "roots-link");
    fs::permissions(sticky, fs::perms(01777));

    const struct {
        fs::path path;
        bool rootOnly;
    } cases[] = {
        {sys.path / "bin/tool", true},
        {sys.path / "alias/tool", true},
        {sys.path / "bin/link-to-tool", true},
        {sys.path / "bin/../bin/tool", true},
        {sys.path / "bin/group-writable", false},
        {sys.path / "open/tool", false},
        {sys.path / "bin/nobodys", false},
        {sys.path / "bin/link-through-open", false},
        {sys.path / "bin/link-to-tmp", false},
        {user.path() / "tool", false},
        {sticky / "roots/tool", false},
        {sticky / "tool", false},
        {sticky / "roots-link", false},
        {sys.path / "bin", false},
        {sys.path / "bin/missing", false},
        {"bin/tool", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rootOnlyPath(c.path.string()), c.rootOnly) << c.path;

    // Folders root makes or removes something in, by the same rule.
    const struct {
        fs::path path;
        bool rootOnly;
    } folders[] = {
        {"/", true},
        {sys.path / "bin", true},
        {sys.path / "alias", true},
        {sys.path / "open", false},
        {user.path(), false},
        {sys.path / "bin/tool", false},
        {sticky / "roots", false},
        {sticky, false},
    };
    for (const auto& f : folders)
        EXPECT_EQ(rootOnlyFolder(f.path.string()), f.rootOnly) << f.path;
}

// A program of the user's own named like a system one, first on PATH, is never what root gets;
// sudo included.
TEST(SystemProgram, FromTheFixedFoldersNeverFromPath) {
    base::TempDir user;
    for (const char* name : {"sudo", "chown", "sh"})
        program(user.path() / name);
    base::ScopedEnv path{"PATH", user.path().string() + ":/usr/bin:/bin"};
    base::ScopedEnv testMode{"TOVRA_TEST_MODE", std::nullopt};
    EXPECT_EQ(findProgram("sh"), (user.path() / "sh").string());
    for (const char* name : {"sh", "chown", "sudo"}) {
        const std::string found = systemProgram(name);
        EXPECT_NE(found.rfind(user.path().string(), 0), 0u) << found;
        if (!found.empty())
            EXPECT_TRUE(rootOnlyPath(found)) << found;
    }
    EXPECT_NE(systemProgram("sh"), "");
    EXPECT_EQ(sudoProgram(), systemProgram("sudo"));
    EXPECT_EQ(systemProgram("../bin/sh"), "");

    RootOnlyFolder sys;
    if (sys.path.empty())
        return;
    program(sys.path / "tool");
    EXPECT_EQ(systemProgram("tool", {user.path().string(), sys.path.string()}),
              (sys.path / "tool").string());
    ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);  // another user's folder
    program(user.path() / "tool");
    EXPECT_EQ(systemProgram("tool", {user.path().string()}), "");
}

// The one lookup every system program goes through: a program the user planted on PATH is not
// found, even where the system has none of that name; nor is one in a folder others than root
// can write to. A test run's stand-ins count only in a test run.
TEST(SystemProgram, NothingOnPathNorInAFolderOthersCanWrite) {
    base::TempDir user;
    const std::string planted = "tovra-planted-dpkg-query";
    program(user.path() / planted);
    base::ScopedEnv path{"PATH", user.path().string() + ":/usr/bin:/bin"};
    base::ScopedEnv standIns{"TOVRA_SYSTEM_PROGRAMS", user.path().string()};
    {
        base::ScopedEnv mode{"TOVRA_TEST_MODE", std::nullopt};
        ASSERT_EQ(findProgram(planted), (user.path() / planted).string());
        EXPECT_EQ(systemProgram(planted), "");
    }
    {
        base::ScopedEnv mode{"TOVRA_TEST_MODE", "1"};
        EXPECT_EQ(systemProgram(planted), (user.path() / planted).string());
        // The stand-ins are no sudo: that is the system's, or the one TOVRA_SUDO names.
        program(user.path() / "sudo");
        EXPECT_NE(sudoProgram(), (user.path() / "sudo").string());
    }

    // Folders a non-root can write to, whoever owns them.
    const bool root = ::geteuid() == 0;
    RootOnlyFolder sys;
    struct Case {
        std::string what;
        fs::path folder;
        fs::perms folderMode, fileMode;
    };
    std::vector<Case> cases = {
        {"the user's own folder", user.path(), fs::perms(0755), fs::perms(0755)}};
    if (root)
        for (const auto& [what, folderMode, fileMode] :
             std::vector<std::tuple<std::string, fs::perms, fs::perms>>{
                 {"root's folder open to everyone", fs::perms(0777), fs::perms(0755)},
                 {"root's folder open to its group", fs::perms(0775), fs::perms(0755)},
                 {"root's folder, the file open to its group", fs::perms(0755), fs::perms(0775)},
             })
            cases.push_back(
                {what, sys.path / ("case" + std::to_string(cases.size())), folderMode, fileMode});
    for (const Case& c : cases) {
        fs::create_directories(c.folder);
        program(c.folder / "tool", c.fileMode);
        fs::permissions(c.folder, c.folderMode);
        if (root && c.folder == user.path())
            ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);
        EXPECT_EQ(systemProgram("tool", {c.folder.string()}), "") << c.what;
    }
    if (root) {
        program(sys.path / "tool");
        EXPECT_EQ(systemProgram("tool", {sys.path.string()}), (sys.path / "tool").string());
    }
}

// Whoever builds the command, a root-only sudo is never handed a program outside root's folders.
TEST(SudoAdminCommands, RootRunsNoProgramAnyUserCouldHavePlaced) {
    RootOnlyFolder sys;
    if (sys.path.empty())
        GTEST_SKIP() << "needs root to make a folder only root can change";
    base::TempDir user;
    ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);  // another user's folder
    program(user.path() / "fstrim");
    const fs::path log = sys.path / "sudo.log";
    fs::create_directories(sys.path / "bin");
    base::writeFile(sys.path / "bin/sudo", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n");
    fs::permissions(sys.path / "bin/sudo", fs::perms(0755));
    base::ScopedEnv askpass{"SUDO_ASKPASS", std::nullopt};
    auto admin = sudoAdminCommands((sys.path / "bin/sudo").string(), "prompt");
    std::string error;
    EXPECT_FALSE(admin->run({(user.path() / "fstrim").string(), "--all"}, error));
    EXPECT_NE(error.find("not a system program"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(log));
    EXPECT_TRUE(admin->run({systemProgram("sh"), "-c", "true"}, error)) << error;
    EXPECT_EQ(base::readFile(log), "-n -- " + systemProgram("sh") + " -c true\n");
}

// Root's own runs, with no sudo: the same guard of what runs, and a file handed over as the
// command's standard input, as sudo would pass it.
TEST(RootAdminCommands, RootRunsOnlyItsOwnSystemProgramsAndActsOnWhatItIsHanded) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the engine's own root runs";
    base::ScopedEnv testMode{"TOVRA_TEST_MODE", std::nullopt};
    base::TempDir user;
    ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);  // another user's folder
    program(user.path() / "fstrim");
    auto admin = adminCommands();
    EXPECT_TRUE(admin->cached());
    std::string error;
    EXPECT_FALSE(admin->run({(user.path() / "fstrim").string(), "--all"}, error));
    EXPECT_NE(error.find("not a system program"), std::string::npos) << error;
    const fs::path file = user.path() / "handed";
    base::writeFile(file, "what root is handed");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(
        admin->runWithInput(fd, {systemProgram("cmp"), "--", "/dev/stdin", file.string()}, error))
        << error;
    ::close(fd);
    EXPECT_FALSE(admin->run({systemProgram("false")}, error));
}

// The askpass helper reaches the engine's own sudo and no other program the engine starts.
TEST(AskpassHelper, TakenFromTheEnvironmentAndGivenOnlyToSudo) {
    base::ScopedEnv askpass{"SUDO_ASKPASS", "/opt/tovra/bin/TovraAskpass"};
    takeAskpassHelper();
    EXPECT_EQ(std::getenv("SUDO_ASKPASS"), nullptr);
    EXPECT_EQ(askpassHelper(), "/opt/tovra/bin/TovraAskpass");
    const auto forSudo = environmentWithAskpass(askpassHelper());
    EXPECT_EQ(std::count(forSudo.begin(), forSudo.end(),
                         std::string("SUDO_ASKPASS=/opt/tovra/bin/TovraAskpass")),
              1);
    const ProgramRun child = runProgram({"/usr/bin/env"}, std::chrono::seconds(60));
    EXPECT_TRUE(child.ok());
    EXPECT_EQ(child.out.find("SUDO_ASKPASS"), std::string::npos) << child.out;
    // The other tests of this program set the helper in the environment themselves.
    ::unsetenv("SUDO_ASKPASS");
    takeAskpassHelper();
}

// Through the real entry: a program that an optimize task runs (here a test run's stand-in
// fc-cache) never sees the askpass helper, so no sudo it calls can reach the password.
TEST(AskpassHelper, ProgramsTheEngineRunsNeverGetIt) {
    base::TempDir dir;
    const fs::path home = dir.path() / "home", seen = dir.path() / "fc-cache.env";
    fs::create_directories(home / ".local/share/fonts");
    base::writeFile(home / ".local/share/fonts/a.ttf", "font");
    fs::create_directories(dir.path() / "bin");
    base::writeFile(dir.path() / "bin/fc-cache", "#!/bin/sh\nenv > '" + seen.string() + "'\n");
    fs::permissions(dir.path() / "bin/fc-cache", fs::perms::owner_all);
    base::writeFile(dir.path() / "askpass", "#!/bin/sh\necho secret\n");
    fs::permissions(dir.path() / "askpass", fs::perms::owner_all);
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "optimize", "--events",
                    "--only",    "cache_refresh"};
    o.spawn.environment = {"PATH=/usr/bin:/bin",
                           "TOVRA_TEST_MODE=1",
                           "TOVRA_SYSTEM_PROGRAMS=" + (dir.path() / "bin").string(),
                           "HOME=" + home.string(),
                           "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                           "TOVRA_LOG_DIR=" + (dir.path() / "logs").string(),
                           "SUDO_ASKPASS=" + (dir.path() / "askpass").string()};
    o.timeLimit = std::chrono::seconds(60);
    auto r = base::runProcess(o);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value().status.code, 0) << r.value().err;
    ASSERT_TRUE(fs::exists(seen)) << r.value().out;
    const std::string env = base::readFile(seen);
    EXPECT_NE(env.find("HOME=" + home.string()), std::string::npos);
    EXPECT_EQ(env.find("SUDO_ASKPASS"), std::string::npos) << env;
}

TEST(ExecProgram, AsLaunchersReadTheExecLine) {
    const struct {
        const char* exec;
        const char* program;
    } cases[] = {
        {"gedit %U", "gedit"},
        {"env -u LANG BAR=1 prog %U", "prog"},
        {"env -iu LANG -C /tmp prog", "prog"},
        {"/usr/bin/env --unset=LANG --chdir /tmp -- prog", "prog"},
        {"env -S \"prog --flag\" %f", "prog"},
        {"env --split-string='VAR=1 prog' %f", "prog"},
        {"\"/opt/My App/run\" %F", "/opt/My App/run"},
        {"\"/opt/My\\sApp/run\" %F", "/opt/My App/run"},
        {"/opt/My\\sApp/run %F", "/opt/My"},
        {"\"/opt/a\\\\\\\\b\"", "/opt/a\\b"},
        {"\"/opt/\\\\$x\"", "/opt/$x"},
        {"sh -c \"exit 0\"", "sh"},
        {"\"unbalanced", ""},
        {"env FOO=1", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(execProgram(c.exec), c.program) << c.exec;
}

}  // namespace
}  // namespace tovra::engine
