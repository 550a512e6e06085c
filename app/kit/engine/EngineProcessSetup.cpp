/*
 * Gathers what starting the engine script needs. The environment goes from currentEnvironment, as
 * a map the caller can edit, to finalEnvironment, which strips its own copy and returns strings
 * ordered by name.
 */
#include "app/kit/engine/EngineProcessSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstring>

#include "platform/Paths.h"

extern char** environ;

namespace tovra::kit::engine_process {

Environment currentEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives A and "b=c".
        const char* eq = std::strchr(*e, '=');
        if (!eq)
            continue;
        env.insert(QByteArray(*e, eq - *e), QByteArray(eq + 1));
    }
    return env;
}

std::vector<std::string> finalEnvironment(Environment env) {
    env.remove("BASH_ENV");
    env.remove("ENV");
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(env.size()));
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        out.push_back((it.key() + '=' + it.value()).toStdString());
    }
    return out;
}

bool isExecutableFile(const QString& path) {
    QByteArray p = QFile::encodeName(path);
    struct stat st;
    // Folders can pass the X_OK test, hence the regular-file check; stat follows links, so a link
    // to a script counts.
    return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(p.constData(), X_OK) == 0;
}

QString scriptPath(const QString& engineDirectory) {
    return engineDirectory + "/tovra";
}

QString homeFolder() {
    return QString::fromStdString(platform::homeDir().string());
}

}  // namespace tovra::kit::engine_process
