#pragma once

// What event runs and one-shot commands share when they start the engine script.

#include <QMap>
#include <QString>
#include <string>
#include <vector>

namespace tovra::kit::engine_process {

// A copy of this process's environment.
QMap<QString, QString> currentEnvironment();

// Drops what would make bash run a file before the script (BASH_ENV, ENV) and turns the map
// into KEY=VALUE strings.
std::vector<std::string> finalEnvironment(QMap<QString, QString> env);

bool isExecutableFile(const QString& path);

QString scriptPath(const QString& engineDirectory);

QString homeFolder();

}  // namespace tovra::kit::engine_process
