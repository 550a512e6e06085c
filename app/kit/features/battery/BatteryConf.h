#pragma once

// The charge policy the battery helper last wrote to battery.conf (lines of key=value), read
// for the one line the menu shows. Only the mode, the limit and the target are kept; the live
// state comes from the engine, not from here.

#include <QString>
#include <optional>

namespace tovra::kit {

struct BatteryConf {
    QString mode = QStringLiteral("normal");
    std::optional<qint64> limit;
    std::optional<qint64> target;

    // /etc/tovra/battery.conf, the file the helper writes.
    static QString defaultURL();
    // None when the file cannot be read or is not UTF-8.
    static std::optional<BatteryConf> read(const QString& path);
    // Never fails: unknown keys and malformed lines are skipped, a later line wins.
    static BatteryConf parse(const QString& text);

    // "Kept at 80 %", "Charging to 100 %"…; none for any other mode or a missing number.
    std::optional<QString> menuLine() const;

    friend bool operator==(const BatteryConf&, const BatteryConf&) = default;
};

}  // namespace tovra::kit
