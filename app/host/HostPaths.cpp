/*
 * Resolves the engine folder and creates the private plans folder; a missing engine still yields a
 * path to name, while a plans failure yields nothing.
 */
#include "app/host/HostPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "app/kit/engine/ProcessEngine.h"
#include "platform/Paths.h"

namespace tovra::host {

EngineLocation locateEngine(const QString& applicationDir) {
    EngineLocation where;
    if (auto engine = kit::ProcessEngine::bundled(applicationDir))
        where.found = engine->engineDirectory();
    const QString fromEnv = qEnvironmentVariable("TOVRA_ENGINE_DIR");
    where.lookedFor = where.found ? *where.found
                      : !fromEnv.isEmpty()
                          ? fromEnv
                          : QDir::cleanPath(applicationDir + "/../share/tovra/engine");
    return where;
}

std::optional<QString> preparePlansFolder() {
    const std::string path = platform::plansDir().string();
    // Parents as the user's umask has them; the plans folder itself private.
    if (!QDir().mkpath(QFile::decodeName(platform::appSupportDir().c_str())))
        return std::nullopt;
    // EEXIST is normal after the first start.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    // lstat does not follow links, so a symbolic link here fails S_ISDIR even when it points to a
    // folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::nullopt;
    // Mode 0755 leaves 0055 under this mask and is reset to 0700; 0700 leaves 0 and skips chmod.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return std::nullopt;
    return QFile::decodeName(path.c_str());
}

}  // namespace tovra::host
