#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/JsonText.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/common/IsoTime.h"
#include "engine/duplicates/cli/ContentHash.h"
#include "engine/duplicates/cli/Plan.h"
#include "engine/duplicates/cli/Verify.h"
#include "engine/duplicates/cli/tests/ToolRun.h"
#include "platform/tests/LoopMount.h"

namespace tovra::duplicates {
namespace {
namespace fs = std::filesystem;
using base::readFile;
using base::writeFile;
using testing::runTool;
using testing::ToolRun;

struct stat lstatOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

std::string identityOf(const fs::path& p) {
    struct stat st = lstatOf(p);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_mtim.tv_sec);
}

// Records are NUL-terminated fields; shown here with "|" for readable comparisons.
std::string records(std::string data) {
    for (char& c : data) {
        if (c == '\0')
            c = '|';
    }
    return data;
}

// A scan's aftermath made by hand: files on disk, the preview list of run r_5ca9 and a plan
// that lists what the user chose.
class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TOVRA_CACHE_DIR", cache.path().c_str(), 1);
        files = fs::canonical(tmp.path());
    }
    void TearDown() override { ::unsetenv("TOVRA_CACHE_DIR"); }

    Member file(const fs::path& p, const std::string& content, bool keep) {
        writeFile(p, content);
        struct stat st = lstatOf(p);
        Member m;
        m.path = p;
        m.bytes = static_cast<std::uint64_t>(st.st_size);
        m.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
        m.keep = keep;
        m.selected = !keep;
        return m;
    }
    std::string hashOf(const fs::path& p) {
        return content_hash(p, std::make_shared<std::atomic<bool>>(false)).value();
    }
    void savePreview(const std::vector<Group>& groups, bool images = false) {
        ASSERT_TRUE(plan::save_preview("r_5ca9", images, groups));
    }
    fs::path writePlan(const std::vector<std::pair<std::string, fs::path>>& remove,
                       const std::vector<std::pair<std::string, fs::path>>& keep = {},
                       const std::string& run = "r_5ca9") {
        nlohmann::ordered_json plan = {{"v", 1},
                                       {"command", "duplicates"},
                                       {"run", run},
                                       {"createdAt", engine::isoTime(engine::nowSeconds())},
                                       {"engineVersion", "9.9"}};
        plan["remove"] = nlohmann::ordered_json::array();
        for (const auto& [g, p] : remove)
            plan["remove"].push_back({{"group", g}, {"path", p}});
        plan["keep"] = nlohmann::ordered_json::array();
        for (const auto& [g, p] : keep)
            plan["keep"].push_back({{"group", g}, {"path", p}});
        fs::path file = cache.path() / ("selected-" + std::to_string(++plans) + ".json");
        std::string text;  // as the app writes it: a name that is not UTF-8 with its exact twin
        base::appendJson(text, plan, base::JsonEscaping::standard);
        writeFile(file, text);
        return file;
    }
    ToolRun verify(const fs::path& planFile, std::vector<std::string> extra = {}) {
        ToolRun r;
        r.args = {"--verify-plan", planFile.string()};
        r.args.insert(r.args.end(), extra.begin(), extra.end());
        r.env = {{"TOVRA_CACHE_DIR", cache.path().string()},
                 {"TOVRA_ENGINE_VERSION", "9.9"},
                 {"HOME", tmp.path().string()}};
        r.unset = {"TOVRA_EVENTS_FD_READY", "TOVRA_PLAN_MAX_AGE_SEC", "TOVRA_EVENTS_RUN"};
        return r;
    }

    base::TempDir tmp, cache;
    fs::path files;
    int plans = 0;
};

