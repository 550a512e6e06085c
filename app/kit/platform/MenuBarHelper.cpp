#include "app/kit/platform/MenuBarHelper.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <filesystem>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/platform/LaunchAtLogin.h"
#include "base/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"

namespace tovra::kit::MenuBarHelper {
namespace {

// How long an agent asked to quit has before it is stopped.
constexpr int quitGraceMs = 3000;

void logHelperFailure(const QString& description) {
    qWarning("Tovra tray icon: %s", qPrintable(description));
}

QString readExeLink(const QString& path) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(path.toStdString(), ec);
    return ec ? QString() : QString::fromStdString(target.string());
}

QString canonicalAgentPath(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

qint64 bootSeconds() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // /proc files report no size, so read them whole rather than testing for their end.
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

QDateTime startedAt(pid_t pid) {
    const auto stat = platform::readProcStat(pid);
    const qint64 boot = bootSeconds();
    const long ticks = sysconf(_SC_CLK_TCK);
    if (!stat || boot < 0 || ticks <= 0) {
        return {};
    }
    const qint64 ms = boot * 1000 + qint64(stat->startTime) * 1000 / ticks;
    return QDateTime::fromMSecsSinceEpoch(ms);
}

bool stillRunning(qint64 pid) {
    const auto stat = platform::readProcStat(static_cast<pid_t>(pid));
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// Asked on the session bus, the agents leave as by their own Quit; one that does not listen
// (an older copy) is stopped with SIGTERM a while later.
void askToQuit(const QList<Agent>& agents) {
    if (agents.isEmpty())
        return;
    if (!DistributedNotification::post(QString::fromLatin1(quitRequest))) {
        for (const Agent& agent : agents)
            ::kill(static_cast<pid_t>(agent.pid), SIGTERM);
        return;
    }
    QTimer::singleShot(quitGraceMs, QCoreApplication::instance(), [agents] {
        for (const Agent& agent : agents)
            if (stillRunning(agent.pid))
                ::kill(static_cast<pid_t>(agent.pid), SIGTERM);
    });
}

void waitThenLaunch(QList<Agent> agents, int triesLeft) {
    QTimer::singleShot(200, QCoreApplication::instance(), [agents, triesLeft] {
        QList<Agent> alive;
        for (const Agent& agent : agents) {
            if (stillRunning(agent.pid)) {
                alive.append(agent);
            }
        }
        if (!alive.isEmpty()) {
            if (triesLeft > 0) {
                waitThenLaunch(alive, triesLeft - 1);
                return;
            }
            for (const Agent& agent : alive) {
                ::kill(static_cast<pid_t>(agent.pid), SIGKILL);
            }
        }
        QTimer::singleShot(300, QCoreApplication::instance(), [] { launchIfNotRunning(); });
    });
}

}  // namespace

QString entryPath() {
    return QString::fromStdString(
        (platform::configHome() / "autostart" / "app.corvane.tovra.menu.desktop").string());
}

QString entryText(const QString& program) {
    const QString exec = LaunchAtLogin::execValue(program);
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Tovra Menu\n"
               "Exec=%1\n"
               "TryExec=%2\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, QString(program).replace("\\", "\\\\"));
}

QString agentProgram() {
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("tovra-menu"));
}

QString bundledPath() {
    const QString program = agentProgram();
    const QFileInfo info(program);
    return !program.isEmpty() && info.isFile() && info.isExecutable() ? program : QString();
}

bool isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line == QLatin1String("Hidden=true") ||
            line == QLatin1String("X-GNOME-Autostart-enabled=false")) {
            return false;
        }
    }
    return true;
}

void setEnabled(bool on) {
    const std::filesystem::path path = entryPath().toStdString();
    if (on) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        auto written =
            base::writeFileAtomically(path, entryText(agentProgram()).toStdString(), 0644);
        if (!written) {
            logHelperFailure(QString::fromStdString(written.error().message()));
        }
        // Started a second later, also after a failed write, as at login.
        QTimer::singleShot(1000, QCoreApplication::instance(), [] { launchIfNotRunning(); });
        return;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) {
        logHelperFailure(QString::fromStdString(ec.message()));
    }
    askToQuit(runningAgents(agentProgram()));
}

