/*
 * Turns a status snapshot into the short text shown beside the icon, and names the one figure a
 * sample must collect for it. text() picks the figure by the user's choice and hands it to a small
 * formatter; free space goes through freeSpace(), which prefers a live reader to the snapshot.
 * text() and needs() switch over the same choices, so a new choice must be added to both.
 */
#include "app/kit/features/menubar/MenuBarReading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::MenuBarReading {
namespace {

// Stands for a figure that arrived but cannot be true; an absent result means that none arrived.
const QString dash = QStringLiteral("\u2014");

// The sign is tested before rounding, so -0.4 gives the dash and not a zero. 41.5 gives "42%", and
// values over 100 pass as they are.
QString percent(double value) {
    if (!std::isfinite(value) || value < 0)
        return dash;
    return QString::number(std::round(value), 'f', 0) + QLatin1Char('%');
}

std::optional<QString> diskFree(const StatusSnapshot& snapshot, const FreeSpaceReader& reader) {
    const auto space = freeSpace(snapshot, reader);
    if (!space)
        return std::nullopt;
    // The formatter takes a signed count. Without the cap, a figure above the largest signed
    // 64-bit value would turn negative in the cast.
    constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return ui::SizeText::format(static_cast<std::int64_t>(std::min(space->available, cap)));
}

std::optional<QString> hottest(const StatusSnapshot& snapshot) {
    if (!snapshot.sensorsDetail || !snapshot.sensorsDetail->hottest)
        return std::nullopt;
    // Rounding leaves infinity and not-a-number as they are, so the test below still catches them.
    // It must come before the cast, which is undefined for values that the integer cannot hold.
    // 71.6 is shown as 72.
    const double celsius = std::round(snapshot.sensorsDetail->hottest->celsius);
    // A reading out of any sensor's range says nothing true; show that there is none.
    if (!std::isfinite(celsius) || std::abs(celsius) > 1e15)
        return dash;
    return L::format(QStringLiteral("sensors.celsius %lld"), static_cast<qlonglong>(celsius));
}

}  // namespace

FreeSpaceReader homeVolume() {
    return []() -> std::optional<FreeSpace> {
        EngineDiskSpace& space = EngineDiskSpace::shared();
        // Refreshed before it is read, or the caller would get the figure of an earlier call.
        space.refresh();
        return space.space();
    };
}

// A reader's answer with a total of 0 is passed over for the snapshot's disk. The test is on the
// total, so a full volume with 0 available still counts as a reading.
std::optional<FreeSpace> freeSpace(const StatusSnapshot& snapshot, const FreeSpaceReader& reader) {
    if (reader)
        if (const auto read = reader(); read && read->total > 0)
            return read;
    const auto disk = snapshot.bootDisk();
    return disk ? disk->space() : std::nullopt;
}

// Without a snapshot nothing is shown, not even free space that the reader could give.
std::optional<QString> text(MenuBarText choice, const std::optional<StatusSnapshot>& snapshot,
                            const FreeSpaceReader& space) {
    if (!snapshot)
        return std::nullopt;
    switch (choice) {
        case MenuBarText::none:
            return std::nullopt;
        case MenuBarText::health:
            if (!snapshot->healthScore)
                return std::nullopt;
            return QString::number(*snapshot->healthScore);
        case MenuBarText::cpu:
            if (!snapshot->cpu || !snapshot->cpu->usage)
                return std::nullopt;
            return percent(*snapshot->cpu->usage);
        case MenuBarText::memory:
            if (!snapshot->memory || !snapshot->memory->usedPercent)
                return std::nullopt;
            return percent(*snapshot->memory->usedPercent);
        case MenuBarText::disk:
            return diskFree(*snapshot, space);
        case MenuBarText::temperature:
            return hottest(*snapshot);
    }
    return std::nullopt;
}

// Disk is asked for even when a reader is in use, as freeSpace() falls back to the snapshot's boot
// disk.
std::optional<StatusReading> needs(MenuBarText choice) {
    switch (choice) {
        case MenuBarText::none:
            return std::nullopt;
        case MenuBarText::health:
            return StatusReading::health;
        case MenuBarText::cpu:
            return StatusReading::cpu;
        case MenuBarText::memory:
            return StatusReading::memory;
        case MenuBarText::disk:
            return StatusReading::disk;
        case MenuBarText::temperature:
            return StatusReading::temperature;
    }
    return std::nullopt;
}

QString title(MenuBarText choice) {
    // Built from the stored name, as the menus list the choices.
    const QString key = QStringLiteral("menu.text.") + rawValue(choice);
    return L::text(key);
}

}  // namespace tovra::kit::MenuBarReading
