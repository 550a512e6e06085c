#pragma once

// The panes of the settings shell; the raw values are the case names and appear in links.

#include <QString>
#include <optional>

namespace tovra::kit {

enum class SettingsPaneID {
    general,
    protection,
    scanFolders,
    permissions,
    commandLine,
    advanced,
    updates,
    about,
};

namespace SettingsPanes {
QString rawValue(SettingsPaneID pane);
std::optional<SettingsPaneID> fromRawValue(const QString& raw);
}  // namespace SettingsPanes

}  // namespace tovra::kit
