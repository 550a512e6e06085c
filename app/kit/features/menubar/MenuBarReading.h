#pragma once

// The reading beside the agent's icon, worked out from one status snapshot for the user's
// choice. Absent means the icon stands alone.

#include <QString>
#include <optional>

#include "app/kit/platform/MenuBarTextPreference.h"
#include "app/kit/sources/SnapshotSources.h"
#include "app/kit/sources/StatusSnapshot.h"

namespace tovra::kit::MenuBarReading {

// cpu and memory: rounded percent ("—" for a value that is negative or not a number); health:
// the bare score; disk: free space on the boot disk; temperature: the hottest sensor only.
std::optional<QString> text(MenuBarText choice, const std::optional<StatusSnapshot>& snapshot);

// The same reading's menu title ("menu.text.<raw value>").
QString title(MenuBarText choice);

// What a status sample for the choice collects: only the figure `text` reads (none for none).
std::optional<StatusReading> needs(MenuBarText choice);

}  // namespace tovra::kit::MenuBarReading
