#include "app/kit/features/health/HealthStore.h"

#include "app/kit/shared/L.h"

#include <QtDebug>
#include <cmath>
#include <utility>

namespace tovra::kit {

HealthLevel healthLevel(long long score) {
    if (score >= 80)
        return HealthLevel::good;
    if (score >= 60)
        return HealthLevel::fair;
    return HealthLevel::poor;
}

namespace {
// The message of a failed watch: the engine's own text, or a plain description otherwise.
QString healthFailureMessage(const EngineError& error) {
    // The engine's own path alone says nothing of what is wrong with it.
    if (const auto* e = error.get<EngineError::NotFound>())
        return L::format(QStringLiteral("feed.notFound"), e->text);
    if (const auto* e = error.get<EngineError::Refused>())
        return e->text;
    if (const auto* e = error.get<EngineError::Failed>())
        return e->text;
    return QStringLiteral("No space left on device");
}

// Whether the tool had listed processes when it took the reading: the quick first reading of
// each run of it has none of the process keys.
bool hasProcessData(const StatusSnapshot& s) {
    return s.processStale.has_value() || s.topProcesses.has_value();
}
}  // namespace

HealthStore::HealthStore(std::shared_ptr<StatusSource> source, int intervalSeconds, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      intervalSeconds_(intervalSeconds),
      retiring_(this) {}

HealthStore::~HealthStore() {
    if (watch_)
        watch_->run().disconnect(this);
}

void HealthStore::setTab(Tab tab) {
    if (tab_ == tab)
        return;
    tab_ = tab;
    emit changed();
}

void HealthStore::setScreenVisible(bool visible) {
    screenVisible_ = visible;
    if (visible && windowVisible_)
        start();
    else
        stop();
}

void HealthStore::setWindowVisible(bool visible) {
    if (visible == windowVisible_)
        return;
    windowVisible_ = visible;
    if (!screenVisible_)
        return;
    if (visible)
        start();
    else
        stop();
}

void HealthStore::start() {
    if (watch_)
        return;
    if (!snapshot_)
        setPhase({Phase::Kind::waiting, {}});
    watch_ = source_->watch(intervalSeconds_);
    firstOfWatch_ = true;
    SnapshotWatchRun& run = watch_->run();
    if (!run.isRunning()) {  // refused before it started: fails like any other end
        finished(run.error());
        return;
    }
    connect(&run, &SnapshotWatchRun::sampleReady, this, &HealthStore::takeSamples);
    connect(&run, &SnapshotWatchRun::ended, this, [this](std::optional<EngineError> error) {
        takeSamples();
        finished(std::move(error));
    });
}

void HealthStore::stop() {
    if (watch_)
        retiring_.stop(std::move(watch_));
    if (phase_.kind == Phase::Kind::waiting)
        setPhase({Phase::Kind::idle, {}});
}

void HealthStore::retry() {
    stop();
    start();
}

void HealthStore::takeSamples() {
    if (!watch_)
        return;
    auto s = watch_->takeNewest();
    if (!s)
        return;
    // A new run of the tool answers at once with a quick reading without processes, Trash or
    // batteries, and with the full one right after. Over a fuller reading still held (the
    // popover opened again, the screen shown again) it would take those rows away for a moment
    // and move everything below them under the pointer; the held reading waits for the full one.
    const bool first = std::exchange(firstOfWatch_, false);
    if (first && snapshot_ && hasProcessData(*snapshot_) && !hasProcessData(*s))
        return;
    receive(*s);
}

void HealthStore::receive(const StatusSnapshot& s) {
    bool dirty = false;
    if (snapshot_ != s) {
        snapshot_ = s;
        dirty = true;
    }
    if (phase_.kind != Phase::Kind::live) {
        phase_ = {Phase::Kind::live, {}};
        dirty = true;
    }
    if (stale_) {
        stale_ = false;
        dirty = true;
    }
    dirty |= append(cpuHistory_, s.cpu ? s.cpu->usage : std::nullopt);
    dirty |= append(memoryHistory_, s.memory ? s.memory->usedPercent : std::nullopt);
    if (s.diskIO) {
        const auto positive = [](std::optional<double> v) { return v && *v > 0 ? *v : 0.0; };
        dirty |=
            append(diskIOHistory_, positive(s.diskIO->readRate) + positive(s.diskIO->writeRate));
    }
    if (dirty)
        emit changed();
}

bool HealthStore::append(std::vector<double>& history, std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return false;
    history.push_back(*value);
    if (history.size() > static_cast<std::size_t>(historyLength))
        history.erase(history.begin(), history.end() - historyLength);
    return true;
}

void HealthStore::finished(std::optional<EngineError> error) {
    if (!watch_)
        return;
    retiring_.ended(std::move(watch_));

    const bool hadReadings = snapshot_.has_value();
    if (!error) {
        if (!hadReadings) {
            qWarning().noquote() << "Tovra status reader ended without a reading";
            phase_ = {Phase::Kind::failed, {}};
        }
    } else {
        const QString message = healthFailureMessage(*error);
        qWarning().noquote() << "Tovra status reader stopped: " + message;
        phase_ = {Phase::Kind::failed, message};
    }
    stale_ = hadReadings;
    emit changed();
}

void HealthStore::setPhase(Phase phase) {
    if (phase_ == phase)
        return;
    phase_ = std::move(phase);
    emit changed();
}

}  // namespace tovra::kit
