#pragma once

// The menu-bar agent's model: the reading shown beside its icon, the user's choice of reading,
// and the last-run summary the main app leaves for it (the last Smart Scan, the last clean and
// the recent updates count). The reading comes from one status sample a period while a reading
// is chosen, and from the popover's live readings while it is open. The choice and the summary
// live in the agent's settings suite, which the app writes and announces on the session bus;
// the model reads them again on each announcement. Summary values are not re-judged as time
// passes: an updates count read now stays until the next announcement. Besides, the engine keeps
// records of its own of every run, the app's and the terminal's (the last clean, the paths it
// removed); the model reads them whenever they change, so that a scan's "could go" does not
// outlive a clean or a removal made after it.

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/platform/MenuBarTextPreference.h"
#include "app/kit/shared/StoreFields.h"
#include "app/kit/sources/SnapshotSources.h"
#include "app/kit/sources/StatusSnapshot.h"

namespace tovra::kit {

class Clock;
class DistributedNotification;

// What the engine records of every run, whoever started it.
struct EngineRecords {
    // Its last clean; none when there was none.
    std::function<std::optional<MenuSummary::Entry>()> lastClean;
    // When it last noted removed paths; none when none are waiting.
    std::function<std::optional<QDateTime>()> lastRemoval;
    // Files whose change means one of the two may have changed.
    QStringList watched;
    // The engine's own files: platform::lastCleanFile() and platform::removedPathsFile().
    static EngineRecords files();
};

// When the next sample is due; tests hold the pause in their hand.
class SampleTimer {
  public:
    virtual ~SampleTimer() = default;
    // Calls `fire` once after `delay`, replacing any pending call.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class MenuBarModel : public QObject, private StoreFields {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds defaultPeriod{60};

    // `defaults`: the agent's suite (none: nothing is read or kept); `clock`: the present the
    // updates' one-day rule is judged against; `source`: where samples come from (none: the
    // engine is missing, and a chosen reading shows a dash); `timer`: the pause between samples
    // (none: a real timer).
    MenuBarModel(std::unique_ptr<QSettings> defaults, const Clock& clock,
                 std::shared_ptr<StatusSource> source = nullptr,
                 std::chrono::milliseconds period = defaultPeriod,
                 std::unique_ptr<SampleTimer> timer = nullptr, QObject* parent = nullptr);
    ~MenuBarModel() override;

    const std::optional<QString>& text() const { return text_; }
    MenuBarText choice() const { return choice_; }
    // Stores the choice and starts sampling afresh (a sample at once), even when it is the same.
    void setChoice(MenuBarText choice);
    // Why the last choice could not be saved (it lasts only until the agent quits); none once a
    // choice was.
    const std::optional<QString>& saveFailure() const { return saveFailure_; }
    // Why the reading is a dash: the last sample failed, or there is no engine.
    const std::optional<QString>& failure() const { return failure_; }
    bool hasEngine() const { return source_ != nullptr; }

    // A reading from elsewhere (the popover's live watch). With the temperature reading, one
    // without the sensors detail is ignored: only one-shot samples carry it.
    void update(const StatusSnapshot& snapshot);

    const std::optional<MenuSummary::Entry>& lastScan() const { return lastScan_; }
    // The later of the app's and the engine's record of the last clean.
    const std::optional<MenuSummary::Entry>& lastClean() const { return lastClean_; }
    // The last scan while what it found may still be there: none once a clean or a removal came
    // after it.
    std::optional<MenuSummary::Entry> couldGo() const;
    std::optional<int> updatesCount() const { return updatesCount_; }
    // Whether announcements reach the model (false without a session bus).
    bool isListening() const;
    // Where the free-space reading comes from (none: the snapshot's boot disk alone).
    void setFreeSpace(MenuBarReading::FreeSpaceReader reader);

    // Reads the summary again, as an announcement does: the popover asks at each opening, so
    // that a run recorded while the agent was not listening shows too.
    void refreshSummary() { readSummary(); }
    // Reads the engine's records too, now and whenever their files change.
    void setEngineRecords(EngineRecords records);

  signals:
    void changed();

  private:
    void readSummary();
    void watchRecords();
    void readChoice();
    void restartSampling();
    void takeSample(unsigned loop);
    void sampled(unsigned loop, std::optional<StatusReading> reading,
                 std::optional<StatusSnapshot> snapshot, const QString& error);
    void showLast();
    void notify();

    std::unique_ptr<QSettings> defaults_;
    const Clock& clock_;
    std::shared_ptr<StatusSource> source_;
    std::chrono::milliseconds period_;
    std::unique_ptr<SampleTimer> timer_;
    DistributedNotification* summaryObserver_;
    DistributedNotification* choiceObserver_;
    unsigned loop_ = 0;  // the sampling loop that may schedule; older loops' samples still count

    MenuBarText choice_ = MenuBarText::none;
    std::optional<QString> text_;
    std::optional<QString> failure_;
    std::optional<QString> saveFailure_;
    MenuBarReading::FreeSpaceReader freeSpace_;
    std::optional<StatusSnapshot> last_;
    std::optional<MenuSummary::Entry> lastScan_;
    std::optional<MenuSummary::Entry> lastClean_;
    std::optional<int> updatesCount_;
    EngineRecords records_;
    QFileSystemWatcher* watcher_ = nullptr;
    // The latest removal seen: the analyzer empties the list it is told by.
    std::optional<QDateTime> lastRemoval_;
};

}  // namespace tovra::kit
