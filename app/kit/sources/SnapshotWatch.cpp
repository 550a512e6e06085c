/*
 * Runs the engine script as a child process and turns its output into samples for a SnapshotWatch.
 * QProcess signals drive the work: output goes through readLines, which hands each line to the
 * keep callback, and the child's exit goes through finish, which drains what is left and reports
 * the result. Each ending goes through end or, for a script that can't be run, is recorded in the
 * constructor. A fed run starts no process and uses just the signals and end.
 */
#include "app/kit/sources/SnapshotWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace tovra::kit {

SnapshotWatchRun::SnapshotWatchRun(const QString& engineDirectory, const QStringList& arguments,
                                   bool keepErrors, QString failureText,
                                   std::function<bool(std::string_view)> keep)
    : keepErrors_(keepErrors), failureText_(std::move(failureText)), keep_(std::move(keep)) {
    const QString script = QDir(engineDirectory).filePath("tovra");
    // A directory can carry the execute bit too, so isExecutable alone would accept one. The
    // failure is stored without a signal, because nobody can be connected yet: callers must check
    // isRunning() and error() after construction.
    if (!QFileInfo(script).isExecutable() || QFileInfo(script).isDir()) {
        error_ = EngineError{EngineError::NotFound{script}};
        ended_ = true;
        return;
    }
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("NO_COLOR", "1");
    env.insert("TOVRA_BUNDLED", "1");
    // Status runs (the ones that keep their errors) start in the home folder without the event
    // switch; sensors runs keep the app's folder and environment as they are.
    if (keepErrors_) {
        env.remove("TOVRA_EVENTS");
        process_.setWorkingDirectory(QDir::homePath());
    }
    process_.setProcessEnvironment(env);
    process_.setStandardInputFile(QProcess::nullDevice());
    if (!keepErrors_)
        process_.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so stopping reaches the tool even when the script did not exec it.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { readLines(false); });
    connect(&process_, &QProcess::readyReadStandardError, this,
            [this] { errors_.append(process_.readAllStandardError().toStdString()); });
    connect(&process_, &QProcess::finished, this, &SnapshotWatchRun::finish);
    // Other errors are left to finish, since a crashed child still sends finished; one that never
    // started does not.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            end(EngineError{EngineError::NotFound{process_.errorString()}});
    });
    process_.start("/bin/bash", QStringList{script} + arguments);
}

SnapshotWatchRun::SnapshotWatchRun() : keepErrors_(false), fed_(true) {}

// The signals are cut before the wait, so finish can't run on a half-destroyed object. The wait
// blocks for at most 5 seconds.
SnapshotWatchRun::~SnapshotWatchRun() {
    stop();
    if (process_.state() != QProcess::NotRunning) {
        process_.disconnect(this);
        process_.waitForFinished(5000);
    }
}

void SnapshotWatchRun::stop() {
    if (fed_) {
        end(std::nullopt);
        return;
    }
    // A negative pid addresses the whole group, whose id is the child's own pid because of
    // setpgid(0, 0). This only sends the signal; ended follows later through finish.
    if (process_.state() != QProcess::NotRunning && process_.processId() > 0)
        ::kill(-static_cast<pid_t>(process_.processId()), SIGTERM);
}

void SnapshotWatchRun::readLines(bool atEnd) {
    pending_ += process_.readAllStandardOutput().toStdString();
    bool kept = false;
    std::size_t from = 0;
    // An unfinished last line stays in pending_: "a\nb\nc" hands over a and b and keeps c. A
    // "\r\n" pair also yields an empty line, which is passed to keep_ as well.
    for (std::size_t cut; (cut = pending_.find_first_of("\r\n", from)) != std::string::npos;
         from = cut + 1)
        kept |= keep_(std::string_view(pending_).substr(from, cut - from));
    pending_.erase(0, from);
    if (atEnd && !pending_.empty()) {
        kept |= keep_(pending_);
        pending_.clear();
    }
    // One signal covers the whole batch, however many lines were kept.
    if (kept)
        emit sampleReady();
}

void SnapshotWatchRun::finish(int exitCode, QProcess::ExitStatus status) {
    readLines(true);  // every sample is out before the run ends
    if (keepErrors_)
        errors_.append(process_.readAllStandardError().toStdString());
    const QString text = keepErrors_ ? errors_.lastLine() : failureText_;
    if (status == QProcess::NormalExit)
        end(exitCode == 0 ? std::nullopt
                          : std::optional(EngineError{EngineError::Failed{exitCode, text}}));
    else
        // QProcess hands the signal number as the exit code of a crash.
        end(exitCode == SIGTERM ? std::nullopt
                                : std::optional(EngineError{EngineError::Failed{exitCode, text}}));
}

// The first ending wins. The state is set before the signal, so a slot already sees isRunning() as
// false.
void SnapshotWatchRun::end(std::optional<EngineError> error) {
    if (ended_)
        return;
    ended_ = true;
    error_ = error;
    emit ended(error);
}

std::unique_ptr<SnapshotWatch<StatusSnapshot>> watchStatus(const QString& engineDirectory,
                                                           int intervalSeconds) {
    return std::make_unique<SnapshotWatch<StatusSnapshot>>(
        engineDirectory,
        QStringList{"status", "--watch", "--interval",
                    QString::number(std::max(1, intervalSeconds)) + "s"},
        true, QString());
}

std::unique_ptr<SnapshotWatch<SensorsSnapshot>> watchSensors(const QString& engineDirectory,
                                                             int intervalSeconds) {
    return std::make_unique<SnapshotWatch<SensorsSnapshot>>(
        engineDirectory,
        QStringList{"sensors", "--json", "--watch", "--interval",
                    QString::number(std::max(1, intervalSeconds))},
        false, QStringLiteral("sensors"));
}

}  // namespace tovra::kit
