#pragma once

// What the detail area shows for a screen: the feature's own view once its store exists, else a
// state that says why not. Never a blank page and never made-up results.

#include "app/kit/shell/TovraScreen.h"

namespace tovra::kit {

enum class DetailKind {
    feature,             // the screen's own view over its store
    missingEngine,       // the engine folder was not found: the error card with the path
    notBuilt,            // this build has no store for the screen yet
    slimUnsupported,     // Slim on a machine that is not Apple silicon
    batteryUnsupported,  // Battery on a machine whose battery charge cannot be limited
    settingsShell,       // Settings inside the window, over the host's settings store
    settingsNotBuilt,    // Settings without a settings store
};

struct DetailFacts {
    bool engine = false;       // the engine (or the source the screen reads) is present
    bool storeExists = false;  // the screen's store was created
    bool settingsStore = false;
    bool appleSilicon = false;
    bool batteryControl = false;
    friend bool operator==(const DetailFacts&, const DetailFacts&) = default;
};

DetailKind detailKind(TovraScreen screen, const DetailFacts& facts);

}  // namespace tovra::kit
