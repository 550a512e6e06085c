#include "app/kit/platform/PlatformFacts.h"

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tovra::kit {
namespace {

QString readTrimmed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(256)).trimmed();
}

// The folders of the system batteries that are present, by name ("BAT0" before "BAT1").
QStringList systemBatteries(const QString& powerSupplyDir) {
    const QDir dir(powerSupplyDir);
    QStringList found;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString supply = dir.filePath(name);
        if (readTrimmed(supply + "/type") != QLatin1String("Battery")) {
            continue;
        }
        // Peripherals (a mouse, a headset) report their batteries here too, scoped "Device".
        if (readTrimmed(supply + "/scope") == QLatin1String("Device")) {
            continue;
        }
        // A slot without a battery in it says present 0; no such file means it is there.
        if (readTrimmed(supply + "/present") == QLatin1String("0")) {
            continue;
        }
        found << supply;
    }
    return found;
}

}  // namespace

bool PlatformFacts::batteryPresent(const QString& powerSupplyDir) {
    return !systemBatteries(powerSupplyDir).isEmpty();
}

bool PlatformFacts::batteryControlled(const QString& powerSupplyDir) {
    for (const QString& supply : systemBatteries(powerSupplyDir)) {
        if (QFileInfo::exists(supply + "/charge_control_end_threshold")) {
            return true;
        }
        // "[auto] inhibit-charge force-discharge": the choices, the selected one bracketed.
        for (QString word :
             readTrimmed(supply + "/charge_behaviour").split(u' ', Qt::SkipEmptyParts)) {
            if (word.startsWith(u'[') && word.endsWith(u']')) {
                word = word.mid(1, word.size() - 2);
            }
            if (word == QLatin1String("inhibit-charge")) {
                return true;
            }
        }
    }
    return false;
}

QString PlatformFacts::sysfsRoot() {
    const QString root = qEnvironmentVariable("TOVRA_SYSFS_ROOT");
    return root.isEmpty() ? QStringLiteral("/sys") : root;
}

PlatformFacts PlatformFacts::read(const QString& sysfsRoot) {
    PlatformFacts facts;
    facts.hasBattery = batteryPresent(sysfsRoot + "/class/power_supply");
    facts.batteryControl = batteryControlled(sysfsRoot + "/class/power_supply");
    struct utsname names {};
    if (uname(&names) == 0) {
        facts.processor = QString::fromUtf8(names.machine);
    }
    return facts;
}

const PlatformFacts& PlatformFacts::current() {
    static const PlatformFacts facts = [] {
        PlatformFacts read = PlatformFacts::read(sysfsRoot());
        // Linux has no such machine; the simulation lets the Slim screen run end to end.
        read.appleSilicon = qEnvironmentVariable("TOVRA_SIM_APPLE_SILICON") == QLatin1String("1");
        return read;
    }();
    return facts;
}

}  // namespace tovra::kit
