#pragma once

// The sensors tab's model: the newest reading of the sensors tool, a short history per sensor
// for the row sparklines, and the lists the panel shows (the summary, the power readings worth
// showing, every temperature by group). Watches only while the tab is shown.

#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/sources/RetiringWatches.h"
#include "app/kit/sources/SnapshotSources.h"

namespace tovra::kit {

class SensorsStore : public QObject {
    Q_OBJECT
  public:
    static constexpr int historyLength = 30;
    enum class Phase { idle, waiting, live, failed };
    struct Group {
        std::string group;
        std::vector<SensorsSnapshot::Temperature> rows;
        friend bool operator==(const Group&, const Group&) = default;
    };

    SensorsStore(std::shared_ptr<SensorsSource> source, int intervalSeconds,
                 QObject* parent = nullptr);
    ~SensorsStore() override;

    Phase phase() const { return phase_; }
    const std::optional<SensorsSnapshot>& snapshot() const { return snapshot_; }
    const std::map<std::string, std::vector<double>>& history() const { return history_; }
    bool isWatching() const { return watch_ != nullptr; }
    // True once the last watch ended by itself after readings: the values shown are then the
    // last ones, no longer live. The next reading clears it.
    bool stale() const { return stale_; }

    void start();
    void stop();
    void receive(const SensorsSnapshot& snapshot);

    const std::vector<SensorsSnapshot::Temperature>& summary() const;
    // Power readings of 0.05 W and up, in the tool's order.
    std::vector<SensorsSnapshot::Reading> power() const;
    // Every temperature but the tool's averages and maxima, by group in a fixed order, hottest
    // first within a group; groups outside that order are left out.
    std::vector<Group> details() const;
    // The summary row of a group warns from here: 80 °C for the battery, 90 °C for the rest.
    static double warnAbove(const std::string& group);

  signals:
    void changed();

  private:
    using Watch = SnapshotWatch<SensorsSnapshot>;
    void takeSamples();
    void ended(bool failed);
    void append(const std::string& id, double value);

    std::shared_ptr<SensorsSource> source_;
    int intervalSeconds_;
    std::unique_ptr<Watch> watch_;
    RetiringWatches<SensorsSnapshot> retiring_;

    Phase phase_ = Phase::idle;
    bool stale_ = false;
    std::optional<SensorsSnapshot> snapshot_;
    std::map<std::string, std::vector<double>> history_;
};

}  // namespace tovra::kit
