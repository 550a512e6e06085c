/*
 * Runs the event-stream scans against small trees built on disk and checks the JSON lines they
 * emit. Recorder supplies the event sink, and its lines() reads the output back once a run has
 * returned, with the parts that vary by machine removed. Folder scans are checked for order,
 * depth, crediting of linked or shared data and the entry cap. Overview runs are checked for their
 * provisional and measured rows, stored sizes, concurrency and reported skips. IsolatedHome comes
 * first in these tests that scan, before a tree is built or a scan starts.
 */
#include "engine/analyze/EventsMode.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "engine/analyze/FileRules.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/tests/Fixtures.h"
#include "platform/tests/LoopMount.h"

namespace tovra::analyze {
namespace {

using namespace testing;

// A writer with a fixed clock and run id into a file the test reads back; progress lines
// (timing) are dropped and free space (the machine's) is masked.
class Recorder {
  public:
    // The file descriptor, run id and clock are fixed before events_ is built on the writer. The
    // clock returns 1000000000 seconds, which is the 2001-09-09T01:46:40Z that line() expects.
    Recorder()
        : fd_(::open((dir_.path() / "events").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)),
          writer_(fd_, "r_00ff", analyzeEventStyle(), [] { return std::int64_t{1000000000}; }),
          events_(writer_) {}
    // Closes the descriptor before the members are destroyed, so the file is no longer open here
    // when dir_ goes.
    ~Recorder() { ::close(fd_); }
    AnalyzeEvents& events() { return events_; }
    // Opens the file by path rather than reading through fd_, so the writer's offset is not
    // disturbed. Progress lines are left out of the result and, when a counter is passed, added to
    // it; the counter is not reset first.
    std::vector<std::string> lines(int* progressLines = nullptr) {
        std::vector<std::string> out;
        static const std::regex free("\"(freeBytes|freeBefore)\":[0-9]+");
        for (auto& l : testing::lines(base::readFile(dir_.path() / "events"))) {
            if (l.find("\"type\":\"progress\"") != std::string::npos) {
                if (progressLines)
                    ++*progressLines;
                continue;
            }
            // Keeps the key and replaces only the digits, so a line with "freeBytes":123 becomes
            // "freeBytes":F. A null value has no digits and passes through unchanged, which is why
            // freeAfter can still be compared as null.
            out.push_back(std::regex_replace(l, free, "\"$1\":F"));
        }
        return out;
    }

  private:
    // Declaration order matters: the directory must exist before fd_ opens a file in it, fd_
    // before writer_ takes it, and writer_ before events_ refers to it.
    base::TempDir dir_;
    int fd_;
    engine::EventWriter writer_;
    AnalyzeEvents events_;
};

const std::string kHead = R"({"v":1,"type":")";
// Builds an expected line around the fixed timestamp and run id. The body is the raw inner JSON,
// without a leading comma or closing brace. Lines are compared as text, so the order of keys is
// part of what is checked.
std::string line(const std::string& type, const std::string& body) {
    return kHead + type + R"(","ts":"2001-09-09T01:46:40Z","run":"r_00ff",)" + body + "}";
}

