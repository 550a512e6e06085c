#pragma once

// Where the askpass helper that sudo runs inside the engine lives: "TovraAskpass" beside the
// application's own executable. Looked up afresh on every call; safe from any thread.

#include <QString>
#include <optional>

namespace tovra::kit::AskpassHelper {

std::optional<QString> path();
inline bool isAvailable() {
    return path().has_value();
}

// The application's own folder (that of /proc/self/exe).
QString applicationDir();

}  // namespace tovra::kit::AskpassHelper
