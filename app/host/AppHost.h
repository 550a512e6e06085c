#pragma once

// The main window program: one instance per session, the askpass server started before any
// engine run can get SUDO_ASKPASS, the engine and plans folders, and the window with the first-run
// gate around the root view.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

namespace tovra {
namespace kit {
class AdminPrompt;
class EngineRunning;
}  // namespace kit
}  // namespace tovra

namespace tovra::host {

struct HostArguments {
    std::optional<QString> link;  // a tovra: link to open
    bool help = false;
    bool version = false;
    friend bool operator==(const HostArguments&, const HostArguments&) = default;
};

// The arguments after the program name (Qt's own already taken out). A text is an error.
std::variant<HostArguments, QString> parseArguments(const QStringList& arguments);

// What a test build of the program changes; the program itself passes none.
struct HostHooks {
    // Starts the askpass server (default: the installed app's own check).
    std::function<void(kit::AdminPrompt&)> startAdmin;
    // Called once the window is up, with the engine (none when it was not found).
    std::function<void(kit::EngineRunning*)> whenShown;
};

int runApp(int argc, char** argv, const HostHooks& hooks = {});

}  // namespace tovra::host