// Compares a whole depth-three scan line by line, so the order of rows is checked along with their
// content.
TEST(EventsMode, FolderScanGoldenStream) {
    IsolatedHome env;
    base::TempDir tmp;
    fs::path s = tmp.path() / "s";
    writeBytes(s / "a/x.bin", 5000);
    writeBytes(s / "a/sub/y.bin", 3000);
    writeBytes(s / "b.bin", 2000000);
    writeBytes(s / "empty", 0);
    // Times are set after all the writes, since writing would move them again. They give the file
    // rows a known lastAccess.
    for (const char* f : {"a/x.bin", "a/sub/y.bin", "b.bin", "empty"}) {
        setTimes(s / f, 1000000000, 1000000000);
    }
    std::string p = s.string();
    Recorder rec;
    int status = runEventsScan(Context::background(), rec.events(), p, 3);
    EXPECT_EQ(status, 0);
    const std::string at = R"("lastAccess":"2001-09-09T01:46:40Z")";
    // The first-level file comes first, then the folder twice: once with null bytes as a
    // provisional row, then with its measured 8000 (5000 + 3000). Deeper rows follow their parent,
    // and the large list comes after the tree. The empty file gets no row but is still among the 4
    // items, and the total is 2000000 + 8000 = 2008000.
    std::vector<std::string> expected = {
        line(
            "start",
            R"("command":"analyze","dryRun":true,"platform":"macos","engineVersion":"unknown","arch":"amd64","freeBytes":F)"),
        line(
            "entry",
            R"("list":"tree","path":")" + p + R"(/b.bin","name":"b.bin","parent":")" + p +
                R"(","depth":1,"bytes":2000000,"state":"complete","isDir":false,"provisional":false,)" +
                at),
        line("entry",
             R"("list":"tree","path":")" + p + R"(/a","name":"a","parent":")" + p +
                 R"(","depth":1,"bytes":null,"state":"complete","isDir":true,"provisional":true)"),
        line("entry",
             R"("list":"tree","path":")" + p + R"(/a","name":"a","parent":")" + p +
                 R"(","depth":1,"bytes":8000,"state":"complete","isDir":true,"provisional":false)"),
        line(
            "entry",
            R"("list":"tree","path":")" + p + R"(/a/x.bin","name":"x.bin","parent":")" + p +
                R"(/a","depth":2,"bytes":5000,"state":"complete","isDir":false,"provisional":false,)" +
                at),
        line(
            "entry",
            R"("list":"tree","path":")" + p + R"(/a/sub","name":"sub","parent":")" + p +
                R"(/a","depth":2,"bytes":3000,"state":"complete","isDir":true,"provisional":false)"),
        line(
            "entry",
            R"("list":"tree","path":")" + p + R"(/a/sub/y.bin","name":"y.bin","parent":")" + p +
                R"(/a/sub","depth":3,"bytes":3000,"state":"complete","isDir":false,"provisional":false,)" +
                at),
        line(
            "entry",
            R"("list":"large","path":")" + p +
                R"(/b.bin","name":"b.bin","parent":null,"depth":0,"bytes":2000000,"state":"complete","isDir":false,"provisional":false)"),
        line(
            "summary",
            R"("bytes":2008000,"items":4,"skipped":0,"failed":0,"freeBefore":F,"freeAfter":null,"partial":false,"cancelled":false,"planFile":null)"),
    };
    // A folder's running total goes out every 200 ms while it is measured; on a loaded machine
    // even this small tree can take that long, so those rows (timing) are left out.
    auto got = rec.lines();
    // Drops only provisional folder rows that carry a number. The provisional row with null bytes
    // stays, because the expected list contains it.
    std::erase_if(got, [](const std::string& l) {
        return l.find(R"("isDir":true,"provisional":true)") != std::string::npos &&
               l.find(R"("bytes":null)") == std::string::npos;
    });
    EXPECT_EQ(got, expected);
}

// A row sent while its folder was measured holds every link below it; the last row sent for a
// folder that gives a hard-linked file back to an earlier one carries its settled size.
TEST(EventsMode, TheLastRowOfEachFolderCreditsHardLinksOnce) {
    IsolatedHome env;
    base::TempDir tmp;
    buildLinkedTree(tmp.path(), "a");
    Recorder rec;
    ASSERT_EQ(runEventsScan(Context::background(), rec.events(), tmp.path().string(), 1), 0);
    // Keyed by name, with later rows overwriting earlier ones, so what remains after the loop is
    // the last size sent for each name.
    std::map<std::string, long long> last;
    for (const auto& l : rec.lines()) {
        if (l.find("\"type\":\"entry\"") == std::string::npos)
            continue;
        auto j = nlohmann::json::parse(l);
        // Provisional rows with null bytes are passed over, as they hold no number to convert.
        if (j["list"] == "tree" && j["list"] == "tree" && j["bytes"].is_number())
            last[j["name"].get<std::string>()] = j["bytes"].get<long long>();
    }
    // The linked content is credited in full to the first folder: 1048576 + 150000 = 1198576
    // bytes. The other holders of the same files end at zero.
    EXPECT_EQ(last["a"], (1 << 20) + 1500 * 100);
    EXPECT_EQ(last["b"], 0);
    EXPECT_EQ(last["ab"], 0);
    EXPECT_EQ(last["z.bin"], 0);
    EXPECT_LT(last["c"], 64 << 10);
}

