#pragma once

// The main window's screens, in their fixed order. The raw values travel in links
// ("tovra://screen/<raw>") and in the History screen, so they never change.

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tovra::kit {

enum class TovraScreen {
    smartScan,
    clean,
    privacy,
    installers,
    disk,
    duplicates,
    projects,
    uninstall,
    updater,
    slim,
    optimize,
    health,
    battery,
    history,
    settings,
};

namespace Screens {

// Every screen in declared order.
const QList<TovraScreen>& all();

QString rawValue(TovraScreen screen);
// Exactly the fifteen raw values, case-sensitive and untrimmed.
std::optional<TovraScreen> fromRawValue(const QString& raw);

// The system symbol that stands for the screen.
QString symbol(TovraScreen screen);
// "nav." + raw value, and its text.
QString titleKey(TovraScreen screen);
QString title(TovraScreen screen);

// The screens this machine offers, in declared order. Slim thins universal binaries, which only
// exist on Apple silicon. Battery limits the charge through the battery driver's controls, so it
// needs a battery whose driver has them (PlatformFacts::hasBatteryControl), not only a battery.
QList<TovraScreen> available(bool appleSilicon, bool batteryControl);
bool isAvailable(TovraScreen screen, bool appleSilicon, bool batteryControl);

}  // namespace Screens
}  // namespace tovra::kit

Q_DECLARE_METATYPE(tovra::kit::TovraScreen)
