/*
 * Builds the pair of callbacks behind the command-line switch. Each one runs the engine's commands
 * on a thread of the global pool, then reads the link status afresh and queues the answer to the
 * application's own thread. The callbacks and their running tasks share ownership of the settings
 * source, so it outlives whoever asked.
 */
#include "app/kit/platform/CommandLineLink.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtDebug>

#include "platform/Paths.h"

namespace tovra::kit::CommandLineLink {
namespace {

// A status that could not be read counts as not installed.
bool readInstalled(SettingsSource& source) {
    const auto status = source.cliStatus(linkFolders());
    return status && installed(*status);
}

// The queued call runs from the event loop of the thread the application object lives in, so the
// pool thread never calls the answer itself.
void answerOnMainThread(CommandLineToggle::Answer answer, bool value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answer = std::move(answer), value] { answer(value); },
        Qt::QueuedConnection);
}

}  // namespace

QStringList linkFolders() {
    return {QStringLiteral("/usr/local/bin"),
            QString::fromStdString((platform::homeDir() / ".local" / "bin").string())};
}

QString installFolder() {
    // Depends on the order in linkFolders(): a folder added after the user's own would become the
    // install target.
    return linkFolders().last();
}

bool installed(const CLIStatus& status) {
    for (const CLIStatus::Link& link : status.links) {
        if (link.state == CLIStatus::Link::State::ours) {
            return true;
        }
    }
    return false;
}

CommandLineToggle toggle(std::shared_ptr<SettingsSource> source) {
    return {
        [source](CommandLineToggle::Answer answer) {
            QThreadPool::globalInstance()->start([source, answer = std::move(answer)]() mutable {
                answerOnMainThread(std::move(answer), readInstalled(*source));
            });
        },
        [source](bool on, CommandLineToggle::Answer answer) {
            QThreadPool::globalInstance()->start(
                [source, on, answer = std::move(answer)]() mutable {
                    if (on) {
                        if (!source->cliInstall(installFolder())) {
                            qWarning("Tovra command line: the link could not be made");
                        }
                    } else if (const auto status = source->cliStatus(linkFolders())) {
                        // installed() stays true while a single folder holds our link, so each
                        // such link is removed, and one failure does not stop the rest. Links in
                        // another state are left alone.
                        for (const CLIStatus::Link& link : status->links) {
                            if (link.state == CLIStatus::Link::State::ours &&
                                !source->cliRemove(QString::fromStdString(link.dir))) {
                                qWarning("Tovra command line: a link could not be removed");
                            }
                        }
                    }
                    // The answer is what is there now, whatever was asked.
                    answerOnMainThread(std::move(answer), readInstalled(*source));
                });
        },
    };
}

}  // namespace tovra::kit::CommandLineLink
