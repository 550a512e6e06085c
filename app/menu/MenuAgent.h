#pragma once

// The menu-bar agent's process: one per session, holding the status item, its model and the
// health store for as long as it runs.

#include <QString>
#include <QUrl>

namespace tovra::menu {

// Claims the session's agent name on the bus; false when another agent already holds it.
// Without a session bus every start runs on its own.
bool claimAgentName();

// Opens a link the agent built in the main app: through the bus in the window that is already
// open, else with the app program beside this one, else with whatever the desktop runs for
// tovra:// links.
void openInApp(const QUrl& link, const QString& applicationDir);

int runMenu(int argc, char** argv);

}  // namespace tovra::menu
