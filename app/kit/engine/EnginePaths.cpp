#include "app/kit/engine/EnginePaths.h"

namespace tovra::kit::EnginePaths {

QString configDir(const QString& home) {
    return home + "/.local/share/tovra";
}
QString logDir(const QString& home) {
    return home + "/.local/state/Tovra";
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
