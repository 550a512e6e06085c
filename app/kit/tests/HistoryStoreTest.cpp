// The History store over a scripted source: loads (dry runs left out, a failed reload keeps the
// list, a replaced load drops its result), the engine's search after a pause in typing, the
// details of the open run, the derived lists, and the CSV export against a golden file built
// from a real operations log through the real engine.

#include <gtest/gtest.h>

#include <QFile>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/kit/features/history/HistoryStore.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealTool.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using DetailKind = HistoryStore::Details::Kind;

// Answers from queues; an answer may wait for the test to open its gate.
class ScriptedHistory final : public HistorySource {
  public:
    // A gated answer is held back until open() is called, which lets a test keep one load on its
    // way while it starts another.
    struct Answer {
        EngineCommand::Result result;
        bool gated = false;
    };
    EngineCommand::Result report(int limit) override { return next(reports, "report", limit); }
    EngineCommand::Result run(const QString& id) override { return next(runs, "run " + id, 0); }
    EngineCommand::Result search(const QString& text) override {
        return next(searches, "search " + text, 0);
    }
    // The gate stays open from then on, so later gated answers are not held back.
    void open() {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
        cv_.notify_all();
    }
    // Returns a copy made under the lock, as the store's calls may add to the list from other
    // threads meanwhile.
    QStringList calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::deque<Answer> reports, runs, searches;

  private:
    // The call is noted and its answer taken from the queue before the wait. A test can therefore
    // see that a gated call has begun, and a second call gets the next answer. Waiting releases
    // the lock, so other calls can pass.
    EngineCommand::Result next(std::deque<Answer>& q, const QString& call, int limit) {
        std::unique_lock lock(mutex_);
        // Only a report has a limit, noted as in "report 200"; the other requests pass 0, which
        // leaves the number out.
        calls_ << (limit ? call + " " + QString::number(limit) : call);
        // A call nobody scripted gets an error with its own text instead of reading from an empty
        // queue.
        if (q.empty())
            return base::unexpected(EngineError{EngineError::Failed{1, "unscripted"}});
        Answer a = std::move(q.front());
        q.pop_front();
        if (a.gated)
            cv_.wait(lock, [&] { return gateOpen_; });
        return a.result;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool gateOpen_ = false;
    QStringList calls_;
};

// One run in the report's format with an item count of 1. The values go in without escaping, so
// they must not hold quotes or backslashes.
std::string sessionJson(const std::string& command, const std::string& runId,
                        const std::string& started, const std::string& status = "completed",
                        const std::string& size = "1 KB") {
    return R"({"command":")" + command + R"(","run_id":")" + runId +
           R"(","attribution":"run","source":"app","status":")" + status + R"(","started_at":")" +
           started + R"(","ended_at":"","items":1,"size":")" + size +
           R"(","operation_count":1,"failed_tasks":0,"actions":{"removed":1,"trashed":0,)"
           R"("skipped":0,"failed":0,"rebuilt":0,"other":0}})";
}

// Joins the runs in the order given, which the store keeps. An empty list gives a valid report
// without runs.
ScriptedHistory::Answer reportOf(const std::vector<std::string>& sessions) {
    std::string doc = R"({"limit":200,"sessions":[)";
    for (std::size_t i = 0; i < sessions.size(); ++i)
        doc += (i ? "," : "") + sessions[i];
    return {QByteArray::fromStdString(doc + "]}")};
}

ScriptedHistory::Answer historyFailure() {
    return {base::unexpected(EngineError{EngineError::Failed{1, "boom"}})};
}

ScriptedHistory::Answer historyBytes(const std::string& b) {
    return {QByteArray::fromStdString(b)};
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    // Builds the store inside the test, since tests differ in the pause they want before a search.
    // Calling it again replaces the earlier store.
    HistoryStore& make(int delayMs = 0) {
        store_ = std::make_unique<HistoryStore>(source_, delayMs);
        return *store_;
    }
    std::shared_ptr<ScriptedHistory> source_ = std::make_shared<ScriptedHistory>();
    std::unique_ptr<HistoryStore> store_;
};

