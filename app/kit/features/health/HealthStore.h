#pragma once

// The system monitor's model: the newest status reading, three short histories for the cards'
// charts, the selected tab and where the watch stands. It watches only while its screen and a
// window are visible (or while its owner says so), so the status tool runs only while somebody
// can see the result. One watch, and so one status process, at a time.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/kit/sources/RetiringWatches.h"
#include "app/kit/sources/SnapshotSources.h"

namespace tovra::kit {

// The grade of a health score: 80 and up good, 60 to 79 fair, below 60 poor.
enum class HealthLevel { good, fair, poor };
HealthLevel healthLevel(long long score);

class HealthStore : public QObject {
    Q_OBJECT
  public:
    static constexpr int historyLength = 60;

    enum class Tab { overview, processes, sensors };
    struct Phase {
        enum class Kind { idle, waiting, live, failed };
        Kind kind = Kind::idle;
        QString message;  // failed only; may be empty
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    HealthStore(std::shared_ptr<StatusSource> source, int intervalSeconds,
                QObject* parent = nullptr);
    ~HealthStore() override;

    const std::optional<StatusSnapshot>& snapshot() const { return snapshot_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    const Phase& phase() const { return phase_; }
    const std::vector<double>& cpuHistory() const { return cpuHistory_; }
    const std::vector<double>& memoryHistory() const { return memoryHistory_; }
    const std::vector<double>& diskIOHistory() const { return diskIOHistory_; }
    bool isWatching() const { return watch_ != nullptr; }
    bool screenVisible() const { return screenVisible_; }
    bool windowVisible() const { return windowVisible_; }
    // True once the last watch ended by itself (failed, or its tool stopped printing) after
    // readings: what is shown is then the last reading, no longer live.
    bool stale() const { return stale_; }

    void setScreenVisible(bool visible);
    void setWindowVisible(bool visible);
    void start();
    void stop();
    void retry();
    void receive(const StatusSnapshot& snapshot);

  signals:
    void changed();

  private:
    using Watch = SnapshotWatch<StatusSnapshot>;
    void takeSamples();
    void finished(std::optional<EngineError> error);
    void setPhase(Phase phase);
    bool append(std::vector<double>& history, std::optional<double> value);

    std::shared_ptr<StatusSource> source_;
    int intervalSeconds_;
    std::unique_ptr<Watch> watch_;
    RetiringWatches<StatusSnapshot> retiring_;
    bool screenVisible_ = false;
    bool windowVisible_ = true;

    std::optional<StatusSnapshot> snapshot_;
    Tab tab_ = Tab::overview;
    Phase phase_;
    bool stale_ = false;
    bool firstOfWatch_ = false;
    std::vector<double> cpuHistory_, memoryHistory_, diskIOHistory_;
};

}  // namespace tovra::kit
