#include "app/menu/MenuAgent.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <memory>

#include "app/askpass/core/SecretMemory.h"
#include "app/host/SingleInstance.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuBarStatusItem.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/platform/MenuBarHelper.h"
#include "app/kit/platform/TaskbarEntries.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/kit/sources/SnapshotSources.h"

namespace tovra::menu {
namespace {

constexpr const char* usage =
    "Usage: tovra-menu\n"
    "Puts Tovra's status item in the desktop's panel. One runs per session; a second start\n"
    "leaves at once.\n";

// The watch while the popover is open; the one-shot reading for the panel comes less often.
constexpr int popoverIntervalSeconds = 5;

}  // namespace

bool claimAgentName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    return bus.interface()
               ->registerService(QString::fromLatin1(kit::MenuBarHelper::bundleIdentifier),
                                 QDBusConnectionInterface::DontQueueService,
                                 QDBusConnectionInterface::DontAllowReplacement)
               .value() == QDBusConnectionInterface::ServiceRegistered;
}

namespace {

void startApp(const QUrl& link, const QString& applicationDir) {
    // The link goes as one argument to a program by its path: nothing in it reaches a shell.
    const QFileInfo app(QDir(applicationDir).filePath(QStringLiteral("tovra-app")));
    if (app.isFile() && app.isExecutable() &&
        QProcess::startDetached(app.absoluteFilePath(), {link.toString(QUrl::FullyEncoded)}))
        return;
    QDesktopServices::openUrl(link);
}

// A desktop notification (org.freedesktop.Notifications), where the desktop has a server for
// them; none otherwise, and the Settings pane still says it.
void notifyDesktop(const QString& summary, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Tovra Menu") << uint(0) << QStringLiteral("tovra") << summary << body
         << QStringList() << QVariantMap() << int(-1);
    QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace

void openInApp(const QUrl& link, const QString& applicationDir) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString app = QString::fromLatin1(host::SingleInstance::serviceName);
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(app).value()) {
        qCInfo(kit::linkLog) << "link" << link << "starts the app: no window on the bus";
        startApp(link, applicationDir);
        return;
    }
    // A window that is open takes the link straight over the bus, and may take its time when
    // it is busy: a second app process would give up on it after a few seconds and the link
    // would be lost. Only when the window has gone meanwhile does a new one start.
    QDBusMessage call = QDBusMessage::createMethodCall(
        app, QString::fromLatin1(host::SingleInstance::objectPath),
        QString::fromLatin1(host::SingleInstance::interfaceName), QStringLiteral("Open"));
    call << link.toString(QUrl::FullyEncoded);
    constexpr int answerLimitMs = 120'000;
    qCInfo(kit::linkLog) << "link" << link << "sent to the window";
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, answerLimitMs));
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, pending, [pending, link, applicationDir] {
            if (pending->isError()) {
                qCInfo(kit::linkLog)
                    << "link" << link << "not taken by the window:" << pending->error().name()
                    << pending->error().message() << "; starting the app with it";
                startApp(link, applicationDir);
            } else {
                qCInfo(kit::linkLog) << "link" << link << "taken by the window";
            }
            pending->deleteLater();
        });
}

