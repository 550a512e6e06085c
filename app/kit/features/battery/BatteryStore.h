#pragma once

// The battery screen's model: the last status the engine's battery tool reported, the drafts
// of the charge limit and the sailing band, where the battery helper stands, the last error
// word, the newest power reading and a day of charge samples. Every charge change is an engine
// run ("battery" and its words) and runs only while the helper is enabled; the store never
// talks to the helper itself.
//
// A status run and a charge command may overlap. refresh() replaces a status run that is still
// under way but never stops a command: the new status run starts once the command has ended, so
// a change the user asked for is never cut off half-way.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/battery/BatteryHelperControl.h"
#include "app/kit/features/battery/BatteryHistory.h"
#include "app/kit/features/battery/PowerReading.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/StoreFields.h"

namespace tovra::kit {

class BatteryStore : public QObject, private StoreFields {
    Q_OBJECT
  public:
    struct Phase {
        enum class Kind { loading, ready, unsupported, failed };
        Kind kind = Kind::loading;
        QString word;  // failed only: always "engine"
        friend bool operator==(const Phase&, const Phase&) = default;
    };
    using Battery = EngineEvent::Battery;

    BatteryStore(EngineRunning& engine, std::shared_ptr<BatteryHelperControl> helper,
                 std::shared_ptr<PowerSourceReading> power, std::optional<QString> historyURL,
                 const Clock& clock = SystemClock::shared(), QObject* parent = nullptr);
    ~BatteryStore() override;

    const Phase& phase() const { return phase_; }
    const std::optional<Battery>& snapshot() const { return snapshot_; }
    double draftLimit() const { return draftLimit_; }
    double draftSail() const { return draftSail_; }
    const QString& helper() const { return helper_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    const BatteryHistory& history() const { return history_; }
    const std::optional<PowerReading>& power() const { return power_; }
    // A charge to full that a link asked for; it waits for the user's own click.
    bool chargeOffered() const { return chargeOffered_; }
    bool registering() const { return registerRun_ != nullptr; }

    bool helperReady() const { return helper_ == QLatin1String("enabled"); }
    QString mode() const;
    bool limiting() const;
    bool draftChanged() const;
    std::optional<QString> timeLine() const;
    // "1 h 5 min", "45 min", "2 h".
    static QString durationText(int minutes);

    void setDraftLimit(double value);
    void setDraftSail(double value);

    void refresh();
    void applyLimit();
    void stopLimit();
    void chargeToFull();
    void discharge(int target);
    void setAdapter(bool on);

    // Registers the helper (an engine run that asks for the administrator password), then
    // re-reads its status and shows what approving takes when it is not enabled yet.
    void approveHelper();
    // Re-reads the helper's status and refreshes when it changed.
    void recheckHelper();

    void offerChargeToFull();
    void acceptChargeOffer();
    void dismissChargeOffer();

    // One sample at once, then one every BatteryHistory::interval seconds; once per store.
    void startSampling();
    void sample(const QDateTime& at);
    bool isSampling() const { return sampler_ != nullptr; }

    // Spins the event loop until no run (status, command, registration) is under way.
    void waitUntilIdle();
    bool isIdle() const;

  signals:
    void changed();

  private:
    void startStatusRun();
    void guarded(const QStringList& arguments);
    void finishRun(std::optional<Battery> kept, const std::optional<EngineError>& error);
    void apply(const Battery& status);
    void record(int level, const QDateTime& at);
    void notify();

    EngineRunning& engine_;
    std::shared_ptr<BatteryHelperControl> helperControl_;
    std::shared_ptr<PowerSourceReading> powerSource_;
    std::optional<QString> historyURL_;
    const Clock& clock_;

    Phase phase_;
    std::optional<Battery> snapshot_;
    double draftLimit_ = 80;
    double draftSail_ = 5;
    QString helper_;
    bool busy_ = false;
    std::optional<QString> lastError_;
    BatteryHistory history_;
    std::optional<PowerReading> power_;
    bool chargeOffered_ = false;

    std::unique_ptr<EngineRun> statusRun_;
    std::unique_ptr<EngineRun> commandRun_;
    std::unique_ptr<EngineRun> registerRun_;
    bool statusAfterCommand_ = false;
    std::unique_ptr<QTimer> sampler_;
};

}  // namespace tovra::kit
