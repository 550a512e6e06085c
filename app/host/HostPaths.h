#pragma once

// Where the app finds what it runs and keeps: the engine folder beside the installed program
// (`<bin>/../share/tovra/engine`, or TOVRA_ENGINE_DIR when that folder is safely ours) and the
// plans folder, private to the user.

#include <QString>
#include <optional>

namespace tovra::host {

struct EngineLocation {
    std::optional<QString> found;  // the folder whose `tovra` will run
    QString lookedFor;             // what a screen names when nothing was found
};

EngineLocation locateEngine(const QString& applicationDir);

// $XDG_DATA_HOME/tovra/plans, made (with its parents) when missing and kept 0700. Nothing
// when it cannot be made or is not a folder of ours closed to others.
std::optional<QString> preparePlansFolder();

}  // namespace tovra::host
