/*
 * Keeps the icon that the desktop shows for the app in step with a stored setting, through a
 * desktop entry among the user's own data. Setting a tile subscribes to a session bus signal and
 * draws once; after that each signal leads to another update. An update reads the setting, copies
 * the chosen picture into the icon folder, then edits the entry's text with the key functions and
 * writes it back only if needed. The picture goes first, so that the entry never names an icon
 * whose copy failed. Without a tile nothing is written.
 */
#include "app/docktile/TovraDockTilePlugIn.h"

#include <sys/stat.h>
#include <utime.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include "base/AtomicFile.h"
#include "platform/Paths.h"

namespace tovra::docktile {

namespace fs = std::filesystem;

namespace {

constexpr const char* kObjectPath = "/app/corvane/tovra";

// Splits at the last dot, as D-Bus wants the two apart: "a.b.Changed" gives "a.b" and "Changed".
std::pair<QString, QString> interfaceAndMember(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return {name.left(dot), name.mid(dot + 1)};
}

// The installed entry a user copy starts from: the first in $XDG_DATA_DIRS.
std::optional<fs::path> installedEntry() {
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // Unset and empty count alike, and the fallback is the default of the XDG base directory
    // specification.
    if (dirs.isEmpty()) {
        dirs = "/usr/local/share:/usr/share";
    }
    // An empty part, as in "/a::/b", would turn into a relative path and be looked up in the
    // current folder, so it is skipped.
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
        const fs::path candidate = fs::path(dir.toStdString()) / "applications" / "tovra.desktop";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A picture of the id in the resources, or none. The id names a file only when it is letters
// and digits: anything else (a path, a dot) is no icon of the app's.
std::optional<fs::path> pictureOf(const fs::path& resources, const QString& id) {
    static const QRegularExpression plain("^[A-Za-z0-9]{1,16}$");
    if (!plain.match(id).hasMatch()) {
        return std::nullopt;
    }
    // The id "d2" looks for DockIconD2.svg first and DockIconD2.png after it.
    const QString name = "DockIcon" + id.toUpper();
    for (const char* extension : {".svg", ".png"}) {
        const fs::path candidate = resources / (name.toStdString() + extension);
        std::error_code ec;
        // symlink_status doesn't follow a link, so a link with the right name is not taken for a
        // picture.
        if (fs::is_regular_file(fs::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Desktops watch these folders; a new modification time makes them read the entry and the
// icon again.
void touch(const fs::path& dir) {
    ::utime(dir.c_str(), nullptr);
}

}  // namespace

DockTile DockTile::user() {
    const fs::path data = platform::dataHome();
    return {data / "applications" / "tovra.desktop",
            data / "icons" / "hicolor" / "scalable" / "apps"};
}

namespace {

// Spaces before the equals sign are allowed, so "Icon = x" is a line of the key Icon. "Icon[de]=x"
// and "IconTheme=x" are not, because something else follows the key.
bool isKeyLine(const QByteArray& trimmed, const QByteArray& key) {
    if (!trimmed.startsWith(key)) {
        return false;
    }
    const QByteArray rest = trimmed.mid(key.size()).trimmed();
    return rest.startsWith('=');
}

}  // namespace

// Replaces the first line of the key in the main group and leaves the other lines as they are,
// including a key of the same name in another group. An empty entry with Icon and x becomes
// "[Desktop Entry]", "Icon=x" and a final line break.
QByteArray withMainKey(const QByteArray& entry, const QByteArray& key, const QByteArray& value) {
    QList<QByteArray> lines = entry.split('\n');
    const QByteArray wanted = key + "=" + value;
    bool inMain = false;
    int header = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            inMain = trimmed == "[Desktop Entry]";
            if (inMain) {
                header = i;
            }
            continue;
        }
        if (inMain && isKeyLine(trimmed, key)) {
            lines[i] = wanted;
            return lines.join('\n');
        }
    }
    if (header < 0) {
        lines.insert(0, "[Desktop Entry]");
        header = 0;
    }
    // Right below the header the new line is sure to belong to the main group; at the end of the
    // text it could fall into a later group, such as an action's.
    lines.insert(header + 1, wanted);
    return lines.join('\n');
}

// The value is what follows the first equals sign, so "Exec=app --a=b" gives "app --a=b". A key
// found only in another group counts as absent.
std::optional<QByteArray> mainKey(const QByteArray& entry, const QByteArray& key) {
    bool inMain = false;
    for (const QByteArray& line : entry.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inMain = trimmed == "[Desktop Entry]";
        } else if (inMain && isKeyLine(trimmed, key)) {
            return trimmed.mid(trimmed.indexOf('=') + 1).trimmed();
        }
    }
    return std::nullopt;
}

QByteArray withIcon(const QByteArray& entry, const QString& icon) {
    return withMainKey(entry, "Icon", icon.toUtf8());
}

QByteArray refreshedFrom(const QByteArray& entry, const QByteArray& installed) {
    QByteArray out = entry;
    for (const char* key : {"Exec", "TryExec"}) {
        // A key the installed entry lacks is left as the user's entry has it.
        if (const std::optional<QByteArray> value = mainKey(installed, key)) {
            out = withMainKey(out, key, *value);
        }
    }
    return out;
}

TovraDockTilePlugIn::TovraDockTilePlugIn(std::function<std::optional<fs::path>()> resources,
                                         QObject* parent)
    : QObject(parent), resources_(resources ? std::move(resources) : &appResources) {}

TovraDockTilePlugIn::~TovraDockTilePlugIn() {
    // Only ends the subscription: with no tile, setDockTile returns before update, so the entry
    // and icon on disk stay as they are.
    setDockTile(std::nullopt);
}

std::optional<fs::path> TovraDockTilePlugIn::appResources() {
    const QString bin = QCoreApplication::applicationDirPath();
    if (bin.isEmpty()) {
        return std::nullopt;
    }
    // A program in /opt/tovra/bin has its pictures in /opt/tovra/share/tovra/app-icons.
    const fs::path folder =
        fs::path(bin.toStdString()).parent_path() / "share" / "tovra" / "app-icons";
    std::error_code ec;
    return fs::is_directory(folder, ec) ? std::optional(folder) : std::nullopt;
}

void TovraDockTilePlugIn::setDockTile(std::optional<DockTile> tile) {
    tile_ = std::move(tile);
    auto bus = QDBusConnection::sessionBus();
    const auto [interface, member] = interfaceAndMember(changed);
    // The old subscription goes first, with the same arguments it was made with; otherwise a
    // second tile would make one signal call onChanged twice.
    if (observing_) {
        bus.disconnect(QString(), kObjectPath, interface, member, this, SLOT(onChanged()));
        observing_ = false;
    }
    if (!tile_) {
        return;
    }
    if (bus.isConnected()) {
        observing_ =
            bus.connect(QString(), kObjectPath, interface, member, this, SLOT(onChanged()));
    }
    // Runs even without a session bus: the tile is then drawn once now, but no signal will refresh
    // it.
    update();
}

void TovraDockTilePlugIn::onChanged() {
    update();
}

void TovraDockTilePlugIn::update() {
    if (!tile_) {
        return;
    }
    QSettings defaults(QSettings::IniFormat, QSettings::UserScope, appID);
    // The setting may have been changed by another process, so it is read from the file again.
    defaults.sync();
    const QVariant value = defaults.value(shownKey);
    // A missing value, or one that is not a string, counts as "d1", which stands for the standard
    // icon and needs no picture.
    const QString id = value.typeId() == QMetaType::QString ? value.toString() : "d1";

    QString icon = standardIcon;
    if (id != "d1") {
        const std::optional<fs::path> resources = resources_();
        const std::optional<fs::path> picture =
            resources ? pictureOf(*resources, id) : std::nullopt;
        if (picture) {
            // For the id "D2" and an .svg picture the copy is tovra-d2.svg, and the entry names it
            // without the extension, as icon themes look names up.
            const fs::path installed = tile_->iconDir / ("tovra-" + id.toLower().toStdString() +
                                                         picture->extension().string());
            auto bytes = base::readRegularFile(*picture);
            if (bytes.hasValue() &&
                base::writeFileAtomically(installed, bytes.value(), 0644).hasValue()) {
                // Set only once the copy is written. If any step before fails, the entry gets the
                // standard icon.
                icon = "tovra-" + id.toLower();
                touch(tile_->iconDir);
            }
        }
    }

    std::error_code ec;
    std::optional<fs::path> source;
    const std::optional<fs::path> installed = installedEntry();
    // With no user entry and the standard icon there is no source, so no copy is made and the
    // installed entry goes on serving.
    if (fs::is_regular_file(tile_->entry, ec)) {
        source = tile_->entry;
    } else if (icon != standardIcon) {
        source = installed;  // the user's own copy starts as the installed one
    }
    if (source) {
        auto text = base::readRegularFile(*source, 1024 * 1024);
        if (text.hasValue()) {
            const QByteArray before = QByteArray::fromStdString(text.value());
            QByteArray after = withIcon(before, icon);
            // The program the copy starts is the installed one's, read again each time: an
            // install to another place leaves the copy's old path behind.
            if (installed && *installed != tile_->entry) {
                if (auto current = base::readRegularFile(*installed, 1024 * 1024);
                    current.hasValue()) {
                    after = refreshedFrom(after, QByteArray::fromStdString(current.value()));
                }
            }
            // An unchanged entry is not rewritten, which spares the desktop a reload. A first copy
            // is written even when its text equals the installed one, because the user's file
            // doesn't exist yet.
            if (after != before || *source != tile_->entry) {
                if (base::writeFileAtomically(tile_->entry, after.toStdString(), 0644).hasValue()) {
                    touch(tile_->entry.parent_path());
                }
            }
        }
    }
    // Counts each update that had a tile, whether or not a file was written.
    ++redraws_;
}

}  // namespace tovra::docktile
