/*
 * Checks how history() turns a log of run blocks into JSON, as a list of sessions, the entries of
 * one run, or the runs matching a search. Except for the missing-log case, a Fixture writes a log
 * text to disk, and the tests compare status, output and error text with values worked out by hand
 * from that text. Most calls pass the log's path directly; the last test goes through the engine
 * script and has to supply it by environment. kLog is shared by several tests, so an edit to it
 * shifts expected totals, order and a quoted line number.
 */
#include "engine/runner/HistoryCommand.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/JsonText.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// Blocks of several writers interleave; the clean run r_0b never got its end line; the path
// with a newline was escaped by its writer and holds brackets of its own.
const char* const kLog = R"(
# ========== clean run=r_0a session started at 2026-03-01 10:00:00 ==========
[2026-03-01 10:00:01] [clean run=r_0a] REMOVED /home/u/.cache/a (1.5MB)
[2026-03-01 10:00:02] [clean run=r_0a] SKIPPED /home/u/.cache/b (in use)
[2026-03-01 10:00:02] [clean run=r_0a] FAILED /home/u/.cache/c (permission denied)
# ========== clean run=r_0a session ended at 2026-03-01 10:00:03, 1 items, 1.5MB ==========

# ========== analyze run=20260301110000-42-7-9 session started at 2026-03-01 11:00:00 ==========

# ========== clean run=r_0b session started at 2026-03-01 11:00:01 ==========
[2026-03-01 11:00:02] [analyze run=20260301110000-42-7-9] TRASHED /home/u/a\nb (copy)
[2026-03-01 11:00:02] [clean run=r_0b] REMOVED /tmp/t (1KB)
[2026-03-01 11:00:03] [clean run=r_0b] REMOVED /tmp/u (2KB)
[2026-03-01 11:00:04] [analyze run=20260301110000-42-7-9] TRASHED /home/u/\x01odd (12B)
# ========== analyze run=20260301110000-42-7-9 session ended at 2026-03-01 11:00:05, 2 items, 12B ==========

# ========== purge run=r_0c session started at 2026-03-01 12:00:00 ==========
[2026-03-01 12:00:01] [purge run=r_0c] REMOVED /home/u/dev/x/node_modules (2.00GB)
# ========== purge run=r_0c session ended at 2026-03-01 12:00:02, 1 items, 2.00GB, cancelled ==========

# ========== optimize run= session started at 2026-03-01 13:00:00 ==========

# ========== optimize run= session started at 2026-03-01 13:00:01 ==========
[2026-03-01 13:00:02] [optimize run=] REBUILT spotlight-index
# ========== optimize run= session ended at 2026-03-01 13:00:03, 0 items, 0B ==========
# ========== optimize run= session ended at 2026-03-01 13:00:04, 0 items, 0B ==========

# ========== privacy run= source=cli session started at 2026-03-01 14:00:00 ==========
[2026-03-01 14:00:01] [privacy run= source=cli] CLEARED safari-history
# ========== privacy run= source=cli session ended at 2026-03-01 14:00:02, 1 items, 0B ==========
)";

