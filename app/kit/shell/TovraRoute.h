#pragma once

// The one pending-navigation object of the app: menu commands and other parts of the app write
// a screen request into it, and the root view takes (and clears) the request as soon as it sees
// it, so asking for the same screen twice is acted on twice. Main thread only.

#include <QList>
#include <QObject>
#include <optional>

#include "app/kit/shell/SettingsPaneID.h"
#include "app/kit/shell/TovraScreen.h"

namespace tovra::kit {

class TovraRoute : public QObject {
    Q_OBJECT
  public:
    explicit TovraRoute(QObject* parent = nullptr) : QObject(parent) {}
    static TovraRoute& shared();

    const std::optional<TovraScreen>& screen() const { return screen_; }
    // Equal values are silent; a change emits screenChanged.
    void setScreen(std::optional<TovraScreen> screen);

    SettingsPaneID settingsPane() const { return settingsPane_; }
    void setSettingsPane(SettingsPaneID pane);

    // The screens that get Ctrl+1 … Ctrl+9: the offered screens without Settings, at most nine.
    // Slim and Battery come after the ninth place, so the list is the same on every machine.
    static QList<TovraScreen> shortcutScreens(bool appleSilicon, bool batteryControl);

  signals:
    void screenChanged();
    void settingsPaneChanged();

  private:
    std::optional<TovraScreen> screen_;
    SettingsPaneID settingsPane_ = SettingsPaneID::general;
};

}  // namespace tovra::kit
