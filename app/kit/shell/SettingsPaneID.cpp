#include "app/kit/shell/SettingsPaneID.h"

#include <array>
#include <utility>

namespace tovra::kit::SettingsPanes {

namespace {
constexpr std::array<std::pair<SettingsPaneID, const char*>, 8> kPaneNames = {{
    {SettingsPaneID::general, "general"},
    {SettingsPaneID::protection, "protection"},
    {SettingsPaneID::scanFolders, "scanFolders"},
    {SettingsPaneID::permissions, "permissions"},
    {SettingsPaneID::commandLine, "commandLine"},
    {SettingsPaneID::advanced, "advanced"},
    {SettingsPaneID::updates, "updates"},
    {SettingsPaneID::about, "about"},
}};
}  // namespace

QString rawValue(SettingsPaneID pane) {
    for (const auto& [id, name] : kPaneNames) {
        if (id == pane) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<SettingsPaneID> fromRawValue(const QString& raw) {
    for (const auto& [id, name] : kPaneNames) {
        if (raw == QLatin1String(name)) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace tovra::kit::SettingsPanes
