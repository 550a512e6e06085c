// The apply run that the plan-based stores share, over a scripted engine: each way a run ends
// and what it then says was not reached, the rows it reports, its questions, and the memory
// that keeps removed rows from coming back with the same Smart Scan result.

#include "app/kit/shared/PlanApplyRun.h"

#include <gtest/gtest.h>

#include <QObject>

#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/UninstallFixtures.h"

namespace tovra::kit {
namespace {

using E = EngineEvent;
using ApplyScript = testing::ScriptedEngine::Script;

// The row type the run is instantiated with here. The path serves as its key and bytes feeds
// doneBytes; the defaulted equality lets the tests compare whole row lists at once.
struct ApplyRow {
    QString path;
    qint64 bytes = 0;
    bool operator==(const ApplyRow&) const = default;
};

E applyRemoved(const std::string& path) {
    return E{E::Removed{"files", path, std::nullopt, ""}};
}

E applySkipped(const std::string& path, const std::string& reason) {
    return E{E::Skipped{"files", path, reason, std::nullopt}};
}

E applySummary(qint64 bytes, bool cancelled = false) {
    E::Summary s;
    s.bytes = bytes;
    s.cancelled = cancelled;
    return E{s};
}

// The id is what the run's reply is addressed with: a question with id n1 that is skipped shows up
// among the sent replies as n1=skip.
E applyNeed(const std::string& kind, const std::string& id) {
    return E{E::Need{kind, id, "Detail " + id}};
}

// The sizes differ so that a byte total tells which rows were counted: 10 + 40 = 50 can only be /a
// and /c. The order matters too, because notReached is expected in this order.
const std::vector<ApplyRow> kApplyWanted{{"/a", 10}, {"/b", 20}, {"/c", 40}};

// The runs made here hold callbacks into the fixture, so they must not outlive it. endings,
// eventsSeen and changes add up over the runs of one test; a test that plays several runs clears
// endings itself.
class PlanApplyRunTest : public ::testing::Test {
  protected:
    using Run = PlanApplyRun<ApplyRow>;

    // Builds a run whose callbacks just record. notReachedText cuts the leading slash, so "/a" is
    // reported as "a" and cannot be mistaken for the key. Without asks the closePrompt hook stays
    // unset, and that alone decides whether the engine call gets a channel for replies.
    std::unique_ptr<Run> make(bool asks = false) {
        Run::Setup setup{.command = QStringLiteral("tidy"),
                         .failedCode = QStringLiteral("delete"),
                         .key = [](const ApplyRow& r) { return r.path; },
                         .notReachedText = [](const ApplyRow& r) { return r.path.mid(1); },
                         .event = [this](const E&) { ++eventsSeen; },
                         .ended = [this](const ApplyEnding& e) { endings.push_back(e); },
                         .changed = [this] { ++changes; }};
        if (asks)
            setup.closePrompt = [](const E::Need& n, const std::vector<ApplyRow>&) {
                return AppClosePrompt{QString::fromStdString(n.id), "App",
                                      QString("org.example.") + QString::fromStdString(n.id)};
            };
        return std::make_unique<Run>(engine, context, std::move(setup));
    }

    // Plays one whole run: the events arrive as a single batch, then the script ends with the
    // given error or, with nullopt, normally. The script has to be queued before start, which
    // takes it up, and waiting for idle lets the caller read the results right away.
    void runOnce(Run& run, std::vector<E> events, std::optional<EngineError> end = std::nullopt,
                 std::vector<ApplyRow> wanted = kApplyWanted) {
        engine.enqueue(ApplyScript{{EngineEventBatch(events.begin(), events.end())}, end});
        run.start("/plans/tidy-selected.json", std::move(wanted));
        run.waitUntilIdle();
    }

