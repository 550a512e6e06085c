#pragma once

// What needs the user's attention in one status reading, most pressing first: a runaway
// process, a nearly full startup disk, memory pressure, heat, a low battery, a busy processor.
// The health screen and the menu-bar popover show the same lines with their fixes.

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/sources/StatusSnapshot.h"

namespace tovra::kit {

struct MenuVerdict {
    struct Runaway {
        std::string name;
        double cpu = 0;
        friend bool operator==(const Runaway&, const Runaway&) = default;
    };
    struct DiskFull {
        std::int64_t free = 0;
        friend bool operator==(const DiskFull&, const DiskFull&) = default;
    };
    struct Memory {
        std::optional<std::string> top;
        std::optional<std::uint64_t> bytes;
        friend bool operator==(const Memory&, const Memory&) = default;
    };
    struct Hot {
        double celsius = 0;
        std::optional<std::string> top;
        friend bool operator==(const Hot&, const Hot&) = default;
    };
    struct BatteryLow {
        double percent = 0;
        friend bool operator==(const BatteryLow&, const BatteryLow&) = default;
    };
    struct Busy {
        double cpu = 0;
        std::optional<std::string> top;
        friend bool operator==(const Busy&, const Busy&) = default;
    };
    struct Fine {
        friend bool operator==(const Fine&, const Fine&) = default;
    };

    std::variant<Runaway, DiskFull, Memory, Hot, BatteryLow, Busy, Fine> value;
    friend bool operator==(const MenuVerdict&, const MenuVerdict&) = default;

    struct Fix {
        QString title;
        // A deep link into the app, or (none) the system's process monitor.
        std::optional<QUrl> link;
        friend bool operator==(const Fix&, const Fix&) = default;
    };

    // The reading's lines in rule order; empty when all is well (never Fine).
    static std::vector<MenuVerdict> all(const StatusSnapshot& snapshot);

    QString sentence() const;
    std::optional<QString> detail() const;
    std::optional<Fix> fix() const;

    // Brings up the desktop's process monitor; false when there is none.
    static bool openActivityMonitor();
};

}  // namespace tovra::kit