// Shared data likewise: the last row of each child carries what it keeps in walk order, the
// clone in `a` its bytes, the original in `b` and a clone in the scanned folder none of them.
TEST(EventsMode, TheLastRowOfEachFolderCreditsSharedDataOnce) {
    platform::testing::XfsLoopMount xfs;
    // Sharing needs a filesystem that supports reflinks, so where the mount cannot be made the
    // test is skipped with the reason rather than failed.
    if (!xfs.mounted())
        GTEST_SKIP() << xfs.skipReason();
    IsolatedHome env;
    const fs::path root = xfs.root() / "tree";
    writeBytes(root / "b/orig.bin", 4 << 20, 'o');
    fs::create_directories(root / "a");
    const std::string orig = shellQuote((root / "b/orig.bin").string());
    // With --reflink=always, cp fails instead of falling back to an ordinary copy, so success
    // means the blocks really are shared. The first sync writes the original out before it is
    // cloned. The && chain prints "ok" only if every step worked, which makes the output
    // comparison a check on the whole setup.
    ASSERT_EQ(shell("sync && cp --reflink=always " + orig + " " +
                    shellQuote((root / "a/x.bin").string()) + " && cp --reflink=always " + orig +
                    " " + shellQuote((root / "z.bin").string()) + " && sync && echo ok"),
              "ok\n");
    Recorder rec;
    ASSERT_EQ(runEventsScan(Context::background(), rec.events(), root.string(), 1), 0);
    std::map<std::string, long long> last;
    for (const auto& l : rec.lines()) {
        if (l.find("\"type\":\"entry\"") == std::string::npos)
            continue;
        auto j = nlohmann::json::parse(l);
        if (j["list"] == "tree" && j["bytes"].is_number())
            last[j["name"].get<std::string>()] = j["bytes"].get<long long>();
    }
    // Comparing the whole map also proves that no other name got a measured row. The 4 MiB are
    // credited once, to `a`, although three files show them.
    EXPECT_EQ(last, (std::map<std::string, long long>{{"a", 4 << 20}, {"b", 0}, {"z.bin", 0}}));
}

// Here `a` is at depth 1 and `sub` at depth 2, so a limit of 1 must keep `sub` out of the stream
// although its bytes still lie below `a`.
TEST(EventsMode, DepthOneReportsOnlyTheFirstLevel) {
    IsolatedHome env;
    base::TempDir tmp;
    writeBytes(tmp.path() / "a/sub/y.bin", 3000);
    Recorder rec;
    ASSERT_EQ(runEventsScan(Context::background(), rec.events(), tmp.path().string(), 1), 0);
    for (const auto& l : rec.lines())
        EXPECT_EQ(l.find("\"depth\":2"), std::string::npos) << l;
}

// Two ways to end early differ in status and output. A path that is not a folder gives status 1
// and a single fatal error line, with no start or summary. A cancelled scan gives 130 and still
// closes its stream with a summary.
TEST(EventsMode, FailuresAndCancellation) {
    IsolatedHome env;
    base::TempDir tmp;
    writeBytes(tmp.path() / "file", 10);
    std::string file = (tmp.path() / "file").string();
    Recorder notDir;
    EXPECT_EQ(runEventsScan(Context::background(), notDir.events(), file, 3), 1);
    EXPECT_EQ(notDir.lines(), std::vector<std::string>{line(
                                  "error", R"("section":"analyze","message":"cannot analyze )" +
                                               file + R"(: Not a directory","fatal":true)")});

    // Cancelled before the scan begins, so the outcome does not depend on timing: nothing is
    // measured, and the summary has zero bytes with both partial and cancelled set.
    Context stopped = Context::background().withCancel();
    stopped.cancel();
    Recorder cancelled;
    EXPECT_EQ(runEventsScan(stopped, cancelled.events(), tmp.path().string(), 3), 130);
    auto got = cancelled.lines();
    // Asserted rather than expected, because the next check indexes the second line.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(
        got[1],
        line(
            "summary",
            R"("bytes":0,"items":0,"skipped":0,"failed":0,"freeBefore":F,"freeAfter":null,"partial":true,"cancelled":true,"planFile":null)"));
}