TEST_F(HistoryStoreTest, LoadsKeepOrDropTheirResultAsTheyShould) {
    auto& store = make();
    // The answers are used in order, one for each load: a failure, a good report, one that doesn't
    // decode because of the line before its JSON, and another failure.
    source_->reports = {historyFailure(),
                        reportOf({sessionJson("clean-dry-run", "d", "2026-03-01 09:00:00"),
                                  sessionJson("clean", "a", "2026-03-01 10:00:00")}),
                        historyBytes("warning: first\n{}"), historyFailure()};
    store.load();
    // The phase changes within load() itself, before the source has answered.
    EXPECT_EQ(store.phase(), HistoryStore::Phase::loading);
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(store.phase(), HistoryStore::Phase::failed) << "a first load that fails";

    store.load();
    // After a failed first load there is no list to keep, so a new try shows loading again. Once a
    // list is there, the phase stays loaded during reloads, as checked below.
    EXPECT_EQ(store.phase(), HistoryStore::Phase::loading);
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(store.phase(), HistoryStore::Phase::loaded);
    ASSERT_EQ(store.sessions().size(), 1u) << "the dry run is left out";
    EXPECT_EQ(store.sessions()[0].runId, "a");
    // Taken as a copy to compare against after the two bad reloads, which must leave both the
    // bytes and the runs untouched.
    const QByteArray kept = store.reportData();
    EXPECT_TRUE(kept.contains("clean-dry-run")) << "the report's bytes stay whole for export";

    for (int i = 0; i < 2; ++i) {  // a report that does not decode, then a failed call
        store.load();
        EXPECT_EQ(store.phase(), HistoryStore::Phase::loaded);
        ASSERT_TRUE(store.waitUntilIdle());
        EXPECT_EQ(store.phase(), HistoryStore::Phase::loaded);
        EXPECT_EQ(store.reportData(), kept);
        EXPECT_EQ(store.sessions().size(), 1u);
    }

    // A load replaced while on its way: only the second report is applied.
    source_->reports = {reportOf({sessionJson("clean", "old", "2026-03-01 10:00:00")}),
                        reportOf({sessionJson("purge", "new", "2026-03-01 10:00:00")})};
    // The first answer is held at the gate, so the older load finishes after the newer one.
    source_->reports.front().gated = true;
    store.load();
    // Four loads came before, so the fifth call means the held answer has been taken. Starting the
    // second load earlier could let it take that answer instead.
    ASSERT_TRUE(testing::spinUntil([&] { return source_->calls().size() == 5; }, 120000));
    store.load();
    // The newer report is applied while the older call is still waiting.
    testing::spinUntil([&] { return store.sessions()[0].runId == "new"; }, 120000);
    // Now the older load ends. Its report must be dropped, or the list would go back to "old".
    source_->open();
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(store.sessions()[0].runId, "new");
    // 4 loads before and 2 here make 6: the replaced load did reach the source, and each call
    // asked for 200 runs.
    EXPECT_EQ(source_->calls().count("report 200"), 6);
}

