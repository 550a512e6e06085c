#include "app/kit/engine/EngineDiskSpace.h"

#include <array>

namespace tovra::kit {

EngineDiskSpace& EngineDiskSpace::shared() {
    static EngineDiskSpace* instance = new EngineDiskSpace;  // lives as long as the process
    return *instance;
}

void EngineDiskSpace::report(const QString& command, int status) {
    static const std::array<QString, 9> clearing = {"clean",     "uninstall",  "purge",
                                                    "installer", "duplicates", "updates",
                                                    "privacy",   "slim",       "optimize"};
    bool next = full_;
    if (status == 3) {
        next = true;
    } else if (status == 0 &&
               std::find(clearing.begin(), clearing.end(), command) != clearing.end()) {
        next = false;
    }
    if (next == full_)
        return;
    full_ = next;
    emit changed();
}

}  // namespace tovra::kit