    QObject context;
    testing::ScriptedEngine engine;
    std::vector<ApplyEnding> endings;
    int eventsSeen = 0;
    int changes = 0;
};

TEST_F(PlanApplyRunTest, EachWayARunEndsIsToldWithWhatItNeverReached) {
    const EngineError refused{EngineError::Refused{"plan too old"}};
    const EngineError failed{EngineError::Failed{1, "boom"}};
    // One scripted run and what it must leave behind. The interruption names why a run stopped
    // short, and stays empty both for a finished run and for one that failed before it touched a
    // row.
    struct Case {
        const char* name;
        std::vector<E> events;
        std::optional<EngineError> end;
        ApplyEnding ending;
        std::optional<QString> interruption;
        QStringList notReached;
    };
    // What was not reached is the wanted rows less those removed or skipped: with /b removed
    // before a refusal, "a" and "c" remain. It is listed just for an interrupted run. A refusal's
    // message is shown as a sentence, so "plan too old" becomes "Plan too old.", while a failure
    // before anything carries the failedCode of the setup, "delete".
    const std::vector<Case> cases{
        {"finished", {applyRemoved("/a"), applySummary(10)}, std::nullopt, {}, {}, {}},
        {"a failure after the summary counts as finished",
         {applyRemoved("/a"), applySummary(10)},
         failed,
         {},
         {},
         {}},
        {"cancelled by the engine part-way",
         {applyRemoved("/a"), applySummary(10, true)},
         std::nullopt,
         {ApplyEnding::interrupted, {}},
         "stopped",
         {"b", "c"}},
        {"cancelled once every row was dealt with: nothing was left undone",
         {applyRemoved("/a"), applyRemoved("/b"), applySkipped("/c", "protected"),
          applySummary(10, true)},
         std::nullopt,
         {},
         {},
         {}},
        {"cancelled before anything is still a stop",
         {applySummary(0, true)},
         std::nullopt,
         {ApplyEnding::interrupted, {}},
         "stopped",
         {"a", "b", "c"}},
        {"refused before anything",
         {},
         refused,
         {ApplyEnding::failed, "expired", "Plan too old."},
         {},
         {}},
        {"refused part-way",
         {applyRemoved("/b")},
         refused,
         {ApplyEnding::interrupted, {}, "Plan too old."},
         "expired",
         {"a", "c"}},
        {"failed before anything", {}, failed, {ApplyEnding::failed, "delete"}, {}, {}},
        {"failed after a skip: skipped rows were reached",
         {applySkipped("/c", "protected")},
         failed,
         {ApplyEnding::interrupted, {}},
         "engine",
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's list is shared by the cases, so without this the count of one ending would
        // fail from the second case on.
        endings.clear();
        auto run = make();
        runOnce(*run, c.events, c.end);
        ASSERT_EQ(endings.size(), 1u);
        EXPECT_EQ(endings[0], c.ending);
        EXPECT_EQ(run->interruption(), c.interruption);
        EXPECT_EQ(run->notReached(), c.notReached);
        // Full progress is kept for a finished run; an interrupted or failed one must not end at
        // 1.0.
        EXPECT_EQ(run->progress() == 1.0, c.ending.kind == ApplyEnding::finished);
        EXPECT_FALSE(run->isRunning());
    }
}

// Two moments for the same stop: once while the engine waits after a removal that was read, and
// once before anything it sent has been read. Both must end as "stopped", and the engine's own
// failure must not replace that.
TEST_F(PlanApplyRunTest, AStopTheUserAskedForIsAStopWhateverTheEngineSaysLast) {
    for (const bool failsAfterStop : {false, true}) {
        SCOPED_TRACE(failsAfterStop);
        endings.clear();
        auto run = make();
        if (failsAfterStop) {
            // The engine's failure is already on its way when the stop is asked, and what it
            // said before is no longer read: a stop that reached nothing is still a stop.
            engine.enqueue(
                ApplyScript{{{applyRemoved("/a")}}, EngineError{EngineError::Failed{1, "x"}}});
            run->start("/plans/p.json", kApplyWanted);
        } else {
            // The trailing true keeps the scripted run open after its events, so nothing but the
            // stop below can end it.
            engine.enqueue(ApplyScript{{{applyRemoved("/a")}}, std::nullopt, true});
            run->start("/plans/p.json", kApplyWanted);
            // The removal of /a must have been read before the stop, or "a" would be listed as not
            // reached as well.
            ASSERT_TRUE(testing::spinUntil([&] { return !run->done().empty(); }));
        }
        run->stop();
        run->waitUntilIdle();
        ASSERT_EQ(endings.size(), 1u);
        EXPECT_EQ(endings[0].kind, ApplyEnding::interrupted);
        EXPECT_EQ(run->interruption(), "stopped");
        EXPECT_EQ(run->notReached(),
                  (failsAfterStop ? QStringList{"a", "b", "c"} : QStringList{"b", "c"}));
    }
    // One stop for each round of the loop: the engine is told even when its failure is already
    // waiting.
    EXPECT_EQ(engine.stops(), 2);
}

// The first run has no summary, the second has one, and both go through the same run object, so
// this also covers what start clears.
TEST_F(PlanApplyRunTest, OnlyWantedRowsCountAsDoneOnceEachAndBytesComeFromTheSummaryFirst) {
    auto run = make();
    runOnce(*run,
            {applyRemoved("/c"), applyRemoved("/elsewhere"), applyRemoved("/c"), applyRemoved("/a"),
             applySkipped("/b", "busy:editor"), applySkipped("/d", "protected")});
    // The rows stand in the order of their events, not of the wanted list. The second /c and the
    // unwanted /elsewhere add nothing.
    EXPECT_EQ(run->done(), (std::vector<ApplyRow>{{"/c", 40}, {"/a", 10}}));
    // Skips are kept even for a path that was not wanted, as /d here; removals are not.
    ASSERT_EQ(run->skipped().size(), 2u);
    // A reason of the form busy:name is reduced to the code in_use, while "protected" passes
    // through as it is.
    EXPECT_EQ(run->skipped()[0].reason, "in_use");
    EXPECT_EQ(run->skipped()[1].reason, "protected");
    EXPECT_NE(run->skipped()[0].id, run->skipped()[1].id);
    // With no summary the total is the sum over the done rows, 40 + 10 = 50.
    EXPECT_EQ(run->doneBytes([](const ApplyRow& r) { return r.bytes; }), 50);
    EXPECT_EQ(eventsSeen, 6);  // the store reads every event after the run

    runOnce(*run, {applyRemoved("/a"), applySummary(7)});
    // The summary's 7 wins over the 10 bytes that the row for /a would give.
    EXPECT_EQ(run->doneBytes([](const ApplyRow& r) { return r.bytes; }), 7);

    std::vector<ApplyRow> rows = kApplyWanted;
    std::set<QString> selected{"/a", "/b"};
    // Only the latest run counts: /c was removed by the first run, yet it stays in the list
    // because the second start emptied done. The dropped row leaves the selection too, and the
    // result is true because something was dropped.
    EXPECT_TRUE(run->dropDone(rows, selected));
    EXPECT_EQ(rows, (std::vector<ApplyRow>{{"/b", 20}, {"/c", 40}}));
    EXPECT_EQ(selected, (std::set<QString>{"/b"}));
}

TEST_F(PlanApplyRunTest, CloseAppQuestionsBecomeAPromptAndOtherQuestionsAreSkipped) {
    testing::uninstall::RecordingQuitter quitter;
    auto quiet = make();
    runOnce(*quiet, {applyNeed("close_app", "x")});
    EXPECT_EQ(engine.calls.back().replies, nullptr);  // a run that asks nothing gets no channel
    EXPECT_EQ(quiet->closePrompt(), std::nullopt);

    auto run = make(true);
    // The run stays open with two questions. The admin one is answered with a skip at once,
    // without a prompt, and the close_app one waits for the user.
    engine.enqueue(ApplyScript{
        {{applyNeed("admin", "n1"), applyNeed("close_app", "editor")}}, std::nullopt, true});
    run->start("/plans/p.json", kApplyWanted);
    ASSERT_TRUE(testing::spinUntil([&] { return run->closePrompt().has_value(); }));
    EXPECT_EQ(engine.calls.back().arguments, (QStringList{"--apply-plan", "/plans/p.json"}));
    const auto replies = engine.calls.back().replies;
    ASSERT_NE(replies, nullptr);
    EXPECT_EQ(run->closePrompt()->bundleId, "org.example.editor");
    // Agreeing asks the app to quit by its bundle id and then answers the engine with retry under
    // the question's own id, "editor".
    run->answerClosePrompt(true, quitter);
    run->answerClosePrompt(true, quitter);  // nothing pending: nothing more
    EXPECT_EQ(quitter.asked, QStringList{"org.example.editor"});
    EXPECT_EQ(replies->sent(), (QStringList{"n1=skip", "editor=retry"}));

    // A second question in the same run must bring up a new prompt although the first one has been
    // answered.
    engine.deliverToOpenRuns({applyNeed("close_app", "other")});
    ASSERT_TRUE(testing::spinUntil([&] { return run->closePrompt().has_value(); }));
    engine.finishOpenRuns();
    run->waitUntilIdle();
    EXPECT_EQ(run->closePrompt(), std::nullopt);  // a question open at the end goes unanswered
    EXPECT_EQ(replies->sent().size(), 2);
}

// A result is known by its plan path together with its time. The run remembers what it removed
// since it took that result, so the same listing, read again, cannot show rows that are gone.
TEST_F(PlanApplyRunTest, TheSameSmartScanResultNeverBringsBackWhatARunRemoved) {
    auto run = make();
    const std::optional<QString> plan = "/plans/smart-installers.json";
    const std::optional<QDateTime> at = QDateTime::fromSecsSinceEpoch(1000);
    // The last argument tells whether the result is still on show: the same path and time are
    // refused with true and taken again with false.
    EXPECT_TRUE(run->adopt(plan, at, false));
    EXPECT_FALSE(run->adopt(plan, at, true));  // already shown
    runOnce(*run, {applyRemoved("/b"), applySummary(20)});

    // Taken again after the run: the removed row stays gone, and so does its selection.
    EXPECT_TRUE(run->adopt(plan, at, false));
    std::vector<ApplyRow> rows = kApplyWanted;
    std::set<QString> selected{"/a", "/b"};
    run->dropRemovedSinceAdoption(rows, selected);
    EXPECT_EQ(rows, (std::vector<ApplyRow>{{"/a", 10}, {"/c", 40}}));
    EXPECT_EQ(selected, (std::set<QString>{"/a"}));

    // A new result is a new listing of the disk: nothing is held back from it.
    EXPECT_TRUE(run->adopt(plan, at->addSecs(60), false));
    // The path is the same, but the time is 60 seconds later, so adopting it clears the memory of
    // removed rows. /b may be listed again because the newer scan found it.
    rows = kApplyWanted;
    run->dropRemovedSinceAdoption(rows, selected);
    EXPECT_EQ(rows, kApplyWanted);
}

}  // namespace
}  // namespace tovra::kit
