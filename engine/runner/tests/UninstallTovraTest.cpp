#include "engine/runner/selfuninstall/UninstallTovra.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "base/tests/TempDir.h"
#include "engine/runner/tests/FakeHomeEnv.h"
#include "platform/Paths.h"
#include "platform/tests/StandInPrograms.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// A user install under ~/.local beside another program's files, with a link folder.
class SelfUninstall : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* rel :
             {".local/bin/tovra-app", ".local/bin/tovra-app.sha256", ".local/bin/TovraAskpass",
              ".local/bin/TovraAskpass.sha256", ".local/share/tovra/engine/tovra",
              ".local/share/applications/tovra.desktop",
              ".local/share/icons/hicolor/scalable/apps/tovra.svg",
              ".local/share/tovra/app-icons/DockIconD2.svg", ".local/bin/tovra-picture-decoder",
              ".local/bin/tovra-menu", ".config/autostart/app.corvane.tovra.desktop",
              ".local/bin/other-program", ".local/share/applications/other.desktop",
              ".config/autostart/other.desktop", ".cache/other/blob"})
            put(rel);
        // put() takes paths relative to the home, so the platform's absolute folder is converted
        // first.
        put(fs::relative(platform::appSupportDir() / "protect/clean.list", home).string());
        // Gives --caches something to take; the expected output names the whole cache folder, not
        // this file.
        put(fs::relative(platform::appCacheDir() / "previews/p", home).string());
        dpkgOwns(false);
    }
    // Writes the file's own relative path as its content, creating parent folders as needed.
    void put(const std::string& rel) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, rel);
    }
    // Rewrites the fake dpkg-query, so a test can switch the answer between runs. For yes it
    // echoes its third argument back as a path owned by the package; for no it exits 1, as when no
    // package matches.
    void dpkgOwns(bool yes) {
        fs::create_directories(dir.path() / "bin");
        base::writeFile(dir.path() / "bin/dpkg-query",
                        yes ? "#!/bin/sh\necho \"tovra: $3\"\n" : "#!/bin/sh\nexit 1\n");
        // The script needs the execute bit to be started as a program.
        fs::permissions(dir.path() / "bin/dpkg-query", fs::perms::owner_all);
    }
    // O_TRUNC makes each call start with empty output files, so stdoutText and stderrText hold the
    // latest run only. removedLinks is not reset and adds up over a test's runs.
    int run(const std::vector<std::string>& args) {
        const fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
        UninstallTovraContext ctx;
        ctx.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ctx.err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ctx.run = "r_5e1f";
        ctx.links.ours = [this](const fs::path& d) { return ourLinks.count(d.string()) > 0; };
        // Records the folder and reports success without deleting anything.
        ctx.links.remove = [this](const fs::path& d) {
            removedLinks.push_back(d.string());
            return true;
        };
        const int status = runUninstallTovra(args, ctx);
        ::close(ctx.out);
        ::close(ctx.err);
        stdoutText = base::readFile(out);
        stderrText = base::readFile(err);
        return status;
    }
    // Lists regular files only, relative to the home. Trashed files are skipped, so a file moved
    // to the Trash counts as gone; folders left empty do not show up.
    std::set<std::string> remaining() const {
        std::set<std::string> out;
        for (auto it = fs::recursive_directory_iterator(home);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file() && it->path().string().find("/Trash/") == std::string::npos)
                out.insert(fs::relative(it->path(), home).string());
        return out;
    }

    // Declaration order matters: env, home and standIns are initialised from dir or env, so those
    // must come first.
    base::TempDir dir;
    testing::FakeHomeEnv env{dir.path()};
    fs::path home = env.home;
    platform::testing::StandInPrograms standIns{dir.path() / "bin"};
    std::set<std::string> ourLinks;
    std::vector<std::string> removedLinks;
    std::string stdoutText, stderrText;
};

