#pragma once

// A day of charge levels, oldest first, kept in battery-history.json under the app's data
// folder. The battery store records into it (a sample every five minutes and every status the
// engine reports) and the battery screen charts it. Only this app reads and writes the file.

#include <QDateTime>
#include <QString>
#include <vector>

namespace tovra::kit {

struct BatteryHistory {
    struct Sample {
        QDateTime time;
        int level = 0;
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    static constexpr double window = 86400.0;  // seconds kept
    static constexpr double interval = 300.0;  // the store's sampling period
    static constexpr int capacity = 400;       // samples kept

    std::vector<Sample> samples;

    // Adds a sample; false when it is refused (out of 0…100, or the same level again within
    // 299 seconds). A sample dated before the newest one replaces every later sample.
    bool record(int level, const QDateTime& at);
    // Drops samples older than `window` before `now` and the oldest beyond `capacity`.
    void prune(const QDateTime& now);

    // An unreadable, malformed or missing file gives an empty history.
    static BatteryHistory load(const QString& path, const QDateTime& now);
    // Writes the file whole in one step, creating its folder; failures leave the old file.
    void save(const QString& path) const;
    static QString defaultURL();

    // The file's time base: seconds since 2001-01-01 00:00:00 UTC.
    static double referenceSeconds(const QDateTime& time);
    static QDateTime fromReferenceSeconds(double seconds);

    friend bool operator==(const BatteryHistory&, const BatteryHistory&) = default;
};

}  // namespace tovra::kit
