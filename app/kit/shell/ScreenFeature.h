#pragma once

// What a feature screen gives the root view once its store exists. The root view builds each
// feature once per window (when it is first shown and the feature's engine is present), owns it
// for the window's life and asks it for a fresh view each time its screen becomes current, so a
// view's own state (open confirmations, expanded groups) goes with the view while the store's
// results stay.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/shell/TovraScreen.h"

class QWidget;

namespace tovra::kit {

class EngineRunning;
class Clock;

// The parts of a Smart Scan, in their fixed order.
enum class SmartScanPart { clean, installers, projects, optimize };

// One scanned part as Smart Scan recorded it, for the part's own screen to take over.
struct ScanResult {
    QList<EngineEvent> events;
    std::optional<QString> planFile;  // the dry run's plan; none when the part has none
    std::optional<QDateTime> scannedAt;
};

// Smart Scan's side of the hand-off: its results as they are at the moment of asking.
class SmartScanHandOff {
  public:
    virtual ~SmartScanHandOff() = default;
    virtual ScanResult part(SmartScanPart part) const = 0;
    virtual ScanResult privacy() const = 0;
};

// The actions the root view hands to a feature's view.
struct ShellActions {
    std::function<void(TovraScreen)> show;      // e.g. onHistory, onClean, onUpdates
    std::function<void(SmartScanPart)> review;  // Smart Scan: open a part in its screen
    std::function<void()> reviewPrivacy;        // Smart Scan: open the privacy findings
};

class ScreenFeature {
  public:
    virtual ~ScreenFeature() = default;
    // A new view of the screen over the feature's store.
    virtual QWidget* makeView(const ShellActions& actions) = 0;
    // A scan link (Smart Scan, Clean, Privacy): starts the screen's dry run unless the screen
    // shows results or is busy.
    virtual void startScan() {}
    // Battery: a charge-to-full link. The action is made ready on the screen and waits for the
    // user's click; a link never changes the system by itself.
    virtual void offerChargeToFull() {}
    // Takes over a Smart Scan result; the store decides whether it takes effect.
    virtual void adopt(const ScanResult& result) { (void)result; }
    // Smart Scan only: where the hand-off reads the results.
    virtual const SmartScanHandOff* handOffSource() const { return nullptr; }
};

// Everything a feature's store is built from.
struct FeatureContext {
    EngineRunning* engine = nullptr;
    QString engineDir;
    QString plansDirectory;
    const Clock* clock = nullptr;
};

using FeatureFactory = std::function<std::unique_ptr<ScreenFeature>(const FeatureContext&)>;
using FeatureFactories = std::map<TovraScreen, FeatureFactory>;

}  // namespace tovra::kit
