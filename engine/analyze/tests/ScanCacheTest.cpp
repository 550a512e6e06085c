/*
 * Exercises what the analyzer keeps between runs: one cache file per scanned folder, and a single
 * JSON store of overview sizes. Tests save through the fixture, move a replaceable clock or the
 * folder's own times, and load again to see whether the entry is fresh, stale, expired or gone.
 * Others write files by hand to check how old schemas, damage and odd records are handled. Both
 * stores share the isolated home and the clock, and the overview store also keeps state in the
 * process, so it is reset wherever a test must read the file anew.
 */
#include "engine/analyze/CacheInvalidation.h"
#include "engine/analyze/ScanCache.h"

#include <gtest/gtest.h>

#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/tests/Fixtures.h"
#include "engine/common/IsoTime.h"

namespace tovra::analyze {
namespace {

using namespace testing;
using std::chrono::hours;
using std::chrono::seconds;

// Members are built before SetUp runs, so the store is reset with the isolated home already in
// place. TearDown runs before they are destroyed.
class ScanCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { resetOverviewStoreForTesting(); }
    // An empty function replaces the one set by at(), so a fixed time does not carry over into the
    // next test.
    void TearDown() override { setAnalyzeClock({}); }
    // The time is captured by value because the clock outlives this call.
    void at(TimePoint t) {
        setAnalyzeClock([t] { return t; });
    }
    // Saved with the folder's print as a scan would take it.
    Err save(const std::string& path, ScanResult r, bool refresh = false) {
        ScanPublication pub(Context::background(), false);
        if (!r.print)
            r.print = scanPrintOf(Context::background(), path);
        // The returned error tests false on success, hence the ASSERT_FALSE around calls to
        // save().
        return saveCacheToDiskWithOptions(pub, path, r, refresh);
    }
    // TotalSize is deliberately not the sum of the entries, so getting 4242 back shows that it was
    // stored and not worked out again. Entry sizes fall from 100, largest first.
    static ScanResult result(int entries) {
        ScanResult r;
        r.TotalSize = 4242;
        r.TotalFiles = 7;
        for (int i = 0; i < entries; ++i) {
            r.Entries.push_back(DirEntry{ScanState::complete, "e" + std::to_string(i),
                                         "/p/e" + std::to_string(i), 100 - i, false, std::nullopt,
                                         false});
        }
        r.LargeFiles = {FileEntry{"f", "/p/f", 2000000}};
        return r;
    }
    IsolatedHome env;
    base::TempDir tmp;
};

TEST_F(ScanCacheTest, FreshForSevenDaysWhileTheFolderIsUnchanged) {
    std::string dir = tmp.path().string();
    // Set before saving, since save() takes the folder's print and later loads compare against it.
    setTimes(tmp.path(), 1000000, 1000000);
    TimePoint t0 = std::chrono::system_clock::now();
    at(t0);
    ASSERT_FALSE(save(dir, result(3)));
    auto back = loadCacheFromDisk(dir);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->TotalSize, 4242);
    EXPECT_EQ(back->Entries.size(), 3u);
    EXPECT_EQ(back->LargeFiles, result(3).LargeFiles);
    EXPECT_FALSE(back->NeedsRefresh);

    // 604,800 seconds are exactly seven days, and that last second still counts as fresh.
    at(t0 + seconds(604800));
    EXPECT_TRUE(loadCacheFromDisk(dir));
    at(t0 + seconds(604801));
    auto old = loadCacheFromDisk(dir);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().message, "cache expired: too old");
    EXPECT_FALSE(loadRawCacheFromDisk(dir));  // removed

    at(t0);
    ASSERT_FALSE(save(dir, result(3)));
    // A new entry was needed because the expired load deleted the first. With the clock a second
    // before the save, the entry comes from the future and is refused like one that is too old.
    at(t0 - seconds(1));
    EXPECT_EQ(loadCacheFromDisk(dir).error().message, "cache expired: too old");
}

