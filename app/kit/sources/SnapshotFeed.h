#pragma once

// What a screen shows of a watch: the newest sample while the watch runs and, once it has ended
// (failed, or just stopped printing), no live sample at all but a stale state with the reason
// and a retry. The last sample stays readable as `lastSeen` for a dimmed display, never as live.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineError.h"
#include "app/kit/sources/SnapshotWatch.h"

class QWidget;

namespace tovra::kit {

class SnapshotFeedState : public QObject {
    Q_OBJECT
  public:
    // idle: not watching (never started, or stopped by the screen); waiting: started, no sample
    // yet; live: the newest sample is current; stale: the watch ended by itself.
    enum class State { idle, waiting, live, stale };
    State state() const { return state_; }
    // Why a stale watch ended; none when it ended without an error.
    const std::optional<EngineError>& endError() const { return endError_; }

  signals:
    void changed();

  protected:
    void set(State state, std::optional<EngineError> error = std::nullopt);

  private:
    State state_ = State::idle;
    std::optional<EngineError> endError_;
};

template <typename T>
class SnapshotFeed final : public SnapshotFeedState {
  public:
    using Start = std::function<std::unique_ptr<SnapshotWatch<T>>()>;
    explicit SnapshotFeed(Start start) : start_(std::move(start)) {}

    // Starts the watch; also the retry of a stale one. A running watch is replaced.
    void start() {
        stopWatch();
        watch_ = start_();
        SnapshotWatchRun& run = watch_->run();
        if (!run.isRunning()) {  // refused before it started
            set(State::stale, run.error());
            return;
        }
        QObject::connect(&run, &SnapshotWatchRun::sampleReady, this, [this] { take(); });
        QObject::connect(&run, &SnapshotWatchRun::ended, this,
                         [this](std::optional<EngineError> error) {
                             take();
                             set(State::stale, std::move(error));
                         });
        set(State::waiting);
    }

    // The screen went away: the watch's tool is ended and nothing is stale.
    void stop() {
        stopWatch();
        set(State::idle);
    }

    // The current sample: only while live.
    const T* live() const { return state() == State::live && lastSeen_ ? &*lastSeen_ : nullptr; }
    const std::optional<T>& lastSeen() const { return lastSeen_; }

  private:
    void take() {
        if (!watch_)
            return;
        if (auto s = watch_->takeNewest()) {
            lastSeen_ = std::move(*s);
            const bool wasLive = state() == State::live;
            set(State::live);
            if (wasLive)
                emit changed();  // a new sample is a change of its own
        }
    }
    void stopWatch() {
        if (!watch_)
            return;
        watch_->run().disconnect(this);
        watch_->run().stop();
        watch_.reset();
    }

    Start start_;
    std::unique_ptr<SnapshotWatch<T>> watch_;
    std::optional<T> lastSeen_;
};

using StatusFeed = SnapshotFeed<StatusSnapshot>;
using SensorsFeed = SnapshotFeed<SensorsSnapshot>;

// The reason a stale notice gives: the engine's last error line, or what is known without one.
QString staleFeedMessage(const std::optional<EngineError>& error);

// The notice a screen puts over readings that stopped: what happened and a Retry that starts
// the feed again. None unless the feed is stale.
QWidget* makeStaleFeedNotice(SnapshotFeedState& feed, std::function<void()> retry,
                             QWidget* parent = nullptr);

}  // namespace tovra::kit
