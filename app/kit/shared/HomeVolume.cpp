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
    const QStorageInfo s = homeStorage();
    if (!s.isValid())
        return std::nullopt;
    QString name = s.displayName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace tovra::kit::HomeVolume
