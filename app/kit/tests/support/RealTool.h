/*
 * Both runners build a QProcess, give it the same prepared environment, start the entry script and
 * block until it is done, without needing an event loop. One waits for the script to exit and
 * returns its exit code and both streams; the other cuts standard output into lines while the
 * script still runs, then ends it. Time limits keep a hanging script from hanging the test.
 */
#pragma once

// Runs the build's real engine entry script once, on a fake home, and hands back what it printed:
// the readers are tested over the engine's own output, not over samples written by hand.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tovra::kit::testing {

struct ToolOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Checks only that the file exists in the build's bin folder, not that it runs.
inline bool realEngineHasTool(const std::string& tool) {
    return std::filesystem::exists(std::string(TOVRA_REAL_ENGINE_DIR) + "/bin/" + tool);
}

// Must be called before the process starts. The test's own environment is the base, so PATH and
// the like stay as they are.
inline void prepareRealEngine(QProcess& p, const std::filesystem::path& home,
                              const std::map<QString, QString>& extraEnv) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    // The variable's name doubles as the folder's name: with home /tmp/h, XDG_DATA_HOME becomes
    // /tmp/h/XDG_DATA_HOME. The folders are not created here.
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(xdg, QString::fromStdString((home / xdg).string()));
    for (const char* unset : {"TOVRA_CONFIG_DIR", "TOVRA_CACHE_DIR", "TOVRA_LOG_DIR",
                              "TOVRA_ENGINE_DIR", "TOVRA_EVENTS_FD_READY"})
        env.remove(unset);
    env.insert("NO_COLOR", "1");
    // Applied last, so a test can override any value above or put back a variable just removed.
    for (const auto& [k, v] : extraEnv)
        env.insert(k, v);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(home.string()));
}

inline ToolOutput runRealEngine(const QStringList& args, const std::filesystem::path& home,
                                const std::map<QString, QString>& extraEnv = {}) {
    QProcess p;
    prepareRealEngine(p, home, extraEnv);
    p.start(QStringLiteral(TOVRA_REAL_ENGINE_DIR) + "/tovra", args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    // A script that crashed, or was killed at the time limit, has no exit code of its own and
    // reports -1; what it printed until then is still returned.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// The first `count` lines of a stream that does not end by itself (a watch); the stream's whole
// process group is stopped afterwards.
inline std::vector<std::string> firstLinesOfRealEngine(
    const QStringList& args, const std::filesystem::path& home, int count,
    const std::map<QString, QString>& extraEnv = {}) {
    QProcess p;
    prepareRealEngine(p, home, extraEnv);
    // Makes the child the leader of a new process group whose id is its own pid, so that the
    // signal to the negative pid below also reaches the tools it started.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(QStringLiteral(TOVRA_REAL_ENGINE_DIR) + "/tovra", args);
    std::vector<std::string> lines;
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (static_cast<int>(lines.size()) < count && std::chrono::steady_clock::now() < deadline &&
           p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        pending += p.readAllStandardOutput().toStdString();
        // A read may end in mid-line: from "ab\ncd" this takes "ab" and keeps "cd" until its
        // newline arrives. All complete lines are taken, so the result can hold more than `count`,
        // or fewer if the script ends or time runs out.
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    // The pid is 0 once the process has ended, and kill() with 0 would signal the test's own
    // process group.
    if (p.processId() > 0)
        ::kill(-static_cast<pid_t>(p.processId()), SIGTERM);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    return lines;
}

}  // namespace tovra::kit::testing
