#pragma once

// Where the engine keeps its configuration, logs and list files under a home folder, so that the
// app and the engine agree. The folders are the Linux counterparts of the product's macOS
// folders (the same table as platform/Paths, taken relative to the given home with the XDG
// defaults): "Library/Application Support/Tovra" is ".local/share/tovra" and
// "Library/Logs/Tovra" is ".local/state/Tovra". Nothing is created; no variable is read.

#include <QString>

namespace tovra::kit::EnginePaths {

QString configDir(const QString& home);
QString logDir(const QString& home);
QString cleanList(const QString& home);     // <configDir>/protect/clean.list
QString optimizeList(const QString& home);  // <configDir>/protect/optimize.list
QString purgePaths(const QString& home);    // <configDir>/purge-paths.list

}  // namespace tovra::kit::EnginePaths
