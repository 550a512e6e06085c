/*
 * Tests the rows of the overview screen and how each is measured. One part builds rows from an
 * isolated home folder and reads mount table text; another measures the Downloads, home and other
 * folders and checks the stored result; the last decides which folders may be offered for
 * cleaning. The tests steer the code through HOME, USER and XDG_DATA_HOME, so the environment has
 * to be set before the call that reads it.
 */
#include "engine/analyze/Overview.h"

#include <gtest/gtest.h>

#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/tests/Fixtures.h"
#include "platform/Mounts.h"

namespace tovra::analyze {
namespace {

using namespace testing;

TEST(Overview, RowsFollowTheHomeFolder) {
    IsolatedHome env;
    resetOverviewStoreForTesting();
    // These folders exist before the rows are asked for; the last three rows expected below stand
    // for them, in this order.
    fs::create_directories(env.home() / "Downloads");
    fs::create_directories(env.home() / ".gradle/caches");
    fs::create_directories(env.state() / "data/flatpak");
    auto rows = createOverviewEntries();
    std::vector<std::string> names;
    for (const auto& r : rows) {
        names.push_back(r.Name);
        // Building the rows measures nothing: -1 cannot be mistaken for the size of an empty
        // folder.
        EXPECT_EQ(r.Size, -1);
        EXPECT_TRUE(r.IsDir);
    }
    // Guards the fixed indexes and the names.end() - 3 below. Rows between the first four and the
    // last three are not checked, as they may differ by machine.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "Home");
    EXPECT_EQ(rows[0].Path, env.home().string());
    EXPECT_EQ(names[1], "User data");
    EXPECT_EQ(rows[1].Path, (env.state() / "data").string());
    EXPECT_EQ(names[2], "System programs");
    EXPECT_EQ(names[3], "System data");
    auto tail = std::vector<std::string>(names.end() - 3, names.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"Old Downloads (90d+)", "Gradle Cache", "Flatpak Data"}));

    ::setenv("HOME", "", 1);
    EXPECT_TRUE(createInsightEntries().empty());
    auto bare = createOverviewEntries();
    // Without a home folder, System programs moves up from third place to first.
    EXPECT_EQ(bare[0].Name, "System programs");
}

TEST(Overview, MountTableRows) {
    // The optional fields before the lone dash vary (master:1, shared:2, none), so type and source
    // have to be found from the dash and not by column. \040 is the octal escape for a space in a
    // mount point.
    auto mounts = platform::parseMountInfo(
        "36 35 98:0 / /mnt1 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 35 8:17 / /media/u/My\\040Disk rw shared:2 - ext4 /dev/sdb1 rw\n"
        "41 35 0:5 / /proc rw - proc proc rw\n"
        "garbage\n");
    // Four lines give three mounts: the malformed one is skipped without failing the rest.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[1].mountPoint, "/media/u/My Disk");
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
    EXPECT_FALSE(mounts[1].readOnly);
    ::setenv("USER", "u", 1);
    // USER was just set to u, which makes /media/u the folder that holds this user's volumes.
    EXPECT_TRUE(isVolumeParent("/media/u"));
    EXPECT_TRUE(isVolumeParent("/Volumes"));
    EXPECT_FALSE(isVolumeParent("/home"));
}

