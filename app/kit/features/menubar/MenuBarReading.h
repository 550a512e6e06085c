#pragma once

// The reading beside the agent's icon, worked out from one status snapshot for the user's
// choice. Absent means the icon stands alone.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/kit/platform/MenuBarTextPreference.h"
#include "app/kit/sources/SnapshotSources.h"
#include "app/kit/sources/StatusSnapshot.h"
#include "platform/DiskSpace.h"

namespace tovra::kit::MenuBarReading {

// The volume whose free space the agent shows: its `available` is the free space, its share in
// use grades it.
using FreeSpace = platform::DiskSpace;
using FreeSpaceReader = std::function<std::optional<FreeSpace>()>;
// The figures every screen of the app shows: EngineDiskSpace's reading of the home folder's
// volume, read again at each call.
FreeSpaceReader homeVolume();
// `reader`'s figure when it has one, else the status tool's boot disk (what the user can fill
// there, total minus used where the tool gave no such figure); none without either.
std::optional<FreeSpace> freeSpace(const StatusSnapshot& snapshot, const FreeSpaceReader& reader);

// cpu and memory: rounded percent ("—" for a value that is negative or not a number); health:
// the bare score; disk: the free space of `freeSpace`; temperature: the hottest sensor only.
std::optional<QString> text(MenuBarText choice, const std::optional<StatusSnapshot>& snapshot,
                            const FreeSpaceReader& space = nullptr);

// The same reading's menu title ("menu.text.<raw value>").
QString title(MenuBarText choice);

// What a status sample for the choice collects: only the figure `text` reads (none for none).
std::optional<StatusReading> needs(MenuBarText choice);

}  // namespace tovra::kit::MenuBarReading
