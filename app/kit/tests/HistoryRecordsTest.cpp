// The history documents as the real engine prints them (over operation logs with a completed, a
// cancelled and an interrupted run, and after a real clean dry run), the keys that refuse a
// document, and the time and size texts.

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/kit/engine/PathText.h"
#include "app/kit/sources/HistoryRecords.h"
#include "app/kit/tests/support/RealTool.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using Kind = SnapshotReadError::Kind;
using HS = HistorySession;

// One operation log with four sessions that have a start line and one line that has none. r_done
// has a plain end line, r_stop an end line marked cancelled, r_cut no end line at all, and r_trash
// holds two moves to the Trash. The r_torn line belongs to no started session. The tests count on
// these exact ids and sizes, so a line added here changes the expected numbers below.
const char* const kOperationsLog = R"(
# ========== clean run=r_done session started at 2026-03-01 10:00:00 ==========
[2026-03-01 10:00:01] [clean run=r_done] REMOVED /home/u/.cache/a (1.5MB)
[2026-03-01 10:00:02] [clean run=r_done] SKIPPED /home/u/.cache/b (in use)
# ========== clean run=r_done session ended at 2026-03-01 10:00:03, 1 items, 1.5MB ==========
[2026-03-01 11:00:00] [clean run=r_torn] REMOVED /home/u/.cache/c (1KB)

# ========== purge run=r_stop session started at 2026-03-01 12:00:00 ==========
[2026-03-01 12:00:01] [purge run=r_stop] REMOVED /home/u/dev/x/node_modules (2.00GB)
# ========== purge run=r_stop session ended at 2026-03-01 12:00:02, 1 items, 2.00GB, cancelled ==========

# ========== clean run=r_cut source=cli session started at 2026-03-01 13:00:00 ==========
[2026-03-01 13:00:01] [clean run=r_cut source=cli] TRASHED /home/u/Downloads/big (2KB)

# ========== duplicates run=r_trash session started at 2026-03-01 14:00:00 ==========
[2026-03-01 14:00:01] [duplicates run=r_trash] TRASHED /home/u/Pictures/a.jpg (46.1MB)
[2026-03-01 14:00:01] [duplicates run=r_trash] TRASHED /home/u/Pictures/b.jpg (46.1MB)
[2026-03-01 14:00:01] [duplicates run=r_trash] SKIPPED /home/u/Pictures/c.jpg (changed)
# ========== duplicates run=r_trash session ended at 2026-03-01 14:00:02, 2 items, 92.3MB ==========
)";

class HistoryRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and the test body is then not run, so a build
        // without the engine reports these tests as skipped, not failed.
        if (!testing::realEngineHasTool("tovra-engine"))
            GTEST_SKIP() << "tovra-engine is not part of this build";
        // std::ofstream does not create folders. Without this one, the tests' writes of
        // operations.log would fail without a sound and the engine would have no log to read.
        fs::create_directories(logs());
    }
    fs::path logs() const { return tmp_.path() / "logs"; }
    // Runs the real engine's history command as JSON, with the caller's arguments added at the
    // end. The log folder is passed through the environment, so the engine reads what the test
    // wrote to logs() and not the log of the user running the tests.
    testing::ToolOutput history(const QStringList& args) const {
        auto out = testing::runRealEngine(QStringList{"history", "--json"} + args, home_.path(),
                                          {{"TOVRA_LOG_DIR", QString::fromStdString(logs())}});
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one. After a failed run the caller still goes on to decode
        // the output.
        EXPECT_EQ(out.exitCode, 0) << out.err;
        return out;
    }
    base::TempDir tmp_;
    base::TempDir home_;
};

