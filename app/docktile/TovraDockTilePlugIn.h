#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

namespace tovra::docktile {

// The app's tile on a Linux desktop: its launcher entry and the icon folder that entry names
// icons from. Docks, launchers and menus draw the app with the entry's `Icon=`.
struct DockTile {
    std::filesystem::path entry;    // the user's own tovra.desktop
    std::filesystem::path iconDir;  // a scalable-apps folder of the user's icon theme

    // The user's: $XDG_DATA_HOME/applications/tovra.desktop and
    // $XDG_DATA_HOME/icons/hicolor/scalable/apps.
    static DockTile user();
};

// Shows on the tile the icon the app last applied ("app.icon.shown" in its settings), and again
// on every "app.corvane.tovra.dockIconChanged" notice. Every failure falls back to the standard
// icon. Main thread only.
class TovraDockTilePlugIn : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* appID = "app.corvane.tovra";
    static constexpr const char* shownKey = "app.icon.shown";
    static constexpr const char* changed = "app.corvane.tovra.dockIconChanged";
    // The icon name of the standard icon, installed with the app.
    static constexpr const char* standardIcon = "tovra";

    // `resources`: the folder of the alternate pictures ("DockIcon" + the upper-cased id);
    // by default the app's, share/tovra/app-icons beside the program's bin folder.
    explicit TovraDockTilePlugIn(
        std::function<std::optional<std::filesystem::path>()> resources = {},
        QObject* parent = nullptr);
    ~TovraDockTilePlugIn() override;

    // Takes the tile (or none), replaces any earlier observation by one new one and shows the
    // current icon. With none, later notices change nothing and the tile keeps what it shows.
    void setDockTile(std::optional<DockTile> tile);

    bool isObserving() const { return observing_; }
    // How often the tile was shown anew.
    int redraws() const { return redraws_; }

  private slots:
    void onChanged();

  private:
    void update();
    static std::optional<std::filesystem::path> appResources();

    std::function<std::optional<std::filesystem::path>()> resources_;
    std::optional<DockTile> tile_;
    bool observing_ = false;
    int redraws_ = 0;
};

// The entry's text with `key=` of its [Desktop Entry] group set to `value` (added under the
// group's header when missing); every other line (other groups' keys, comments, translations)
// stays as it was, byte for byte.
QByteArray withMainKey(const QByteArray& entry, const QByteArray& key, const QByteArray& value);
// The value of `key` in the entry's [Desktop Entry] group, if it has one.
std::optional<QByteArray> mainKey(const QByteArray& entry, const QByteArray& key);
// withMainKey for `Icon=`.
QByteArray withIcon(const QByteArray& entry, const QString& icon);
// The user's copy of the entry with the program it starts (`Exec=`, `TryExec=`) taken from the
// installed entry.
QByteArray refreshedFrom(const QByteArray& entry, const QByteArray& installed);

}  // namespace tovra::docktile
