// The summary the app leaves for the menu-bar agent: what a reader gets back from the suite
// file (wrong types, missing counts, the one-day limit on updates) and that every recording is
// announced on the session bus, while a missing suite writes and announces nothing.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

class MenuSummaryTest : public ::testing::Test {
  protected:
    base::TempDir tmp_;
    QSettings suite_{testing::q(tmp_.path() / "menu.ini"), QSettings::IniFormat};
    const QDateTime now_ = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
};

TEST_F(MenuSummaryTest, ReadsBackWhatWasRecorded) {
    EXPECT_FALSE(MenuSummary::lastScan(suite_));
    MenuSummary::recordScan(&suite_, 5'000'000'000, now_);
    MenuSummary::recordClean(&suite_, 7, now_.addSecs(-60));
    QSettings other(testing::q(tmp_.path() / "menu.ini"), QSettings::IniFormat);
    EXPECT_EQ(MenuSummary::lastScan(other), (MenuSummary::Entry{now_, 5'000'000'000}));
    EXPECT_EQ(MenuSummary::lastClean(other), (MenuSummary::Entry{now_.addSecs(-60), 7}));

    suite_.remove("summary.cleanBytes");
    EXPECT_EQ(MenuSummary::lastClean(suite_), (MenuSummary::Entry{now_.addSecs(-60), 0}));
    suite_.setValue("summary.scanAt", "2026-12-15");
    EXPECT_FALSE(MenuSummary::lastScan(suite_)) << "a text is no date";

    const std::tuple<int, int, std::optional<int>> updates[] = {
        {86'399, 3, 3}, {86'400, 3, std::nullopt}, {10, 0, std::nullopt}, {-50, 2, 2}};
    for (const auto& [ago, count, want] : updates) {
        MenuSummary::recordUpdates(&suite_, count, now_.addSecs(-ago));
        EXPECT_EQ(MenuSummary::updatesCount(suite_, now_), want) << ago << " " << count;
    }
}

TEST_F(MenuSummaryTest, EachRecordingIsAnnouncedAndNoSuiteMeansNothing) {
    DistributedNotification listener(QString::fromLatin1(MenuSummary::changed));
    if (!listener.isListening())
        GTEST_SKIP() << "no session bus";
    int heard = 0;
    QObject::connect(&listener, &DistributedNotification::received, [&] { ++heard; });
    // The bus takes the listener's match rule on its own time: wait until a post is heard, so
    // the recordings below are not sent before anyone listens.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            DistributedNotification::post(QString::fromLatin1(MenuSummary::changed));
            return testing::spinUntil([&] { return heard > 0; }, 200);
        },
        5000));
    testing::spinUntil([] { return false; }, 300);
    heard = 0;
    MenuSummary::recordClean(&suite_, 1, now_);
    MenuSummary::recordClean(&suite_, 2, now_);
    ASSERT_TRUE(testing::spinUntil([&] { return heard == 2; }, 5000));
    EXPECT_EQ(MenuSummary::lastClean(suite_)->bytes, 2);

    MenuSummary::recordScan(nullptr, 1, now_);
    testing::spinUntil([] { return false; }, 300);
    EXPECT_EQ(heard, 2);
}

}  // namespace
}  // namespace tovra::kit
