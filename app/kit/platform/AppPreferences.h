#pragma once

// The app's own preferences, kept in the user's settings apart from the engine's settings.
// Every accessor opens its settings afresh, so it is safe from any thread and sees what another
// process (the menu-bar agent) wrote.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace tovra::kit::AppPreferences {

enum class Appearance { system, light, dark };
inline constexpr Appearance allAppearances[] = {Appearance::system, Appearance::light,
                                                Appearance::dark};
QString rawValue(Appearance appearance);

// The app's own domain, and the suite shared with the menu-bar agent.
inline constexpr const char* domain = "app.corvane.tovra";
inline constexpr const char* helperDomain = "app.corvane.tovra.menu";
std::unique_ptr<QSettings> defaults();
// Absent when the suite cannot be used (for instance its file is not accessible).
std::unique_ptr<QSettings> helperDefaults();

Appearance appearance();
void setAppearance(Appearance appearance);

// "system" or one of `languages()`; the code is stored as given.
QString language();
void setLanguage(const QString& code);
const QStringList& languages();

bool reduceGlass();
void setReduceGlass(bool on);
bool debugLogging();
void setDebugLogging(bool on);
bool includeEmptyFolders();
void setIncludeEmptyFolders(bool on);

// Applies the stored appearance to the running GUI application (its palette, and the
// application property "tovraAppearance" that the design system reads). Does nothing in a
// process without a GUI application. Main thread only.
void applyAppearance();

// Hands the reduce-glass preference to the design system for `view` and everything below it.
void tovraReduceGlass(QWidget* view, bool reduce);

// Removes the app's own preference keys; the agent's suite is left alone.
void resetAppPreferences();

}  // namespace tovra::kit::AppPreferences