TEST(Overview, OldDownloadsCountOnlyWhatIsOlderThan90Days) {
    IsolatedHome env;
    fs::path dl = env.home() / "Downloads";
    long long now = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    writeBytes(dl / "recent.iso", 1000);
    // Only the last argument puts the file in the past; the other time stays at now, so the age
    // cannot come from that one. At 89 days the file is a day short of the limit.
    setTimes(dl / "recent.iso", now, now - 89 * 86400);
    writeBytes(dl / "old.iso", 3000);
    setTimes(dl / "old.iso", now, now - 91 * 86400);
    writeBytes(dl / ".hidden", 5000);
    // Far past the limit, yet absent from the expected sum: hidden entries do not count.
    setTimes(dl / ".hidden", now, now - 200 * 86400);
    writeBytes(dl / "olddir/a", 7000);
    // Set after the file inside is written, because adding an entry renews the folder's
    // modification time. The file itself is new, so the folder's own age decides for its whole
    // content.
    setTimes(dl / "olddir", now, now - 100 * 86400);
    EXPECT_TRUE(isOldDownloadsOverviewPath(dl.string()));
    Sized s = measureOldDownloads(Context::background(), dl.string(), 90);
    ASSERT_FALSE(s.err);
    // The loose file counts as its 3,000 bytes, the old folder as its full disk usage.
    EXPECT_EQ(s.bytes, 3000 + duBytes(shellQuote((dl / "olddir").string())));
}

TEST(Overview, HomeRowLeavesOutItsLibraryAndCloudFoldersAndIsStored) {
    IsolatedHome env;
    resetOverviewStoreForTesting();
    ::unsetenv("XDG_DATA_HOME");  // the user library is then ~/.local/share, inside home
    writeBytes(env.home() / "doc.bin", 50000);
    writeBytes(env.home() / ".local/share/app/data.bin", 400000);
    writeBytes(env.home() / "CloudStorage/remote.bin", 300000);
    std::string h = env.home().string();
    // With no publication given, the result is still stored, as the load below shows.
    Sized s = measureOverviewSizeWithPublication(Context::background(), h, nullptr);
    ASSERT_FALSE(s.err) << s.err->message;
    long long whole = duBytes(shellQuote(h));
    long long library = duBytes(shellQuote(h + "/.local/share"));
    long long cloud = duBytes(shellQuote(h + "/CloudStorage"));
    EXPECT_EQ(s.bytes, whole - library - cloud);
    auto stored = loadStoredOverviewMeasurement(h);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size, s.bytes);

    // A cancelled publication neither stores nor reports a size.
    fs::path other = env.home() / "doc2";
    // A path not measured before, so a failed load afterwards proves that this call stored
    // nothing.
    writeBytes(other / "x", 10000);
    ScanPublication pub(Context::background(), false);
    pub.cancel();
    Sized refused = measureOverviewSizeWithPublication(Context::background(), other.string(), &pub);
    EXPECT_TRUE(isCancellation(refused.err));
    EXPECT_FALSE(loadStoredOverviewMeasurement(other.string()));
}

TEST(Overview, CleanableFolders) {
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "p/node_modules");
    fs::create_directories(tmp.path() / "Library/Caches/x/node_modules");
    fs::create_directories(tmp.path() / ".cache/x/node_modules");
    fs::create_directories(tmp.path() / "tagged");
    fs::create_directories(tmp.path() / "othertag");
    // Both tag files carry the same signature and differ only in the creator line, so the
    // signature alone does not make a folder cleanable.
    base::writeFile(tmp.path() / "tagged/CACHEDIR.TAG",
                    "Signature: 8a477f597d28d172789f06886806bc55\n# created by cargo\n");
    base::writeFile(tmp.path() / "othertag/CACHEDIR.TAG",
                    "Signature: 8a477f597d28d172789f06886806bc55\n# created by ccache\n");
    EXPECT_TRUE(isCleanableDir((tmp.path() / "p/node_modules").string()));
    // The same folder name is refused once it lies inside a cache folder, in either layout.
    EXPECT_FALSE(isCleanableDir((tmp.path() / "Library/Caches/x/node_modules").string()));
    EXPECT_FALSE(isCleanableDir((tmp.path() / ".cache/x/node_modules").string()));
    EXPECT_TRUE(isCleanableDir((tmp.path() / "tagged").string()));
    EXPECT_FALSE(isCleanableDir((tmp.path() / "othertag").string()));
    EXPECT_FALSE(isCleanableDir(""));
}

}  // namespace
}  // namespace tovra::analyze
