/*
 * Runs one watch at a time and keeps what it delivers. start() opens the watch, whose signals lead
 * through takeSamples() to receive(), which replaces the reading and extends the histories; a run
 * that finishes by itself goes through ended(). A stopped or finished watch is handed to
 * retiring_. The lists for the panel are derived from the newest reading on request, so they need
 * no upkeep.
 */
#include "app/kit/features/health/SensorsStore.h"

#include <algorithm>

namespace tovra::kit {

SensorsStore::SensorsStore(std::shared_ptr<SensorsSource> source, int intervalSeconds,
                           QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      intervalSeconds_(intervalSeconds),
      retiring_(this) {}

// The members are destroyed before QObject drops the connections, so a signal from the run in
// between would reach a half-destroyed store.
SensorsStore::~SensorsStore() {
    if (watch_)
        watch_->run().disconnect(this);
}

void SensorsStore::start() {
    if (watch_)
        return;
    if (!snapshot_ && phase_ != Phase::waiting) {
        phase_ = Phase::waiting;
        emit changed();
    }
    watch_ = source_->watch(intervalSeconds_);
    SnapshotWatchRun& run = watch_->run();
    // A run that is already over gets no connections, so ended() is called directly; otherwise the
    // phase would stay at waiting.
    if (!run.isRunning()) {
        ended(true);
        return;
    }
    connect(&run, &SnapshotWatchRun::sampleReady, this, &SensorsStore::takeSamples);
    connect(&run, &SnapshotWatchRun::ended, this, [this](std::optional<EngineError> error) {
        // Takes the last reading before ended() gives the watch away, so a run that delivers and
        // finishes at once still counts as having one.
        takeSamples();
        ended(error.has_value());
    });
}

void SensorsStore::stop() {
    if (watch_)
        retiring_.stop(std::move(watch_));
    if (phase_ == Phase::waiting) {
        phase_ = Phase::idle;
        emit changed();
    }
}

void SensorsStore::takeSamples() {
    if (!watch_)
        return;
    if (auto s = watch_->takeNewest())
        receive(*s);
}

void SensorsStore::receive(const SensorsSnapshot& s) {
    snapshot_ = s;
    phase_ = Phase::live;
    stale_ = false;
    for (const auto& t : s.summary)
        append(t.id, t.celsius);
    for (const auto& t : s.temperatures)
        append(t.id, t.celsius);
    for (const auto& f : s.fans)
        append(f.id, f.rpm);
    for (const auto& p : s.power)
        append(p.id, p.value);
    // Every reading adds to the history, so every reading is a change.
    emit changed();
}

void SensorsStore::append(const std::string& id, double value) {
    // The first value of an id creates its list. At 31 values the oldest goes, which leaves 30.
    auto& list = history_[id];
    list.push_back(value);
    if (list.size() > static_cast<std::size_t>(historyLength))
        list.erase(list.begin(), list.end() - historyLength);
}

void SensorsStore::ended(bool failed) {
    if (!watch_)
        return;
    retiring_.ended(std::move(watch_));
    // Only values that exist can be stale. A clean end with a reading keeps the phase; a failure,
    // or an end without any reading, sets it to failed.
    stale_ = snapshot_.has_value();
    if (!failed && snapshot_) {
        emit changed();  // no longer watching
        return;
    }
    phase_ = Phase::failed;
    emit changed();
}

const std::vector<SensorsSnapshot::Temperature>& SensorsStore::summary() const {
    static const std::vector<SensorsSnapshot::Temperature> none;
    return snapshot_ ? snapshot_->summary : none;
}

std::vector<SensorsSnapshot::Reading> SensorsStore::power() const {
    std::vector<SensorsSnapshot::Reading> out;
    if (snapshot_)
        std::copy_if(snapshot_->power.begin(), snapshot_->power.end(), std::back_inserter(out),
                     [](const auto& r) { return r.value >= 0.05; });
    return out;
}

std::vector<SensorsStore::Group> SensorsStore::details() const {
    std::vector<Group> out;
    if (!snapshot_)
        return out;
    for (const char* word : {"cpu", "gpu", "soc", "memory", "storage", "battery", "system"}) {
        Group g{word, {}};
        for (const auto& t : snapshot_->temperatures)
            if (t.group == word && !t.id.starts_with("Average") && !t.id.starts_with("Hottest"))
                g.rows.push_back(t);
        // Equal temperatures keep the order they came in.
        std::stable_sort(g.rows.begin(), g.rows.end(),
                         [](const auto& a, const auto& b) { return a.celsius > b.celsius; });
        if (!g.rows.empty())
            out.push_back(std::move(g));
    }
    return out;
}

double SensorsStore::warnAbove(const std::string& group) {
    return group == "battery" ? 80 : 90;
}

}  // namespace tovra::kit
