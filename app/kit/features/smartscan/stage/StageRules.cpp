/*
 * Turns one snapshot of the scan stage into plain values: a fitted scale and canvas, the texts of
 * a style, and the inputs of the frost and sphere pictures. The functions keep no state between
 * calls, so they can be called in any order, and a changed snapshot needs them called again. Two
 * flags steer most results: scanning picks running figures over final ones, and cleaning moves the
 * pictures along with its progress. Texts come from keys looked up at each call, while byte counts
 * go through one shared formatter.
 */
#include "app/kit/features/smartscan/stage/StageRules.h"

#include <algorithm>

#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::StageRules {
namespace {

QString key(const char* k) {
    return L::text(QString::fromLatin1(k));
}

QString size(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

// The byte figure most styles show: what has been found so far while scanning, then what is
// ticked for cleaning.
QString shownBytes(const SmartScanStage& stage) {
    return size(stage.scanning ? stage.liveBytes : stage.totalBytes);
}

// The section is optional, so it is tested before it is read; the fallback text covers a scan that
// has not named one.
QString sectionOrLooking(const SmartScanStage& stage) {
    return stage.currentSection ? *stage.currentSection : key("smart.looking");
}

}  // namespace

// The tighter of the two ratios sets the scale, which is then held between 0.85 and 1. For 800 ×
// 560 the ratios are about 0.82 and 0.8, so the scale is 0.85; the height becomes 560 / 0.85 ≈
// 659, under 700, so the canvas is about 941 × 700 and scrolls. The canvas width has no such floor
// and can fall below 980.
Fit fit(const QSizeF& offered) {
    // An empty or negative size counts as 1 point, which keeps the canvas width above zero.
    const double w = std::max(offered.width(), 1.0);
    const double h = std::max(offered.height(), 1.0);
    const double s = std::max(smallestScale, std::min({1.0, w / designWidth, h / designHeight}));
    const double height = h / s;
    return {s, QSizeF(w / s, std::max(height, designHeight)), height < designHeight};
}

// The limit itself counts: exactly 884 still fits side by side.
bool radarSideBySide(double width) {
    return width >= radarSideBySideWidth;
}

StyleTexts textsFor(SmartScanStyle style, const SmartScanStage& stage) {
    StyleTexts t;
    switch (style) {
        case SmartScanStyle::radar:
            t.eyebrow = stage.eyebrow();
            t.big = shownBytes(stage);
            t.caption = key(stage.scanning ? "smart.foundSoFar" : "smart.readyToReview");
            break;
        case SmartScanStyle::mosaic:
            t.eyebrow = stage.eyebrow();
            t.big = stage.scanning ? key("smart.mapping") : size(stage.totalBytes);
            t.caption = stage.scanning ? L::format(QStringLiteral("smart.foundSoFarValue"),
                                                   size(stage.liveBytes))
                                       : key("smart.readyToReview");
            t.legend = true;
            break;
        case SmartScanStyle::frost:
            t.eyebrow = stage.eyebrow();
            t.big = shownBytes(stage);
            // The caption stays unset once the scan is over, and the legend row shows instead.
            if (stage.scanning)
                t.caption = sectionOrLooking(stage);
            t.legend = !stage.scanning;
            t.title = key("nav.smartScan");
            t.subtitle = key("smart.frostNote");
            break;
        case SmartScanStyle::sphere:
            // Cleaning is tested before scanning here, while the sphere's other texts look at
            // scanning alone and so keep their after-scan wording during a cleaning.
            t.eyebrow = key(stage.cleaning   ? "smart.cleaning"
                            : stage.scanning ? "smart.scanningEyebrow"
                                             : "smart.foundEyebrow");
            // A bare figure, like the picture it sits in: not a text to translate.
            t.big = stage.scanning ? QString::number(stage.percent()) + QLatin1Char('%')
                                   : size(stage.totalBytes);
            t.caption = stage.scanning ? sectionOrLooking(stage) : key("smart.youCanFree");
            t.title = key(stage.scanning ? "smart.lookingAround" : "smart.scanComplete");
            t.subtitle = key(stage.scanning ? "smart.keepWorking" : "smart.reviewFirst");
            break;
        case SmartScanStyle::blinds:
            t.eyebrow = stage.eyebrow();
            t.big = stage.scanning ? key("smart.opening") : size(stage.totalBytes);
            if (stage.scanning)
                t.caption =
                    L::format(QStringLiteral("smart.foundSoFarValue"), size(stage.liveBytes));
            t.legend = true;
            break;
        case SmartScanStyle::orbit:
            t.big = shownBytes(stage);
            t.caption = key(stage.scanning ? "smart.foundSoFar" : "smart.foundWord");
            t.legend = true;
            break;
    }
    return t;
}

std::vector<ui::FrostPatch> frostPatches(const SmartScanStage& stage) {
    double largest = 0;
    for (const ui::ScanSegment& s : stage.segments)
        largest = std::max(largest, s.weight);
    std::vector<ui::FrostPatch> patches;
    patches.reserve(stage.segments.size());
    for (const ui::ScanSegment& s : stage.segments) {
        // While scanning, or when no weight is above zero, the glows are all equal. Otherwise
        // small ones are raised: with a largest weight of 200, a segment of 10 gets 30.
        const double weight =
            (largest <= 0 || stage.scanning) ? 1.0 : std::max(s.weight, 0.15 * largest);
        patches.push_back({s.id, s.tint, weight});
    }
    return patches;
}

double frostClearing(const SmartScanStage& stage) {
    // A cleaning that has just begun already clears 0.08, so its start is visible.
    return stage.cleaning ? std::max(stage.cleaningProgress, 0.08) : 0.0;
}

double sphereLevel(const SmartScanStage& stage) {
    if (stage.scanning)
        return std::max(stage.progress, 0.04);
    if (stage.cleaning)
        return (1 - stage.cleaningProgress) * 0.72;
    return 0.72;
}

std::vector<SphereChip> sphereChips(const SmartScanStage& stage,
                                    const std::vector<SmartScanStage::LegendEntry>& legend) {
    // Must match the legend's placeholder value exactly, since any other value, even an empty one,
    // marks the segment as started.
    static const QString waiting = QStringLiteral("\u2014");
    std::vector<SphereChip> chips;
    chips.reserve(stage.segments.size());
    // Segments and legend entries are paired by position, not by id, so both lists must keep the
    // same order; surplus entries are ignored.
    for (size_t i = 0; i < stage.segments.size(); ++i) {
        const ui::ScanSegment& s = stage.segments[i];
        // A segment without its legend entry has no title and counts as still waiting.
        const SmartScanStage::LegendEntry* entry = i < legend.size() ? &legend[i] : nullptr;
        const bool started = entry != nullptr && entry->value != waiting;
        chips.push_back({s.id, entry ? entry->title : QString(),
                         s.active || s.found || !stage.scanning || started, s.active});
    }
    return chips;
}

// Only tests whether each action is present and runs neither.
LegendAction legendAction(const SmartScanStage::LegendEntry& entry) {
    if (entry.review)
        return LegendAction::review;
    if (entry.retry)
        return LegendAction::retry;
    return LegendAction::none;
}

}  // namespace tovra::kit::StageRules