int runMenu(int argc, char** argv) {
    // As the app: no other program of the user reads this process.
    (void)askpass::makeUndumpable();
    QApplication app(argc, argv);
    // A sample still running at quit posts to the application object when it ends.
    const kit::DetachedWork::WaitOnExit drainBeforeTheApplicationGoes(
        kit::ProcessEngine::defaultStopGracePeriod + std::chrono::seconds(5));
    QApplication::setApplicationName(QStringLiteral("Tovra Menu"));
    QApplication::setApplicationVersion(QStringLiteral(TOVRA_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(kit::MenuBarHelper::bundleIdentifier));
    // The popover closing is no reason to leave: the agent lives until Quit, or until the app
    // asks it to (its menu-bar choice switched off).
    QApplication::setQuitOnLastWindowClosed(false);
    kit::TaskbarEntries::keepOnlyMainWindows();

    for (const QString& a : QApplication::arguments().mid(1)) {
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("tovra-menu %s\n", TOVRA_VERSION);
            return 0;
        }
        std::fprintf(stderr, "tovra-menu: unknown argument: %s\n%s", a.toLocal8Bit().constData(),
                     usage);
        return 2;
    }
    if (!claimAgentName())
        return 0;

    // The agent may start before the app at login: a suite it cannot parse is kept, as the app
    // keeps it, before the agent writes it.
    kit::AppPreferences::rescueCorruptFiles();
    kit::AppPreferences::applyAppearance();
    // The app's appearance setting, followed while the agent runs.
    kit::DistributedNotification appearance(
        QString::fromLatin1(kit::AppPreferences::appearanceChanged));
    QObject::connect(&appearance, &kit::DistributedNotification::received, &app,
                     [] { kit::AppPreferences::applyAppearance(); });
    // Switched off in the app's settings: the agent leaves as by its own Quit.
    kit::DistributedNotification quitRequest(QString::fromLatin1(kit::MenuBarHelper::quitRequest));
    QObject::connect(&quitRequest, &kit::DistributedNotification::received, &app, [] {
        qCInfo(kit::linkLog) << "quit asked by the app";
        QApplication::quit();
    });
    const QString appDir = QApplication::applicationDirPath();
    std::shared_ptr<kit::StatusSource> source;
    std::unique_ptr<kit::HealthStore> health;
    if (const auto engine = kit::ProcessEngine::bundled(appDir)) {
        source = std::make_shared<kit::ProcessStatusSource>(engine->engineDirectory());
        health = std::make_unique<kit::HealthStore>(source, popoverIntervalSeconds);
    }
    kit::MenuBarModel model(kit::AppPreferences::helperDefaults(), kit::SystemClock::shared(),
                            source);
    // Free space as the app's screens count it: one figure everywhere.
    model.setFreeSpace(kit::MenuBarReading::homeVolume());
    // Cleans and removals from the terminal too.
    model.setEngineRecords(kit::EngineRecords::files());
    // The popover's own choices live in the same suite as the reading.
    std::unique_ptr<QSettings> popoverSettings = kit::AppPreferences::helperDefaults();
    QSettings fallbackSettings;
    QSettings& settings = popoverSettings ? *popoverSettings : fallbackSettings;

    // Where the engine was looked for, as the app's own notice names it.
    const QString fromEnv = qEnvironmentVariable("TOVRA_ENGINE_DIR");
    const QString lookedFor =
        !fromEnv.isEmpty() ? fromEnv : QDir::cleanPath(appDir + "/../share/tovra/engine");
    kit::MenuBarStatusItem::Actions actions{[appDir](const QUrl& link) { openInApp(link, appDir); },
                                            [] { QApplication::quit(); },
                                            [] { kit::showMenuAbout(); }};
    actions.hostMissing = [] {
        notifyDesktop(kit::L::text(QStringLiteral("menu.noPanel.title")),
                      kit::L::text(QStringLiteral("menu.noPanel.body")));
    };
    // For the app's Settings, which say it beside the menu-bar choice.
    actions.hostMissingChanged = [&settings](bool missing) {
        kit::AppPreferences::store(settings,
                                   {{QString::fromLatin1(kit::MenuBarHelper::panelMissingKey),
                                     missing ? QVariant(true) : QVariant()}});
    };
    kit::MenuBarStatusItem item(
        model, health.get(), settings, kit::SystemClock::shared(), std::move(actions),
        health ? QString()
               : kit::L::format(QStringLiteral("smart.engineMissingDetail"), lookedFor));
    item.setFreeSpace(kit::MenuBarReading::homeVolume());
    return QApplication::exec();
}

}  // namespace tovra::menu
