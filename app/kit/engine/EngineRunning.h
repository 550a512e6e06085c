#pragma once

// The one door to the engine that feature stores see. A store holds an EngineRunning& (the
// process engine in the app, a scripted fake in tests) and never the process itself.

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/kit/engine/EngineRun.h"

namespace tovra::kit {

class EngineReplies;

using EngineEnvironment = QMap<QString, QString>;

class EngineRunning {
  public:
    virtual ~EngineRunning() = default;

    // Starts `<command> --events <arguments…>`. Never blocks and never fails by itself: every
    // failure arrives as the run's finished(error). `replies` is given by stores whose runs may
    // ask questions; without it the engine's standard input is empty and closed.
    virtual std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                           const EngineEnvironment& environment,
                                           std::shared_ptr<EngineReplies> replies) = 0;

    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment = {}) {
        return run(command, arguments, environment, nullptr);
    }
};

}  // namespace tovra::kit
