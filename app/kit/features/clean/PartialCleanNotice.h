#pragma once

// The notice of a clean that ended before it had done all it was asked to: why, what was
// cleaned and what was not. Clean's done summary and Smart Scan's done screen both show it.

#include <QString>
#include <QStringList>
#include <optional>

namespace tovra::kit {

struct PartialCleanNotice {
    enum class Reason { stopped, failed, expired };
    enum class Kind { success, warning, info };

    Reason reason = Reason::stopped;
    QStringList finished;  // display names, in the caller's order
    QStringList unfinished;

    static std::optional<Reason> reasonFromRaw(const QString& raw);
    static QString rawValue(Reason reason);

    // The lines joined by line feeds: the title line, then the finished and unfinished lines
    // when their lists are not empty.
    QString text() const;
    Kind kind() const { return reason == Reason::stopped ? Kind::info : Kind::warning; }
};

}  // namespace tovra::kit
