#pragma once

// Facts of the volume that holds the user's home folder, read afresh on every call (main thread;
// a statvfs, no caching). Each is none when the system cannot give it.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "app/kit/engine/EngineDiskSpace.h"

namespace tovra::kit::HomeVolume {

// Space available to the user (not counting the blocks reserved for root).
std::optional<qint64> currentFreeBytes();
std::optional<qint64> currentTotalBytes();
// The file system's label; none when it has none (its mount point is no name).
std::optional<QString> currentVolumeName();
std::optional<QString> volumeName(const QString& path);

}  // namespace tovra::kit::HomeVolume

namespace tovra::kit {

// The disk as the Clean and Smart Scan screens show it, as functions, so that screens can be shown
// with fixed figures in tests: the three facts of the home volume, each read afresh, and the
// engine's record of the last clean, whichever screen or terminal ran it.
struct VolumeFacts {
    std::function<std::optional<qint64>()> free = &HomeVolume::currentFreeBytes;
    std::function<std::optional<qint64>()> total = &HomeVolume::currentTotalBytes;
    std::function<std::optional<QString>()> name = &HomeVolume::currentVolumeName;
    std::function<std::optional<EngineDiskSpace::LastClean>()> lastClean = [] {
        return EngineDiskSpace::shared().lastClean();
    };
};

}  // namespace tovra::kit
