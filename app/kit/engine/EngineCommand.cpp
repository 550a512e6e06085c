/*
 * Runs an engine script under bash and sorts the outcome into output bytes or an EngineError. run
 * checks the script, builds the environment, waits for the process and reads its status; the last
 * line of standard error becomes the message of a refusal or failure. runAsync wraps the same call
 * in a worker thread and posts the result back.
 */
#include "app/kit/engine/EngineCommand.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include "app/kit/engine/EngineProcessSetup.h"
#include "app/kit/engine/ErrorTail.h"
#include "app/kit/shared/DetachedWork.h"
#include "base/Process.h"

namespace tovra::kit::EngineCommand {

Result run(const QString& engineDirectory, const QStringList& arguments,
           const QMap<QString, QString>& environment, const std::optional<QByteArray>& stdinBytes) {
    const QString script = engine_process::scriptPath(engineDirectory);
    if (!engine_process::isExecutableFile(script)) {
        return base::unexpected(EngineError{EngineError::NotFound{script}});
    }

    base::RunOptions options;
    options.spawn.argv = {"/bin/bash", QFile::encodeName(script).toStdString()};
    for (const QString& a : arguments)
        options.spawn.argv.push_back(a.toStdString());

    engine_process::Environment env = engine_process::currentEnvironment();
    env["NO_COLOR"] = "1";
    env["TOVRA_BUNDLED"] = "1";
    env.remove("TOVRA_EVENTS");
    // The caller's values go in last, so they win over the defaults above and can even put
    // TOVRA_EVENTS back.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env[it.key().toUtf8()] = it.value().toUtf8();
    options.spawn.environment = engine_process::finalEnvironment(std::move(env));

    const QString home =
        environment.contains("HOME") ? environment.value("HOME") : engine_process::homeFolder();
    options.spawn.workingDirectory = QFile::encodeName(home).toStdString();
    // Empty but present bytes still open a pipe, which differs from passing none.
    options.spawn.in = stdinBytes ? base::Stdio::pipe : base::Stdio::null;
    if (stdinBytes)
        options.input = stdinBytes->toStdString();
    options.spawn.ownProcessGroup = true;

    auto result = base::runProcess(options);
    // A process that could not be run is also NotFound, carrying the system's message in place of
    // the script path.
    if (!result) {
        return base::unexpected(
            EngineError{EngineError::NotFound{QString::fromStdString(result.error().message())}});
    }
    ErrorTail tail;
    tail.append(result->err);
    const base::ExitStatus& status = result->status;
    if (!status.exited()) {
        // The signal number takes the place of the exit code: an end by signal 9 is reported as
        // Failed with 9.
        return base::unexpected(EngineError{EngineError::Failed{status.signal, tail.lastLine()}});
    }
    if (status.code == 0) {
        return QByteArray(result->out.data(), static_cast<qsizetype>(result->out.size()));
    }
    if (status.code == 2)
        return base::unexpected(EngineError{EngineError::Refused{tail.lastLine()}});
    return base::unexpected(EngineError{EngineError::Failed{status.code, tail.lastLine()}});
}

void runAsync(const QString& engineDirectory, const QStringList& arguments,
              const QMap<QString, QString>& environment, std::optional<QByteArray> stdinBytes,
              QObject* context, std::function<void(Result)> done) {
    QPointer<QObject> guard(context);
    DetachedWork::start([=, stdinBytes = std::move(stdinBytes), done = std::move(done)] {
        auto result =
            std::make_shared<Result>(run(engineDirectory, arguments, environment, stdinBytes));
        // Posted to the application object, not to `context`, which may be gone by now.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result, done] {
                // Tested when the posted call runs, so a context deleted while the command ran
                // drops the result. A null context means done is never called.
                if (guard)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tovra::kit::EngineCommand
