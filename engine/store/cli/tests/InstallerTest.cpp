// tovra-store-installer run as root for the user 65534: what it makes is that user's and
// carries no privilege, and whatever is not the user's or not the announced package is refused.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/store/cli/Package.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

// Serves as both user and group id. The environment strings in the helpers below spell 65534 out,
// so a change here has to be made there too, or the ownership checks compare against the wrong
// user.
constexpr uid_t kUser = 65534;

// One member of a test package. The defaults describe a plain file of mode 0644, so a case names
// only what it needs to differ in.
struct Entry {
    std::string path;
    unsigned type = AE_IFREG;
    mode_t mode = 0644;
    std::string data;
    std::string link;  // a symbolic link's target, or a hard link's first name
};

// Writes the entries in the order given and without checking them, so a test can build packages
// that the installer must refuse. The ASSERT inside it leaves only this function, which is why it
// returns void.
void writeTar(const fs::path& file, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* x = archive_entry_new();
        archive_entry_set_pathname(x, e.path.c_str());
        archive_entry_set_filetype(x, e.type);
        archive_entry_set_perm(x, e.mode);
        // A symbolic link is known by its type, while a hard link is any other entry with a
        // non-empty link. Tool.app/b, a regular file with link Tool.app/a, is therefore written as
        // a hard link.
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(x, e.link.c_str());
        else if (!e.link.empty())
            archive_entry_set_hardlink(x, e.link.c_str());
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(x, makedev(1, 3));
        // The size goes into the header, which is written ahead of the data, so it has to be set
        // before archive_write_header. Folders, links and devices carry empty data and get size 0.
        archive_entry_set_size(x, static_cast<la_int64_t>(e.data.size()));
        archive_write_header(a, x);
        archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(x);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// What one installer run left: its exit status and everything it wrote to standard error. The
// initial -1 is no status a finished run can give.
struct Ran {
    int status = -1;
    std::string err;
};

// Gives each test its own applications folder with a staging folder in it, both owned by kUser,
// inside a temporary folder that stays root's. Tests build a package with package(), run the real
// installer binary on it through install() or installer(), then look at the exit status, the
// messages and the files left on disk.
class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the installer gives what it makes to another user";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        // The folder it makes belongs to root, which one refusal case relies on by using it as the
        // target.
        char tmpl[] = "/tmp/store-installer-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        target_ = root_ / "Applications";
        fs::create_directories(target_);
        // The installer compares the target's owner with SUDO_UID, so without this chown each
        // install would stop at the ownership check.
        ASSERT_EQ(::chown(target_.c_str(), kUser, kUser), 0);
        staging_ = std::string(kStagingPrefix) + "abc123";
        makeStaging(0700);
    }
    void TearDown() override {
        // root_ is still empty when SetUp skipped the test, and TearDown runs even then.
        if (!root_.empty())
            fs::remove_all(root_);
    }
    // Also called after the folder was removed, to give the next case an empty one. The mode is
    // set by chmod because the one create_directory gives depends on the umask.
    void makeStaging(mode_t mode) {
        const fs::path s = target_ / staging_;
        fs::create_directory(s);
        ASSERT_EQ(::chown(s.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod(s.c_str(), mode), 0);
    }
    fs::path package(const std::vector<Entry>& entries) {
        // The counter gives each package its own file, so a test can hold several at once, such as
        // version 1.0 and its update.
        const fs::path file = root_ / ("package" + std::to_string(++packages_) + ".tar");
        writeTar(file, entries);
        return file;
    }
    static std::string digestOf(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const std::string d = sha256OfDescriptor(fd);
        ::close(fd);
        return d;
    }

    // `consumed`: how far the installer read its standard input.
    Ran installer(const std::vector<std::string>& args, const fs::path& input,
                  std::vector<std::string> env = {"SUDO_UID=65534", "SUDO_GID=65534"},
                  off_t* consumed = nullptr) {
        // The environment is built from the argument and PATH alone, so SUDO_ variables of the
        // test run itself never reach the installer.
        std::vector<std::string> argv = {TOVRA_STORE_INSTALLER_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("PATH=/usr/bin:/bin");
        // These arrays point into the strings of argv and env, which must not grow or change from
        // here until execve has used them.
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env)
            e.push_back(s.data());
        e.push_back(nullptr);
        // Both ends close on exec, while the copy dup2 makes as descriptor 2 stays open. The
        // parent closes its own write end after the fork; otherwise the read loop below would
        // never see the end of the pipe.
        int err[2];
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in, 0);
            ::dup2(err[1], 2);
            ::execve(a[0], a.data(), e.data());
            ::_exit(127);
        }
        ::close(err[1]);
        Ran r;
        char buffer[4096];
        // The pipe is drained before waitpid: an installer blocked on a full pipe would never exit
        // if the parent waited first.
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            r.err.append(buffer, static_cast<std::size_t>(n));
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An exit status is at most 255, so 1000 marks a run ended by a signal and matches no
        // expected value.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        if (consumed)
            *consumed = ::lseek(in, 0, SEEK_CUR);
        ::close(in);
        return r;
    }
    // An empty digest or a missing length is taken from the file as it is now. Tests that change
    // the file after measuring it pass the earlier values themselves.
    Ran install(const fs::path& pkg, const std::string& digest = "",
                std::optional<std::uint64_t> length = std::nullopt, off_t* consumed = nullptr) {
        return installer({"--sha256", digest.empty() ? digestOf(pkg) : digest, "--length",
                          std::to_string(length.value_or(fs::file_size(pkg))), "--target",
                          target_.string(), "--staging", staging_},
                         pkg, {"SUDO_UID=65534", "SUDO_GID=65534"}, consumed);
    }
    // Everything in the applications folder but the staging folder.
    std::vector<std::string> placed() {
        // Directory order is unspecified, so callers compare only with an empty list or a single
        // name.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(target_))
            if (e.path().filename() != staging_)
                out.push_back(e.path().filename().string());
        return out;
    }

    fs::path root_, target_;
    std::string staging_;
    int packages_ = 0;
};

