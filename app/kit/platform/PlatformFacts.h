#pragma once

// Facts about the machine that decide which screens exist.

#include <QString>

namespace tovra::kit {

struct PlatformFacts {
    bool appleSilicon = false;  // never on Linux: the Slim screen needs it
    bool hasBattery = false;    // a system battery (not a mouse's or a phone's)
    // A system battery whose charge the kernel lets a program limit: its driver offers
    // charge_control_end_threshold, or "inhibit-charge" among its charge behaviours, the
    // controls the battery tool drives.
    bool batteryControl = false;
    QString processor;  // the kernel's machine name, e.g. "x86_64"

    // Whether the Battery screen, its sidebar entry, its menu command and its store exist.
    bool hasBatteryControl() const { return batteryControl; }

    // Read once per process from /sys (or $TOVRA_SYSFS_ROOT) and uname; Apple silicon only as
    // simulated by TOVRA_SIM_APPLE_SILICON=1.
    static const PlatformFacts& current();
    // Read afresh; `sysfsRoot` stands for /sys.
    static PlatformFacts read(const QString& sysfsRoot);
    static QString sysfsRoot();

    // Whether the power-supply folder holds a system battery that is present.
    static bool batteryPresent(const QString& powerSupplyDir);
    // Whether it holds one whose charge the kernel can limit.
    static bool batteryControlled(const QString& powerSupplyDir);

    friend bool operator==(const PlatformFacts&, const PlatformFacts&) = default;
};

}  // namespace tovra::kit
