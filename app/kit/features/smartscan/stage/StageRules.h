#pragma once

// The rules of the Smart Scan stage that do not need a window: how the stage fits the space it
// is given, what each style writes where, and the inputs each picture is given.

#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "app/kit/features/smartscan/stage/SmartScanStage.h"
#include "app/ui/art/FrostPane.h"

namespace tovra::kit::StageRules {

// The stage is designed for 980 × 700 points and never drawn larger than 1 nor below 0.85; a
// window too short for that scrolls instead of squeezing the stage.
inline constexpr double designWidth = 980;
inline constexpr double designHeight = 700;
inline constexpr double smallestScale = 0.85;
inline constexpr double shadowRoom = 16;

struct Fit {
    double scale = 1;
    QSizeF canvas;  // design points: the offered width and at least the design height
    bool scrolls = false;
    friend bool operator==(const Fit&, const Fit&) = default;
};
Fit fit(const QSizeF& offered);

// The radar's lens sits beside its text (460 + 64 + 360 points) when the width allows.
inline constexpr double radarSideBySideWidth = 884;
bool radarSideBySide(double width);

// The texts of one style for a snapshot, looked up; an absent piece is not shown. `legend`
// tells whether the shared legend row is shown under the picture.
struct StyleTexts {
    std::optional<QString> eyebrow;
    QString big;
    std::optional<QString> caption;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    bool legend = false;
    friend bool operator==(const StyleTexts&, const StyleTexts&) = default;
};
StyleTexts textsFor(SmartScanStyle style, const SmartScanStage& stage);

// Every picture moves only while something runs.
inline bool live(const SmartScanStage& stage) {
    return stage.scanning || stage.cleaning;
}

// Frost: one glow per segment; none smaller than 15 % of the largest once the scan is over.
std::vector<ui::FrostPatch> frostPatches(const SmartScanStage& stage);
double frostClearing(const SmartScanStage& stage);

// Sphere: how full the ball is.
double sphereLevel(const SmartScanStage& stage);

// Sphere: one chip per segment, titled from the legend entry at its position.
struct SphereChip {
    QString id;
    QString title;
    bool lit = false;
    bool active = false;
    friend bool operator==(const SphereChip&, const SphereChip&) = default;
};
std::vector<SphereChip> sphereChips(const SmartScanStage& stage,
                                    const std::vector<SmartScanStage::LegendEntry>& legend);

// What a legend row is: a review button wins over a retry button.
enum class LegendAction { none, review, retry };
LegendAction legendAction(const SmartScanStage::LegendEntry& entry);

}  // namespace tovra::kit::StageRules