// Owns a folder holding one log, so each test can rewrite its log without disturbing another.
struct Fixture {
    // Must stay declared above log: members are initialised in declaration order, and log's
    // initialiser calls dir.path().
    base::TempDir dir;
    fs::path log = dir.path() / "operations.log";
    explicit Fixture(const std::string& text = kLog) { base::writeFile(log, text); }
    HistoryResult run(const std::vector<std::string>& args) const {
        return history(args, log.string());
    }
    // For calls that should succeed. The status check does not stop the test, but it prints the
    // error text first; if the output is then empty, parse throws and the test fails there. Calls
    // expected to fail go through run() instead.
    nlohmann::json doc(const std::vector<std::string>& args) const {
        const HistoryResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
};

TEST(History, ReportNewestFirstWithStatusesAndAttribution) {
    Fixture f;
    // 200 is the highest limit accepted (201 is refused in the arguments test) and far above the
    // seven sessions in the log, so nothing is cut off.
    const auto report = f.doc({"--json", "--limit", "200"});
    EXPECT_EQ(report["limit"], 200);
    // One expected session. An empty ended stands for a block without an end line, and an empty
    // run for a tag that reads "run=" with nothing after it.
    struct Want {
        std::string command, run, attribution, source, status, started, ended;
        int items;
        std::string size;
        int operations, failed;
    };
    // Newest start first. The two optimize blocks share an empty id and overlap, hence
    // "ambiguous": the first end line (13:00:03) closes the latest start (13:00:01), which also
    // gets the REBUILT line, and the second end (13:00:04) closes the 13:00:00 block. The privacy
    // block has no id either but overlaps nothing, so its command is enough to attribute it. r_0b
    // has no end line, so its figures are summed from its lines: 1KB + 2KB = 3KB over 2 items.
    const std::vector<Want> want = {
        {"privacy", "", "command", "cli", "completed", "2026-03-01 14:00:00", "2026-03-01 14:00:02",
         1, "0B", 1, 0},
        {"optimize", "", "ambiguous", "app", "completed", "2026-03-01 13:00:01",
         "2026-03-01 13:00:03", 0, "0B", 1, 0},
        {"optimize", "", "ambiguous", "app", "completed", "2026-03-01 13:00:00",
         "2026-03-01 13:00:04", 0, "0B", 0, 0},
        {"purge", "r_0c", "run", "app", "cancelled", "2026-03-01 12:00:00", "2026-03-01 12:00:02",
         1, "2.00GB", 1, 0},
        {"clean", "r_0b", "run", "app", "interrupted", "2026-03-01 11:00:01", "", 2, "3KB", 2, 0},
        {"analyze", "20260301110000-42-7-9", "run", "app", "completed", "2026-03-01 11:00:00",
         "2026-03-01 11:00:05", 2, "12B", 2, 0},
        {"clean", "r_0a", "run", "app", "completed", "2026-03-01 10:00:00", "2026-03-01 10:00:03",
         1, "1.5MB", 3, 1},
    };
    // Stops the test on a wrong count, because the loop below indexes the sessions by position.
    ASSERT_EQ(report["sessions"].size(), want.size()) << report.dump();
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& s = report["sessions"][i];
        const Want& w = want[i];
        SCOPED_TRACE(s.dump());
        EXPECT_EQ(s["command"], w.command);
        EXPECT_EQ(s["run_id"], w.run);
        EXPECT_EQ(s["attribution"], w.attribution);
        EXPECT_EQ(s["source"], w.source);
        EXPECT_EQ(s["status"], w.status);
        EXPECT_EQ(s["started_at"], w.started);
        EXPECT_EQ(s["ended_at"], w.ended);
        // Taken from the end line where there is one, so it can differ from the operation count:
        // r_0a closes with 1 item but logged 3 operations, one of them skipped and one failed.
        EXPECT_EQ(s["items"], w.items);
        EXPECT_EQ(s["size"], w.size);
        EXPECT_EQ(s["operation_count"], w.operations);
        EXPECT_EQ(s["failed_tasks"], w.failed);
    }
    // Index 6 is the oldest session, r_0a, with one line each of REMOVED, SKIPPED and FAILED.
    // Kinds that did not occur are still present as 0.
    const auto& clean = report["sessions"][6]["actions"];
    EXPECT_EQ(clean, (nlohmann::json{{"removed", 1},
                                     {"trashed", 0},
                                     {"skipped", 1},
                                     {"failed", 1},
                                     {"rebuilt", 0},
                                     {"other", 0}}));
    // CLEARED has no counter of its own and falls under "other".
    EXPECT_EQ(report["sessions"][0]["actions"]["other"], 1);
    EXPECT_EQ(report["sessions"][1]["actions"]["rebuilt"], 1);
    // Keys in the order the reader documents them.
    const auto ordered = nlohmann::ordered_json::parse(f.run({"--json", "--limit", "1"}).out);
    // The default json type sorts object keys, so the order can only be seen through ordered_json.
    std::vector<std::string> keys;
    for (const auto& [k, v] : ordered["sessions"][0].items())
        keys.push_back(k);
    // This newest session was completed, so the list has no "partly_removed", a key that appears
    // only for some interrupted runs.
    EXPECT_EQ(keys, (std::vector<std::string>{"command", "run_id", "attribution", "source",
                                              "status", "started_at", "ended_at", "items", "size",
                                              "operation_count", "failed_tasks", "actions",
                                              "trashed_size", "entries_cleared"}));