TEST_F(HistoryRecordsTest, ReadsTheEnginesDocumentsOverAnOperationsLog) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the engine is started to read the file.
    std::ofstream(logs() / "operations.log") << kOperationsLog;

    const auto report = HistoryReport::decode(history({"--limit", "20"}).out);
    ASSERT_TRUE(report) << report.error().key;
    EXPECT_EQ(report->limit, 20);
    // The line of a session that never started is left out, and said to be.
    EXPECT_EQ(report->unreadableLines, 1);
    ASSERT_EQ(report->sessions.size(), 4u);
    // Returns a copy of the session with this id. The id must be in the report, because the search
    // result is dereferenced without being compared with end().
    const auto find = [&](const std::string& id) {
        return *std::find_if(report->sessions.begin(), report->sessions.end(),
                             [&](const HS& s) { return s.id() == id; });
    };
    const HS done = find("r_done"), stop = find("r_stop"), cut = find("r_cut");
    EXPECT_EQ(done.status, HS::Status::completed);
    EXPECT_FALSE(done.stopped());
    // Sizes are decimal: the end line's 1.5MB is 1.5 × 1,000,000 bytes, not 1.5 × 1,048,576.
    EXPECT_EQ(done.bytes(), 1'500'000);
    // The log has one REMOVED and one SKIPPED line for this run, hence the 1 in the first and
    // third places. The skipped line counts as an action but adds nothing to the bytes.
    EXPECT_EQ(done.actions, (HS::Actions{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(done.startDate(), QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0)));
    EXPECT_EQ(stop.status, HS::Status::cancelled);
    EXPECT_TRUE(stop.stopped());
    EXPECT_EQ(stop.bytes(), 2'000'000'000);
    EXPECT_EQ(cut.status, HS::Status::interrupted);
    EXPECT_TRUE(cut.stopped());
    EXPECT_EQ(cut.source, HS::Source::cli);
    EXPECT_EQ(cut.attribution, HS::Attribution::run);
    // Moved to the Trash: handled, not freed.
    EXPECT_EQ(cut.bytes(), 2'000);
    EXPECT_EQ(cut.trashedBytes(), 2'000);
    EXPECT_EQ(cut.freedBytes(), 0);
    EXPECT_EQ(done.freedBytes(), 1'500'000);
    EXPECT_EQ(done.entriesCleared, 0);
    // Only moves to the Trash: the whole total is there, though its lines' rounded sizes add up
    // to 100 KB less; nothing was freed.
    const HS trash = find("r_trash");
    EXPECT_EQ(trash.trashedSize, std::optional<std::string>("92.3MB"));
    // The two TRASHED lines give 46.1 + 46.1 = 92.2 MB, while the end line says 92.3MB. Expecting
    // 92,300,000 shows that the session's own total wins over the sum of its lines.
    EXPECT_EQ(trash.trashedBytes(), 92'300'000);
    EXPECT_EQ(trash.freedBytes(), 0);

    const auto run = HistoryRun::decode(history({"--run", "r_done"}).out);
    ASSERT_TRUE(run) << run.error().key;
    EXPECT_EQ(run->total, 2);
    EXPECT_FALSE(run->truncated);
    ASSERT_EQ(run->entries.size(), 2u);
    EXPECT_EQ(run->entries[0].action, "REMOVED");
    EXPECT_EQ(run->entries[0].bytes(), 1'500'000);
    EXPECT_EQ(run->entries[1].bytes(), std::nullopt);  // "in use" is a reason, not a size

    // The text reaches the engine as one argument, blanks and all, and is matched as it stands.
    const auto search = HistorySearch::decode(history({"--search", "Downloads/big"}).out);
    ASSERT_TRUE(search) << search.error().key;
    EXPECT_EQ(search->runs, std::vector<std::string>{"r_cut"});
    // Read as a pattern, this text would match the r_stop line, where "node_modules" is followed
    // by a blank and more text. An empty result therefore shows that the dot and star are taken
    // literally.
    const auto none = HistorySearch::decode(history({"--search", "node_modules .*"}).out);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->search, "node_modules .*");
    EXPECT_TRUE(none->runs.empty());
}

// A moved file whose name is not UTF-8 is named by its exact bytes, read from the engine's twin,
// and shown readable.
TEST_F(HistoryRecordsTest, AMovedFileIsNamedByItsExactBytes) {
    // The byte E9 opens a three-byte sequence in UTF-8, but a blank follows it, so the name is not
    // valid UTF-8. That blank also ends the hex escape, which would otherwise swallow any hex
    // digits after it.
    const std::string name = "/home/u/raw\xE9 name.txt";
    std::ofstream(logs() / "operations.log")
        << "# ========== analyze run=r_b session started at 2026-03-01 10:00:00 ==========\n"
        << "[2026-03-01 10:00:01] [analyze run=r_b] TRASHED " << name << " (1B)\n"
        << "# ========== analyze run=r_b session ended at 2026-03-01 10:00:02, 1 items, 1B "
           "==========\n";
    const auto run = HistoryRun::decode(history({"--run", "r_b"}).out);
    ASSERT_TRUE(run) << run.error().key;
    ASSERT_EQ(run->entries.size(), 1u);
    EXPECT_EQ(run->entries[0].exactPath(), name);
    // EF BF BD is U+FFFD, the replacement character, which stands in for the one bad byte. This
    // path is for display only: the original byte can't be recovered from it, so file operations
    // need exactPath().
    EXPECT_EQ(run->entries[0].path, "/home/u/raw\xEF\xBF\xBD name.txt");
    // The exact bytes must also survive the trip into the kit's path text and back, or a file with
    // such a name could not be found again.
    EXPECT_EQ(pathToBytes(pathFromBytes(run->entries[0].exactPath())), name);
}

TEST_F(HistoryRecordsTest, ReadsTheRecordOfARealCleanDryRunAndApply) {
    const fs::path blob = home_.path() / "XDG_CACHE_HOME" / "someapp" / "blob.bin";
    fs::create_directories(blob.parent_path());
    // 65,536 bytes is 65.5 KB in decimal units, which the log records as a whole 66 KB. That is
    // where the 66,000 expected for this entry comes from.
    std::ofstream(blob) << std::string(64 * 1024, 'x');
    // Two files in a folder the log records as one line: History counts files, as the run's
    // summary does.
    fs::create_directories(blob.parent_path() / "thumbs");
    std::ofstream(blob.parent_path() / "thumbs/1.bin") << std::string(64 * 1024, 'y');
    std::ofstream(blob.parent_path() / "thumbs/2.bin") << std::string(64 * 1024, 'z');
    const std::map<QString, QString> env{{"TOVRA_LOG_DIR", QString::fromStdString(logs())}};
    const QString plan = QString::fromStdString(tmp_.path() / "plan.json");
    const auto dry =
        testing::runRealEngine({"clean", "--dry-run", "--plan-out", plan}, home_.path(), env);
    // Fatal, because the next run reads the plan that this one writes.
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const auto apply = testing::runRealEngine({"clean", "--apply-plan", plan}, home_.path(), env);
    ASSERT_EQ(apply.exitCode, 0) << apply.err;
    ASSERT_FALSE(fs::exists(blob));

    const auto report = HistoryReport::decode(history({"--limit", "5"}).out);
    ASSERT_TRUE(report) << report.error().key;
    // The command must be exactly "clean", so a session recorded as "clean-dry-run" is passed
    // over.
    const auto applied = std::find_if(report->sessions.begin(), report->sessions.end(),
                                      [](const HS& s) { return s.command == "clean"; });
    ASSERT_NE(applied, report->sessions.end());
    EXPECT_EQ(applied->status, HS::Status::completed);
    EXPECT_FALSE(applied->isDryRun());
    // Three files but only two log entries, since the thumbs folder is a single line. The total is
    // also more than the files' contents: 3 × 65,536 is 196,608, which would round to 197,000 and
    // not 201,000.
    EXPECT_EQ(applied->items, 3);
    EXPECT_EQ(applied->bytes(), 201'000);
    EXPECT_TRUE(applied->startDate());

    const auto run =
        HistoryRun::decode(history({"--run", QString::fromStdString(applied->id())}).out);
    ASSERT_TRUE(run) << run.error().key;
    ASSERT_EQ(run->entries.size(), 2u);
    EXPECT_EQ(run->entries[0].path, blob.string());
    EXPECT_EQ(run->entries[0].bytes(), 66'000);
    EXPECT_EQ(run->entries[1].path, (blob.parent_path() / "thumbs").string());

    const auto found =
        HistorySearch::decode(history({"--search", QString::fromStdString(blob.string())}).out);
    ASSERT_TRUE(found) << found.error().key;
    EXPECT_EQ(found->runs, std::vector<std::string>{applied->runId});
}

TEST(HistoryRecords, RefusesTheWholeDocumentNamingTheKey) {
    // A valid session that each bad case spoils in one place, so the error can only come from that
    // change. The text is compact JSON without blanks, and the replacements below must match it
    // character for character.
    const std::string session =
        R"({"command":"clean","run_id":"r1","attribution":"run","source":"app",)"
        R"("status":"completed","started_at":"","ended_at":"","items":3,"size":"0B",)"
        R"("operation_count":0,"failed_tasks":0,"actions":{"removed":0,"trashed":0,)"
        R"("skipped":0,"failed":0,"rebuilt":0,"other":0}})";
    const auto report = [](const std::string& s) {
        return R"({"limit":5,"sessions":[)" + s + "]}";
    };
    // Swaps the first occurrence of a piece of the valid session and wraps the result in a report.
    // The piece must occur: if find() returns npos, replace() throws std::out_of_range and the
    // test ends there.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string s = session;
        s.replace(s.find(from), from.size(), to);
        return report(s);
    };
    struct Case {
        std::string doc;
        Kind kind;
        std::string key;
    };
    // Errors name the key by its path, with the index in the list and the camel-case spelling, so
    // "run_id" is reported as runId. A null counts as missing, while an unknown or differently
    // capitalised enum word and a fraction for a whole number are the wrong type. Text before the
    // document makes all of it malformed, with no key to name.
    const Case cases[] = {
        {"", Kind::Malformed, ""},
        {"warning: slow disk\n" + report(session), Kind::Malformed, ""},
        {with(
             R"(,"actions":{"removed":0,"trashed":0,"skipped":0,"failed":0,"rebuilt":0,"other":0})",
             ""),
         Kind::Missing, "sessions[0].actions"},
        {with(R"("completed")", R"("Completed")"), Kind::WrongType, "sessions[0].status"},
        {with(R"("run_id":"r1")", R"("run_id":null)"), Kind::Missing, "sessions[0].runId"},
        {with(R"("items":3)", R"("items":3.5)"), Kind::WrongType, "sessions[0].items"},
        {with(R"("source":"app")", R"("source":"gui")"), Kind::WrongType, "sessions[0].source"},
        {with(R"("run_id")", R"("RunId")"), Kind::Missing, "sessions[0].runId"},
        {R"({"limit":5})", Kind::Missing, "sessions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        const auto r = HistoryReport::decode(c.doc);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (SnapshotReadError{c.kind, c.key}));
    }

    // Other spellings of a key, an unknown key and white space around the document are fine.
    const auto ok = HistoryReport::decode(
        "\n " +
        with(R"("run_id":"r1","attribution")", R"("runId":"r1","extra":[1],"attribution")") + "\n");
    ASSERT_TRUE(ok) << ok.error().key;
    EXPECT_EQ(ok->sessions[0].runId, "r1");
    // RUN_ID becomes runId and is accepted, while RunId above has no underscore, is kept as it
    // stands and so does not match.
    EXPECT_TRUE(HistoryReport::decode(with(R"("run_id")", R"("RUN_ID")")));
    const auto empty = HistoryReport::decode(R"({"limit":5,"sessions":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sessions.empty());
}

TEST(HistoryRecords, SessionIdentityAndDryRun) {
    // Without a run id the session is identified by command, start and end joined with bars. Once
    // runId is set, it alone is the id.
    HS a{.command = "clean", .startedAt = "2024-05-01 10:00:00", .endedAt = "2024-05-01 10:02:13"};
    EXPECT_EQ(a.id(), "clean|2024-05-01 10:00:00|2024-05-01 10:02:13");
    EXPECT_EQ(HS(a).id(), a.id());
    a.runId = "r9";
    EXPECT_EQ(a.id(), "r9");
    EXPECT_TRUE(HS{.command = "clean-dry-run"}.isDryRun());
    // The mark is a "-dry-run" ending after a command name, so the bare word does not count.
    EXPECT_FALSE(HS{.command = "dry-run"}.isDryRun());
    HS late{.startedAt = "soon", .endedAt = "2024-05-01 10:02:13"};
    // A start that can't be read falls back to the end time. With neither readable there is no
    // date, as the next case shows.
    EXPECT_EQ(late.startDate(), QDateTime(QDate(2024, 5, 1), QTime(10, 2, 13)));
    late.endedAt = "";
    EXPECT_FALSE(late.startDate());
}

TEST(HistoryRecords, TimeAndSizeTexts) {
    EXPECT_EQ(HistoryJSON::date("2024-05-01 10:02:13"),
              QDateTime(QDate(2024, 5, 1), QTime(10, 2, 13)));
    // The format is strict: two-digit fields, a blank between date and time, no zone suffix, and a
    // month that exists.
    for (const char* bad : {"2024-05-01T10:02:13Z", "2024-05-01", "", "2024-5-01 10:02:13",
                            "2024-05-01 10:02:13Z", "2024-13-01 10:02:13"})
        EXPECT_FALSE(HistoryJSON::date(bad)) << bad;

    // A number, optional blanks and a decimal unit in either case. Halves round up, so 2.5 B gives
    // 3 and 0.4B gives 0. Outer blanks are allowed but a tab is not, and a missing unit, a sign, a
    // decimal comma, "nan" or a value too large for 64 bits gives no size instead of a wrong one.
    const std::pair<const char*, std::optional<std::int64_t>> sizes[] = {
        {"1.5 GB", 1'500'000'000},
        {" 512 kb ", 512'000},
        {"1e3 B", 1000},
        {"0 B", 0},
        {"5KB", 5000},
        {"2.5 B", 3},
        {"0.5B", 1},
        {"0.4B", 0},
        {"1.23GB", 1'230'000'000},
        {"12", std::nullopt},
        {"MB", std::nullopt},
        {"-3 MB", std::nullopt},
        {"1,5 MB", std::nullopt},
        {"12 bytes", std::nullopt},
        {"5 KiB", std::nullopt},
        {"", std::nullopt},
        {"\t5MB", std::nullopt},
        {"1e300 TB", std::nullopt},
        {"nan B", std::nullopt},
    };
    for (const auto& [text, want] : sizes)
        EXPECT_EQ(HistoryJSON::bytes(text), want) << '"' << text << '"';

    // Underscores at the start and end are kept; those inside are dropped and the next word is
    // capitalised. For "_run_id_" the inner "run_id" becomes "runId" and the outer underscores go
    // back on. A key with no inner underscore is left unchanged, capitals included.
    const std::pair<const char*, const char*> keys[] = {
        {"run_id", "runId"},     {"RUN_ID", "runId"},
        {"runId", "runId"},      {"RunId", "RunId"},
        {"_run_id_", "_runId_"}, {"a__b", "aB"},
        {"__x", "__x"},          {"operation_count", "operationCount"},
    };
    for (const auto& [key, want] : keys)
        EXPECT_EQ(HistoryJSON::camelKey(key), want) << key;
}

}  // namespace
}  // namespace tovra::kit
