/*
 * Reads the space and label of the home folder's volume, and turns whatever the system cannot give
 * into none.
 */
#include "app/kit/shared/HomeVolume.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>
#include <cstdint>

namespace tovra::kit::HomeVolume {

std::optional<platform::DiskSpace> currentSpace() {
    return platform::readDiskSpace(QDir::homePath().toStdString());
}

// Goes through a default VolumeFacts, whose source is currentSpace(), so both report the same
// reading.
std::optional<qint64> currentFreeBytes() {
    return VolumeFacts{}.freeNow();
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

namespace tovra::kit {

std::optional<qint64> VolumeFacts::freeNow() const {
    const auto s = spaceNow();
    if (!s)
        return std::nullopt;
    // Capped before the cast: an unsigned figure above INT64_MAX would come out negative.
    return static_cast<qint64>(std::min<std::uint64_t>(s->available, INT64_MAX));
}

}  // namespace tovra::kit
