#pragma once

// What the menu-bar agent shows beside its icon. Kept in the suite shared with the agent; every
// write is announced to it with the notification `changed`.

#include <QString>
#include <optional>

namespace tovra::kit {

enum class MenuBarText { none, health, cpu, memory, disk, temperature };
inline constexpr MenuBarText allMenuBarTexts[] = {MenuBarText::none, MenuBarText::health,
                                                  MenuBarText::cpu,  MenuBarText::memory,
                                                  MenuBarText::disk, MenuBarText::temperature};

QString rawValue(MenuBarText text);
std::optional<MenuBarText> menuBarTextFromRaw(const QString& raw);

namespace MenuBarTextPreference {

inline constexpr const char* changed = "app.corvane.tovra.menuBarTextChanged";

MenuBarText choice();
// Stores the choice and always posts `changed`, even when the value is the same. Says why when
// the choice could not be saved (it is then not kept).
std::optional<QString> setChoice(MenuBarText text);

}  // namespace MenuBarTextPreference
}  // namespace tovra::kit