// The stream has eight lines for three rows: a start, three provisional entries, three measured
// ones and a summary. One progress line per row is counted separately.
TEST(EventsMode, OverviewReportsEveryRowTwiceAndSumsTheMeasured) {
    IsolatedHome env;
    writeBytes(env.home() / "Downloads/new.iso", 70000);
    writeBytes(env.home() / "notes.txt", 9000);
    base::TempDir vol;
    writeBytes(vol.path() / "d/x", 20000);
    // The insight points into the home folder, so its path overlaps the Home row. Passing it both
    // in the rows and as an insight is what makes its kind "insight" instead of "root".
    std::vector<DirEntry> insights = {{ScanState::complete, "Old Downloads (90d+)",
                                       (env.home() / "Downloads").string(), -1, true, std::nullopt,
                                       false}};
    std::vector<DirEntry> rows = {
        {ScanState::complete, "Home", env.home().string(), -1, true, std::nullopt, false},
        {ScanState::complete, "My Disk!", vol.path().string(), -1, true, std::nullopt, false},
        insights[0]};
    Recorder rec;
    int progress = 0;
    ASSERT_EQ(runEventsOverviewWithRows(Context::background(), rec.events(), rows, insights), 0);
    auto got = rec.lines(&progress);
    EXPECT_EQ(progress, 3);
    ASSERT_EQ(got.size(), 8u);
    // Expected overview line for one row. The bytes are passed as text so that the same helper can
    // write "null" for the provisional row and a number for the measured one.
    auto entry = [&](const DirEntry& r, const std::string& bytes, bool provisional,
                     const std::string& id, const std::string& kind) {
        return line("entry", R"("list":"overview","path":")" + r.Path + R"(","name":")" + r.Name +
                                 R"(","parent":null,"depth":1,"bytes":)" + bytes +
                                 R"(,"state":"complete","isDir":true,"provisional":)" +
                                 (provisional ? "true" : "false") + R"(,"id":")" + id +
                                 R"(","kind":")" + kind + "\"");
    };
    EXPECT_EQ(got[1], entry(rows[0], "null", true, "home", "root"));
    EXPECT_EQ(got[2], entry(rows[1], "null", true, "my_disk", "root"));
    EXPECT_EQ(got[3], entry(rows[2], "null", true, "old_downloads", "insight"));
    // The expected sizes come from du on the same folders instead of from the file lengths written
    // above, because overview rows report disk usage.
    long long home = duBytes(shellQuote(env.home().string()));
    long long disk = duBytes(shellQuote(vol.path().string()));
    std::set<std::string> measured(got.begin() + 4, got.begin() + 7);
    EXPECT_EQ(measured,
              (std::set<std::string>{entry(rows[0], std::to_string(home), false, "home", "root"),
                                     entry(rows[1], std::to_string(disk), false, "my_disk", "root"),
                                     entry(rows[2], "0", false, "old_downloads", "insight")}));
    // The downloads row measured 0 bytes completely: reported, not counted.
    EXPECT_EQ(
        got[7],
        line(
            "summary",
            R"("bytes":)" + std::to_string(home + disk) +
                R"(,"items":0,"skipped":0,"failed":0,"freeBefore":F,"freeAfter":null,"partial":false,"cancelled":false,"planFile":null)"));
    // The measured sizes were stored for the next overview.
    auto stored = loadStoredOverviewMeasurement(vol.path().string());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size, disk);
}

