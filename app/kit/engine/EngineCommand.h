#pragma once

// One-shot engine commands: `/bin/bash <engineDirectory>/tovra <arguments…>` without the event
// protocol, whose whole standard output is the result (one JSON document or a few lines).
// Only exit status 0 is success; 2 is a refusal; everything else, 3 and 130 included, a failure.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/kit/engine/EngineError.h"
#include "base/Expected.h"

namespace tovra::kit::EngineCommand {

using Result = base::Expected<QByteArray, EngineError>;

// Blocks until the process has ended and its output is read; call it off the main thread (or
// use runAsync). `stdinBytes` is written in full, then closed; without it standard input is
// the null device. Thread-safe.
Result run(const QString& engineDirectory, const QStringList& arguments,
           const QMap<QString, QString>& environment,
           const std::optional<QByteArray>& stdinBytes = std::nullopt);

// The same on a thread of its own; `done` is called on the main thread, unless `context` is
// gone by then.
void runAsync(const QString& engineDirectory, const QStringList& arguments,
              const QMap<QString, QString>& environment, std::optional<QByteArray> stdinBytes,
              QObject* context, std::function<void(Result)> done);

}  // namespace tovra::kit::EngineCommand