// A valid package whose modes carry set-user-id, set-group-id and sticky bits for the installer to
// drop. Contents/bin is left out on purpose, so that it has to be created for the files below it.
// Versions differ only in the version text; the bundleID stays the same, so 2.0 can replace 1.0.
std::vector<Entry> tool(const std::string& version) {
    return {{"Tool.app", AE_IFDIR, 06755},
            {"Tool.app/Contents", AE_IFDIR, 0755},
            {"Tool.app/Contents/Shared", AE_IFDIR, 01777},
            {"Tool.app/Contents/bin/tool", AE_IFREG, 04755, "#!/bin/sh\necho " + version + "\n"},
            {"Tool.app/Contents/bin/group", AE_IFREG, 02711, "g"},
            {"Tool.app/Contents/Info.json", AE_IFREG, 0644,
             R"({"bundleID":"org.Tool","version":")" + version + "\"}"}};
}

TEST_F(InstallerTest, InstallsForTheAskingUserWithoutPrivilegeBits) {
    const Ran r = install(package(tool("1.0")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("PackageKit: Registered bundle file://" + target_.string() +
                         "/Tool.app/ for uid 0\n"),
              std::string::npos)
        << r.err;
    const fs::path app = target_ / "Tool.app";
    std::map<std::string, mode_t> modes;
    for (const auto& e : fs::recursive_directory_iterator(app)) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUser) << e.path();
        EXPECT_EQ(st.st_gid, kUser) << e.path();
        // The mask keeps the three special bits along with the permissions, so a leftover 04755
        // would show up as such and not pass for 0755.
        modes[fs::relative(e.path(), app).string()] = st.st_mode & 07777;
    }
    // The recursive iterator yields what is inside the app but not the app folder itself, so that
    // one is checked apart: packed as 06755, it must end as 0755.
    struct stat top {};
    ASSERT_EQ(::lstat(app.c_str(), &top), 0);
    EXPECT_EQ(top.st_uid, kUser);
    EXPECT_EQ(top.st_mode & 07777, 0755u);
    EXPECT_EQ(modes["Contents/bin/tool"], 0755u);
    EXPECT_EQ(modes["Contents/bin/group"], 0711u);
    // Only the sticky bit goes: 01777 becomes 0777, with write access for others kept as packed.
    EXPECT_EQ(modes["Contents/Shared"], 0777u);
    EXPECT_EQ(modes["Contents/bin"], 0755u) << "a folder the package does not list";

    // The receipt comes in on standard input; it is root's, its folder the user's.
    const fs::path receipt = root_ / "receipt";
    std::ofstream(receipt) << R"({"adamID":7})";
    const Ran copied = installer({"--receipt", "--app", app.string()}, receipt);
    ASSERT_EQ(copied.status, 0) << copied.err;
    struct stat st {};
    ASSERT_EQ(::lstat((app / "Contents/_MASReceipt/receipt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::lstat((app / "Contents/_MASReceipt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);

    // An update is exchanged into place; the copy it replaced waits in the staging folder.
    const Ran update = install(package(tool("2.0")));
    ASSERT_EQ(update.status, 0) << update.err;
    std::ifstream info(app / "Contents/Info.json");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(info), {}).find("2.0"), std::string::npos);
    // The receipt was added to the installed 1.0 copy and is in neither package, so finding it in
    // the staging folder shows that the old copy was moved there whole.
    EXPECT_TRUE(fs::exists(target_ / staging_ / "Tool.app/Contents/_MASReceipt/receipt"));
}

