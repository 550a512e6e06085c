/*
 * Checks that a running process is accepted only as the very file expected at a path, installed
 * where others cannot change it, and that a recorded digest is read strictly. Running starts a
 * real program from a fixture folder, and the tests then alter modes, files or the peer's start
 * time around it and ask again. The last test writes different texts next to an executable and
 * reads them back.
 */
#include "app/askpass/core/CodeCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/askpass/core/tests/FixtureDir.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "platform/ProcFs.h"

using namespace tovra;
using namespace tovra::askpass;
namespace fs = std::filesystem;

namespace {

// Keeps a copy of sleep alive as the process to be checked. The argument of 30 seconds outlasts
// the checks; the destructor kills the child and then waits for it, so none is left behind as a
// zombie.
struct Running {
    base::Child child;
    explicit Running(const fs::path& program)
        : child([&] {
              base::SpawnOptions o;
              o.argv = {program.string(), "30"};
              o.out = base::Stdio::null;
              o.err = base::Stdio::null;
              return std::move(base::Child::spawn(o).value());
          }()) {}
    ~Running() {
        child.signal(SIGKILL);
        (void)child.wait();
    }
    pid_t pid() const { return child.pid(); }
};

}  // namespace

TEST(CodeCheck, AcceptsOnlyTheSafelyInstalledFileAtThePath) {
    FixtureDir fixture;
    auto tool = fixture.install("/bin/sleep", "bin/tool");
    auto twin = fixture.install("/bin/sleep", "bin/twin");
    Running run(tool);
    auto digest = CodeCheck::digestOfFile(tool);
    ASSERT_TRUE(digest);

    // No digest given means that only the file and its place are checked; a digest, when given,
    // must match as well.
    EXPECT_TRUE(CodeCheck::isValid(run.pid(), tool.string(), std::nullopt));
    EXPECT_TRUE(CodeCheck::isValid(run.pid(), tool.string(), digest));
    EXPECT_FALSE(CodeCheck::isValid(run.pid(), tool.string(), CodeCheck::Digest{}));
    // Same bytes, other file.
    EXPECT_FALSE(CodeCheck::isValid(run.pid(), twin.string(), std::nullopt));
    EXPECT_FALSE(CodeCheck::isValid(999999999, tool.string(), std::nullopt));

    ::chmod(tool.c_str(), 0775);
    // Write permission for the group on the file is enough to refuse it. Below, the file is in
    // order again and its folder is writable for others, which is refused too.
    EXPECT_FALSE(CodeCheck::isValid(run.pid(), tool.string(), std::nullopt));
    ::chmod(tool.c_str(), 0755);
    ::chmod(tool.parent_path().c_str(), 0757);
    EXPECT_FALSE(CodeCheck::isValid(run.pid(), tool.string(), std::nullopt));
    ::chmod(tool.parent_path().c_str(), 0755);
    // With both modes restored the same process is accepted again, so the answer reflects the
    // state at the time of the call.
    EXPECT_TRUE(CodeCheck::isValid(run.pid(), tool.string(), std::nullopt));

    auto start = platform::processStartTime(run.pid());
    ASSERT_TRUE(start);
    AskpassWire::Peer peer{run.pid(), ::getuid(), ::getgid(), *start};
    EXPECT_TRUE(CodeCheck::isValid(peer, tool.string(), digest));
    peer.startTime += 1;  // what a process that took over the pid would show
    EXPECT_FALSE(CodeCheck::isValid(peer, tool.string(), digest));

    // A file renamed over the path after the process started is not what runs.
    fs::rename(twin, tool);
    EXPECT_FALSE(CodeCheck::isValid(run.pid(), tool.string(), std::nullopt));
}

TEST(CodeCheck, RefusesProgramsInFoldersOthersCanWrite) {
    base::TempDir open;  // under /tmp, which anyone may write to
    auto tool = open.path() / "tool";
    // The tool's own folder is new and temporary; it is the folder above it, open to all, that
    // decides the refusal.
    fs::copy_file("/bin/sleep", tool);
    Running run(tool);
    EXPECT_FALSE(CodeCheck::isSafelyInstalled(tool.string()));
    EXPECT_FALSE(CodeCheck::isValid(run.pid(), tool.string(), std::nullopt));
}

TEST(CodeCheck, RecordedDigests) {
    FixtureDir fixture;
    auto exe = fixture.install("/bin/true", "bin/app");
    auto digest = CodeCheck::digestOfFile(exe);
    ASSERT_TRUE(digest);
    std::string hex;
    for (auto b : *digest) {
        // Room for two hex digits and the closing null. A digest of 32 bytes gives 64 digits.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    auto record = [&](const std::string& text) {
        // Each call replaces the whole text beside the executable, so a shorter record keeps no
        // tail of the one before.
        std::ofstream(exe.string() + ".sha256", std::ios::trunc) << text;
        return CodeCheck::recordedDigest(exe.string());
    };

    auto none = CodeCheck::recordedDigest(exe.string());
    ASSERT_TRUE(none);
    // Two layers: the call succeeded, and what it returned is empty. Having no record is a normal
    // answer, not an error.
    EXPECT_FALSE(*none);
    EXPECT_EQ(record(hex + "\n"), std::optional(*digest));
    EXPECT_EQ(record(hex), std::optional(*digest));
    using E = CodeCheck::DigestError;
    EXPECT_EQ(record(hex.substr(0, 63)), base::unexpected(E::malformed));
    // One newline after the 64 digits is accepted, but a file name after them is not. The other
    // two texts fail on length, with 63 digits, and on a letter that is not hex.
    EXPECT_EQ(record(hex + " bin/app"), base::unexpected(E::malformed));
    EXPECT_EQ(record(std::string(64, 'g')), base::unexpected(E::malformed));
    fs::remove(exe.string() + ".sha256");
    // Something is at the record's path but it cannot be read as a file. That must come back as an
    // error, or it would look the same as having no record.
    fs::create_directory(exe.string() + ".sha256");
    EXPECT_EQ(CodeCheck::recordedDigest(exe.string()), base::unexpected(E::unreadable));
}
