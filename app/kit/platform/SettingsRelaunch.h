#pragma once

// Quitting the app cleanly, also while a sheet is open, and starting it again once the old
// process is gone: after a change that needs a fresh process (the interface language) or after
// the system settings quit the app because a permission changed.

#include <QString>
#include <QStringList>
#include <optional>

namespace tovra::kit::SettingsRelaunch {

// Asks the menu-bar agent to quit, schedules the relaunch and quits.
void restartNow();
// Closes every open sheet and quits 0.4 s from now, and once more 1.5 s later in case the
// first request was refused.
void quitFromSheet();
// Records whether the quit request now being handled came from the system settings. Linux
// quit requests carry no sender, so a host without one passes none and nothing changes.
void noteQuitRequest(const std::optional<QString>& senderID, qint64 senderPid = 0);
// Schedules the relaunch when the recorded quit request came from the system settings.
void relaunchIfQuitBySettings();
bool quitBySettings();

// The shell loop that waits (0.2 s at a time, 150 times at most) until `pid` is gone and then
// runs "$0" with the remaining arguments. The program path is never part of the script.
QString relaunchScript(qint64 pid);
// Starts that loop detached, with nothing attached to its standard streams, for this
// process's own program unless another is given. False when the shell could not be started.
bool scheduleRelaunch(qint64 pid, const QString& program, const QStringList& arguments);

}  // namespace tovra::kit::SettingsRelaunch
