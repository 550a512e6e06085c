/*
 * Turns stage styles into their stored words and back, and derives a snapshot's whole percent and
 * status line. Reading a word back runs the listed styles through smartScanStyleRaw(), so its
 * switch is the one table behind both directions.
 */
#include "app/kit/features/smartscan/stage/SmartScanStage.h"

#include <cmath>

#include "app/kit/shared/L.h"

namespace tovra::kit {

QString smartScanStyleRaw(SmartScanStyle style) {
    switch (style) {
        case SmartScanStyle::radar:
            return QStringLiteral("radar");
        case SmartScanStyle::mosaic:
            return QStringLiteral("mosaic");
        case SmartScanStyle::frost:
            return QStringLiteral("frost");
        case SmartScanStyle::sphere:
            return QStringLiteral("sphere");
        case SmartScanStyle::blinds:
            return QStringLiteral("blinds");
        case SmartScanStyle::orbit:
            return QStringLiteral("orbit");
    }
    // Reached only by a value outside the enumerators, which then reads as radar.
    return QStringLiteral("radar");
}

std::optional<SmartScanStyle> smartScanStyleFromRaw(const QString& raw) {
    for (SmartScanStyle style : allSmartScanStyles) {
        if (smartScanStyleRaw(style) == raw)
            return style;
    }
    return std::nullopt;
}

int SmartScanStage::percent() const {
    // std::round rounds halves away from zero; a non-finite progress reads as 0.
    const double p = std::isfinite(progress) ? progress : 0;
    // For example 0.125 gives 12.5 and so 13.
    return static_cast<int>(std::round(p * 100));
}

QString SmartScanStage::eyebrow() const {
    // The order is the precedence when several flags are set: cleaning hides scanning, and results
    // hide review.
    if (cleaning)
        return L::text(QStringLiteral("smart.cleaning"));
    if (scanning)
        return L::format(QStringLiteral("smart.scanningPercent"), percent());
    if (hasResults)
        return L::text(QStringLiteral("smart.foundEyebrow"));
    if (inReview)
        return L::text(QStringLiteral("smart.inReview"));
    return L::text(QStringLiteral("smart.nothingDetail"));
}

}  // namespace tovra::kit
