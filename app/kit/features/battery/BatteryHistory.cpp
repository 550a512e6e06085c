/*
 * Keeps the charge levels in time order and moves them to and from a JSON file. record() adds a
 * sample and then prunes by age and count, and load() prunes as well, so old entries in a file do
 * not come back. Times are stored as seconds from a fixed UTC moment, which makes the file
 * independent of the local time zone.
 */
#include "app/kit/features/battery/BatteryHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimeZone>
#include <cmath>

#include "platform/Paths.h"

namespace tovra::kit {
namespace {

const QDateTime& historyEpoch() {
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

// Positive when time lies before now, negative when it lies after.
double historyAge(const QDateTime& now, const QDateTime& time) {
    return double(time.msecsTo(now)) / 1000.0;
}

}  // namespace

double BatteryHistory::referenceSeconds(const QDateTime& time) {
    return double(historyEpoch().msecsTo(time)) / 1000.0;
}

QDateTime BatteryHistory::fromReferenceSeconds(double seconds) {
    // Rounding matters: a stored fraction can sit just below its millisecond, and cutting it off
    // would bring the sample back 1 ms early.
    return historyEpoch().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

bool BatteryHistory::record(int level, const QDateTime& at) {
    if (level < 0 || level > 100)
        return false;
    if (!samples.empty()) {
        // The limit of 299 seconds is just under the sampling period of 300, so an unchanged level
        // is still recorded when a tick comes after 299.5 seconds. A different level is taken at
        // once.
        const Sample& last = samples.back();
        // An earlier date counts as "soon after" too, so a clock that stepped back cannot
        // repeat the same level.
        if (last.level == level && historyAge(at, last.time) < 299.0)
            return false;
        if (at < last.time)
            std::erase_if(samples, [&](const Sample& s) { return s.time > at; });
    }
    samples.push_back({at, level});
    prune(at);
    return true;
}

void BatteryHistory::prune(const QDateTime& now) {
    // A sample dated after now has a negative age and is kept by this test.
    std::erase_if(samples, [&](const Sample& s) { return historyAge(now, s.time) > window; });
    // Five-minute samples alone make 86400 / 300 = 288 a day, below the cap of 400; the engine's
    // statuses can add more. The surplus goes from the front, where the oldest are.
    if (samples.size() > std::size_t(capacity))
        samples.erase(samples.begin(), samples.end() - capacity);
}

BatteryHistory BatteryHistory::load(const QString& path, const QDateTime& now) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonValue list = doc.object().value(QStringLiteral("samples"));
    if (!doc.isObject() || !list.isArray())
        return {};
    BatteryHistory history;
    for (const QJsonValue& v : list.toArray()) {
        const QJsonValue time = v.toObject().value(QStringLiteral("time"));
        const QJsonValue level = v.toObject().value(QStringLiteral("level"));
        // A level that is not a number becomes NAN. The whole-number and size tests below must
        // pass before the value is cast to int.
        const double l = level.toDouble(NAN);
        // One bad sample makes the file unreadable as a whole, as a strict decoder would.
        if (!v.isObject() || !time.isDouble() || !level.isDouble() || l != std::floor(l) ||
            std::abs(l) > 1e9)
            return {};
        history.samples.push_back({fromReferenceSeconds(time.toDouble()), int(l)});
    }
    history.prune(now);
    return history;
}

void BatteryHistory::save(const QString& path) const {
    QJsonArray list;
    for (const Sample& s : samples)
        list.append(QJsonObject{{QStringLiteral("time"), referenceSeconds(s.time)},
                                {QStringLiteral("level"), s.level}});
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("samples"), list}})
                                 .toJson(QJsonDocument::Compact);
    (void)QDir().mkpath(QFileInfo(path).absolutePath());
    // The bytes go to a temporary file that takes the old one's place only in commit(). After a
    // short write commit() is skipped and the temporary file is discarded.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        (void)out.commit();
}

QString BatteryHistory::defaultURL() {
    static const QString path =
        QString::fromStdString((platform::appSupportDir() / "battery-history.json").string());
    return path;
}

}  // namespace tovra::kit
