/*
 * Checks the JSON lines AnalyzeEvents writes for entries, and the version lookup in a script's
 * text. The entry tests point an EventWriter with a fixed run id and a fixed clock at a file in a
 * temporary folder, emit rows, then read the file back as lines. One compares them with literal
 * text, the other with what the generic writer makes of an equivalent object.
 */
#include "engine/analyze/AnalyzeEvents.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "engine/analyze/Overview.h"
#include "engine/analyze/tests/Fixtures.h"
#include "engine/common/IsoTime.h"

namespace tovra::analyze {
namespace {

using namespace testing;

TEST(AnalyzeEvents, EntryFieldsFollowTheEntryState) {
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "node_modules");
    int fd = ::open((tmp.path() / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The clock stands at 0, which gives the `ts` of 1970-01-01T00:00:00Z in the expected lines.
    engine::EventWriter writer(fd, "r_1", analyzeEventStyle(), [] { return std::int64_t{0}; });
    AnalyzeEvents events(writer);
    std::string nm = (tmp.path() / "node_modules").string();
    // A size of -1 means no size yet: `bytes` is null and the row is provisional, although the
    // call passes false for that.
    DirEntry pending{ScanState::complete, "a", "/a", -1, true, std::nullopt, false};
    DirEntry gone{ScanState::unavailable, "b", "/b", 0, true, std::nullopt, false};
    // Zero is a real size in a partial row and is written as 0, while the unavailable row above
    // gets null for the same 0.
    DirEntry partial{ScanState::partial, "c<&>", "/c", 0, false, std::nullopt, true};
    DirEntry cleanable{ScanState::complete, "node_modules", nm, 5, true, std::nullopt, false};
    events.emitEntry("tree", "/", 1, false, pending);
    events.emitEntry("tree", "", 1, false, gone);
    events.emitEntry("tree", "/", 2, false, partial);
    events.emitEntry("tree", "/", 1, false, cleanable);
    events.emitEntry("large", "", 0, false, cleanable);
    ::close(fd);
    auto got = lines(base::readFile(tmp.path() / "out"));
    const std::string head = R"({"v":1,"type":"entry","ts":"1970-01-01T00:00:00Z","run":"r_1",)";
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(
        got[0],
        head +
            R"("list":"tree","path":"/a","name":"a","parent":"/","depth":1,"bytes":null,"state":"complete","isDir":true,"provisional":true})");
    EXPECT_EQ(
        got[1],
        head +
            R"("list":"tree","path":"/b","name":"b","parent":null,"depth":1,"bytes":null,"state":"unavailable","isDir":true,"provisional":false})");
    EXPECT_EQ(
        got[2],
        head +
            R"("list":"tree","path":"/c","name":"c\u003c\u0026\u003e","parent":"/","depth":2,"bytes":0,"state":"partial","isDir":false,"provisional":false,"mount":true})");
    // The closing brace is part of the match, so no `mount` or `lastAccess` key may follow when
    // neither is set.
    EXPECT_NE(got[3].find(R"("provisional":false,"cleanable":true})"), std::string::npos);
    // The same folder gets no `cleanable` key in the "large" list.
    EXPECT_EQ(got[4].find("cleanable"), std::string::npos);
}

// The row line is written without building an object; it must stay the line the generic writer
// makes of the object the wire describes: keys in this order, optional ones only when set.
TEST(AnalyzeEvents, EntryLineIsTheGenericWritersLine) {
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "node_modules");
    const std::string nm = (tmp.path() / "node_modules").string();
    // 1769903947 is 2026-01-31T23:59:07Z. The 999 ms must be cut off, as rounding would give :08.
    const auto seen =
        TimePoint{} + std::chrono::seconds(1769903947) + std::chrono::milliseconds(999);
    struct Case {
        std::string list, parent;
        int depth;
        bool provisional;
        DirEntry e;
        std::vector<std::pair<std::string, std::string>> extra;
    };
    const std::vector<Case> cases = {
        {"tree",
         "/p",
         1,
         false,
         {ScanState::complete, "a\"b\\c", "/p/a\"b\\c", 12, false, seen, false},
         {}},
        {"tree",
         "/p",
         2,
         false,
         {ScanState::complete, std::string("n\0ul", 4), std::string("/p/n\0ul", 6), 0, false,
          std::nullopt, false},
         {}},
        {"tree",
         "/p<&>",
         1,
         true,
         {ScanState::partial, "caf\u00e9 \U0001F600\u2028", "/p/caf\u00e9", -1, true, std::nullopt,
          false},
         {}},
        {"tree",
         "",
         3,
         false,
         {ScanState::unavailable, "x\xff\n\t", "/x\xff", 0, true, std::nullopt, true},
         {}},
        {"tree",
         "/",
         1,
         false,
         {ScanState::unavailable, "u", "/u", 5, true, TimePoint{} - std::chrono::seconds(1), false},
         {}},
        {"tree",
         "/",
         1,
         false,
         {ScanState::complete, "node_modules", nm, 5, true, std::nullopt, false},
         {}},
        {"large",
         "",
         0,
         false,
         {ScanState::complete, "node_modules", nm, INT64_MAX, true, std::nullopt, false},
         {}},
        {"overview",
         "",
         1,
         true,
         {ScanState::complete, "Home", "/home/u", 7, true, std::nullopt, false},
         {{"id", "home"}, {"kind", "root"}}},
    };
    // Builds the reference object. The order of the assignments is the key order the row line must
    // keep, so a new key has to be put in at the same place on both sides.
    auto entryObject = [](const Case& c) {
        const DirEntry& e = c.e;
        engine::Fields f = engine::Fields::object();
        f["list"] = c.list;
        f["path"] = e.Path;
        f["name"] = e.Name;
        f["parent"] = c.parent.empty() ? engine::Fields(nullptr) : engine::Fields(c.parent);
        f["depth"] = c.depth;
        // An unavailable row shows a size above zero and hides a zero: 5 gives 5, 0 gives null. In
        // the other states 0 is shown and -1 gives null.
        const bool sized = e.State == ScanState::unavailable ? e.Size > 0 : e.Size >= 0;
        f["bytes"] = sized ? engine::Fields(e.Size) : engine::Fields(nullptr);
        f["state"] = scanStateText(e.State);
        f["isDir"] = e.IsDir;
        f["provisional"] = c.provisional || e.Size < 0;
        if (e.IsDir && c.list != "large" && isCleanableDir(e.Path))
            f["cleanable"] = true;
        if (e.IsMount)
            f["mount"] = true;
        if (e.LastAccess) {
            f["lastAccess"] = engine::isoTime(
                std::chrono::floor<std::chrono::seconds>(e.LastAccess->time_since_epoch()).count());
        }
        for (const auto& [k, v] : c.extra)
            f[k] = v;
        return f;
    };
    int fd = ::open((tmp.path() / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // A fixed clock, so the emitted line and the reference line carry the same time however long
    // the loop takes.
    engine::EventWriter writer(fd, "r_1", analyzeEventStyle(), [] { return std::int64_t{86399}; });
    AnalyzeEvents events(writer);
    std::string expected;
    for (const Case& c : cases) {
        std::vector<engine::Field> extra;
        // The views point into `cases`, which outlives the call.
        for (const auto& [k, v] : c.extra)
            extra.push_back({k, std::string_view(v)});
        events.emitEntry(c.list, c.parent, c.depth, c.provisional, c.e, extra);
        // `line` hands back the text; the count check below would fail if it also wrote to the
        // file.
        expected += writer.line("entry", entryObject(c));
    }
    ::close(fd);
    const std::string got = base::readFile(tmp.path() / "out");
    auto gotLines = lines(got), expectedLines = lines(expected);
    // Stops here on a wrong count, since the loop indexes both lists up to the number of cases.
    ASSERT_EQ(gotLines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(gotLines[i], expectedLines[i]) << "case " << i;
    // Comparing the two sides would miss an error they share, so the times are also pinned as
    // text, one of them a second before 1970.
    EXPECT_NE(expected.find(R"("lastAccess":"2026-01-31T23:59:07Z")"), std::string::npos);
    EXPECT_NE(expected.find(R"("lastAccess":"1969-12-31T23:59:59Z")"), std::string::npos);
}

// The first line that starts with VERSION= decides: "1.4.2" wins over the later "9". An empty
// value gives none, and indented or exported assignments do not count.
TEST(AnalyzeEvents, EngineVersionLine) {
    EXPECT_EQ(versionFromScript("#!/bin/bash\nVERSION=\"1.4.2\"\nVERSION=\"9\"\n"), "1.4.2");
    EXPECT_EQ(versionFromScript("VERSION=\"\"\n export VERSION=\"2\"\n"), std::nullopt);
    EXPECT_EQ(versionFromScript("export VERSION=\"2\"\n VERSION=\"3\"\n"), std::nullopt);
    EXPECT_EQ(versionFromScript(""), std::nullopt);
}

}  // namespace
}  // namespace tovra::analyze
