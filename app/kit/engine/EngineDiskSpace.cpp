/*
 * Holds the free space, the last clean record and a disk-full flag, and signals when they change.
 * The figures come from two injected readers, and reread is the one place that stores them; the
 * constructor calls it without signalling, while refresh and report emit if it found a difference.
 * Only report moves the flag, judging by a command's exit status.
 */
#include "app/kit/engine/EngineDiskSpace.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cstdint>

#include "app/kit/shared/HomeVolume.h"
#include "base/WholeNumber.h"
#include "platform/Paths.h"

namespace tovra::kit {

EngineDiskSpace::EngineDiskSpace(Readers readers, QObject* parent)
    : QObject(parent), readers_(std::move(readers)) {
    reread();
}

EngineDiskSpace& EngineDiskSpace::shared() {
    // Lives as long as the process.
    static EngineDiskSpace* instance = new EngineDiskSpace(Readers{
        &HomeVolume::currentSpace,
        [] { return readLastClean(QString::fromStdString(platform::lastCleanFile().string())); }});
    return *instance;
}

std::optional<EngineDiskSpace::LastClean> EngineDiskSpace::readLastClean(const QString& file) {
    QFile f(file);
    // A record is a line of a few dozen bytes; anything far larger is not one.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4096)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    const QJsonObject o = doc.object();
    const QDateTime at = QDateTime::fromString(o.value("at").toString(), Qt::ISODate);
    const QJsonValue bytes = o.value("bytes");
    const auto freed =
        bytes.isDouble() ? base::wholeNumber<qint64>(bytes.toDouble()) : std::nullopt;
    // Broken JSON yields an empty object, so it fails here with the missing fields. Zero bytes
    // freed is a valid record.
    if (!doc.isObject() || !at.isValid() || !freed || *freed < 0)
        return std::nullopt;
    return LastClean{at, *freed};
}

std::optional<qint64> EngineDiskSpace::freeBytes() const {
    if (!space_)
        return std::nullopt;
    // Capped before the cast, as a count above INT64_MAX would not fit the signed type.
    return static_cast<qint64>(std::min<std::uint64_t>(space_->available, INT64_MAX));
}

bool EngineDiskSpace::reread() {
    // A reader left unset counts as having no value.
    const auto space = readers_.space ? readers_.space() : std::nullopt;
    const auto last = readers_.lastClean ? readers_.lastClean() : std::nullopt;
    const bool differs = space != space_ || last != lastClean_;
    space_ = space;
    lastClean_ = last;
    return differs;
}

void EngineDiskSpace::refresh() {
    if (reread())
        emit figuresChanged();
}

void EngineDiskSpace::report(const QString& command, int status) {
    static const std::array<QString, 9> clearing = {"clean",     "uninstall",  "purge",
                                                    "installer", "duplicates", "updates",
                                                    "privacy",   "slim",       "optimize"};
    // Status 3 raises the flag, and status 0 lowers it only for a listed command. Anything else
    // keeps it: after a 3, a "clean" ending with 1 leaves it raised.
    bool next = full_;
    if (status == 3) {
        next = true;
    } else if (status == 0 &&
               std::find(clearing.begin(), clearing.end(), command) != clearing.end()) {
        next = false;
    }
    const bool flipped = next != full_;
    full_ = next;
    // Read before either signal goes out, so a slot on changed() already sees the new figures.
    const bool figures = reread();
    if (flipped)
        emit changed();
    if (figures)
        emit figuresChanged();
}

}  // namespace tovra::kit