TEST_F(HistoryStoreTest, SearchesThroughTheEngineAfterAPause) {
    // With a pause of 150 ms the three texts set in a row below count as one stretch of typing,
    // and just the last is sent.
    auto& store = make(150);
    source_->reports = {reportOf({sessionJson("clean", "a", "2026-03-01 10:00:00"),
                                  sessionJson("clean", "b", "2026-03-01 11:00:00"),
                                  sessionJson("purge", "", "2026-03-01 12:00:00")})};
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());

    source_->searches = {historyBytes(R"({"search":"abc","runs":["b"]})"), historyFailure(),
                         historyBytes(R"({"search":"x","runs":[""]})")};
    store.setSearch("a");
    store.setSearch("ab");
    store.setSearch("abc");
    EXPECT_TRUE(store.searching());
    // No matches yet is different from an empty set of matches: the first leaves the list as it
    // was, the second hides every run.
    EXPECT_FALSE(store.matches()) << "the list keeps its filter until the answer";
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(source_->calls().filter("search"), QStringList{"search abc"});
    EXPECT_FALSE(store.searching());
    ASSERT_EQ(store.visibleSessions().size(), 1u);
    EXPECT_EQ(store.visibleSessions()[0].runId, "b");

    store.setSearch(" \t abc\u00a0");  // the same query once trimmed: still asked again
    ASSERT_TRUE(store.waitUntilIdle());
    // The set is there but empty, so the earlier result for the same text is not left standing
    // after a failure.
    EXPECT_TRUE(store.matches() && store.matches()->empty()) << "a failed search hides all";
    EXPECT_TRUE(store.visibleSessions().empty());
    EXPECT_EQ(source_->calls().filter("search").last(), "search abc");

    store.setSearch("x");
    ASSERT_TRUE(store.waitUntilIdle());
    ASSERT_EQ(store.visibleSessions().size(), 1u) << "a run without id matches the empty id";
    EXPECT_EQ(store.visibleSessions()[0].command, "purge");

    const auto asked = source_->calls().size();
    // Clearing the search takes effect at once, without the pause: the matches go and all three
    // runs are back before the store is waited for.
    store.setSearch("  \t ");
    EXPECT_FALSE(store.matches());
    EXPECT_FALSE(store.searching());
    EXPECT_EQ(store.visibleSessions().size(), 3u);
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(source_->calls().size(), asked) << "a blank query asks nothing";
}

TEST_F(HistoryStoreTest, OpensOneRunAtATimeAndFetchesItsEntriesWhenNeeded) {
    auto& store = make();
    const std::string entries =
        R"({"run_id":"a","command":"clean","total":1,"truncated":false,"entries":[)"
        R"({"timestamp":"2026-03-01 10:00:01","action":"REMOVED","path":"/h/x","detail":"1 KB"}]})";
    source_->reports = {reportOf({sessionJson("clean", "a", "2026-03-01 10:00:00"),
                                  sessionJson("clean", "i", "2026-03-01 11:00:00", "interrupted"),
                                  sessionJson("clean", "", "2026-03-01 12:00:00")})};
    // The first answer is for run a; the next three are for run i, which gets a failure, a
    // document that doesn't decode, and then its entries.
    source_->runs = {historyBytes(entries), historyFailure(), historyBytes("{}"),
                     historyBytes(R"({"run_id":"i","command":"clean","total":0,"truncated":false,)"
                                  R"("entries":[]})")};
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    // Copies, so they stay usable when later loads replace the store's list.
    const auto a = store.sessions()[0], i = store.sessions()[1], noId = store.sessions()[2];

    // The row opens at once in the loading state, and the entries follow when the source answers.
    store.toggle(a);
    EXPECT_EQ(store.details().at("a").kind, DetailKind::loading);
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(store.details().at("a").kind, DetailKind::loaded);
    EXPECT_EQ(store.details().at("a").run.entries.at(0).path, "/h/x");
    // Toggling the open run closes it but keeps its entries, so opening it again asks for nothing.
    store.toggle(a);
    EXPECT_FALSE(store.expanded());
    store.toggle(a);
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(source_->calls().filter("run").size(), 1) << "loaded entries are not asked again";

    store.toggle(noId);
    // A run without an id is known by command, start and end joined with bars; the end is empty
    // here, hence the last bar. There is no id to ask the engine about, so its details are
    // unavailable without a call.
    EXPECT_EQ(store.expanded(), "clean|2026-03-01 12:00:00|");
    EXPECT_EQ(store.details().at(noId.id()).kind, DetailKind::unavailable);

    // A failed fetch is asked again each time the row opens; here it fails twice, then loads.
    store.toggle(i);
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(store.details().at("i").kind, DetailKind::failed);
    // The first round gets the document that doesn't decode and fails, the second gets the
    // entries. With the first opening that makes three calls for i.
    for (int round = 0; round < 2; ++round) {
        store.toggle(i);  // closes
        store.toggle(i);  // opens again
        ASSERT_TRUE(store.waitUntilIdle());
    }
    EXPECT_EQ(store.details().at("i").kind, DetailKind::loaded);
    EXPECT_EQ(store.expanded(), "i");

    // Each load reads the open interrupted run again; a run gone from the report closes.
    source_->reports = {reportOf({sessionJson("clean", "a", "2026-03-01 10:00:00"),
                                  sessionJson("clean", "i", "2026-03-01 11:00:00", "interrupted")}),
                        reportOf({sessionJson("clean", "a", "2026-03-01 10:00:00")})};
    // Just the request for i is checked, not its details afterwards: the scripted answer belongs
    // to run a.
    source_->runs = {historyBytes(entries)};
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    // Three calls from the openings above and one from the reload make 4. An interrupted run is
    // read again even though its entries were loaded.
    EXPECT_EQ(source_->calls().filter("run i").size(), 4);
    EXPECT_EQ(store.details().at("a").kind, DetailKind::loaded) << "other entries stay";
    // The second report no longer lists i, so the store has no run left to keep open.
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_FALSE(store.expanded());
}