TEST_F(VerifyTest, OnlyCopiesThatAreStillSafeArePassed) {
    const std::string same = "identical content";
    Member a = file(files / "a", same, true), b = file(files / "b", same, false),
           c = file(files / "c", same, false), d = file(files / "d", same, true);
    Member lib = file(files / "e", same, false);
    lib.removable = false;
    Member f = file(files / "f", same, false), g = file(files / "g", same, false);
    Member h = file(files / "h", same, false);
    const std::string hash = hashOf(files / "a");
    savePreview({Group{"g_1", hash, {a, b, c}}, Group{"g_2", hash, {d, lib, f, g, h}}});

    // After the scan: c is touched, f rewritten in place with its time put back, g deleted,
    // h replaced by a link.
    struct utimbuf later {
        1000, 1000
    };
    ::utime((files / "c").c_str(), &later);
    writeFile(files / "f", "IDENTICAL CONTENT");
    struct utimbuf back {
        static_cast<time_t>(f.modified), static_cast<time_t>(f.modified)
    };
    ::utime((files / "f").c_str(), &back);
    fs::remove(files / "g");
    fs::remove(files / "h");
    fs::create_symlink(files / "a", files / "h");

    fs::path planFile = writePlan({{"g_1", files / "b"},
                                   {"g_1", files / "c"},
                                   {"g_1", files / "." / "b"},  // the same entry again
                                   {"g_2", files / "e"},
                                   {"g_2", files / "f"},
                                   {"g_2", files / "g"},
                                   {"g_2", files / "h"},
                                   {"g_9", files / "x"}});
    auto r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(r.out), "K|files|P|" + (files / "b").string() + "|" +
                                  identityOf(files / "b") + "/" + identityOf(files / "a") + "|17|" +
                                  (files / "a").string() + "|S|6|");
    const std::string p = files.string();
    EXPECT_EQ(r.err, "Left in place: " + p +
                         "/c (modified)\n"
                         "Left in place: " +
                         p +
                         "/e (inside a library)\n"
                         "Left in place: " +
                         p +
                         "/f (content changed)\n"
                         "Left in place: " +
                         p +
                         "/g (missing)\n"
                         "Left in place: " +
                         p +
                         "/h (not a file)\n"
                         "Left in place: " +
                         p +
                         "/x (not_in_preview)\n"
                         "1 copy checked, 6 left in place\n");

    // The same run for the app: refusals become events, nothing is printed.
    ToolRun events = verify(planFile, {"--events"});
    events.env["TOVRA_EVENTS_RUN"] = "r_5ca9";
    r = runTool(events);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"type\":\"skipped\",\"ts\":"), std::string::npos);
    EXPECT_NE(r.out.find("\"run\":\"r_5ca9\",\"section\":\"duplicates_files\",\"path\":\"" + p +
                         "/c\",\"reason\":\"changed\",\"detail\":\"modified\"}\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"path\":\"" + p + "/x\",\"reason\":\"not_in_preview\"}\n"),
              std::string::npos);
}

// Names are bytes: the copy whose name holds a bad byte and the one whose name holds a real
// U+FFFD are two files, each passed by its exact bytes; a copy kept by a name the scan did not
// list (the bad byte's readable stand-in) refuses the whole plan, naming it.
TEST_F(VerifyTest, CopiesArePassedByTheirExactBytesAndAStrayKeptNameRefusesAll) {
    const std::string same = "named by bytes";
    Member a = file(files / "keep", same, true);
    Member bad = file(files / "raw\xe9 name.txt", same, false);
    Member real = file(files / "raw\xef\xbf\xbd name.txt", same, false);
    Member space = file(files / "space ", same, false);
    savePreview({Group{"g_1", hashOf(files / "keep"), {a, bad, real, space}}});
    auto passed = [&](const fs::path& p) {
        return "P|" + p.string() + "|" + identityOf(p) + "/" + identityOf(files / "keep") + "|14|" +
               (files / "keep").string() + "|";
    };
    fs::path planFile = writePlan({{"g_1", bad.path}, {"g_1", space.path}}, {{"g_1", a.path}});
    auto r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(r.out), "K|files|" + passed(bad.path) + passed(space.path) + "S|0|");

    // Kept by the readable form of the bad byte's name, which names no file of this scan.
    Member onlyBad = file(files / "only\xe9", same, true);
    savePreview({Group{"g_1", hashOf(files / "keep"), {onlyBad, real}}});
    planFile = writePlan({{"g_1", real.path}}, {{"g_1", files / "only\xef\xbf\xbd"}});
    r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(records(r.out), "");
    EXPECT_EQ(r.err, "Plan refused: the list of copies to keep names one this scan did not find: " +
                         (files / "only\xef\xbf\xbd").string() + ", scan again\n");
}

