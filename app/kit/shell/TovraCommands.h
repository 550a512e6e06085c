#pragma once

// The main window's menu commands: Settings… with Ctrl+, and a Go menu whose first nine screens
// have Ctrl+1 … Ctrl+9. They only write requests into TovraRoute::shared(); the root view acts.

class QMenuBar;
class QMenu;

namespace tovra::kit::TovraCommands {

struct Installed {
    QMenu* app = nullptr;  // holds Settings…
    QMenu* go = nullptr;
};

Installed install(QMenuBar* menuBar, bool appleSilicon, bool batteryControl);

// What Settings… does: brings the first window that can be the main window to the front (when
// there is one) and asks for the settings screen either way.
void openSettings();

}  // namespace tovra::kit::TovraCommands
