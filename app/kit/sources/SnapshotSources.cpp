#include "app/kit/sources/SnapshotSources.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <unistd.h>

#include "app/kit/engine/ErrorTail.h"
#include "app/kit/engine/ProcessEngine.h"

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
    const QString script = QDir(engineDirectory_).filePath("tovra");
    if (!QFileInfo(script).isExecutable() || QFileInfo(script).isDir())
        return base::unexpected(EngineError{EngineError::NotFound{script}});
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("NO_COLOR", "1");
    env.insert("TOVRA_BUNDLED", "1");
    env.remove("TOVRA_EVENTS");
    // Never one left in the environment: a whole snapshot asked for is a whole snapshot.
    env.remove("TOVRA_STATUS_READING");
    if (only)
        env.insert("TOVRA_STATUS_READING", QString::fromLatin1(statusReadingName(*only)));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start("/bin/bash", {script, "status", "--json"});
    if (!process.waitForStarted(-1))
        return base::unexpected(EngineError{EngineError::NotFound{process.errorString()}});
    process.waitForFinished(-1);
    const QByteArray out = process.readAllStandardOutput();
    ErrorTail errors;
    errors.append(process.readAllStandardError().toStdString());

    // The document may start after blank lines and spaces; a tab or a carriage return is no
    // such lead-in.
    qsizetype start = 0;
    while (start < out.size() && (out[start] == ' ' || out[start] == '\n'))
        ++start;
    if (auto snapshot = StatusSnapshot::decode(std::string_view(
            out.constData() + start, static_cast<std::size_t>(out.size() - start))))
        return std::move(*snapshot);
    const int code = process.exitCode();
    const bool clean = process.exitStatus() == QProcess::NormalExit ? code == 0 : code == SIGTERM;
    if (clean)
        return base::unexpected(EngineError{EngineError::Failed{0, "status: no snapshot"}});
    return base::unexpected(EngineError{EngineError::Failed{code, errors.lastLine()}});
}

ProcessSensorsSource::ProcessSensorsSource(QString engineDirectory)
    : engineDirectory_(std::move(engineDirectory)) {}

std::unique_ptr<SnapshotWatch<SensorsSnapshot>> ProcessSensorsSource::watch(int intervalSeconds) {
    return watchSensors(engineDirectory_, intervalSeconds);
}

}  // namespace tovra::kit
