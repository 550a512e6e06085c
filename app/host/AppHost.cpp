#include "app/host/AppHost.h"

#include "TovraBuild.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <thread>

#include <fontconfig/fontconfig.h>

#include "app/askpass/core/SecretMemory.h"
#include "app/docktile/TovraDockTilePlugIn.h"
#include "app/host/HostPaths.h"
#include "app/host/MainWindow.h"
#include "app/host/QuitSignals.h"
#include "app/host/SingleInstance.h"
#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/engine/ProcessSettingsSource.h"
#include "app/kit/features/Features.h"
#include "app/kit/platform/AdminPasswordSheet.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/CommandLineLink.h"
#include "app/kit/platform/LaunchTimer.h"
#include "app/kit/platform/MenuBarHelper.h"
#include "app/kit/platform/PlatformFacts.h"
#include "app/kit/platform/SettingsRelaunch.h"
#include "app/kit/platform/TaskbarEntries.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/StartingValues.h"
#include "app/kit/shell/TovraLink.h"
#include "app/kit/shell/TovraRootView.h"
#include "app/kit/shell/onboarding/FirstRunGate.h"
#include "app/kit/shell/onboarding/IntroScreen.h"
#include "app/kit/shell/onboarding/OnboardingStore.h"
#include "app/kit/shell/onboarding/OnboardingView.h"
#include "app/ui/controls/AppStyle.h"

namespace tovra::host {
namespace {

constexpr const char* usage =
    "Usage: tovra-app [tovra://LINK]\n"
    "Opens Tovra's window, or hands LINK to the Tovra window that is already open.\n"
    "Links: tovra://screen/<screen>, tovra://scan/<screen>, tovra://settings/<pane>.\n";

void print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
}

// What the first frame's text needs, made on other threads while this one talks to the session
// bus and builds the window: fontconfig's configuration and font list, which Qt's font database
// reads at the first text, and the string tables. Each is made once however many threads ask: a
// later caller of the tables waits for them, and fontconfig, asked twice at once, keeps the
// configuration made first. Started after the application object has set the locale, which
// fontconfig's parsing reads.
class TextWarmUp {
  public:
    TextWarmUp() : fonts_([] { FcInit(); }), texts_([] { (void)kit::L::bundle(); }) {}
    ~TextWarmUp() {
        fonts_.join();
        texts_.join();
    }
    TextWarmUp(const TextWarmUp&) = delete;
    TextWarmUp& operator=(const TextWarmUp&) = delete;

  private:
    std::thread fonts_;
    std::thread texts_;
};

}  // namespace

std::variant<HostArguments, QString> parseArguments(const QStringList& arguments) {
    HostArguments parsed;
    for (const QString& a : arguments) {
        if (a == "--help" || a == "-h") {
            parsed.help = true;
        } else if (a == "--version") {
            parsed.version = true;
        } else if (a.startsWith('-')) {
            return QStringLiteral("unknown option: %1").arg(a);
        } else if (QUrl(a).scheme() == "tovra" && !parsed.link) {
            parsed.link = a;
        } else {
            return QStringLiteral("not a tovra:// link, or more than one: %1").arg(a);
        }
    }
    return parsed;
}

