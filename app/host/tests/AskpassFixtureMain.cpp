// tovra-app as shipped, except that its askpass check trusts the tests' stand-in for sudo, and
// that once the window is up it starts one engine run that asks for administrator rights
// (TOVRA_FIXTURE_ADMIN_RUN=1). The real-window tests install it with the stand-in helper in a
// bundle of its own.

#include <QDir>
#include <QFile>

#include "app/askpass/core/AskpassPolicy.h"
#include "app/askpass/core/HelperCheck.h"
#include "app/host/AppHost.h"
#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/platform/AdminPrompt.h"

using namespace tovra;

int main(int argc, char** argv) {
    host::HostHooks hooks;
    hooks.startAdmin = [](kit::AdminPrompt& admin) {
        const QString bundle = QDir::cleanPath(kit::AskpassHelper::applicationDir() + "/..");
        askpass::AskpassPolicy policy(QFile::encodeName(bundle).toStdString(),
                                      askpass::ProcessTree::live(), TOVRA_FAKE_SUDO);
        admin.start(askpass::AskpassWire::defaultSocketPath(),
                    askpass::helperCheck(std::move(policy), admin.runs()));
    };
    hooks.whenShown = [](kit::EngineRunning* engine) {
        if (engine == nullptr || qEnvironmentVariable("TOVRA_FIXTURE_ADMIN_RUN") != "1")
            return;
        // Kept for the life of the process: the run ends when the engine script does.
        static std::unique_ptr<kit::EngineRun> run;
        run = engine->run(QStringLiteral("clean"), {}, {{"TOVRA_REQUEST_ADMIN", "1"}});
    };
    return host::runApp(argc, argv, hooks);
}