    // The limit keeps the newest sessions: privacy at 14:00:00, then the optimize block started at
    // 13:00:01.
    const auto two = f.doc({"--json", "--limit", "2"});
    ASSERT_EQ(two["sessions"].size(), 2u);
    EXPECT_EQ(two["sessions"][1]["command"], "optimize");
}

TEST(History, RunEntriesKeepEscapedPathsAndDetails) {
    Fixture f;
    const auto clean = f.doc({"--run", "r_0a", "--json"});
    EXPECT_EQ(clean["command"], "clean");
    EXPECT_EQ(clean["total"], 3);
    EXPECT_EQ(clean["truncated"], false);
    ASSERT_EQ(clean["entries"].size(), 3u);
    // The trailing brackets are split off the path and become the detail, without the brackets
    // themselves.
    EXPECT_EQ(clean["entries"][0], (nlohmann::json{{"timestamp", "2026-03-01 10:00:01"},
                                                   {"action", "REMOVED"},
                                                   {"path", "/home/u/.cache/a"},
                                                   {"detail", "1.5MB"}}));
    // For SKIPPED and FAILED the brackets hold a reason rather than a size, and free text is
    // accepted as the detail.
    EXPECT_EQ(clean["entries"][1]["detail"], "in use");
    EXPECT_EQ(clean["entries"][2]["detail"], "permission denied");

    // A removal's brackets hold only a size; "(copy)" is part of the name.
    const auto analyze = f.doc({"--json", "--run", "20260301110000-42-7-9"});
    // The lines of r_0b stand between these two in the log; the tag on each line, not its
    // position, decides which run it belongs to.
    ASSERT_EQ(analyze["entries"].size(), 2u);
    // The doubled backslash is a single one in the value: the reader hands on the writer's escape
    // as two characters, backslash and n, and does not turn it back into a newline.
    EXPECT_EQ(analyze["entries"][0]["path"], "/home/u/a\\nb (copy)");
    EXPECT_EQ(analyze["entries"][0]["detail"], "");
    EXPECT_EQ(analyze["entries"][1]["path"], "/home/u/\\x01odd");

    // A long run lists its first operations and says so; a line still being written (no newline
    // yet) is not read.
    std::string big =
        "# ========== clean run=r_big session started at 2026-03-01 10:00:00 ==========\n";
    // One more than the 10000 entries a run lists, the smallest run that gets truncated.
    for (int i = 0; i < 10001; ++i)
        big += "[2026-03-01 10:00:01] [clean run=r_big] REMOVED /tmp/f" + std::to_string(i) +
               " (1KB)\n";
    Fixture large(big + "[2026-03-01 10:00:01] [clean ru");
    const auto truncated = large.doc({"--json", "--run", "r_big"});
    // The total counts the whole run, including what the list leaves out.
    EXPECT_EQ(truncated["total"], 10001);
    EXPECT_EQ(truncated["truncated"], true);
    EXPECT_EQ(truncated["entries"].size(), 10000u);
    // Files are numbered from 0, so index 9999 holding f9999 shows that the start of the run is
    // kept and f10000 is the one dropped.
    EXPECT_EQ(truncated["entries"][9999]["path"], "/tmp/f9999");
    // With no end line the size is summed over the run: 10001 x 1KB is 10.001MB, shown as 10.0MB.
    // The units step by 1000; steps of 1024 would give about 9.8MB.
    EXPECT_EQ(large.doc({"--json", "--limit", "1"})["sessions"][0]["size"], "10.0MB");

    // An unknown run is an error with nothing on the output, unlike a search without matches,
    // which succeeds with an empty list.
    const HistoryResult unknown = f.run({"--json", "--run", "r_ff"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("no run \"r_ff\""), std::string::npos);
}

// A name that is not UTF-8 reads with U+FFFD and comes with its exact bytes, so the app acts on
// the file that was moved; a name that is text has no twin.
TEST(History, ANameThatIsNotTextComesWithItsExactBytes) {
    // 0xE9 opens a three-byte sequence in UTF-8, and the space after it cannot continue one, so
    // this single byte is invalid.
    const std::string name = "/home/u/raw\xE9 name.txt";
    Fixture f(
        "# ========== analyze run=r_1 session started at 2026-03-01 10:00:00 ==========\n"
        "[2026-03-01 10:00:01] [analyze run=r_1] TRASHED " +
        name +
        " (1B)\n"
        "[2026-03-01 10:00:01] [analyze run=r_1] TRASHED /home/u/raw\xEF\xBF\xBD (1B)\n"
        "# ========== analyze run=r_1 session ended at 2026-03-01 10:00:02, 2 items, 2B "
        "==========\n");
    // The second entry's bytes EF BF BD are the valid UTF-8 form of U+FFFD, so both paths show the
    // same character and only pathB64 tells them apart.
    const auto run = f.doc({"--json", "--run", "r_1"});
    ASSERT_EQ(run["entries"].size(), 2u);
    EXPECT_EQ(run["entries"][0]["path"], "/home/u/raw\uFFFD name.txt");
    ASSERT_TRUE(run["entries"][0].contains("pathB64"));
    // The encoded value is the full path, not just the byte that could not be read.
    EXPECT_EQ(base::fromBase64(run["entries"][0]["pathB64"].get<std::string>()), name);
    // A real U+FFFD in a name is text, never taken for the byte.
    EXPECT_EQ(run["entries"][1]["path"], "/home/u/raw\uFFFD");
    // A reader can therefore take the presence of pathB64 as the sign that path is not exact.
    EXPECT_FALSE(run["entries"][1].contains("pathB64"));
}

// A removal is announced before it begins. Announcements are no operations; in a block that
// never ended, those no later line settled name what may be partly gone.
TEST(History, AnnouncedRemovalsNameWhatARunCutShortMayHaveLeftHalfDone) {
    // r_1a leaves b/node_modules unsettled but has an end line; r_1b has none and leaves c/target
    // unsettled. Both handle a/node_modules, which the REMOVED line settles.
    Fixture f(R"(
# ========== purge run=r_1a session started at 2026-03-02 10:00:00 ==========
[2026-03-02 10:00:01] [purge run=r_1a] REMOVING /home/u/dev/a/node_modules
[2026-03-02 10:00:02] [purge run=r_1a] REMOVED /home/u/dev/a/node_modules (1KB)
[2026-03-02 10:00:02] [purge run=r_1a] REMOVING /home/u/dev/b/node_modules
# ========== purge run=r_1a session ended at 2026-03-02 10:00:03, 1 items, 1KB, cancelled ==========
# ========== purge run=r_1b session started at 2026-03-02 11:00:00 ==========
[2026-03-02 11:00:01] [purge run=r_1b] REMOVING /home/u/dev/a/node_modules
[2026-03-02 11:00:02] [purge run=r_1b] REMOVED /home/u/dev/a/node_modules (1KB)
[2026-03-02 11:00:03] [purge run=r_1b] REMOVING /home/u/dev/c/target
)");
    const auto report = f.doc({"--json", "--limit", "5"})["sessions"];
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0]["status"], "interrupted");
    EXPECT_EQ(report[0]["operation_count"], 1);
    // report is const, and operator[] on a const json must not be given a missing key; value()
    // falls back to null, so an absent key shows up as a plain mismatch.
    EXPECT_EQ(report[0].value("partly_removed", nlohmann::json()),
              nlohmann::json::array({"/home/u/dev/c/target"}));
    EXPECT_EQ(report[1]["operation_count"], 1);
    // The end line is enough to drop the key, even though this run was cancelled with an
    // announcement still open.
    EXPECT_FALSE(report[1].contains("partly_removed"));
    const auto run = f.doc({"--json", "--run", "r_1b"});
    std::vector<std::string> entries;
    for (const auto& e : run["entries"])
        entries.push_back(e["action"].get<std::string>() + " " + e["path"].get<std::string>());
    // The settled announcement disappears in favour of its REMOVED line, while the open one is
    // listed as an entry.
    EXPECT_EQ(entries, (std::vector<std::string>{"REMOVED /home/u/dev/a/node_modules",
                                                 "REMOVING /home/u/dev/c/target"}));
    // Counts the open announcement too, so it is one higher than the operation_count of 1 for the
    // same run.
    EXPECT_EQ(run["total"], 2);
    // c/target occurs only in an announcement, so search has to look at open announcements as well
    // as operations.
    EXPECT_EQ(f.doc({"--json", "--search", "dev/c/target"})["runs"].size(), 1u);
}

