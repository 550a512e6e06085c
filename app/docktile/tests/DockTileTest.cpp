// The launcher icon follows the icon the app applied: the entry's Icon= line alone changes, an id
// without a picture (or one that is no plain id) shows the standard icon, and each change notice
// on the session bus redraws the tile once.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSettings>
#include <QTest>

#include "app/docktile/TovraDockTilePlugIn.h"
#include "base/AtomicFile.h"
#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::docktile;
namespace fs = std::filesystem;

namespace {

const QByteArray kEntry =
    "# made by the installer\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Tovra\n"
    "Name[de]=Tovra\n"
    "Icon=tovra\n"
    "Exec=\"/opt/tovra/bin/tovra-app\" %u\n"
    "\n"
    "[Desktop Action clean]\n"
    "Name=Clean\n"
    "Icon=edit-clear\n";

struct Place {
    base::TempDir dir;
    DockTile tile{dir.path() / "applications/tovra.desktop", dir.path() / "icons"};
    fs::path resources = dir.path() / "app-icons";

    Place() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString((dir.path() / "config").string()));
        fs::create_directories(resources / "DockIcon");
        // What an id made of a path would reach from the pictures' folder.
        EXPECT_TRUE(base::writeFileAtomically(dir.path() / "EVIL.svg", "<svg/>", 0644).hasValue());
        fs::create_directories(tile.entry.parent_path());
        EXPECT_TRUE(base::writeFileAtomically(tile.entry, kEntry.toStdString(), 0644).hasValue());
        EXPECT_TRUE(base::writeFileAtomically(resources / "DockIconD2.svg", "<svg>d2</svg>", 0644)
                        .hasValue());
        EXPECT_TRUE(
            base::writeFileAtomically(resources / "DockIconS8.png", "png-s8", 0644).hasValue());
    }
    void shown(const std::optional<QVariant>& value) {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, TovraDockTilePlugIn::appID);
        if (value) {
            s.setValue(TovraDockTilePlugIn::shownKey, *value);
        } else {
            s.remove(TovraDockTilePlugIn::shownKey);
        }
        s.sync();
    }
    QByteArray entry() const {
        return QByteArray::fromStdString(base::readRegularFile(tile.entry).value());
    }
    std::function<std::optional<fs::path>()> found() const {
        return [r = resources] { return std::optional(r); };
    }
};

bool post() {
    return QDBusConnection::sessionBus().send(
        QDBusMessage::createSignal("/app/corvane/tovra", "app.corvane.tovra", "dockIconChanged"));
}

}  // namespace

TEST(DockTile, ShowsTheAppliedIconOrTheStandardOne) {
    struct Case {
        std::optional<QVariant> value;
        QString icon;
        const char* installed;  // the picture copied into the icon folder, if any
    };
    const std::vector<Case> cases = {
        {std::nullopt, "tovra", nullptr},
        {QString("d1"), "tovra", nullptr},
        {QString("d2"), "tovra-d2", "tovra-d2.svg"},
        {QString("s8"), "tovra-s8", "tovra-s8.png"},
        {QString("d3"), "tovra", nullptr},           // no picture of it
        {QString("D1"), "tovra", nullptr},           // not the standard id: DockIconD1, absent
        {QString("/../../evil"), "tovra", nullptr},  // no plain id: names no file
        {5, "tovra", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->toString().toStdString() : "none");
        Place place;
        place.shown(c.value);
        TovraDockTilePlugIn plugin(place.found());
        plugin.setDockTile(place.tile);
        EXPECT_EQ(place.entry(), withIcon(kEntry, c.icon));
        EXPECT_TRUE(place.entry().contains("Icon=" + c.icon.toUtf8() + "\n"));
        std::error_code ec;
        const auto count = fs::exists(place.tile.iconDir, ec)
                               ? std::distance(fs::directory_iterator(place.tile.iconDir),
                                               fs::directory_iterator())
                               : 0;
        EXPECT_EQ(count, c.installed ? 1 : 0);
        if (c.installed) {
            EXPECT_TRUE(fs::is_regular_file(place.tile.iconDir / c.installed));
        }
        EXPECT_EQ(plugin.redraws(), 1);
    }

    Place place;  // the pictures' folder cannot be found: the standard icon
    place.shown(QString("d2"));
    TovraDockTilePlugIn plugin([] { return std::optional<fs::path>(); });
    plugin.setDockTile(place.tile);
    EXPECT_EQ(place.entry(), kEntry);
}