// Each case must end with status 1, its own message and nothing placed. Checking the message
// matters because a package refused for another reason would also give status 1.
TEST_F(InstallerTest, RefusesWhatIsNotTheUsersOrNotThePackage) {
    const fs::path good = package(tool("1.0"));
    struct Case {
        const char* what;
        // Held as a function so that an attempt runs only when the loop reaches it, against the
        // staging folder renewed after the previous case.
        std::function<Ran()> attempt;
        const char* says;
    };
    const Case cases[] = {
        {"bytes other than the announced ones", [&] { return install(good, std::string(64, 'a')); },
         "digest mismatch"},
        // Root that ran it itself installs for root alone, never into a folder of another's.
        {"a root without sudo's variables",
         [&] {
             // With neither variable set and a real uid of 0, the asking user is 0:0, and the
             // target owned by 65534 is then refused.
             return installer(
                 {"--sha256", digestOf(good), "--length", std::to_string(fs::file_size(good)),
                  "--target", target_.string(), "--staging", staging_},
                 good, {});
         },
         "does not belong to the user who asked"},
        {"a root with half of sudo's variables",
         [&] {
             // One variable is enough to rule out the plain root case, and the missing SUDO_GID
             // then yields no group, so the run stops before any folder is opened.
             return installer(
                 {"--sha256", digestOf(good), "--length", std::to_string(fs::file_size(good)),
                  "--target", target_.string(), "--staging", staging_},
                 good, {"SUDO_UID=" + std::to_string(kUser)});
         },
         "no user to install for"},
        {"a target of root's",
         [&] {
             // The target is opened and its owner checked before the staging name is looked up in
             // it, so it does not matter that root_ holds no such folder.
             return installer(
                 {"--sha256", digestOf(good), "--length", std::to_string(fs::file_size(good)),
                  "--target", root_.string(), "--staging", staging_},
                 good);
         },
         "does not belong to the user who asked"},
        {"a staging folder others may enter",
         [&] {
             ::chmod((target_ / staging_).c_str(), 0755);
             // Mode 0755 masked with 077 leaves 055, which is not zero, so the installer refuses
             // even though the owner is right.
             const Ran r = install(good);
             ::chmod((target_ / staging_).c_str(), 0700);
             return r;
         },
         "is open to others"},
        {"a staging folder that is a link",
         [&] {
             // The link's name has the accepted prefix and its target is a proper staging folder,
             // so only the refusal to follow a link can stop this run. The link is removed and
             // staging_ restored before returning, since placed() would otherwise list one of the
             // two names.
             const std::string real = staging_;
             staging_ = std::string(kStagingPrefix) + "link";
             fs::create_directory_symlink(target_ / real, target_ / staging_);
             const Ran r = install(good);
             fs::remove(target_ / staging_);
             staging_ = real;
             return r;
         },
         "a link, or missing"},
        {"a device",
         [&] {
             // The digest and length are taken from the package itself, so this and the following
             // cases pass those checks and are refused over what the package contains.
             return install(
                 package({{"Tool.app", AE_IFDIR, 0755}, {"Tool.app/null", AE_IFCHR, 0666}}));
         },
         "neither file nor folder"},
        {"a symbolic link",
         [&] {
             return install(package({{"Tool.app", AE_IFDIR, 0755},
                                     {"Tool.app/shadow", AE_IFLNK, 0777, "", "/etc/shadow"}}));
         },
         "neither file nor folder"},
        {"a hard link",
         [&] {
             return install(package({{"Tool.app", AE_IFDIR, 0755},
                                     {"Tool.app/a", AE_IFREG, 0644, "a"},
                                     {"Tool.app/b", AE_IFREG, 0644, "", "Tool.app/a"}}));
         },
         "neither file nor folder"},
        {"a name that leaves the app",
         [&] {
             // Seen from the staging folder, Tool.app/../../x is x in the applications folder,
             // where placed() would list it.
             return install(package(
                 {{"Tool.app", AE_IFDIR, 0755}, {"Tool.app/../../x", AE_IFREG, 0644, "x"}}));
         },
         "leaves its folder"},
        {"an absolute name",
         [&] {
             return install(package({{"/Tool.app/x", AE_IFREG, 0644, "x"}}));
         },
         "absolute"},
        {"two apps",
         [&] {
             return install(
                 package({{"Tool.app", AE_IFDIR, 0755}, {"Other.app/x", AE_IFREG, 0644, "x"}}));
         },
         "exactly one app folder"},
    };
    for (const Case& c : cases) {
        const Ran r = c.attempt();
        // Status 1 is the installer's own refusal; 64 would mean a command line it did not accept,
        // and 127 that it could not be started.
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(placed(), std::vector<std::string>{}) << c.what;
        EXPECT_FALSE(fs::exists(root_ / "x")) << c.what;
        // What a refused package left is in the staging folder, the user's to clear.
        for (const auto& e : fs::recursive_directory_iterator(target_ / staging_)) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            EXPECT_EQ(st.st_uid, kUser) << c.what << ": " << e.path();
        }
        // Leftovers would carry over into the next case, so the folder is removed and made anew.
        fs::remove_all(target_ / staging_);
        makeStaging(0700);
    }
}