TEST_F(ScanCacheTest, ModifiedFolderIsStaleButStillShownFor72Hours) {
    std::string dir = tmp.path().string();
    setTimes(tmp.path(), 1000000, 1000000);
    TimePoint t0 = std::chrono::system_clock::now();
    at(t0);
    // 45 entries exceed the 30 that are kept on disk.
    ASSERT_FALSE(save(dir, result(45), false));
    // Any time other than the saved one would do; this changes the folder's print while the clock
    // stands still.
    setTimes(tmp.path(), 2000000000, 2000000000);
    EXPECT_EQ(loadCacheFromDisk(dir).error().message, "cache expired: directory modified");
    // The refused load above must leave the file in place, because the stale load reads the same
    // entry. Exactly 72 hours is still accepted, one second more is not.
    at(t0 + hours(72));
    auto stale = loadStaleCacheFromDisk(dir);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->Entries.size(), 30u);
    EXPECT_TRUE(stale->NeedsRefresh);  // 45 children were cut to 30
    at(t0 + hours(72) + seconds(1));
    EXPECT_EQ(loadStaleCacheFromDisk(dir).error().message, "stale cache expired");
}

TEST_F(ScanCacheTest, UnpersistableResultsAndForeignFiles) {
    std::string dir = tmp.path().string();
    ScanResult transient = result(1);
    transient.State = ScanState::partial;
    transient.transientFailure = true;
    // Saving reports success yet writes nothing, so a passing failure is not kept as the folder's
    // result.
    EXPECT_FALSE(save(dir, transient));
    EXPECT_FALSE(loadRawCacheFromDisk(dir));

    auto file = getCachePath(dir);
    ASSERT_TRUE(file);
    CacheEntry old;
    // The entry is well formed apart from its version, so the version check alone rejects it, and
    // the file is deleted.
    old.SchemaVersion = 13;
    base::writeFile(*file, encodeCacheEntry(old));
    EXPECT_EQ(loadRawCacheFromDisk(dir).error().message, "cache schema mismatch: got 13, want 14");
    EXPECT_FALSE(fs::exists(*file));

    base::writeFile(*file, "not cbor at all");
    EXPECT_FALSE(loadRawCacheFromDisk(dir));
    EXPECT_FALSE(fs::exists(*file));
    // Unreadable bytes are moved aside and not deleted, which also frees the name for the next
    // save.
    EXPECT_TRUE(fs::exists(*file + ".corrupt"));
    // Only the owner may read, write or enter the cache folder.
    EXPECT_EQ(fs::status(env.cacheDir()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link planted in place of an entry is never followed.
    fs::remove(*file);
    fs::create_symlink(tmp.path() / "elsewhere", *file);
    EXPECT_FALSE(loadRawCacheFromDisk(dir));
}

TEST_F(ScanCacheTest, InvalidationDropsAncestryAndTree) {
    fs::create_directories(tmp.path() / "a/b/c");
    std::string a = (tmp.path() / "a").string();
    for (const std::string& p : {tmp.path().string(), a, a + "/b", a + "/b/c"}) {
        ASSERT_FALSE(save(p, result(1)));
    }
    ASSERT_FALSE(storeOverviewMeasurement(a, 99, false));
    invalidateCacheTree(a);
    // Dropping a tree works downwards: the folder above keeps its cached scan.
    EXPECT_TRUE(loadRawCacheFromDisk(tmp.path().string()));
    EXPECT_FALSE(loadRawCacheFromDisk(a));
    EXPECT_FALSE(loadRawCacheFromDisk(a + "/b/c"));
    EXPECT_FALSE(loadStoredOverviewMeasurement(a));

    // Saved again because the tree call removed it. The ancestry call then works upwards from b/c,
    // which has no entry of its own by now, and clears b and the temporary root.
    ASSERT_FALSE(save(a + "/b", result(1)));
    invalidateCacheAncestry({a + "/b/c"});
    EXPECT_FALSE(loadRawCacheFromDisk(a + "/b"));
    EXPECT_FALSE(loadRawCacheFromDisk(tmp.path().string()));
}

// What another command removed drops what was kept for it: the cached scans and stored sizes of
// the path and of every folder holding it, and the stored sizes of places inside it; a sibling
// whose name merely begins with the removed one's keeps its own.
TEST_F(ScanCacheTest, RemovedPathsDropWhatWasKeptForThemAndTheirFolders) {
    fs::create_directories(tmp.path() / "a/b/c");
    fs::create_directories(tmp.path() / "a/bb");
    const std::string a = (tmp.path() / "a").string();
    for (const std::string& p : {a, a + "/b", a + "/bb"})
        ASSERT_FALSE(save(p, result(1)));
    // Here b has only a cached scan and b/c only a stored size, so each store is checked
    // separately.
    for (const std::string& p : {a, a + "/b/c", a + "/bb"})
        ASSERT_FALSE(storeOverviewMeasurement(p, 99, false));
    forgetRemovedPaths({a + "/b"});
    EXPECT_FALSE(loadRawCacheFromDisk(a));
    EXPECT_FALSE(loadRawCacheFromDisk(a + "/b"));
    EXPECT_TRUE(loadRawCacheFromDisk(a + "/bb"));
    EXPECT_FALSE(loadStoredOverviewMeasurement(a));
    EXPECT_FALSE(loadStoredOverviewMeasurement(a + "/b/c"));
    EXPECT_TRUE(loadStoredOverviewMeasurement(a + "/bb"));
}

TEST_F(ScanCacheTest, PruningKeepsTheNewestWithinLimits) {
    fs::path dir = tmp.path() / "c";
    fs::create_directories(dir);
    TimePoint now = std::chrono::system_clock::now();
    long long nowSec = std::chrono::duration_cast<seconds>(now.time_since_epoch()).count();
    for (int i = 0; i < 6; ++i) {
        writeBytes(dir / (std::to_string(i) + ".cache"), 1000);
        // File 5 gets the latest time and file 0 the earliest, which fixes the order of removal.
        setTimes(dir / (std::to_string(i) + ".cache"), nowSec - 100 + i, nowSec - 100 + i);
    }
    writeBytes(dir / "old.cache", 10);
    setTimes(dir / "old.cache", nowSec - 8 * 86400, nowSec - 8 * 86400);
    writeBytes(dir / "entry-1.tmp", 10);
    // One second past an hour, so this temporary file counts as left behind. entry-2.tmp below is
    // new and may belong to a write in progress, so it stays.
    setTimes(dir / "entry-1.tmp", nowSec - 3601, nowSec - 3601);
    writeBytes(dir / "entry-2.tmp", 10);
    // Neither a cache entry nor a temporary file, so pruning leaves it alone.
    writeBytes(dir / "keep.txt", 10);
    // Five files hold 5,000 bytes, over the limit of 3,500; so do four with 4,000, while three
    // with 3,000 fit.
    ASSERT_FALSE(pruneAnalyzerCacheDirWithLimits(dir.string(), now, 5, 3500));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.insert(e.path().filename());
    // Five at most by count, then by bytes down to 3,000: the three newest.
    EXPECT_EQ(left,
              (std::set<std::string>{"3.cache", "4.cache", "5.cache", "entry-2.tmp", "keep.txt"}));
}

TEST_F(ScanCacheTest, OverviewStoreRules) {
    std::string p = tmp.path().string();
    // Zero is refused as a size, so an empty measurement cannot be stored.
    EXPECT_EQ(storeOverviewMeasurement(p, 0, false)->message, "invalid overview size");
    TimePoint t0 = std::chrono::system_clock::now();
    at(t0);
    ASSERT_FALSE(storeOverviewMeasurement(p, 500, true));
    auto file = getOverviewSizeStorePath();
    std::string first = base::readFile(*file);
    EXPECT_NE(first.find("\"partial\":true"), std::string::npos);
    at(t0 + hours(20));
    // Same size and same partial flag. A rewrite would carry a new update time, so equal text
    // proves that the file was left alone.
    ASSERT_FALSE(storeOverviewMeasurement(p, 500, true));
    EXPECT_EQ(base::readFile(*file), first);  // unchanged within 21 hours: not rewritten
    // A changed value is written at once, even inside the 21 hours.
    ASSERT_FALSE(storeOverviewMeasurement(p, 600, false));
    EXPECT_NE(base::readFile(*file), first);

    // Age runs from the second write, at 20 hours. After 167 hours the size is still served; at
    // exactly 168, seven days, it has expired, whereas a cached scan is still good at that very
    // second.
    at(t0 + hours(20) + hours(167));
    auto kept = loadStoredOverviewMeasurement(p);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (OverviewSize{600, false}));
    at(t0 + hours(20) + hours(168));
    EXPECT_EQ(loadStoredOverviewMeasurement(p).error().message, "snapshot expired");

    // A damaged file is set aside and the store starts empty.
    base::writeFile(*file, "{not json");
    // Drops what is held in memory, so that the next load meets the damaged file.
    resetOverviewStoreForTesting();
    EXPECT_EQ(loadStoredOverviewMeasurement(p).error().message, "snapshot not found");
    EXPECT_TRUE(fs::exists(*file + ".corrupt"));
}

TEST_F(ScanCacheTest, OverviewStoreSkipsRecordsOfAnotherShape) {
    std::string now = engine::isoTime(
        std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // The argument is a piece of JSON with its own trailing comma; an empty one leaves the field
    // out.
    auto record = [&](const std::string& partial) {
        return "{\"size\":10," + partial + "\"updated\":\"" + now + "\",\"schema_version\":14}";
    };
    auto file = getOverviewSizeStorePath();
    ASSERT_TRUE(file);
    // A partial field that is a number or null voids its own record only. A missing field is valid
    // and means false.
    base::writeFile(*file, "{\"/number\":" + record("\"partial\":1,") +
                               ",\"/null\":" + record("\"partial\":null,") + ",\"/partial\":" +
                               record("\"partial\":true,") + ",\"/whole\":" + record("") + "}");
    EXPECT_EQ(loadStoredOverviewMeasurement("/number").error().message, "snapshot not found");
    EXPECT_EQ(loadStoredOverviewMeasurement("/null").error().message, "snapshot not found");
    EXPECT_EQ(*loadStoredOverviewMeasurement("/partial"), (OverviewSize{10, true}));
    EXPECT_EQ(*loadStoredOverviewMeasurement("/whole"), (OverviewSize{10, false}));
}

TEST_F(ScanCacheTest, OverviewStoreKeepsTheNewest900) {
    // A store of 1,000 paths updated a second apart, then the 1,001st.
    long long t0 =
        std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        5000;
    std::string text = "{";
    // Starting 5,000 seconds back puts these times in the past and well within the seven days, so
    // only the count can remove a record.
    for (int i = 0; i < 1000; ++i) {
        if (i)
            text += ",";
        text += "\"/p/" + std::to_string(i) + "\":{\"size\":10,\"updated\":\"" +
                engine::isoTime(t0 + i) + "\",\"schema_version\":14}";
    }
    text += "}";
    auto file = getOverviewSizeStorePath();
    ASSERT_TRUE(file);
    base::writeFile(*file, text);
    // Loading alone trims nothing: the oldest of the 1,000 is still there.
    EXPECT_TRUE(loadStoredOverviewMeasurement("/p/0"));
    ASSERT_FALSE(storeOverviewMeasurement("/p/new", 10, false));
    // The new record makes 1,001, and cutting to 900 drops the 101 oldest, /p/0 to /p/100. That
    // leaves /p/101 as the oldest one kept.
    EXPECT_FALSE(loadStoredOverviewMeasurement("/p/100"));
    EXPECT_TRUE(loadStoredOverviewMeasurement("/p/101"));
    EXPECT_TRUE(loadStoredOverviewMeasurement("/p/new"));
    // Reading the file again shows that the trimmed set was written out and not only held in
    // memory.
    resetOverviewStoreForTesting();
    EXPECT_TRUE(loadStoredOverviewMeasurement("/p/999"));
    EXPECT_FALSE(loadStoredOverviewMeasurement("/p/100"));
}

}  // namespace
}  // namespace tovra::analyze
