#pragma once

// Where the History screen gets the engine's history documents: the raw bytes of each, decoded
// by the caller, so the report can be exported exactly as the engine printed it. Each request
// blocks until its engine process has ended; call it off the main thread.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/kit/engine/EngineCommand.h"

namespace tovra::kit {

class ProcessEngine;

class HistorySource {
  public:
    virtual ~HistorySource() = default;
    virtual EngineCommand::Result report(int limit) = 0;
    virtual EngineCommand::Result run(const QString& runId) = 0;
    virtual EngineCommand::Result search(const QString& text) = 0;
};

// Runs `tovra history --json …` once per request. An id or a search text is handed over as one
// argument of its own, so blanks and shell characters reach the engine unchanged.
class ProcessHistorySource final : public HistorySource {
  public:
    explicit ProcessHistorySource(QString engineDirectory);
    explicit ProcessHistorySource(const ProcessEngine& engine);

    const QString& engineDirectory() const { return engineDirectory_; }
    // Variables laid under every request.
    QMap<QString, QString> environment;

    // The limit is kept within 1…200.
    EngineCommand::Result report(int limit) override;
    EngineCommand::Result run(const QString& runId) override;
    EngineCommand::Result search(const QString& text) override;

  private:
    EngineCommand::Result output(const QStringList& arguments) const;

    QString engineDirectory_;
};

}  // namespace tovra::kit
