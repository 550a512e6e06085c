/*
 * Checks three platform helpers by their visible effects on real processes, files and clocks. The
 * relaunch tests start a real child process and a throwaway shell script, then watch for a marker
 * file that the script writes. The Dock tests build tile lists as JSON, first passing them
 * straight to the filter, then through a file that also counts restarts. The quit record and the
 * first-frame mark are kept for the whole process, so the order of calls matters for both.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/kit/platform/DockItem.h"
#include "app/kit/platform/LaunchTimer.h"
#include "app/kit/platform/SettingsRelaunch.h"
#include "app/kit/tests/support/Eventually.h"

namespace tovra::kit {
namespace {

TEST(SettingsRelaunch, StartsTheProgramOnlyAfterTheOldProcessIsGone) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    // A program path with a quote and a dollar: it travels as an argument, never as script.
    const QString program = dir.filePath("tovra app \"$HOME\".sh");
    {
        // The inner scope closes the file before the relaunch. Linux refuses to execute a file
        // that is still open for writing.
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its arguments into the file named by the first one, so the marker
        // proves both that the program started and what it was given.
        script.write("#!/bin/sh\necho \"$@\" > \"$1\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    QProcess old;
    old.start("/bin/sleep", {"30"});
    ASSERT_TRUE(old.waitForStarted());
    ASSERT_TRUE(SettingsRelaunch::scheduleRelaunch(old.processId(), program, {marker, "x y"}));
    // Gives a relaunch that failed to wait enough time to create the marker, so the check below
    // means something.
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(marker));  // the old process still runs
    old.kill();
    // Waiting also reaps the child: a killed process that has not been reaped still answers kill
    // -0 and would look alive to the script.
    old.waitForFinished();
    ASSERT_TRUE(testing::eventually([&] { return QFile::exists(marker); }));
    // The script may still be writing: read afresh until the whole line is there.
    ASSERT_TRUE(testing::eventually([&] {
        QFile written(marker);
        return written.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(written.readAll()) == marker + " x y\n";
    }));
    EXPECT_FALSE(SettingsRelaunch::relaunchScript(42).contains(program));
    // The space after the number matters: without it a script for pid 420 would match too.
    EXPECT_TRUE(SettingsRelaunch::relaunchScript(42).contains("kill -0 42 "));
    EXPECT_TRUE(SettingsRelaunch::relaunchScript(42).contains("-lt 150"));
}

TEST(SettingsRelaunch, OnlyAQuitFromTheSettingsRelaunches) {
    struct Case {
        std::optional<QString> sender;
        qint64 pid;
        bool bySettings;
    };
    // The rows run in order against one shared record. The second row has neither sender nor pid
    // and stays true only because the first row left it so. The last row shows that the sender's
    // name is enough, even with pid 0.
    const Case cases[] = {
        {QString("com.apple.systempreferences"), 10, true},
        {std::nullopt, 0, true},  // no sender: the last record stands
        {QString("org.example.dock"), 11, false},
        {std::nullopt, 77, false},
        {QString("com.apple.systempreferences"), 0, true},
    };
    for (const Case& c : cases) {
        SettingsRelaunch::noteQuitRequest(c.sender, c.pid);
        EXPECT_EQ(SettingsRelaunch::quitBySettings(), c.bySettings)
            << c.sender.value_or("none").toStdString() << " " << c.pid;
    }
    // Leaves the shared record at "not by the settings", so the last row's true does not reach
    // later tests.
    SettingsRelaunch::noteQuitRequest(QString("org.example.other"), 1);
}

QJsonObject dockTileById(const QString& id) {
    return {{"tile-data", QJsonObject{{"bundle-identifier", id}}}};
}
// The URL sits one dictionary deeper than the identifier, under file-data.
QJsonObject dockTileByUrl(const QString& url) {
    return {{"tile-data", QJsonObject{{"file-data", QJsonObject{{"_CFURLString", url}}}}}};
}

TEST(DockItem, RemovingDropsTheAppsTilesOnly) {
    const QString id = "app.corvane.tovra";
    const QString app = "/Applications/Tovra.app";
    struct Case {
        const char* name;
        QJsonValue tile;
        bool dropped;
    };
    // A path is compared after clean-up: /Applications/../Applications/Tovra.app counts as
    // /Applications/Tovra.app. Identifiers must match in case, and a tile that cannot be read is
    // kept.
    const Case cases[] = {
        {"by bundle identifier", dockTileById(id), true},
        {"by file URL with a trailing slash", dockTileByUrl("file:///Applications/Tovra.app/"),
         true},
        {"by a plain path", dockTileByUrl("/Applications/Tovra.app"), true},
        {"by a path with dots", dockTileByUrl("file:///Applications/../Applications/Tovra.app"),
         true},
        {"another app", dockTileById("org.example.other"), false},
        {"case differs", dockTileById("App.Corvane.Tovra"), false},
        {"another path", dockTileByUrl("file:///Applications/Tovra Beta.app/"), false},
        {"no tile data", QJsonObject{{"GUID", 1}}, false},
        {"tile data not a dictionary", QJsonObject{{"tile-data", "x"}}, false},
    };
    for (const Case& c : cases) {
        // Each case is followed by a tile that must survive, so one tile remains when the case is
        // dropped and two when it is kept.
        const QJsonArray kept =
            DockItem::removing(id, app, QJsonArray{c.tile, dockTileById("keep.me")});
        EXPECT_EQ(kept.size(), c.dropped ? 1 : 2) << c.name;
        EXPECT_EQ(kept.last(), QJsonValue(dockTileById("keep.me"))) << c.name;
    }
}

TEST(DockItem, RemoveWritesOnceAndRestartsTheSimulatedDockOnlyWhenItChanged) {
    QTemporaryDir dir;
    const QString file = dir.filePath("dock.json");
    auto write = [&](const QJsonArray& apps) {
        QFile out(file);
        // ASSERT_TRUE leaves only this lambda, not the test. The read lambda returns a value,
        // which ASSERT_TRUE does not allow, so it uses EXPECT_TRUE.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(QJsonObject{{"persistent-apps", apps}}).toJson());
    };
    auto read = [&] {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(in.readAll()).object();
    };
    // The file starts with no restart count, which reads as 0, so the 1 expected below comes from
    // a single removal of two tiles.
    write({dockTileById("org.example.a"), dockTileById("app.corvane.tovra"),
           dockTileByUrl("file:///Applications/Tovra.app/")});
    DockItem::remove("app.corvane.tovra", "/Applications/Tovra.app", file);
    QJsonObject dock = read();
    EXPECT_EQ(dock["persistent-apps"].toArray(), QJsonArray{dockTileById("org.example.a")});
    EXPECT_EQ(dock["restarts"].toInt(), 1);  // both tiles in one write, one restart
    const QDateTime written = QFileInfo(file).lastModified();
    DockItem::remove("app.corvane.tovra", "/Applications/Tovra.app", file);
    EXPECT_EQ(read()["restarts"].toInt(), 1);  // nothing to remove: no write, no restart
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    // A missing Dock file is left missing, not created empty.
    DockItem::remove("app.corvane.tovra", "/Applications/Tovra.app", dir.filePath("none.json"));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.json")));
}

TEST(LaunchTimer, MeasuresFromTheProcessStartAndLogsOnce) {
    const auto start = LaunchTimer::processStart();
    ASSERT_TRUE(start);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_LE(*start, now);
    EXPECT_GT(*start, now.addSecs(-3600));
    const auto elapsed = LaunchTimer::elapsedMilliseconds(now);
    ASSERT_TRUE(elapsed);
    EXPECT_GE(*elapsed, 0);
    // Elapsed time follows the moment passed in: if now gives 120 ms, a moment 500 ms later must
    // give about 620. The 20 ms of slack allows for small differences between the two calls.
    EXPECT_NEAR(double(*LaunchTimer::elapsedMilliseconds(now.addMSecs(500))), *elapsed + 500, 20);
    // The first call in the process gets a value and the next gets none, so an earlier call from
    // another test would break this expectation.
    EXPECT_TRUE(LaunchTimer::firstFrame().has_value());
    EXPECT_FALSE(LaunchTimer::firstFrame().has_value());
}

}  // namespace
}  // namespace tovra::kit