// A plan that names a copy with a line break in its name (the scan never offers one; an older
// preview or an edited plan may): that entry alone is refused, the rest goes ahead.
TEST_F(VerifyTest, ALineBreakInANameRefusesOnlyThatEntry) {
    const std::string same = "odd names";
    Member a = file(files / "a", same, true), b = file(files / "b\nc", same, false),
           d = file(files / "d", same, false);
    savePreview({Group{"g_1", hashOf(files / "a"), {a, b, d}}});
    fs::path planFile = writePlan({{"g_1", files / "b\nc"}, {"g_1", files / "d"}});
    auto r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(r.out), "K|files|P|" + (files / "d").string() + "|" +
                                  identityOf(files / "d") + "/" + identityOf(files / "a") + "|9|" +
                                  (files / "a").string() + "|S|1|");
    EXPECT_EQ(r.err, "Left in place: " + files.string() +
                         "/b\\nc (name holds a line break)\n1 copy checked, 1 left in place\n");
}

TEST_F(VerifyTest, AGroupWithoutAValidKeptCopyGivesNothingUp) {
    const std::string same = "twins";
    Member a = file(files / "a", same, true), b = file(files / "b", same, false);
    Member c = file(files / "c", same, true), d = file(files / "d", same, false),
           e = file(files / "e", same, false);
    const std::string hash = hashOf(files / "a");
    savePreview({Group{"g_1", hash, {a, b}}, Group{"g_2", hash, {c, d, e}}});
    // g_1: its kept copy is listed for removal. g_2: the plan keeps d instead of c, so c may go.
    fs::path planFile = writePlan(
        {{"g_1", files / "a"}, {"g_1", files / "b"}, {"g_2", files / "c"}, {"g_2", files / "e"}},
        {{"g_2", files / "d"}});
    auto r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 0);
    const std::string kept = "/" + identityOf(files / "d") + "|5|" + (files / "d").string();
    EXPECT_EQ(records(r.out), "K|files|P|" + (files / "c").string() + "|" +
                                  identityOf(files / "c") + kept + "|P|" + (files / "e").string() +
                                  "|" + identityOf(files / "e") + kept + "|S|2|");
    EXPECT_NE(r.err.find("/a (last_copy)\n"), std::string::npos);
    EXPECT_NE(r.err.find("/b (last_copy)\n"), std::string::npos);

    // The kept copy edited since the scan: none of its group may go.
    writeFile(files / "d", "TWINS");
    r = runTool(verify(planFile));
    EXPECT_EQ(records(r.out), "K|files|S|4|");
}

