#pragma once

// What the disk store's files share: the engine's text as Qt's, how often a streaming run is
// published, paths' parents and last components, and what a rescan asks of the engine.

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"

namespace tovra::kit::disk_store {

// Names and paths of entries are bytes; texts of the engine's own are UTF-8 and read the same.
inline QString fromStd(const std::string& s) {
    return pathFromBytes(s);
}

// Events stream in quickly; the screen is told about the tree at most this often.
inline constexpr qint64 publishIntervalMs = 150;

inline bool dueAfter(const std::optional<QDateTime>& last, const QDateTime& now,
                     qint64 intervalMs = publishIntervalMs) {
    return !last || last->msecsTo(now) > intervalMs;
}

inline QString parentOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

inline QString diskLastComponent(const QString& path) {
    if (path == QLatin1String("/"))
        return path;
    const QString trimmed = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// What a rescan asks of the engine: every size measured now.
inline EngineEnvironment freshEnvironment(bool fresh) {
    if (!fresh)
        return {};
    return {{QStringLiteral("TOVRA_ANALYZE_FRESH"), QStringLiteral("1")}};
}

}  // namespace tovra::kit::disk_store
