#pragma once

// What event runs and one-shot commands share when they start the engine script.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <string>
#include <vector>

namespace tovra::kit::engine_process {

// Names and values as bytes: an inherited value need not be UTF-8 (a Latin-1 path) and must
// reach the engine unchanged.
using Environment = QMap<QByteArray, QByteArray>;

// A copy of this process's environment.
Environment currentEnvironment();

// Drops what would make bash run a file before the script (BASH_ENV, ENV) and turns the map
// into KEY=VALUE strings.
std::vector<std::string> finalEnvironment(Environment env);

bool isExecutableFile(const QString& path);

QString scriptPath(const QString& engineDirectory);

QString homeFolder();

}  // namespace tovra::kit::engine_process