// A group of many copies and a plan of many keys are read and checked in about linear time: the
// preview is indexed once, and plan objects are not looked up key by key.
TEST_F(VerifyTest, ALargePlanIsCheckedAgainstAnIndexedPreview) {
    constexpr int kCopies = 5'000;
    Member kept = file(files / "kept", "twins", true);
    Group group{"g_1", hashOf(files / "kept"), {kept}};
    std::vector<std::pair<std::string, fs::path>> remove;
    for (int i = 0; i < kCopies; ++i) {
        Member m = kept;
        m.path = files / ("gone-" + std::to_string(i));
        m.keep = false;
        m.selected = true;
        group.members.push_back(m);
        remove.emplace_back("g_1", m.path);
    }
    savePreview({group});
    fs::path planFile = writePlan(remove);
    std::string text = readFile(planFile);
    std::string keys;
    for (int i = 0; i < 40'000; ++i)
        keys += ",\"x" + std::to_string(i) + "\":0";
    text.insert(text.size() - 1, keys);
    writeFile(planFile, text);

    auto r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(records(r.out), "K|files|S|" + std::to_string(kCopies) + "|");
    EXPECT_NE(r.err.find("/gone-4999 (missing)\n"), std::string::npos);
}

// The app shows how far the check is: thousands of copies are hashed again before anything
// moves. Progress comes while the entries are checked, not only once they all were.
TEST_F(VerifyTest, TheCheckReportsItsProgressAsItGoes) {
    constexpr int kGroups = 240;
    std::vector<Group> groups;
    std::vector<std::pair<std::string, fs::path>> remove;
    for (int i = 0; i < kGroups; ++i) {
        const std::string id = "g_" + std::to_string(i);
        const std::string content = "group " + std::to_string(i);
        Member kept = file(files / (id + "-a"), content, true);
        Member copy = file(files / (id + "-b"), content, false);
        groups.push_back(Group{id, hashOf(kept.path), {kept, copy}});
        remove.emplace_back(id, copy.path);
    }
    savePreview(groups);
    remove.push_back(remove.front());  // listed twice, checked once
    // One copy in the middle went missing: its refusal must come between the progress events.
    fs::remove(files / "g_120-b");

    ToolRun run = verify(writePlan(remove), {"--events"});
    run.env["TOVRA_EVENTS_FD_READY"] = "1";
    run.env["TOVRA_EVENTS_RUN"] = "r_5ca9";
    run.withFd3 = true;
    auto r = runTool(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(r.out).substr(0, 8), "K|files|");

    std::vector<std::uint64_t> done;
    std::optional<std::uint64_t> doneAtRefusal;
    std::istringstream lines(r.fd3);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);
        if (event["type"] == "skipped") {
            EXPECT_EQ(event["path"], (files / "g_120-b").string());
            doneAtRefusal = done.empty() ? 0 : done.back();
            continue;
        }
        ASSERT_EQ(event["type"], "progress") << line;
        EXPECT_EQ(event["section"], "duplicates_files");
        EXPECT_EQ(event["stage"], "verify");
        EXPECT_EQ(event["total"], kGroups);
        done.push_back(event["done"].get<std::uint64_t>());
    }
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.front(), 0u);
    EXPECT_EQ(done.back(), std::uint64_t{kGroups});
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()) &&
                std::adjacent_find(done.begin(), done.end()) == done.end());
    // A step at each whole percent: the bar moves in steps of at most three copies here.
    EXPECT_EQ(done.size(), 101u);
    ASSERT_TRUE(doneAtRefusal);
    EXPECT_GE(*doneAtRefusal, 115u);
    EXPECT_LE(*doneAtRefusal, 120u);

    // Without the app nothing is reported but the refusal, on standard error.
    r = runTool(verify(writePlan(remove)));
    EXPECT_EQ(r.err, "Left in place: " + (files / "g_120-b").string() +
                         " (missing)\n239 copies checked, 1 left in place\n");
}

TEST_F(VerifyTest, AKeptPathThatNowLeadsToTheCopyItselfGivesNothingUp) {
    fs::create_directories(files / "photos");
    fs::create_directories(files / "backup");
    Member kept = file(files / "backup/f", "same bytes", true);
    Member dup = file(files / "photos/f", "same bytes", false);
    // One modification time for both, so that the kept copy itself still checks out.
    const struct utimbuf when { 1'700'000'000, 1'700'000'000 };
    ASSERT_EQ(::utime((files / "backup/f").c_str(), &when), 0);
    ASSERT_EQ(::utime((files / "photos/f").c_str(), &when), 0);
    kept.modified = dup.modified = 1'700'000'000;
    savePreview({Group{"g_1", hashOf(files / "photos/f"), {kept, dup}}});
    fs::path planFile = writePlan({{"g_1", files / "photos/f"}});
    EXPECT_EQ(records(runTool(verify(planFile)).out),
              "K|files|P|" + (files / "photos/f").string() + "|" + identityOf(files / "photos/f") +
                  "/" + identityOf(files / "backup/f") + "|10|" + (files / "backup/f").string() +
                  "|S|0|");

    // The kept copy's folder replaced by a link to the other one: both paths name one file.
    fs::remove_all(files / "backup");
    fs::create_directory_symlink(files / "photos", files / "backup");
    auto r = runTool(verify(planFile));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(r.out), "K|files|S|1|");
    EXPECT_NE(r.err.find("/photos/f (last_copy)\n"), std::string::npos) << r.err;
}