TEST_F(HistoryStoreTest, GroupsByLocalDayAndCountsCommands) {
    auto& store = make();
    // p1 and c1 are 40 minutes apart but on either side of midnight, so they fall on different
    // days. c2 has no time and a size that can't be read.
    source_->reports = {reportOf({
        sessionJson("purge", "p1", "2026-03-01 23:30:00", "completed", "2 MB"),
        sessionJson("clean", "c1", "2026-03-02 00:10:00", "completed", "1.5 KB"),
        sessionJson("clean", "c2", "", "completed", "lots"),
        sessionJson("purge", "p2", "2026-03-01 08:00:00", "cancelled", "1 MB"),
        sessionJson("analyze", "z", "2026-03-03 08:00:00"),
        sessionJson("clean", "c3", "2026-03-01 09:00:00"),
    })};
    store.load();
    ASSERT_TRUE(store.waitUntilIdle());
    const auto days = store.days();
    std::vector<std::pair<QDate, std::vector<std::string>>> got;
    for (const auto& d : days) {
        std::vector<std::string> ids;
        for (const auto& s : d.sessions)
            ids.push_back(s.runId);
        got.emplace_back(d.start.date(), ids);
    }
    // Days run from newest to oldest, with the undated run last under the distant past. Inside a
    // day the report's order stays: p2 at 08:00 comes before c3 at 09:00, though p1 at 23:30 is
    // first.
    const std::vector<std::pair<QDate, std::vector<std::string>>> want = {
        {QDate(2026, 3, 3), {"z"}},
        {QDate(2026, 3, 2), {"c1"}},
        {QDate(2026, 3, 1), {"p1", "p2", "c3"}},
        {HistoryStore::distantPast().date(), {"c2"}},
    };
    EXPECT_EQ(got, want);
    // Commands are ordered by how many runs they have, 3, 2 and 1, and not by their place in the
    // report, where purge comes first.
    EXPECT_EQ(store.commands(), (std::vector<std::string>{"clean", "purge", "analyze"}));
    EXPECT_EQ(store.count(HistoryStore::allCommands), 6);
    EXPECT_EQ(store.count("purge"), 2);
    // 2 MB + 1 MB from purge, 1.5 KB from c1 and 1 KB each from z and c3. The size "lots" adds
    // nothing.
    EXPECT_EQ(store.visibleBytes(), 3'000'000 + 1'500 + 1'000 + 1'000);
    store.setFilter("purge");
    // The total follows the filter and includes the cancelled run p2: 2 MB + 1 MB.
    EXPECT_EQ(store.visibleBytes(), 3'000'000);
    EXPECT_EQ(store.days().size(), 1u);
    EXPECT_EQ(store.count(HistoryStore::allCommands), 6) << "the filter does not change counts";
}

TEST(HistoryStoreScreens, MapsCommandsToTheirScreens) {
    // One "-dry-run" ending is taken off before the lookup, so a doubled one leaves
    // "clean-dry-run", which has no screen. The comparison minds case, so "Clean" has none either.
    const std::pair<std::string, std::optional<TovraScreen>> cases[] = {
        {"clean", TovraScreen::clean},
        {"purge-dry-run", TovraScreen::projects},
        {"analyze", TovraScreen::disk},
        {"installer", TovraScreen::installers},
        {"Clean", std::nullopt},
        {"touchid", std::nullopt},
        {"clean-dry-run-dry-run", std::nullopt},
    };
    for (const auto& [command, screen] : cases)
        EXPECT_EQ(HistoryStore::screen(command), screen) << command;
}

TEST(HistoryCsv, CellsNeverRunAsFormulasAndAreQuotedWhenNeeded) {
    // A cell starting with =, +, - or @ gets an apostrophe, so a spreadsheet takes it as text; the
    // same sign further in, as in "a=b", is left alone. Quoting comes after that, which puts the
    // apostrophe inside the quotes for "=1,2". Quotes within a cell are doubled.
    const std::pair<QString, QString> cases[] = {
        {"plain", "plain"},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"-3", "'-3"},
        {"@cmd", "'@cmd"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=1,2", "\"'=1,2\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"", ""},
        {"a=b", "a=b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(csvCell(in), out) << in.toStdString();
}

// A real operations log (completed, cancelled, interrupted, a run without id, a command that
// needs quoting) read by the real engine, loaded by the store and exported.
TEST(HistoryStoreRealEngine, ExportsTheOperationsLogAsTheGoldenCsv) {
    if (!testing::realEngineHasTool("tovra-engine"))
        GTEST_SKIP() << "tovra-engine is not part of this build";
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "logs");
    // The engine works on a copy, so the log in the source tree stays as it is.
    fs::copy_file(fs::path(TOVRA_KIT_SOURCE_DIR) / "tests/data/history/operations.log",
                  tmp.path() / "logs/operations.log");
    base::ScopedEnv home{"HOME", tmp.path().string()};
    auto source = std::make_shared<ProcessHistorySource>(QStringLiteral(TOVRA_REAL_ENGINE_DIR));
    source->environment.insert("TOVRA_LOG_DIR", testing::q(tmp.path() / "logs"));
    HistoryStore store(source, 0);
    store.load();
    // A real process has to start and read the log, so the wait is given a limit of 60000 instead
    // of the default.
    ASSERT_TRUE(store.waitUntilIdle(60000));
    ASSERT_EQ(store.phase(), HistoryStore::Phase::loaded);
    std::vector<std::pair<std::string, HistorySession::Status>> got;
    for (const auto& s : store.sessions())
        got.emplace_back(s.runId, s.status);
    EXPECT_EQ(got.size(), 4u);
    // Looks for the pair of id and status, so the check doesn't depend on where the run stands in
    // the list.
    EXPECT_NE(std::find(got.begin(), got.end(),
                        std::pair{std::string("r_cancel"), HistorySession::Status::cancelled}),
              got.end());
    EXPECT_NE(std::find(got.begin(), got.end(),
                        std::pair{std::string("r_cut"), HistorySession::Status::interrupted}),
              got.end());

    QFile golden(QStringLiteral(TOVRA_KIT_SOURCE_DIR) + "/tests/data/history/export.csv");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString csv = store.csv();
    // With this variable set, the golden file is rewritten from the present output. Its contents
    // are read after that, at the comparison, which then passes; binary mode keeps the CR LF line
    // ends as they are.
    if (qEnvironmentVariableIsSet("TOVRA_UPDATE_GOLDEN")) {
        std::ofstream(fs::path(TOVRA_KIT_SOURCE_DIR) / "tests/data/history/export.csv",
                      std::ios::binary)
            << csv.toStdString();
    }
    EXPECT_EQ(csv, QString::fromUtf8(golden.readAll()));
    // After splitting at CR LF, a line feed still inside a piece would be one without its carriage
    // return.
    for (const QString& line : csv.split("\r\n", Qt::SkipEmptyParts))
        EXPECT_FALSE(line.contains('\n')) << "every line ends with CR LF";

    // The path appears in the log's entries and not in the report's runs, so the match has to come
    // from the engine. The space in it must reach the engine unbroken.
    store.setSearch("/home/u/Removed Folder");
    ASSERT_TRUE(store.waitUntilIdle(60000));
    ASSERT_EQ(store.visibleSessions().size(), 1u);
    EXPECT_EQ(store.visibleSessions()[0].runId, "r_done");
}

}  // namespace
}  // namespace tovra::kit
