#pragma once

// The main window program: one instance per session, the askpass server started before any
// engine run can get SUDO_ASKPASS, the engine and plans folders, and the window with the first-run
// gate around the root view.

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace tovra::host {

struct HostArguments {
    std::optional<QString> link;  // a tovra: link to open
    bool help = false;
    bool version = false;
    friend bool operator==(const HostArguments&, const HostArguments&) = default;
};

// The arguments after the program name (Qt's own already taken out). A text is an error.
std::variant<HostArguments, QString> parseArguments(const QStringList& arguments);

int runApp(int argc, char** argv);

}  // namespace tovra::host
