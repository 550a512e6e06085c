#pragma once

// Facts of the volume that holds the user's home folder, read afresh on every call (main thread;
// a statvfs, no caching). Each is none when the system cannot give it.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace tovra::kit::HomeVolume {

// Space available to the user (not counting the blocks reserved for root).
std::optional<qint64> currentFreeBytes();
std::optional<qint64> currentTotalBytes();
// The file system's label; none when it has none (its mount point is no name).
std::optional<QString> currentVolumeName();
std::optional<QString> volumeName(const QString& path);

}  // namespace tovra::kit::HomeVolume

namespace tovra::kit {

// The three facts as functions, so that screens can be shown with fixed figures in tests.
struct VolumeFacts {
    std::function<std::optional<qint64>()> free = &HomeVolume::currentFreeBytes;
    std::function<std::optional<qint64>()> total = &HomeVolume::currentTotalBytes;
    std::function<std::optional<QString>()> name = &HomeVolume::currentVolumeName;
};

}  // namespace tovra::kit