int runApp(int argc, char** argv, const HostHooks& hooks) {
    // Before anything is read: the administrator password passes through this process.
    (void)askpass::makeUndumpable();
    QApplication app(argc, argv);
    ui::AppStyle::install();
    kit::TaskbarEntries::keepOnlyMainWindows();
    // Engine runs still going when the window closes are stopped as their screens go. Their
    // reader threads, and other work of threads nobody joins, post to the application object
    // and end in statics: both must outlive them (a stopped engine has its grace period).
    const kit::DetachedWork::WaitOnExit drainBeforeTheApplicationGoes(
        kit::ProcessEngine::defaultStopGracePeriod + std::chrono::seconds(5));
    QApplication::setApplicationName(QStringLiteral("Tovra"));
    QApplication::setApplicationVersion(QStringLiteral(TOVRA_VERSION));
    // About's build: the build number of the checkout this program was built from.
    app.setProperty("tovraBuild", QStringLiteral(TOVRA_BUILD));
    QApplication::setDesktopFileName(QStringLiteral("tovra"));

    const auto parsed = parseArguments(QApplication::arguments().mid(1));
    if (const QString* error = std::get_if<QString>(&parsed)) {
        print(stderr, QStringLiteral("tovra-app: %1\n").arg(*error) + usage);
        return 2;
    }
    const HostArguments& args = std::get<HostArguments>(parsed);
    if (args.help) {
        print(stdout, usage);
        return 0;
    }
    if (args.version) {
        print(stdout, QStringLiteral("tovra-app %1\n").arg(TOVRA_VERSION));
        return 0;
    }

    const TextWarmUp warmUp;
    MainWindow* window = nullptr;
    std::function<void(const QString&)> openLink;
    SingleInstance instance([&](const QString& link) {
        if (window)
            window->bringForward();
        if (!link.isEmpty() && openLink)
            openLink(link);
    });
    const QString link = args.link.value_or(QString());
    const auto waiting = [] {
        print(stderr, QStringLiteral("tovra-app: Tovra is already running and busy; waiting up to "
                                     "%1 seconds for it to take this start over.\n")
                          .arg(std::chrono::seconds(SingleInstance::answerLimit).count()));
    };
    switch (instance.claim(link, waiting)) {
        case SingleInstance::Claim::handedOff:
            return 0;
        case SingleInstance::Claim::failed:
            // No second window: two would share one settings file and one engine's plans.
            print(stderr,
                  QStringLiteral("tovra-app: Tovra is already running but did not take "
                                 "this start over (%1)%2.\n")
                      .arg(instance.failure(),
                           link.isEmpty() ? QString()
                                          : QStringLiteral("; the link was not opened: ") + link));
            return 1;
        case SingleInstance::Claim::owner:
        case SingleInstance::Claim::noBus:
            break;
    }

    // Before anything writes the settings: a file that cannot be parsed is kept as it is.
    kit::AppPreferences::rescueCorruptFiles();
    kit::AppPreferences::applyAppearance();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovra/images/AppIcon.svg")));
    // The launcher icon follows the icon the settings apply, and keeps it after the app quits.
    docktile::TovraDockTilePlugIn dockTile;
    dockTile.setDockTile(docktile::DockTile::user());

    // The askpass server first: an engine run may carry SUDO_ASKPASS only once it listens.
    kit::AdminPrompt& admin = kit::AdminPrompt::shared();
    if (hooks.startAdmin)
        hooks.startAdmin(admin);
    else
        admin.start();
    const QString appDir = kit::AskpassHelper::applicationDir();
    const EngineLocation engineAt = locateEngine(appDir);
    std::optional<kit::ProcessEngine> engine;
    if (engineAt.found) {
        engine.emplace(*engineAt.found,
                       admin.isRunning() ? kit::AskpassHelper::path() : std::nullopt);
        engine->setProcessObserver(admin.processObserver());
    }
    const std::optional<QString> plans = preparePlansFolder();
    if (!plans)
        print(stderr, "tovra-app: cannot make the plans folder; runs that write plans will fail\n");

    MainWindow main;
    window = &main;
    kit::TovraRootView* root = nullptr;
    kit::FirstRunGate* gate = nullptr;
    auto makeRoot = [&]() -> QWidget* {
        kit::RootViewArgs rootArgs;
        rootArgs.engine = engine ? &*engine : nullptr;
        rootArgs.engineDir = engineAt.lookedFor;
        rootArgs.plansDirectory = plans.value_or(QString());
        rootArgs.batteryControl = kit::PlatformFacts::current().hasBatteryControl();
        rootArgs.appleSilicon = kit::PlatformFacts::current().appleSilicon;
        rootArgs.features = kit::builtFeatures();
        if (engine)
            rootArgs.settingsSource = std::make_shared<kit::ProcessSettingsSource>(*engine);
        // Settings' "show the welcome again": onboarding from its start.
        rootArgs.onShowWelcome = [&gate] {
            if (gate != nullptr)
                gate->store()->replay();
        };
        root = new kit::TovraRootView(std::move(rootArgs));
        root->installCommands(main.menuBar());
        // The sheet lies over the root view, above every screen.
        new kit::AdminPasswordSheet(admin, root);
        return root;
    };
    kit::MenuBarToggle menuBar = kit::MenuBarHelper::toggle();
    std::optional<kit::CommandLineToggle> commandLine;
    if (engine)
        commandLine =
            kit::CommandLineLink::toggle(std::make_shared<kit::ProcessSettingsSource>(*engine));
    gate =
        new kit::FirstRunGate(nullptr, &menuBar, commandLine ? &*commandLine : nullptr, makeRoot);
    gate->setActivate([&] { main.bringForward(); });
    main.setCentralWidget(gate);
    openLink = [&](const QString& link) {
        if (root == nullptr)
            qCInfo(kit::linkLog) << "link" << link << "dropped: no screens yet";
        else
            root->openLink(QUrl(link));
    };

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&] {
        main.saveWindowState();
        QApplication::quit();
    });
    QObject::connect(&app, &QApplication::aboutToQuit, &main, [&] {
        main.saveWindowState();
        kit::SettingsRelaunch::relaunchIfQuitBySettings();
    });

    main.restoreWindowState();
    main.show();
    QObject::connect(&main, &MainWindow::firstFramePainted, [] {
        kit::LaunchTimer::firstFrame();
        // The starting values are for the menu-bar agent, which starts seconds later, and for
        // Settings: no first screen reads them, and the first start's settings writes (each
        // file flushed to disk) would hold back its first frame.
        kit::StartingValues::writeOnce();
    });
    if (args.link)
        QTimer::singleShot(0, &main, [&] { openLink(*args.link); });
    if (hooks.whenShown)
        QTimer::singleShot(0, &main, [&] { hooks.whenShown(engine ? &*engine : nullptr); });
    return QApplication::exec();
}

}  // namespace tovra::host
