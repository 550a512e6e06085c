// The icon picked in Settings reaches the launcher: the settings' icon store applies it and
// sends its notice on the session bus, and the launcher-icon keeper rewrites the Icon= line of
// the user's desktop entry (that line only) to the picked icon, installed from the app's
// pictures. An id that is not one of the app's icons shows the standard icon.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QTest>

#include "app/docktile/TovraDockTilePlugIn.h"
#include "app/kit/features/settings/AppIconStore.h"
#include "app/kit/platform/AppPreferences.h"
#include "platform/Paths.h"

namespace tovra::host {
namespace {

namespace fs = std::filesystem;

QByteArray read(const fs::path& path) {
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LauncherIcon, APickedIconRewritesTheEntrysIconLineAndAnUnknownOneIsRefused) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    const docktile::DockTile tile = docktile::DockTile::user();
    fs::create_directories(tile.entry.parent_path());
    const QByteArray entry =
        "[Desktop Entry]\nType=Application\nName=Tovra\nIcon=tovra\n"
        "Exec=tovra-app %u\n\n[Desktop Action scan]\nIcon=edit-find\n";
    {
        QFile f(QString::fromStdString(tile.entry.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(entry);
    }
    auto defaults = kit::AppPreferences::defaults();
    defaults->remove("app.icon");
    defaults->remove("app.icon.shown");
    defaults->sync();

    docktile::TovraDockTilePlugIn keeper;  // the app's pictures, as installed beside the program
    keeper.setDockTile(tile);
    ASSERT_TRUE(keeper.isObserving());
    const int before = keeper.redraws();

    // Every id the settings offer has a picture, in the app and beside the program.
    for (const QString& id : kit::AppIconStore::alternates()) {
        EXPECT_TRUE(kit::AppIconStore::image(id).has_value()) << id.toStdString();
    }

    kit::AppIconStore& store = kit::AppIconStore::shared();
    store.setSelected("d38");
    store.storeChoice("d38");
    store.apply();
    QTRY_VERIFY_WITH_TIMEOUT(keeper.redraws() > before, 60000);
    QByteArray expected = entry;
    expected.replace("Icon=tovra\n", "Icon=tovra-d38\n");
    EXPECT_EQ(read(tile.entry), expected);
    EXPECT_EQ(read(tile.iconDir / "tovra-d38.svg"),
              read(fs::path(QCoreApplication::applicationDirPath().toStdString()) /
                   "../share/tovra/app-icons/DockIconD38.svg"));

    const int afterPick = keeper.redraws();
    store.setSelected("../../x");  // no icon of the app's: applied as the standard one
    store.apply();
    QTRY_VERIFY_WITH_TIMEOUT(keeper.redraws() > afterPick, 60000);
    EXPECT_EQ(read(tile.entry), entry);
    defaults = kit::AppPreferences::defaults();
    defaults->remove("app.icon");
    defaults->remove("app.icon.shown");
}

}  // namespace
}  // namespace tovra::host