TEST_F(VerifyTest, WholePlansAreRefusedWithAReason) {
    Member a = file(files / "a", "x", true), b = file(files / "b", "x", false);
    savePreview({Group{"s_1", "", {a, b}}}, /*images=*/true);
    // What a list removed to keep the lists within their budget leaves behind.
    writeFile(cache.path() / "previews" / "duplicates-r_5ace.removed", "");
    struct Case {
        fs::path plan;
        std::map<std::string, std::string> env;
        std::vector<std::string> extra;
        std::string reason;
    };
    const Case cases[] = {
        {writePlan({}, {}, "r_"), {}, {}, "bad run"},
        {cache.path() / "none.json", {}, {}, "plan file not found"},
        {writePlan({{"s_1", files / "b"}}),
         {{"TOVRA_PLAN_MAX_AGE_SEC", "-1"}},
         {},
         "plan is older than allowed, scan again"},
        {writePlan({{"s_1", files / "b"}}),
         {{"TOVRA_ENGINE_VERSION", "1.0"}},
         {},
         "plan is from another engine version"},
        {writePlan({{"s_1", files / "b"}}, {}, "r_0"),
         {},
         {},
         "no preview for this run, scan again"},
        {writePlan({{"s_1", files / "b"}}, {}, "r_5ace"),
         {},
         {},
         "the preview of this run was removed to save space, scan again"},
        {writePlan({{"s_1", files / "b"}}),
         {},
         {"--clone"},
         "similar photos cannot be cloned, only moved to the Trash"},
    };
    for (const auto& c : cases) {
        ToolRun run = verify(c.plan, c.extra);
        for (const auto& [k, v] : c.env)
            run.env[k] = v;
        run.args.push_back("--events");
        auto r = runTool(run);
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_EQ(r.err, "Plan refused: " + c.reason + "\n");
        EXPECT_NE(r.out.find("\"section\":null,\"message\":\"plan refused: " + c.reason +
                             "\",\"fatal\":true}\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("K\0", 0, 2), std::string::npos) << "no records after a refusal";
    }
    // Look-alike photos are never content-checked: a changed photo with its time kept passes.
    writeFile(files / "b", "y");
    struct utimbuf back {
        static_cast<time_t>(b.modified), static_cast<time_t>(b.modified)
    };
    ::utime((files / "b").c_str(), &back);
    auto r = runTool(verify(writePlan({{"s_1", files / "b"}})));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(r.out).substr(0, 11), "K|images|P|");
}

TEST_F(VerifyTest, CloneNeedsAVolumeThatCanClone) {
    Member a = file(files / "a", "data", true), b = file(files / "b", "data", false);
    savePreview({Group{"g_1", hashOf(files / "a"), {a, b}}});
    auto r = runTool(verify(writePlan({{"g_1", files / "b"}}), {"--clone"}));
    if (r.out.find("|C|") != std::string::npos)
        GTEST_SKIP() << "the temporary folder can clone";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(r.out), "K|files|S|1|");
    EXPECT_EQ(r.err, "Left in place: " + (files / "b").string() +
                         " (not_same_volume)\n0 copies checked, 1 left in place\n");
    // The swap itself refuses too, and never copies instead.
    ToolRun swap = verify("x");
    swap.args = {"--clone-swap", (files / "a").string(), (files / "b").string(),
                 identityOf(files / "b")};
    r = runTool(swap);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(
        r.err,
        "not on the same volume as the kept copy, or the volume cannot share data (no reflinks)\n");
}

