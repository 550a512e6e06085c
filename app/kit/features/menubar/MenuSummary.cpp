/*
 * Stores and reads pairs of a time and a number in a settings suite. Every write goes through one
 * helper that saves the pair, flushes it and then posts the change notification. Readers treat the
 * time as the proof that a record exists, so a number without a time is ignored.
 */
#include "app/kit/features/menubar/MenuSummary.h"

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/DistributedNotification.h"

namespace tovra::kit::MenuSummary {

namespace {

void summaryRecord(QSettings* writer, const char* atKey, const char* countKey,
                   const QVariant& count, const QDateTime& at) {
    if (writer == nullptr)
        return;
    writer->setValue(atKey, at);
    writer->setValue(countKey, count);
    // Written through before the agent is told, since it reads the file afresh.
    writer->sync();
    DistributedNotification::post(QString::fromLatin1(changed));
}

std::optional<Entry> summaryEntry(const QSettings& d, const char* atKey, const char* bytesKey) {
    const QVariant at = d.value(atKey);
    // A missing key gives an invalid variant and fails here too, so one test covers both an absent
    // time and one of another type.
    if (at.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    bool ok = false;
    const qlonglong bytes = d.value(bytesKey).toLongLong(&ok);
    return Entry{at.toDateTime(), ok ? bytes : 0};
}

}  // namespace

void recordScan(QSettings* writer, std::int64_t bytes, const QDateTime& at) {
    summaryRecord(writer, "summary.scanAt", "summary.scanBytes", qlonglong(bytes), at);
}

void recordClean(QSettings* writer, std::int64_t bytes, const QDateTime& at) {
    summaryRecord(writer, "summary.cleanAt", "summary.cleanBytes", qlonglong(bytes), at);
}

void recordUpdates(QSettings* writer, int count, const QDateTime& at) {
    summaryRecord(writer, "summary.updatesAt", "summary.updatesCount", count, at);
}

void recordScan(std::int64_t bytes, const QDateTime& at) {
    // The temporary owner lives until the end of this statement, so the raw pointer stays valid
    // for the whole call.
    recordScan(AppPreferences::helperDefaults().get(), bytes, at);
}

void recordClean(std::int64_t bytes, const QDateTime& at) {
    recordClean(AppPreferences::helperDefaults().get(), bytes, at);
}

void recordUpdates(int count, const QDateTime& at) {
    recordUpdates(AppPreferences::helperDefaults().get(), count, at);
}

std::optional<Entry> lastScan(const QSettings& d) {
    return summaryEntry(d, "summary.scanAt", "summary.scanBytes");
}

std::optional<Entry> lastClean(const QSettings& d) {
    return summaryEntry(d, "summary.cleanAt", "summary.cleanBytes");
}

std::optional<int> updatesCount(const QSettings& d, const QDateTime& now) {
    const QVariant at = d.value("summary.updatesAt");
    if (at.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    // Exactly 24 hours is already too old, one millisecond less is not. A time ahead of `now`
    // gives a negative difference and still counts.
    if (at.toDateTime().msecsTo(now) >= 86'400'000)
        return std::nullopt;
    bool ok = false;
    const int count = d.value("summary.updatesCount").toInt(&ok);
    // Recording a count of 0 therefore takes an earlier count away from readers.
    if (!ok || count < 1)
        return std::nullopt;
    return count;
}

}  // namespace tovra::kit::MenuSummary