// A rescan (a fresh run) reads no kept size: a cached folder scan that a walk finds unchanged and
// a stored overview size both stand in for an ordinary run, never for a fresh one.
TEST(EventsMode, AFreshRunReadsNoKeptSize) {
    IsolatedHome env;
    base::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    writeBytes(root / "kept/a/f", 30000);
    writeBytes(root / "kept/g", 10000);
    // The tree has to be final before its print and modification time are taken below; a later
    // change would make the planted entry look out of date.
    flushTree(root);
    const std::string kept = (root / "kept").string();
    // The planted sizes, 123456789 here and 987654321 in the overview store, are far from the real
    // 40000 bytes, so the number in a row tells which source it came from.
    CacheEntry planted;
    planted.TotalSize = 123456789;
    planted.Shared = SharedRanges{};
    planted.Print = scanPrintOf(Context::background(), kept);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    planted.ModTime = modificationTime(st);
    planted.ScanTime = std::chrono::system_clock::now();
    // An ofstream does not create missing folders, so the cache folder has to be there before the
    // entry is written.
    ASSERT_TRUE(getCacheDir());
    std::ofstream(*getCachePath(kept), std::ios::binary) << encodeCacheEntry(planted);
    ASSERT_FALSE(storeOverviewMeasurement(kept, 987654321, false));
    // The bytes of the last measured row of `kept` in a list (the lines' free space is masked).
    auto rowBytes = [&](const std::vector<std::string>& lines, const std::string& list) {
        // The closing quote after the path keeps children of `kept` from matching, and the digits
        // keep out provisional rows with null bytes. If no row matches, the result is an empty
        // string, which fails the comparisons below.
        const std::regex row(R"("list":")" + list + R"(","path":")" + kept +
                             R"(".*"bytes":([0-9]+),.*"provisional":false)");
        std::string bytes;
        std::smatch m;
        for (const auto& l : lines)
            if (std::regex_search(l, m, row))
                bytes = m[1];
        return bytes;
    };
    // The ordinary run goes first, while both planted sizes are still in place. The fresh run then
    // has to ignore whatever is stored by that time.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh" : "ordinary");
        const std::string truth = std::to_string(30000 + 10000);
        Recorder scan;
        ASSERT_EQ(runEventsScan(Context::background(), scan.events(), root.string(), 1,
                                fresh ? ScanCachePolicy::bypass : ScanCachePolicy::use),
                  0);
        // Folder rows add up file lengths, so the fresh figure is exactly 30000 + 10000, while the
        // overview figure below is compared with du.
        EXPECT_EQ(rowBytes(scan.lines(), "tree"), fresh ? truth : "123456789");
        Recorder overview;
        const std::vector<DirEntry> rows = {
            {ScanState::complete, "Kept", kept, -1, true, std::nullopt, false}};
        ASSERT_EQ(
            runEventsOverviewWithRows(Context::background(), overview.events(), rows, {}, fresh),
            0);
        const std::string measured = rowBytes(overview.lines(), "overview");
        if (fresh)
            EXPECT_EQ(measured, std::to_string(duBytes(shellQuote(kept))));
        else
            EXPECT_EQ(measured, "987654321");
    }
}

// Deeper levels stop at 8,000 entries however many the tree has: 600 at depth 2 and 18,000
// at depth 3 here.
TEST(EventsMode, DeeperLevelsStopAtTheEntryCap) {
    IsolatedHome env;
    base::TempDir tmp;
    const fs::path root = tmp.path() / "wide";
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 30; ++b) {
            const fs::path folder = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
            fs::create_directories(folder);
            for (int c = 0; c < 30; ++c)
                std::ofstream(folder / ("c" + std::to_string(c))) << 'x';
        }
    Recorder rec;
    ASSERT_EQ(runEventsScan(Context::background(), rec.events(), root.string(), 3), 0);
    // Only depths 2 and 3 are counted, since the cap leaves the first level out. With 600 + 18000
    // = 18600 candidates, exactly 8000 must appear.
    int deeper = 0;
    for (const auto& l : rec.lines())
        if (l.find("\"depth\":2,") != std::string::npos ||
            l.find("\"depth\":3,") != std::string::npos)
            ++deeper;
    EXPECT_EQ(deeper, 8000);
}

// At most eight overview rows are measured at once.
TEST(EventsMode, OverviewMeasuresEightRowsAtOnce) {
    IsolatedHome env;
    base::TempDir tmp;
    std::vector<DirEntry> rows;
    // Twelve rows are more than the limit of eight, so some have to wait.
    for (int i = 0; i < 12; ++i) {
        const fs::path p = tmp.path() / ("row" + std::to_string(i));
        writeBytes(p / "f", 100);
        rows.push_back({ScanState::complete, "Row " + std::to_string(i), p.string(), -1, true,
                        std::nullopt, false});
    }
    // Atomic because the callback runs on several threads at once: `inside` is the number
    // currently in it and `most` the highest number seen.
    std::atomic<int> inside{0}, most{0};
    measureOverviewEntriesWithLimit(
        rows, {}, std::chrono::seconds(30),
        [&](const MeasuredRow&) {
            const int now = ++inside;
            // Raises `most` to `now` without losing a higher value from another thread. A failed
            // exchange reloads `seen`: with now 5 and seen 3, if another thread has stored 6, seen
            // becomes 6 and the loop ends.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Long enough for every row to be inside at once, were it let in.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            --inside;
        },
        Context::background());
    EXPECT_LE(most.load(), 8);
    // The lower bound shows that rows do overlap. It asks for two, not eight, so a slow machine
    // that starts threads late can still pass.
    EXPECT_GE(most.load(), 2);
}

