#include "app/kit/shared/HomeVolume.h"

#include <QDir>
#include <QStorageInfo>

namespace tovra::kit::HomeVolume {

namespace {
QStorageInfo homeStorage() {
    return QStorageInfo(QDir::homePath());
}
}  // namespace

std::optional<qint64> currentFreeBytes() {
    const QStorageInfo s = homeStorage();
    if (!s.isValid() || !s.isReady() || s.bytesAvailable() < 0)
        return std::nullopt;
    return s.bytesAvailable();
}

std::optional<qint64> currentTotalBytes() {
    const QStorageInfo s = homeStorage();
    if (!s.isValid() || !s.isReady() || s.bytesTotal() <= 0)
        return std::nullopt;
    return s.bytesTotal();
}

std::optional<QString> currentVolumeName() {
    return volumeName(QDir::homePath());
}

std::optional<QString> volumeName(const QString& path) {
    const QStorageInfo s(path);
    if (!s.isValid())
        return std::nullopt;
    // displayName() falls back to the mount point, which reads as "/" where a name belongs.
    QString name = s.name();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace tovra::kit::HomeVolume
