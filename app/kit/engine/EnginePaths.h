#pragma once

// Where the engine keeps its configuration, logs and list files under a home folder, so that the
// app and the engine agree. The product names these folders in their macOS form; they go through
// platform/Paths' one table, with the XDG defaults under the given home: "Library/Application
// Support/Tovra" is ".local/share/tovra" and "Library/Logs/Tovra" is ".local/state/Tovra".
// Nothing is created; no variable is read.

#include <QString>

namespace tovra::kit::EnginePaths {

QString configDir(const QString& home);
QString logDir(const QString& home);
QString cleanList(const QString& home);     // <configDir>/protect/clean.list
QString optimizeList(const QString& home);  // <configDir>/protect/optimize.list
QString purgePaths(const QString& home);    // <configDir>/purge-paths.list

}  // namespace tovra::kit::EnginePaths
