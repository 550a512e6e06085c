#pragma once

// The last scan, the last clean and the last updates count, handed from the main app to the
// menu-bar agent: the app writes them into the agent's settings suite and announces the change
// on the session bus; the agent reads them back with these same functions.

#include <QDateTime>
#include <QSettings>
#include <cstdint>
#include <memory>
#include <optional>

namespace tovra::kit::MenuSummary {

struct Entry {
    QDateTime at;
    std::int64_t bytes = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr const char* changed = "app.corvane.tovra.menuSummaryChanged";

// Each writes its time, then its count, into the agent's suite and announces the change; when
// the suite cannot be used nothing is written or announced.
void recordScan(std::int64_t bytes, const QDateTime& at);
void recordClean(std::int64_t bytes, const QDateTime& at);
void recordUpdates(int count, const QDateTime& at);

// The same into a given suite (none: nothing happens).
void recordScan(QSettings* writer, std::int64_t bytes, const QDateTime& at);
void recordClean(QSettings* writer, std::int64_t bytes, const QDateTime& at);
void recordUpdates(QSettings* writer, int count, const QDateTime& at);

// Absent unless a time is stored; a missing count reads as 0.
std::optional<Entry> lastScan(const QSettings& defaults);
std::optional<Entry> lastClean(const QSettings& defaults);
// Absent when older than a day (86,400 s or more before `now`) or below 1.
std::optional<int> updatesCount(const QSettings& defaults, const QDateTime& now);

}  // namespace tovra::kit::MenuSummary
