#include "app/kit/sources/SnapshotSources.h"

#include <QFile>

#include <signal.h>

#include "app/kit/engine/EngineProcessSetup.h"
#include "app/kit/engine/ErrorTail.h"
#include "app/kit/engine/ProcessEngine.h"
#include "base/Process.h"

namespace tovra::kit {

ProcessStatusSource::ProcessStatusSource(QString engineDirectory)
    : engineDirectory_(std::move(engineDirectory)) {}

ProcessStatusSource::ProcessStatusSource(const ProcessEngine& engine)
    : engineDirectory_(engine.engineDirectory()) {}

std::unique_ptr<SnapshotWatch<StatusSnapshot>> ProcessStatusSource::watch(int intervalSeconds) {
    return watchStatus(engineDirectory_, intervalSeconds);
}

const char* statusReadingName(StatusReading reading) {
    switch (reading) {
        case StatusReading::health:
            return "health";
        case StatusReading::cpu:
            return "cpu";
        case StatusReading::memory:
            return "memory";
        case StatusReading::disk:
            return "disk";
        case StatusReading::temperature:
            return "temperature";
    }
    return "";
}

base::Expected<StatusSnapshot, EngineError> ProcessStatusSource::sample(
    std::optional<StatusReading> only) {
    const QString script = engine_process::scriptPath(engineDirectory_);
    if (!engine_process::isExecutableFile(script))
        return base::unexpected(EngineError{EngineError::NotFound{script}});
    engine_process::Environment env = engine_process::currentEnvironment();
    env["NO_COLOR"] = "1";
    env["TOVRA_BUNDLED"] = "1";
    env.remove("TOVRA_EVENTS");
    // Never one left in the environment: a whole snapshot asked for is a whole snapshot.
    env.remove("TOVRA_STATUS_READING");
    if (only)
        env["TOVRA_STATUS_READING"] = statusReadingName(*only);
    // posix_spawn rather than QProcess: the menu bar samples once a minute for as long as the
    // agent lives, and a fork copies the whole app's page tables only for the exec to drop them.
    base::RunOptions run;
    run.spawn.argv = {"/bin/bash", QFile::encodeName(script).toStdString(), "status", "--json"};
    run.spawn.environment = engine_process::finalEnvironment(std::move(env));
    run.spawn.workingDirectory = QFile::encodeName(engine_process::homeFolder()).toStdString();
    auto result = base::runProcess(run);
    if (!result)
        return base::unexpected(
            EngineError{EngineError::NotFound{QString::fromStdString(result.error().message())}});
    const std::string& out = result->out;
    ErrorTail errors;
    errors.append(result->err);

    // The document may start after blank lines and spaces; a tab or a carriage return is no
    // such lead-in.
    std::size_t start = 0;
    while (start < out.size() && (out[start] == ' ' || out[start] == '\n'))
        ++start;
    if (auto snapshot = StatusSnapshot::decode(std::string_view(out).substr(start)))
        return std::move(*snapshot);
    const base::ExitStatus status = result->status;
    const bool clean = status.exited() ? status.code == 0 : status.signal == SIGTERM;
    if (clean)
        return base::unexpected(EngineError{EngineError::Failed{0, "status: no snapshot"}});
    return base::unexpected(EngineError{
        EngineError::Failed{status.exited() ? status.code : status.signal, errors.lastLine()}});
}

ProcessSensorsSource::ProcessSensorsSource(QString engineDirectory)
    : engineDirectory_(std::move(engineDirectory)) {}

std::unique_ptr<SnapshotWatch<SensorsSnapshot>> ProcessSensorsSource::watch(int intervalSeconds) {
    return watchSensors(engineDirectory_, intervalSeconds);
}

}  // namespace tovra::kit