// An overview row says what it could not read: a measurement cut short by its time limit is
// named as such; a place two rows hold (an insight inside the home folder) counts once, and
// places a row counted without naming count with it unless another row holds it.
TEST(EventsMode, OverviewRowsSayWhatTheyCouldNotRead) {
    IsolatedHome env;
    base::TempDir tmp;
    writeBytes(tmp.path() / "row/f", 100000);
    const std::vector<DirEntry> rows = {
        {ScanState::complete, "Row", (tmp.path() / "row").string(), -1, true, std::nullopt, false}};
    // One nanosecond has passed before any measuring can finish, so the row is cut short every
    // time.
    const auto cut = measureOverviewEntriesWithLimit(rows, {}, std::chrono::nanoseconds(1));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_NE(cut[0].row.State, ScanState::complete);
    EXPECT_EQ(
        cut[0].skipped.notes,
        (std::vector<SkipNote>{{rows[0].Path, "timeout", "measuring stopped at its time limit"}}));

    auto row = [](const std::string& path, std::int64_t size, std::vector<std::string> named,
                  std::int64_t count) {
        MeasuredRow m{{ScanState::partial, path, path, size, true, std::nullopt, false}, {}};
        for (const auto& p : named)
            m.skipped.add(SkipNote{p, "no_permission", ""});
        // Set after the notes are added, so it is the full number of skipped places, named and
        // unnamed together. The first row below has 5 with 2 named, which leaves 3 unnamed.
        m.skipped.count = count;
        return m;
    };
    const Skips all =
        overviewSkips({row("/h", 100, {"/h/.cache/a", "/h/x"}, 5),
                       row("/h/.cache", 50, {"/h/.cache/a"}, 3), row("/usr", 10, {}, 2)});
    // Named: /h/.cache/a and /h/x; unnamed: 3 of /h's own and 2 of /usr's, not /h/.cache's 2.
    EXPECT_EQ(all.count, 2 + 3 + 2);
    // /h/.cache/a is named by two rows but appears once among the notes.
    EXPECT_EQ(all.notes.size(), 2u);
}

TEST(EventsMode, OverviewIdsAndKinds) {
    auto row = [](std::string name, std::string path) {
        return DirEntry{
            ScanState::complete, std::move(name), std::move(path), -1, true, std::nullopt, false};
    };
    // Words are lowercased and joined with underscores, and a capital after a small letter starts
    // a new word, so "DerivedData" becomes "derived_data".
    EXPECT_EQ(overviewID(row("Xcode DerivedData", "/x")), "xcode_derived_data");
    // The overview's own rows keep their ids under the names the app shows too.
    for (const auto& [name, id] : {std::pair{"User data", "user_library"},
                                   {"System programs", "applications"},
                                   {"System data", "system_library"}})
        EXPECT_EQ(overviewID(row(name, "/r")), id) << name;
    // A path under /media gives the id "volume" whatever the row is called. The same kind of name
    // under /data keeps an id made from its name, with the punctuation dropped.
    EXPECT_EQ(overviewID(row("Backup", "/media/Backup")), "volume");
    EXPECT_EQ(overviewID(row("My Disk!", "/data/My Disk!")), "my_disk");
    // The first argument lists the insight paths, and a row whose path is among them is an
    // insight. Otherwise the path decides: under /Volumes it is a volume, and a plain path such as
    // /x is a root.
    EXPECT_EQ(overviewKind({"/i"}, row("x", "/i")), "insight");
    EXPECT_EQ(overviewKind({}, row("x", "/Volumes/x")), "volume");
    EXPECT_EQ(overviewKind({}, row("x", "/x")), "root");
}

}  // namespace
}  // namespace tovra::analyze
