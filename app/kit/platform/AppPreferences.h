#pragma once

// The app's own preferences, kept in the user's settings apart from the engine's settings.
// Every accessor opens its settings afresh, so it is safe from any thread and sees what another
// process (the menu-bar agent) wrote.
//
// Every write reaches the disk before it returns, and says when it could not: the change is then
// undone in this process too, so that what the app shows is what it will find at its next start.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>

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

// Why a change could not be saved, in words for the user ("~/.config: Operation not
// permitted"); none when it was saved.
using SaveFailure = std::optional<QString>;

// Stores each (key, value) in `settings` (an invalid value removes the key) and writes them
// through. When the file cannot be written every key is put back as it was.
SaveFailure store(QSettings& settings, const QList<std::pair<QString, QVariant>>& changes);
// The reason a settings file cannot be written, found by trying its folder and the file.
QString whyNotSaved(const QSettings& settings);

// Posted on the session bus after the appearance changed, for the menu-bar agent to follow.
inline constexpr const char* appearanceChanged = "app.corvane.tovra.appearanceChanged";

Appearance appearance();
SaveFailure setAppearance(Appearance appearance);

// "system" or one of `languages()`; the code is stored as given.
QString language();
SaveFailure setLanguage(const QString& code);
// "system" followed by the languages whose string tables ship with the kit (or lie under
// `root`): the known ones in the order they were first offered, then any other by its code.
QStringList languages(const QString& root = {});

bool reduceGlass();
SaveFailure setReduceGlass(bool on);
bool debugLogging();
SaveFailure setDebugLogging(bool on);
bool includeEmptyFolders();
SaveFailure setIncludeEmptyFolders(bool on);

// A settings file that cannot be parsed (the app's and the agent's) is copied beside itself as
// "<file>.corrupt-<yyyyMMdd-hhmmss>" before anything writes it again, and the copy's path is kept
// in the file under `rescuedKey` until the user was told. Returns the copies made now. Called at
// the start of each program, before its first write.
inline constexpr const char* rescuedKey = "settings.corruptCopy";
QStringList rescueCorruptFiles();
// Copies kept for a settings file the user has not been told of yet, from both files.
QStringList untoldCorruptCopies();
void markCorruptCopiesTold();

// Applies the stored appearance to the running GUI application (its palette, and the
// application property "tovraAppearance" that the design system reads). Does nothing in a
// process without a GUI application. Main thread only.
void applyAppearance();

// Hands the reduce-glass preference to the design system for `view` and everything below it.
void tovraReduceGlass(QWidget* view, bool reduce);

// Removes the app's own preference keys; the agent's suite is left alone.
SaveFailure resetAppPreferences();

}  // namespace tovra::kit::AppPreferences
