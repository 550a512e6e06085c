/*
 * Ends the app even while modal windows hold it open, and leaves behind a detached shell that
 * waits for this process to go before running the program again. Both ways to a relaunch start
 * that shell while the process still lives, as the shell watches its pid. A quit request's sender
 * is first recorded in a flag, which later decides whether quitting leads to a relaunch.
 */
#include "app/kit/platform/SettingsRelaunch.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/platform/MenuBarHelper.h"

namespace tovra::kit::SettingsRelaunch {
namespace {

// Set by the last quit request that named a sender; one that names none leaves it as it was.
bool recordedBySettings = false;

// At most 32 modal windows are dealt with in one call, so a window that keeps opening another
// cannot hold the loop forever.
void quitEndingSheets() {
    // Stacked sheets close one after another, the topmost first.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            break;
        }
        // reject() gives a dialog its cancelled result, so code waiting on it goes on as if the
        // user had declined.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        // A window that refused to close would be found again on the next turn; hidden, it lets
        // the one beneath come up.
        if (QApplication::activeModalWidget() == modal) {
            modal->hide();
        }
    }
    QApplication::quit();
}

}  // namespace

void quitFromSheet() {
    // The second attempt is timed from the first, so it comes 1.9 s after this call.
    QTimer::singleShot(400, QCoreApplication::instance(), [] {
        quitEndingSheets();
        QTimer::singleShot(1500, QCoreApplication::instance(), [] { quitEndingSheets(); });
    });
}

void restartNow() {
    for (const auto& agent : MenuBarHelper::runningAgents(MenuBarHelper::agentProgram())) {
        ::kill(static_cast<pid_t>(agent.pid), SIGTERM);
    }
    // mid(1) drops the program's own name from the arguments, since the script gets it separately
    // as "$0".
    scheduleRelaunch(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath(),
                     QCoreApplication::arguments().mid(1));
    quitFromSheet();
}

void noteQuitRequest(const std::optional<QString>& senderID, qint64 senderPid) {
    if (!senderID && senderPid == 0) {
        return;
    }
    const QString sender =
        senderID && !senderID->isEmpty() ? *senderID : QStringLiteral("pid %1").arg(senderPid);
    qInfo("Tovra quit by Apple Event from %s", qPrintable(sender));
    // An absent id compares unequal, so a sender known only by its pid clears the flag.
    recordedBySettings = senderID == QString::fromLatin1(FullDiskAccess::settingsBundleID);
}

bool quitBySettings() {
    return recordedBySettings;
}

void relaunchIfQuitBySettings() {
    if (recordedBySettings) {
        scheduleRelaunch(QCoreApplication::applicationPid(),
                         QCoreApplication::applicationFilePath(),
                         QCoreApplication::arguments().mid(1));
    }
}

// kill -0 sends no signal and only tests whether the pid can still be reached. After 150 naps of
// 0.2 s, about 30 s, the loop stops waiting and exec runs the program anyway.
QString relaunchScript(qint64 pid) {
    return QStringLiteral(
               "i=0; while kill -0 %1 2>/dev/null && [ $i -lt 150 ]; do sleep 0.2; "
               "i=$((i+1)); done; exec \"$0\" \"$@\"")
        .arg(pid);
}

bool scheduleRelaunch(qint64 pid, const QString& program, const QStringList& arguments) {
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    // sh takes the word after the script as "$0" and the rest as "$@", so spaces and quotes in the
    // path or the arguments reach exec untouched.
    shell.setArguments(QStringList{QStringLiteral("-c"), relaunchScript(pid), program} + arguments);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    return shell.startDetached();
}

}  // namespace tovra::kit::SettingsRelaunch
