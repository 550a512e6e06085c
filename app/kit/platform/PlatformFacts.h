#pragma once

// Facts about the machine that decide which screens exist.

#include <QString>

namespace tovra::kit {

struct PlatformFacts {
    bool appleSilicon = false;  // never on Linux: the Slim screen needs it
    bool hasBattery = false;    // a system battery (not a mouse's or a phone's)
    QString processor;          // the kernel's machine name, e.g. "x86_64"

    // Charge control is offered on Apple silicon with a battery only.
    bool hasBatteryControl() const { return appleSilicon && hasBattery; }

    // Read once per process from /sys (or $TOVRA_SYSFS_ROOT) and uname; Apple silicon only as
    // simulated by TOVRA_SIM_APPLE_SILICON=1.
    static const PlatformFacts& current();
    // Read afresh; `sysfsRoot` stands for /sys.
    static PlatformFacts read(const QString& sysfsRoot);
    static QString sysfsRoot();

    // Whether the power-supply folder holds a system battery that is present.
    static bool batteryPresent(const QString& powerSupplyDir);

    friend bool operator==(const PlatformFacts&, const PlatformFacts&) = default;
};

}  // namespace tovra::kit