// The package grows after the store checked it (a sparse 1 TiB, free for whoever does it): root
// reads one byte past the checked length, no further, writes nothing past it and installs
// nothing. A length with no room for it is refused before anything is read.
TEST_F(InstallerTest, CopiesNoMoreThanTheCheckedLengthIntoRoomItChecked) {
    const fs::path pkg = package(tool("1.0"));
    const std::uint64_t length = fs::file_size(pkg);
    // Length and digest are taken before the file grows, standing for what the store checked.
    // Leaving them to install() would hash the whole enlarged file.
    const std::string digest = digestOf(pkg);
    ASSERT_EQ(::truncate(pkg.c_str(), off_t{1} << 40), 0);
    off_t consumed = -1;
    const Ran grown = install(pkg, digest, length, &consumed);
    EXPECT_EQ(grown.status, 1);
    EXPECT_NE(grown.err.find("longer than the " + std::to_string(length) + " bytes"),
              std::string::npos)
        << grown.err;
    // The installer's standard input shares its file offset with the descriptor the helper kept,
    // so the offset tells how much was read. The one byte beyond the length is what shows that the
    // input goes on.
    EXPECT_EQ(consumed, static_cast<off_t>(length) + 1) << "read one byte past the length";
    EXPECT_EQ(placed(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(target_ / staging_)) << "nothing unpacked";

    // Announces 2 TiB (1 << 41), twice the sparse file's size. The case needs a file system with
    // less than that free where the private copy is made.
    const Ran shorter = install(pkg, digest, std::uint64_t{1} << 41, &consumed);
    EXPECT_EQ(shorter.status, 1);
    EXPECT_NE(shorter.err.find("no room for the package's"), std::string::npos) << shorter.err;
    EXPECT_EQ(consumed, 0) << "nothing read before the room was checked";

    // Cutting the file back to its first length restores the original bytes, so the old digest
    // matches again. The run that follows shows that an input of exactly the announced length is
    // accepted.
    ASSERT_EQ(::truncate(pkg.c_str(), static_cast<off_t>(length)), 0);
    const Ran exact = install(pkg, digest, length, &consumed);
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(placed(), std::vector<std::string>{"Tool.app"});
}

}  // namespace
}  // namespace tovra::store
