/*
 * Runs the engine's history command in its three forms and hands back the raw command result
 * without decoding it. Each call goes through output, which puts the shared arguments in front.
 */
#include "app/kit/sources/HistorySource.h"

#include <algorithm>

#include "app/kit/engine/ProcessEngine.h"

namespace tovra::kit {

ProcessHistorySource::ProcessHistorySource(QString engineDirectory)
    : engineDirectory_(std::move(engineDirectory)) {}

ProcessHistorySource::ProcessHistorySource(const ProcessEngine& engine)
    : engineDirectory_(engine.engineDirectory()) {}

EngineCommand::Result ProcessHistorySource::report(int limit) {
    // Limits outside 1 to 200 are pulled to the nearest end: 0 asks for 1, 500 for 200.
    return output({"--limit", QString::number(std::clamp(limit, 1, 200))});
}

EngineCommand::Result ProcessHistorySource::run(const QString& runId) {
    return output({"--run", runId});
}

EngineCommand::Result ProcessHistorySource::search(const QString& text) {
    return output({"--search", text});
}

EngineCommand::Result ProcessHistorySource::output(const QStringList& arguments) const {
    return EngineCommand::run(engineDirectory_, QStringList{"history", "--json"} + arguments,
                              environment);
}

}  // namespace tovra::kit
