#pragma once

// Why the engine refused an apply (exit status 2), in its own words. A refusal is not always
// old results: the list may have changed, a preview may have been removed, an item may be gone.

#include <QString>
#include <optional>

#include "app/kit/engine/EngineError.h"

namespace tovra::kit {

// The engine's reason as a sentence for the screen: its last line of standard error without the
// program's prefix ("tovra: ", "Plan refused: ") and without the closing "scan again", which the
// screen's own button says. Nothing when the error is no refusal or gives no reason.
std::optional<QString> refusalReason(const std::optional<EngineError>& error);

// The title and the text that tell a refused apply: the engine's reason when it gave one, else
// the screen's own words for results that are too old.
struct RefusalCopy {
    QString title;
    QString detail;
};
RefusalCopy refusalCopy(const std::optional<QString>& reason, const QString& expiredDetail);

}  // namespace tovra::kit