TEST_F(SelfUninstall, DryRunListsAndTheRunTrashesOnlyTovrasFiles) {
    // No link file is created; this entry alone makes the folder's link count as ours.
    // /usr/local/bin is not in the set, so the expected output has no line for it.
    ourLinks = {(home / ".local/bin").string()};
    const std::vector<std::string> args = {
        "--app", (home / ".local").string(), "--cli",   (home / ".local/bin").string(),
        "--cli", "/usr/local/bin",           "--caches"};
    const auto before = remaining();
    auto dry = args;
    dry.push_back("--dry-run");
    ASSERT_EQ(run(dry), 0) << stderrText;
    EXPECT_EQ(remaining(), before);
    const std::string h = home.string();
    // Compared as one string, so the order is checked too: the link comes first and the app itself
    // last.
    const std::string expected = "Would remove: " + h +
                                 "/.local/bin/tovra\n"
                                 "Would remove: " +
                                 h +
                                 "/.config/autostart/app.corvane.tovra.desktop\n"
                                 "Would remove: " +
                                 platform::appCacheDir().string() +
                                 "\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/share/applications/tovra.desktop\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/share/icons/hicolor/scalable/apps/tovra.svg\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/bin/TovraAskpass.sha256\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/bin/TovraAskpass\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/bin/tovra-app.sha256\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/share/tovra/engine\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/share/tovra/app-icons\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/bin/tovra-picture-decoder\n"
                                 "Would remove: " +
                                 h +
                                 "/.local/bin/tovra-menu\n"
                                 "Would remove: " +
                                 h + "/.local/bin/tovra-app\n";
    EXPECT_EQ(stdoutText, expected);

    ASSERT_EQ(run(args), 0) << stderrText;
    // One entry after two runs also shows that the dry run never called the remover.
    EXPECT_EQ(removedLinks, std::vector<std::string>{h + "/.local/bin"});
    std::string moved = expected;
    // 14 is the length of "Would remove: ". The replacement does not contain that text, so the
    // loop ends.
    for (std::size_t at; (at = moved.find("Would remove: ")) != std::string::npos;)
        moved.replace(at, 14, "Moved to Trash: ");
    // The link line comes first and reads "Removed: ", since links go through the callback and not
    // to the Trash.
    moved.replace(0, moved.find('\n') + 1, "Removed: " + h + "/.local/bin/tovra\n");
    EXPECT_EQ(stdoutText, moved);
    // The settings were not asked for; the other programs' files stay.
    const std::set<std::string> kept = {
        ".local/bin/other-program", ".local/share/applications/other.desktop",
        ".config/autostart/other.desktop", ".cache/other/blob",
        fs::relative(platform::appSupportDir() / "protect/clean.list", home).string()};
    EXPECT_EQ(remaining(), kept);
    // remaining() leaves out the Trash, so this confirms the app was moved there and not deleted.
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/tovra-app"));
}

// The settings folder holds the engine folder under this prefix: it goes once, whole.
TEST_F(SelfUninstall, SettingsFolderTakesTheEngineFolderWithIt) {
    // Here --app names the program file itself, where the other tests pass the prefix folder.
    ASSERT_EQ(run({"--app", (home / ".local/bin/tovra-app").string(), "--settings"}), 0)
        << stderrText;
    EXPECT_NE(stdoutText.find("Moved to Trash: " + platform::appSupportDir().string() + "\n"),
              std::string::npos);
    // The engine folder must not get a line of its own once its parent has been moved.
    EXPECT_EQ(stdoutText.find("/engine"), std::string::npos) << stdoutText;
    EXPECT_FALSE(fs::exists(platform::appSupportDir()));
    EXPECT_TRUE(fs::exists(home / ".local/bin/other-program"));
}

// Every refusal returns 2 and leaves the home's files as they were.
TEST_F(SelfUninstall, RefusedInstallsKeepEverything) {
    const auto before = remaining();
    dpkgOwns(true);
    EXPECT_EQ(run({"--app", (home / ".local").string()}), 2);
    EXPECT_NE(stderrText.find("Tovra was installed by the package manager; remove it with apt."),
              std::string::npos)
        << stderrText;
    // Clears the package claim, so the refusals below come from the arguments: a missing folder, a
    // relative path, and an unknown option beside a valid prefix.
    dpkgOwns(false);
    EXPECT_EQ(run({"--app", (home / "nowhere").string()}), 2);
    EXPECT_EQ(run({"--app", "relative/path"}), 2);
    EXPECT_EQ(run({"--app", (home / ".local").string(), "--everything"}), 2);
    EXPECT_EQ(remaining(), before);
    EXPECT_TRUE(stdoutText.empty());
}

}  // namespace
}  // namespace tovra::engine
