#include "app/kit/shared/HomePath.h"

#include <QDir>

namespace tovra::kit {

QString abbreviateHomePath(const QString& path) {
    return abbreviateHomePath(path, QDir::homePath());
}

QString abbreviateHomePath(const QString& path, const QString& home) {
    QString h = home;
    while (h.size() > 1 && h.endsWith(u'/'))
        h.chop(1);
    // The root as home would turn every absolute path into "~…"; show paths as they are.
    if (h.isEmpty() || h == QStringLiteral("/"))
        return path;
    if (path == h)
        return QStringLiteral("~");
    if (path.startsWith(h) && path.size() > h.size() && path.at(h.size()) == u'/')
        return QStringLiteral("~") + path.mid(h.size());
    return path;
}

}  // namespace tovra::kit
