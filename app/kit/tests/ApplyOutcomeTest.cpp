/*
 * Checks how a finished or interrupted run is turned into words and lists. One test compares the
 * closing line with that of stoppedPartwayText for each interruption, one the order of the entries
 * left over, and one the conditions for a clean finish. They call static functions of ApplyOutcome
 * with values built in place, so no run takes place and no test depends on another.
 */
#include <gtest/gtest.h>

#include "app/kit/shared/L.h"
#include "app/kit/shared/PlanApplyRun.h"
#include "app/kit/shell/ApplyOutcome.h"
#include "app/kit/shell/RunNotices.h"

namespace tovra::kit {
namespace {

TEST(ApplyOutcome, WhyARunEndedEarlyIsToldByItsInterruption) {
    const QString done = QStringLiteral("Removed 1 of 3.");
    const QString stopped = done + u' ' + L::text(QStringLiteral("slim.why.stopped"));
    const QString expired = stoppedPartwayText(done, QStringLiteral("expired"));
    const QString engine = stoppedPartwayText(done, QStringLiteral("engine"));
    // The two texts must differ, or the table below could not tell whether "slim" and an absent
    // interruption fall back to the engine's text or to the expired one.
    ASSERT_NE(expired, engine);
    const struct {
        std::optional<QString> interruption;
        QString expected;
    } cases[] = {
        {QStringLiteral("stopped"), stopped},
        {QStringLiteral("expired"), expired},
        {QStringLiteral("engine"), engine},
        // A screen's own failure word ("slim") and none at all read as the engine's.
        {QStringLiteral("slim"), engine},
        {std::nullopt, engine},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ApplyOutcome::stoppedLine(done, c.interruption, QStringLiteral("slim.why.stopped")),
            c.expected)
            << c.interruption.value_or("none").toStdString();
}

TEST(ApplyOutcome, WhatWasLeftListsTheSkippedThenTheUnreached) {
    const std::vector<SkippedRecord> skipped{{"a", "/x/one", "in_use", std::nullopt},
                                             {"b", "/x/two", "failed", QStringLiteral("EIO")}};
    // Skipped records keep their path, reason and detail but lose the leading id. An unreached
    // name takes the place of the path, with "not_reached" as its reason and no detail.
    const QList<SkippedEntry> expected{{"/x/one", "in_use", std::nullopt},
                                       {"/x/two", "failed", QStringLiteral("EIO")},
                                       {"Browser", "not_reached", std::nullopt}};
    EXPECT_EQ(ApplyOutcome::leftEntries(skipped, {QStringLiteral("Browser")}), expected);
}

// Offers the three accessors of a report without a run behind it. The brace initialisers below
// fill the fields by position: interruption, skipped, not reached.
struct OutcomeReport {
    std::optional<QString> interruption_;
    std::vector<SkippedRecord> skipped_;
    QStringList notReached_;
    const std::optional<QString>& interruption() const { return interruption_; }
    const std::vector<SkippedRecord>& skipped() const { return skipped_; }
    const QStringList& notReached() const { return notReached_; }
};

TEST(ApplyOutcome, AFinishIsCleanOnlyWhenSomethingWasDoneAndNothingMetOnTheWay) {
    const OutcomeReport clean;
    EXPECT_TRUE(ApplyOutcome::cleanFinish(clean, true));
    EXPECT_FALSE(ApplyOutcome::cleanFinish(clean, false)) << "nothing done";
    EXPECT_FALSE(ApplyOutcome::cleanFinish(OutcomeReport{QStringLiteral("stopped"), {}, {}}, true));
    EXPECT_FALSE(ApplyOutcome::cleanFinish(
        OutcomeReport{std::nullopt, {{"a", "/x", "in_use", std::nullopt}}, {}}, true));
    EXPECT_FALSE(
        ApplyOutcome::cleanFinish(OutcomeReport{std::nullopt, {}, {QStringLiteral("App")}}, true));
}

}  // namespace
}  // namespace tovra::kit
