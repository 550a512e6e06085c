// "Show in file manager": the FileManager1 call on the session bus, answered by a stand-in file
// manager on a private bus of the test's own, and the xdg-open fallback, answered by a stand-in
// xdg-open on PATH.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "app/kit/features/disk/DiskView.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/ui/tests/support/PrivateBus.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::spinUntil;

// Records every ShowItems call it is sent.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    std::vector<std::pair<QStringList, QString>> calls;

  public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        calls.emplace_back(uris, startupId);
    }
};

class DiskFileManager : public ::testing::Test {
  protected:
    void SetUp() override {
        // The stand-in xdg-open writes its arguments, one a line, and then renames the file so
        // that a reader never sees half of it.
        const QString bin = QString::fromStdString((tmp_.path() / "bin").string());
        QDir().mkpath(bin);
        opened_ = QString::fromStdString((tmp_.path() / "opened").string());
        QFile script(bin + "/xdg-open");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened_ + ".part' && mv '" +
                      opened_ + ".part' '" + opened_ + "'\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_.emplace("PATH", bin.toStdString() + ":" + qEnvironmentVariable("PATH").toStdString());
    }

    QString openedWith() {
        QFile f(opened_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    base::TempDir tmp_;
    QString opened_;
    std::optional<base::ScopedEnv> path_;
};

TEST_F(DiskFileManager, AFileManagerOnTheBusIsAskedToShowTheItem) {
    ui::testing::PrivateBus priv(QStringLiteral("disk-file-manager"));
    if (!priv.bus() || !priv.bus()->isConnected())
        GTEST_SKIP() << "no dbus-daemon to start a private bus";
    QDBusConnection bus = *priv.bus();
    StandInFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::optional<bool> byFileManager;
    showInFileManager("/home/me/My Files/a#1.txt", bus, [&](bool by) { byFileManager = by; });
    ASSERT_TRUE(spinUntil([&] { return byFileManager.has_value(); }));
    EXPECT_TRUE(*byFileManager);
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].first, QStringList{"file:///home/me/My%20Files/a%231.txt"});
    EXPECT_EQ(manager.calls[0].second, QString());
    EXPECT_FALSE(QFile::exists(opened_)) << "the fallback is not run as well";
}

TEST_F(DiskFileManager, WithoutAFileManagerTheFolderIsOpened) {
    ui::testing::PrivateBus priv(QStringLiteral("disk-file-manager"));
    if (!priv.bus() || !priv.bus()->isConnected())
        GTEST_SKIP() << "no dbus-daemon to start a private bus";
    // Nobody owns the name on this bus: the call fails at once.
    std::optional<bool> byFileManager;
    showInFileManager("/home/me/My Files/a#1.txt", *priv.bus(),
                      [&](bool by) { byFileManager = by; });
    ASSERT_TRUE(spinUntil([&] { return byFileManager.has_value(); }));
    EXPECT_FALSE(*byFileManager);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(opened_); }));
    EXPECT_EQ(openedWith(), "/home/me/My Files\n");

    // No bus at all: the same.
    QFile::remove(opened_);
    byFileManager.reset();
    showInFileManager("/srv/x/report.pdf", QDBusConnection(QStringLiteral("not connected")),
                      [&](bool by) { byFileManager = by; });
    ASSERT_EQ(byFileManager, false);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(opened_); }));
    EXPECT_EQ(openedWith(), "/srv/x\n");
}

}  // namespace
}  // namespace tovra::kit

#include "DiskFileManagerTest.moc"