void launchIfNotRunning() {
    const QString program = bundledPath();
    if (program.isEmpty()) {
        return;  // not installed: nothing to start
    }
    for (const Agent& agent : runningAgents(program)) {
        if (stillRunning(agent.pid)) {
            return;
        }
    }
    if (!QProcess::startDetached(program, {})) {
        logHelperFailure(QStringLiteral("cannot start %1").arg(program));
    }
}

// The session bus a process talks to, from its environment: an agent belongs to the session
// whose bus it shares (the same user may be logged in twice, and each session has its agent).
QByteArray sessionBusOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray key = "DBUS_SESSION_BUS_ADDRESS=";
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith(key)) {
            return entry.mid(key.size());
        }
    }
    return {};
}

namespace {

// The program a process was started as: the first word of its command line, resolved.
QString startedAs(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray first = file.readAll().split('\0').value(0);
    if (!first.startsWith('/')) {
        return {};
    }
    return canonicalAgentPath(QFile::decodeName(first));
}

bool holdsAgentName(qint64 pid) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const auto owner = bus.interface()->servicePid(QString::fromLatin1(bundleIdentifier));
    return owner.isValid() && qint64(owner.value()) == pid;
}

}  // namespace

QList<Agent> runningAgents(const QString& program) {
    QList<Agent> agents;
    if (program.isEmpty()) {
        return agents;
    }
    const QString wanted = canonicalAgentPath(program);
    const QString wantedName = QFileInfo(wanted).fileName();
    const uid_t me = getuid();
    const QLatin1String deleted(" (deleted)");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == QCoreApplication::applicationPid()) {
            continue;
        }
        const auto ids = platform::processIds(static_cast<pid_t>(pid));
        if (!ids || ids->real != me) {
            continue;
        }
        QString exe = readExeLink(QStringLiteral("/proc/%1/exe").arg(pid));
        // The agent keeps its image and environment from the user's other programs: it is known
        // by the program it was started as and by the name it holds on this session's bus.
        const bool hidden = exe.isEmpty();
        if (hidden) {
            exe = startedAs(static_cast<pid_t>(pid));
        }
        if (exe.isEmpty()) {
            continue;
        }
        const bool replaced = exe.endsWith(deleted);
        const QString path = replaced ? exe.chopped(deleted.size()) : exe;
        // The same file, or one of the same name in the folder of another copy of the app.
        if (path != wanted && QFileInfo(path).fileName() != wantedName) {
            continue;
        }
        if (hidden ? !holdsAgentName(pid)
                   : sessionBusOf(pid) != qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
            continue;  // another session's agent
        }
        agents.append({pid, exe, startedAt(static_cast<pid_t>(pid))});
    }
    return agents;
}

QList<Agent> staleAgents(const QString& program) {
    QList<Agent> stale;
    const QString wanted = canonicalAgentPath(program);
    const QFileInfo file(wanted);
    QDateTime built = file.lastModified();
    if (file.metadataChangeTime() > built) {
        built = file.metadataChangeTime();
    }
    for (const Agent& agent : runningAgents(program)) {
        const bool replaced = agent.program.endsWith(QLatin1String(" (deleted)"));
        const bool elsewhere = !replaced && agent.program != wanted;
        const bool older =
            agent.started.isValid() && built.isValid() && built > agent.started.addSecs(1);
        if (replaced || elsewhere || older) {
            stale.append(agent);
        }
    }
    return stale;
}

void relaunchIfNeeded() {
    const QString program = agentProgram();
    const QList<Agent> stale = staleAgents(program);
    if (!stale.isEmpty()) {
        askToQuit(stale);
        if (!isEnabled()) {
            setEnabled(true);
        }
        // Past the grace and the stop: 6 s, then the agent is killed.
        waitThenLaunch(stale, 30);
        return;
    }
    if (isEnabled()) {
        launchIfNotRunning();
    }
}

bool panelMissing() {
    if (runningAgents(agentProgram()).isEmpty())
        return false;  // what a gone agent left there says nothing now
    auto suite = AppPreferences::helperDefaults();
    return suite && suite->value(QString::fromLatin1(panelMissingKey)).toBool();
}

MenuBarToggle toggle() {
    return {[] { return isEnabled(); }, [](bool on) { setEnabled(on); }};
}

}  // namespace tovra::kit::MenuBarHelper
