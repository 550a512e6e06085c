#include "app/kit/shell/ApplyOutcome.h"

#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"

namespace tovra::kit::ApplyOutcome {

QString stoppedLine(const QString& done, const std::optional<QString>& interruption,
                    const QString& whyStoppedKey) {
    const QString reason = interruption.value_or(QString());
    if (reason == QLatin1String("stopped"))
        return done + u' ' + L::text(whyStoppedKey);
    return stoppedPartwayText(done, reason);
}

}  // namespace tovra::kit::ApplyOutcome
