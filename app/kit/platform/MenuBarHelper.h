#pragma once

// The menu-bar agent as a login item: an XDG autostart entry for the agent program installed
// beside the app ("tovra-menu"). The entry names the program in TryExec too, so a desktop
// starts nothing at login while the agent is not installed. Running agents are found by the
// program file they run, never by name.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app/kit/platform/MenuBarToggle.h"

namespace tovra::kit::MenuBarHelper {

inline constexpr const char* bundleIdentifier = "app.corvane.tovra.menu";
// Set in the agent's suite while the agent runs with neither a panel host nor a tray to show it.
inline constexpr const char* panelMissingKey = "agent.panelMissing";
// Posted to ask the session's agents to quit (they leave as from their own Quit).
inline constexpr const char* quitRequest = "app.corvane.tovra.menuQuit";
// Whether the running agent said it has no panel to show it in.
bool panelMissing();

// $XDG_CONFIG_HOME/autostart/app.corvane.tovra.menu.desktop
QString entryPath();
// The entry's text for an agent program.
QString entryText(const QString& program);
// Where the app's own agent lives: beside the app's executable.
QString agentProgram();
// The app's agent when it is installed (an executable file), else empty.
QString bundledPath();

bool isEnabled();
// Writes or removes the entry (a failure is logged with the prefix "Tovra menu bar helper: "),
// then starts the agent a second later, or asks running agents to quit.
void setEnabled(bool on);
// Starts the app's agent in the background unless one runs or it is not installed.
void launchIfNotRunning();
// Replaces agents that run an old or another copy, and starts the agent when enabled.
void relaunchIfNeeded();
MenuBarToggle toggle();

struct Agent {
    qint64 pid = 0;
    QString program;    // what /proc says it runs, " (deleted)" when the file was replaced
    QDateTime started;  // invalid when unknown
    friend bool operator==(const Agent&, const Agent&) = default;
};
// This user's processes that run `program` (or ran a file of that path since replaced).
QList<Agent> runningAgents(const QString& program);
// Of those, the ones to replace: a replaced program file, another path, or a program file
// changed more than a second after the agent started.
QList<Agent> staleAgents(const QString& program);

}  // namespace tovra::kit::MenuBarHelper
