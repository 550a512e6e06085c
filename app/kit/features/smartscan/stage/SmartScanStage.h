#pragma once

// What the Smart Scan stage draws: a snapshot of the Smart Scan store, rebuilt by the screen on
// every change of the store (and on every tick of the progress clock while scanning), with one
// legend entry per part beside it. Plain values: the stage view keeps no state of its own.

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/art/ScanSegment.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {

// The six ways the stage can be drawn. The store picks one per scan and keeps it under its raw
// value, so the raw values are stored words and must not change.
enum class SmartScanStyle { radar, mosaic, frost, sphere, blinds, orbit };

inline constexpr std::array<SmartScanStyle, 6> allSmartScanStyles = {
    SmartScanStyle::radar,  SmartScanStyle::mosaic, SmartScanStyle::frost,
    SmartScanStyle::sphere, SmartScanStyle::blinds, SmartScanStyle::orbit};

QString smartScanStyleRaw(SmartScanStyle style);
// None for any word that is not one of the six raw values ("random" included).
std::optional<SmartScanStyle> smartScanStyleFromRaw(const QString& raw);

struct SmartScanStage {
    // One legend row per part, in the order of the stage's segments. An empty action means
    // none: the row is then not that kind of button.
    struct LegendEntry {
        QString id;
        QString title;
        QString value;
        ui::ColorPair tint;
        bool dimmed = false;
        QString help;
        std::function<void()> review;
        QString reviewLabel;
        std::function<void()> retry;
        QString retryLabel;
    };

    SmartScanStyle style = SmartScanStyle::frost;
    bool scanning = false;
    bool cleaning = false;
    double progress = 1;  // 0…1 while scanning, 1 otherwise
    std::vector<ui::ScanSegment> segments;
    qint64 liveBytes = 0;
    qint64 totalBytes = 0;
    std::optional<QString> currentSection;
    bool hasResults = false;
    bool inReview = false;
    double cleaningProgress = 0;

    friend bool operator==(const SmartScanStage&, const SmartScanStage&) = default;

    // The short status line above the big number, looked up.
    QString eyebrow() const;
    // The whole percent of `progress`, halves away from zero.
    int percent() const;
};

}  // namespace tovra::kit
