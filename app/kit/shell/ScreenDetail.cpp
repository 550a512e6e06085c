#include "app/kit/shell/ScreenDetail.h"

namespace tovra::kit {

DetailKind detailKind(TovraScreen screen, const DetailFacts& facts) {
    if (screen == TovraScreen::settings) {
        return facts.settingsStore ? DetailKind::settingsShell : DetailKind::settingsNotBuilt;
    }
    if (facts.storeExists) {
        return DetailKind::feature;
    }
    // A machine that cannot have the feature says so even without an engine: no engine would
    // make it work.
    if (screen == TovraScreen::slim && !facts.appleSilicon) {
        return DetailKind::slimUnsupported;
    }
    if (screen == TovraScreen::battery && !facts.batteryControl) {
        return DetailKind::batteryUnsupported;
    }
    return facts.engine ? DetailKind::notBuilt : DetailKind::missingEngine;
}

}  // namespace tovra::kit
