#pragma once

// Facts of the volume that holds the user's home folder, read afresh on every call (main thread;
// a statvfs, no caching). Each is none when the system cannot give it.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "app/kit/engine/EngineDiskSpace.h"
#include "platform/DiskSpace.h"

namespace tovra::kit::HomeVolume {

// Size, used and available space as df counts them; every disk figure of the app comes from it.
std::optional<platform::DiskSpace> currentSpace();
// Space available to the user (not counting the blocks reserved for root).
std::optional<qint64> currentFreeBytes();
// The file system's label; none when it has none (its mount point is no name).
std::optional<QString> currentVolumeName();
std::optional<QString> volumeName(const QString& path);

}  // namespace tovra::kit::HomeVolume

namespace tovra::kit {

// The disk as the Clean and Smart Scan screens show it, as functions, so that screens can be shown
// with fixed figures in tests: the home volume's space and name, each read afresh, and the
// engine's record of the last clean, whichever screen or terminal ran it.
struct VolumeFacts {
    std::function<std::optional<platform::DiskSpace>()> space = &HomeVolume::currentSpace;
    std::function<std::optional<QString>()> name = &HomeVolume::currentVolumeName;
    std::function<std::optional<EngineDiskSpace::LastClean>()> lastClean = [] {
        return EngineDiskSpace::shared().lastClean();
    };

    std::optional<platform::DiskSpace> spaceNow() const { return space ? space() : std::nullopt; }
    // The space available to the user, none without a reading.
    std::optional<qint64> freeNow() const;
};

}  // namespace tovra::kit
