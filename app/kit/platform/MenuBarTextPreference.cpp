/*
 * Stores which text the menu-bar agent shows, as a string in the shared suite, and tells the agent
 * after a write. One table maps between enum and string in both directions, so the two conversions
 * cannot disagree.
 */
#include "app/kit/platform/MenuBarTextPreference.h"

#include <array>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/DistributedNotification.h"

namespace tovra::kit {
namespace {

// These strings are what is saved: renaming one makes choices stored under the old name read as
// none.
constexpr std::array<std::pair<MenuBarText, const char*>, 6> kTexts = {{
    {MenuBarText::none, "none"},
    {MenuBarText::health, "health"},
    {MenuBarText::cpu, "cpu"},
    {MenuBarText::memory, "memory"},
    {MenuBarText::disk, "disk"},
    {MenuBarText::temperature, "temperature"},
}};

const char* const kKey = "menuBarText";

}  // namespace

QString rawValue(MenuBarText text) {
    for (auto [value, raw] : kTexts) {
        if (value == text)
            return raw;
    }
    return "none";
}

std::optional<MenuBarText> menuBarTextFromRaw(const QString& raw) {
    for (auto [value, name] : kTexts) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

namespace MenuBarTextPreference {

MenuBarText choice() {
    auto suite = AppPreferences::helperDefaults();
    if (!suite)
        return MenuBarText::none;
    // A missing key gives an empty string, which matches no table entry, so it falls back to none
    // just as an unknown value does.
    return menuBarTextFromRaw(suite->value(kKey).toString()).value_or(MenuBarText::none);
}

std::optional<QString> setChoice(MenuBarText text) {
    std::optional<QString> failure;
    // Written through: the agent reads the file when the notification reaches it.
    if (auto suite = AppPreferences::helperDefaults())
        failure = AppPreferences::store(*suite, {{QString::fromLatin1(kKey), rawValue(text)}});
    DistributedNotification::post(changed);
    return failure;
}

}  // namespace MenuBarTextPreference
}  // namespace tovra::kit
