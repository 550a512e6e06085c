/*
 * Maps two fixed macOS folders to their places under the given home; the list paths are appended
 * to configDir, so a change there moves all three.
 */
#include "app/kit/engine/EnginePaths.h"

#include <QFile>

#include "platform/Paths.h"

namespace tovra::kit::EnginePaths {
namespace {

QString underHome(const QString& home, std::string_view macPath) {
    auto path = platform::mapMacPathUnder(QFile::encodeName(home).toStdString(), macPath);
    // native() keeps the path as bytes, which decodeName turns back with the encoding encodeName
    // used above.
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace

QString configDir(const QString& home) {
    return underHome(home, "~/Library/Application Support/Tovra");
}
QString logDir(const QString& home) {
    return underHome(home, "~/Library/Logs/Tovra");
}
QString cleanList(const QString& home) {
    return configDir(home) + "/protect/clean.list";
}
QString optimizeList(const QString& home) {
    return configDir(home) + "/protect/optimize.list";
}
QString purgePaths(const QString& home) {
    return configDir(home) + "/purge-paths.list";
}

}  // namespace tovra::kit::EnginePaths