TEST(DockTile, TheEntrysOwnIconLineAloneChanges) {
    const QByteArray after = withIcon(kEntry, "tovra-d2");
    QByteArray expected = kEntry;
    expected.replace("Icon=tovra\n", "Icon=tovra-d2\n");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(after.contains("[Desktop Action clean]\nName=Clean\nIcon=edit-clear\n"));

    // An entry without an icon line gets one under its group's header.
    EXPECT_EQ(withIcon("[Desktop Entry]\nName=Tovra\n", "tovra-s8"),
              "[Desktop Entry]\nIcon=tovra-s8\nName=Tovra\n");
}

TEST(DockTile, AUserCopyIsMadeOnlyForAnIconOtherThanTheStandardOne) {
    Place place;
    const fs::path system = place.dir.path() / "system";
    fs::create_directories(system / "applications");
    EXPECT_TRUE(
        base::writeFileAtomically(system / "applications/tovra.desktop", kEntry.toStdString(), 0644)
            .hasValue());
    fs::remove(place.tile.entry);
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(system.string()));

    place.shown(QString("d1"));
    TovraDockTilePlugIn plugin(place.found());
    plugin.setDockTile(place.tile);
    EXPECT_FALSE(fs::exists(place.tile.entry));

    place.shown(QString("d2"));
    plugin.setDockTile(place.tile);
    EXPECT_EQ(place.entry(), withIcon(kEntry, "tovra-d2"));
    qunsetenv("XDG_DATA_DIRS");
}

// The user's copy keeps naming the program the installed entry names: after an install to
// another place, the next change of icon (or a redraw) takes the new Exec= into the copy.
TEST(DockTile, TheUserCopyStartsTheProgramTheInstalledEntryNames) {
    Place place;
    const fs::path system = place.dir.path() / "system";
    fs::create_directories(system / "applications");
    const auto install = [&](const char* program) {
        QByteArray entry = kEntry;
        entry.replace("Exec=\"/opt/tovra/bin/tovra-app\" %u",
                      QByteArray("Exec=\"") + program + "\" %u\nTryExec=" + program);
        EXPECT_TRUE(base::writeFileAtomically(system / "applications/tovra.desktop",
                                              entry.toStdString(), 0644)
                        .hasValue());
    };
    install("/usr/local/bin/tovra-app");
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(system.string()));
    place.shown(QString("d2"));
    TovraDockTilePlugIn plugin(place.found());
    plugin.setDockTile(place.tile);  // the copy is the user's already, with the old program
    EXPECT_EQ(mainKey(place.entry(), "Exec"), "\"/usr/local/bin/tovra-app\" %u");
    EXPECT_EQ(mainKey(place.entry(), "TryExec"), "/usr/local/bin/tovra-app");
    EXPECT_EQ(mainKey(place.entry(), "Icon"), "tovra-d2");

    install("/home/ada/.local/bin/tovra-app");
    place.shown(QString("s8"));
    plugin.setDockTile(place.tile);
    // Only the main group's lines change: the action's own keys and the rest stay.
    EXPECT_EQ(mainKey(place.entry(), "Exec"), "\"/home/ada/.local/bin/tovra-app\" %u");
    EXPECT_EQ(mainKey(place.entry(), "TryExec"), "/home/ada/.local/bin/tovra-app");
    EXPECT_EQ(mainKey(place.entry(), "Icon"), "tovra-s8");
    EXPECT_TRUE(place.entry().contains("[Desktop Action clean]\nName=Clean\nIcon=edit-clear\n"));
    EXPECT_TRUE(place.entry().startsWith("# made by the installer\n[Desktop Entry]\n"));
    qunsetenv("XDG_DATA_DIRS");
}

TEST(DockTile, EachNoticeRedrawsOnceAndNoneAfterTheTileIsTaken) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    Place place;
    place.shown(QString("d1"));
    TovraDockTilePlugIn plugin(place.found());
    plugin.setDockTile(place.tile);
    plugin.setDockTile(place.tile);  // a second tile replaces the first observation
    ASSERT_TRUE(plugin.isObserving());
    ASSERT_EQ(plugin.redraws(), 2);

    place.shown(QString("d2"));
    ASSERT_TRUE(post());
    QTRY_COMPARE_WITH_TIMEOUT(plugin.redraws(), 3, 60000);
    EXPECT_EQ(place.entry(), withIcon(kEntry, "tovra-d2"));

    // No tile: a notice finds nothing to do. A second plug-in on the same bus connection hears
    // the notice after the first would have.
    plugin.setDockTile(std::nullopt);
    EXPECT_FALSE(plugin.isObserving());
    TovraDockTilePlugIn witness(place.found());
    witness.setDockTile(place.tile);
    place.shown(QString("d1"));
    ASSERT_TRUE(post());
    QTRY_COMPARE_WITH_TIMEOUT(witness.redraws(), 2, 60000);
    EXPECT_EQ(plugin.redraws(), 3);
}
