/*
 * Keeps the requested screen and the settings pane in one process-wide object and announces each
 * real change.
 */
#include "app/kit/shell/TovraRoute.h"

namespace tovra::kit {

TovraRoute& TovraRoute::shared() {
    static TovraRoute* route = new TovraRoute();  // lives for the process
    return *route;
}

void TovraRoute::setScreen(std::optional<TovraScreen> screen) {
    if (screen == screen_) {
        return;
    }
    // Stored before the signal goes out, so a slot that clears the request while handling it
    // leaves the route empty.
    screen_ = screen;
    emit screenChanged();
}

void TovraRoute::setSettingsPane(SettingsPaneID pane) {
    if (pane == settingsPane_) {
        return;
    }
    settingsPane_ = pane;
    emit settingsPaneChanged();
}

QList<TovraScreen> TovraRoute::shortcutScreens(bool appleSilicon, bool batteryControl) {
    QList<TovraScreen> screens = Screens::available(appleSilicon, batteryControl);
    screens.removeAll(TovraScreen::settings);
    if (screens.size() > 9) {
        screens.resize(9);
    }
    return screens;
}

}  // namespace tovra::kit