TEST_F(VerifyTest, AnInterruptStopsBetweenEntriesAndSaysWhatWasLeft) {
    // Sparse giants keep the kept copy's content check busy long enough to interrupt it.
    Member a = file(files / "a", "", true), b = file(files / "b", "", false);
    for (auto* m : {&a, &b}) {
        fs::resize_file(m->path, std::uintmax_t{4} << 30);
        m->bytes = std::uint64_t{4} << 30;
        m->modified = static_cast<std::uint64_t>(lstatOf(m->path).st_mtim.tv_sec);
    }
    savePreview({Group{"g_1", "not checked before the interrupt", {a, b}}});
    auto r = testing::interruptWhenStarted(verify(writePlan({{"g_1", files / "b"}})),
                                           std::string_view("K\0", 2));
    EXPECT_EQ(r.status, 130);
    const std::string& out = r.out;
    const std::string& err = r.err;
    // The check the interrupt cut short says nothing about the copy: it is not reported as
    // refused, and no summary line follows.
    EXPECT_EQ(records(out), "K|files|S|0|");
    EXPECT_EQ(err, "");
}

bool sharesBlocks(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY);
    alignas(struct fiemap) char buf[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buf);
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    bool shared = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
                  (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    ::close(fd);
    return shared;
}

TEST_F(VerifyTest, CloneOnAReflinkVolumeFromVerificationToUndo) {
    platform::testing::XfsLoopMount xfs;
    if (!xfs.mounted())
        GTEST_SKIP() << xfs.skipReason();
    const fs::path dir = xfs.root();
    const std::string content(300000, 'z');
    Member a = file(dir / "kept.bin", content, true), b = file(dir / "dup.bin", content, false);
    ::chmod((dir / "dup.bin").c_str(), 0604);
    b.modified = static_cast<std::uint64_t>(lstatOf(dir / "dup.bin").st_mtim.tv_sec);
    savePreview({Group{"g_1", hashOf(dir / "kept.bin"), {a, b}}});
    const ino_t dupInode = lstatOf(dir / "dup.bin").st_ino;

    auto r = runTool(verify(writePlan({{"g_1", dir / "dup.bin"}}), {"--clone"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string identity = identityOf(dir / "dup.bin") + "/" + identityOf(dir / "kept.bin");
    ASSERT_EQ(records(r.out), "K|files|C|" + (dir / "dup.bin").string() + "|" + identity +
                                  "|300000|" + (dir / "kept.bin").string() + "|S|0|");

    ToolRun swap = verify("x");
    swap.args = {"--clone-swap", (dir / "kept.bin").string(), (dir / "dup.bin").string(), identity};
    r = runTool(swap);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out.ends_with(std::string("/dup.bin") + '\0'));
    const fs::path moved = r.out.substr(0, r.out.size() - 1);
    EXPECT_TRUE(moved.parent_path().filename().string().starts_with(".tovra-clone-"));
    EXPECT_EQ(lstatOf(moved).st_ino, dupInode);
    EXPECT_TRUE(sharesBlocks(dir / "dup.bin")) << "the duplicate's path holds a clone";
    EXPECT_EQ(readFile(dir / "dup.bin"), content);
    EXPECT_EQ(lstatOf(dir / "dup.bin").st_mode & 07777, 0604u);

    ToolRun undo = swap;
    undo.args = {"--clone-undo", (dir / "dup.bin").string(), moved.string(), identity};
    r = runTool(undo);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lstatOf(dir / "dup.bin").st_ino, dupInode);
    EXPECT_FALSE(fs::exists(moved.parent_path()));
}

}  // namespace
}  // namespace tovra::duplicates

namespace tovra::duplicates {
namespace {

TEST(PlanAgeTest, OnlyAPlainSignedNumberOverridesTheDefault) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"+60", 60}, {"-5", -5}, {"60s", 900}, {"", 900},
        {"+", 900},  {"-", 900}, {"+-5", 900}, {"99999999999999999999", 900},
        {"0", 0}};
    for (const auto& [text, age] : cases) {
        ::setenv("TOVRA_PLAN_MAX_AGE_SEC", text, 1);
        EXPECT_EQ(max_plan_age(), age) << text;
    }
    ::unsetenv("TOVRA_PLAN_MAX_AGE_SEC");
    EXPECT_EQ(max_plan_age(), 900);
}

}  // namespace
}  // namespace tovra::duplicates
