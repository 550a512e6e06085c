// The summary the app leaves for the menu-bar agent: what a reader gets back from the suite
// file (wrong types, missing counts, the one-day limit on updates) and that every recording is
// announced on the session bus, while a missing suite writes and announces nothing.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTimeZone>

#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

// Hears the announcement only when this process sent it: the test programs share one session
// bus, and others record cleans and scans while this one counts.
class OwnAnnouncements : public QObject {
    Q_OBJECT
  public:
    int heard = 0;
    bool listen() {
        auto bus = QDBusConnection::sessionBus();
        const QString name = QString::fromLatin1(MenuSummary::changed);
        const qsizetype dot = name.lastIndexOf('.');
        return bus.isConnected() &&
               bus.connect(bus.baseService(), DistributedNotification::objectPath, name.left(dot),
                           name.mid(dot + 1), this, SLOT(onSignal()));
    }
  public slots:
    void onSignal() { ++heard; }
};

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
    OwnAnnouncements own;
    if (!listener.isListening() || !own.listen())
        GTEST_SKIP() << "no session bus";
    int anyone = 0;
    QObject::connect(&listener, &DistributedNotification::received, [&] { ++anyone; });
    // The bus takes the match rules on its own time: wait until a post is heard by both, so
    // the recordings below are not sent before anyone listens.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            DistributedNotification::post(QString::fromLatin1(MenuSummary::changed));
            return testing::spinUntil([&] { return anyone > 0 && own.heard > 0; }, 200);
        },
        5000));
    testing::spinUntil([] { return false; }, 300);
    own.heard = 0;
    MenuSummary::recordClean(&suite_, 1, now_);
    MenuSummary::recordClean(&suite_, 2, now_);
    ASSERT_TRUE(testing::spinUntil([&] { return own.heard == 2; }, 120000));
    EXPECT_EQ(MenuSummary::lastClean(suite_)->bytes, 2);

    MenuSummary::recordScan(nullptr, 1, now_);
    testing::spinUntil([] { return false; }, 300);
    EXPECT_EQ(own.heard, 2);
}

}  // namespace
}  // namespace tovra::kit

#include "MenuSummaryTest.moc"
