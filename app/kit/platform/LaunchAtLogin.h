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

}  // namespace tovra::kit::LaunchAtLogin