// The match covers the command ("purge" appears in no path), the path in its escaped form, and the
// detail. Results are run ids, newest first and once per run however many lines match. Empty text
// matches everything, yet the optimize and privacy blocks stay out because they have no id to
// return.
TEST(History, SearchMatchesRecordsCaseInsensitively) {
    Fixture f;
    struct Case {
        std::string text;
        std::vector<std::string> runs;
    } cases[] = {
        {"CACHE/B", {"r_0a"}}, {"a\\nb", {"20260301110000-42-7-9"}},
        {"purge", {"r_0c"}},   {"permission denied", {"r_0a"}},
        {"no such thing", {}}, {"", {"r_0c", "r_0b", "20260301110000-42-7-9", "r_0a"}},
    };
    for (const Case& c : cases) {
        const auto doc = f.doc({"--json", "--search", c.text});
        EXPECT_EQ(doc["search"], c.text);
        EXPECT_EQ(doc["runs"], nlohmann::json(c.runs)) << c.text;
    }
}

TEST(History, ABadLineIsLeftOutAndCountedTheRestStays) {
    Fixture sound;
    // The reference: each damaged log below must give exactly these sessions.
    const auto whole = sound.doc({"--json", "--limit", "200"});
    EXPECT_FALSE(whole.contains("unreadable_lines"));
    // A line to insert and a piece of the message it must cause.
    struct Case {
        std::string line, error;
    } cases[] = {
        // What a crash or a short write leaves: an operation whose session never started.
        {"[2026-03-01 10:00:01] [clean run=r_9] REMOVED /x (1KB)",
         "an operation of \"clean run=r_9\" outside"},
        {"[2026-03-01 11:00:02] [clean ru", "without its session"},
        {"garbage", "not an operation"},
        {"# ========== clean run=r_1 session started at yesterday ==========", "start time"},
        {"# ========== clean run=r_0b session ended at 2026-03-01 10:00:01, 1 items, lots "
         "==========",
         "end \""},
        {"[2026-03-01 11:00:02] [clean run=r_0b] removed /x", "is not an upper-case word"},
        {"# ========== clean r_1 session started at 2026-03-01 10:00:00 ==========",
         "is not \"<command> run=<id>\""},
    };
    const std::string log = kLog;
    // In the middle of the log, inside the unfinished clean run's block.
    const std::size_t at = log.find("[2026-03-01 11:00:03]");
    // The insertion point lies between the two removals of r_0b, so the cases also show that
    // reading carries on within an open block after a bad line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fixture f(log.substr(0, at) + c.line + "\n" + log.substr(at));
        const HistoryResult r = f.run({"--json", "--limit", "200"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto report = nlohmann::json::parse(r.out);
        // Comparing everything also covers side effects: the malformed end line must not close
        // r_0b, and the malformed start lines must not open a session.
        EXPECT_EQ(report["sessions"], whole["sessions"]);
        EXPECT_EQ(report["unreadable_lines"], 1);
        EXPECT_NE(r.err.find("1 line of"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(first: line 13: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(f.doc({"--json", "--run", "r_0b"})["total"], 2);
        EXPECT_EQ(f.doc({"--json", "--search", "/tmp/u"})["runs"], nlohmann::json({"r_0b"}));
    }
    // Bad lines before the first block and after the last are counted too, and the count covers
    // the whole log although the limit shows one session. "oops" needs its newline, since an
    // unfinished last line is not read.
    Fixture twice("garbage\n" + log + "oops\n");
    EXPECT_EQ(twice.doc({"--json", "--limit", "1"})["unreadable_lines"], 2);
}

TEST(History, EditsAndTrashMovesHaveFiguresOfTheirOwn) {
    Fixture f(R"(# ========== privacy run=r_p session started at 2026-03-01 10:00:00 ==========
[2026-03-01 10:00:01] [privacy run=r_p] EDITED /home/u/.mozilla/p/places.sqlite (32 entries)
[2026-03-01 10:00:01] [privacy run=r_p] EDITED /home/u/.config/c/History (1 entry)
[2026-03-01 10:00:01] [privacy run=r_p] REMOVED /home/u/.config/c/Cookies (20KB)
# ========== privacy run=r_p session ended at 2026-03-01 10:00:02, 9 items, 20KB ==========
# ========== analyze run=r_a session started at 2026-03-01 11:00:00 ==========
[2026-03-01 11:00:01] [analyze run=r_a] TRASHED /home/u/big (2.0MB)
[2026-03-01 11:00:01] [analyze run=r_a] REMOVED /home/u/small (5KB)
[2026-03-01 11:00:01] [analyze run=r_a] EDITED /home/u/notes (several)
)");
    const auto report = f.doc({"--json", "--limit", "5"});
    const auto& analyze = report["sessions"][0];
    const auto& privacy = report["sessions"][1];
    // The closing line's figures are the run's own; an edit's rows are counted besides.
    EXPECT_EQ(privacy["items"], 9);
    // 32 + 1, so both "entries" and "entry" are understood.
    EXPECT_EQ(privacy["entries_cleared"], 33);
    EXPECT_EQ(privacy["trashed_size"], "0B");
    // The two EDITED lines; edits have no counter of their own among the actions.
    EXPECT_EQ(privacy["actions"]["other"], 2);
    // Cut short: counted from the lines, an edit being an item too.
    EXPECT_EQ(analyze["status"], "interrupted");
    // One trashed, one removed and one edited.
    EXPECT_EQ(analyze["items"], 3);
    // Includes what went to the trash; the further 5KB makes 2.005MB, which does not show at one
    // decimal.
    EXPECT_EQ(analyze["size"], "2.0MB");
    EXPECT_EQ(analyze["trashed_size"], "2.0MB");
    // "(several)" holds no number, so it adds nothing, though the edit still counted as an item
    // above.
    EXPECT_EQ(analyze["entries_cleared"], 0);
}

TEST(History, ArgumentsAndAMissingLog) {
    base::TempDir dir;
    const std::string missing = (dir.path() / "operations.log").string();
    // The file is never created. A missing log is an empty history, not an error, and the output
    // holds nothing beyond the limit and an empty list.
    const HistoryResult empty = history({"--json", "--limit", "200"}, missing);
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(nlohmann::json::parse(empty.out),
              (nlohmann::json{{"limit", 200}, {"sessions", nlohmann::json::array()}}));

    // In turn: limits just outside 1 to 200, a number with trailing text, no --json, no query, two
    // queries at once, an empty run id, a missing value and an unknown option.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--json", "--limit", "0"},
                                               {"--json", "--limit", "201"},
                                               {"--json", "--limit", "5x"},
                                               {"--limit", "5"},
                                               {"--json"},
                                               {"--json", "--limit", "5", "--run", "r_1"},
                                               {"--json", "--run", ""},
                                               {"--json", "--search"},
                                               {"--json", "--limit", "5", "--verbose"}}) {
        // The same missing log gave status 0 above, so a status of 2 here can come only from the
        // arguments.
        const HistoryResult r = history(args, missing);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "");
        // The last line must begin with "tovra: " and have no newline after it. For one-line text
        // rfind gives npos, and npos + 1 wraps to 0, the start of the text. If the prefix is
        // absent, find gives npos and the check fails.
        EXPECT_EQ(r.err.find("tovra: "), r.err.rfind('\n') + 1) << r.err;  // reason last
    }
}

TEST(History, ThroughTheEngineEntry) {
    Fixture f;
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "history", "--json", "--search", "purge"};
    o.spawn.environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + f.dir.path().string(),
                                 "TOVRA_LOG_DIR=" + f.dir.path().string()};
    auto ok = base::runProcess(o);
    ASSERT_TRUE(ok.hasValue());
    EXPECT_EQ(ok.value().status.code, 0) << ok.value().err;
    // Compared as raw text, so key order, compact form and the closing newline are fixed too; the
    // parsed comparisons elsewhere would not notice a change in them.
    EXPECT_EQ(ok.value().out, "{\"search\":\"purge\",\"runs\":[\"r_0c\"]}\n");

    // Replaces the log in place, so the same options can be run again.
    base::writeFile(f.log, std::string(kLog) + "oops\n");
    auto bad = base::runProcess(o);
    ASSERT_TRUE(bad.hasValue());
    EXPECT_EQ(bad.value().status.code, 0) << bad.value().err;
    EXPECT_EQ(bad.value().out, "{\"search\":\"purge\",\"runs\":[\"r_0c\"]}\n");
    // The notice goes to the error stream, which leaves the output identical to the first run and
    // still parseable.
    EXPECT_NE(bad.value().err.find("1 line of"), std::string::npos);
}

}  // namespace
}  // namespace tovra::engine
