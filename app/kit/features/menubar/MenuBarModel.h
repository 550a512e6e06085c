#pragma once

// The menu-bar agent's model of the last-run summary the main app leaves for it: the last Smart
// Scan, the last clean and the recent updates count, read from the agent's own settings suite
// when the model is made and again whenever the app announces a new recording. Values are not
// re-judged as time passes: an updates count read now stays until the next announcement.

#include <QObject>
#include <QSettings>
#include <memory>
#include <optional>

#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/shared/StoreFields.h"

namespace tovra::kit {

class Clock;
class DistributedNotification;

class MenuBarModel : public QObject, private StoreFields {
    Q_OBJECT

  public:
    // `defaults`: the agent's suite (none: nothing is ever read); `clock`: the present the
    // updates' one-day rule is judged against.
    MenuBarModel(std::unique_ptr<QSettings> defaults, const Clock& clock,
                 QObject* parent = nullptr);
    ~MenuBarModel() override;

    const std::optional<MenuSummary::Entry>& lastScan() const { return lastScan_; }
    const std::optional<MenuSummary::Entry>& lastClean() const { return lastClean_; }
    std::optional<int> updatesCount() const { return updatesCount_; }
    // Whether announcements reach the model (false without a session bus).
    bool isListening() const;

  signals:
    void changed();

  private:
    void readSummary();

    std::unique_ptr<QSettings> defaults_;
    const Clock& clock_;
    DistributedNotification* summaryObserver_;
    std::optional<MenuSummary::Entry> lastScan_;
    std::optional<MenuSummary::Entry> lastClean_;
    std::optional<int> updatesCount_;
};

}  // namespace tovra::kit
