#pragma once

// The app itself as a login item: an XDG autostart entry for this executable.

#include <QString>

namespace tovra::kit::LaunchAtLogin {

// $XDG_CONFIG_HOME/autostart/app.corvane.tovra.desktop
QString entryPath();

bool isEnabled();
// Writes or removes the entry. On failure logs one line "Tovra launch at login: …" and returns
// false.
bool set(bool enabled);

// The entry's Exec value for a program path: quoted only where a character needs it, with "%"
// doubled so that no part of the path reads as a field code.
QString execValue(const QString& program);

// The program file behind a /proc/<pid>/exe link's text: a file replaced while it runs (an
// upgrade) shows as "<path> (deleted)", and the path then names its successor.
QString programFile(const QString& exeLink);

}  // namespace tovra::kit::LaunchAtLogin
