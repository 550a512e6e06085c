#pragma once

// Watches a store no longer listens to but whose tool may still be running. A stopped watch is
// kept until its tool has exited, so stopping never waits for a process on the main thread; one
// that ended by itself is dropped on the next turn of the event loop, because its run may still
// be inside the signal that reported the end.

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <vector>

#include "app/kit/sources/SnapshotWatch.h"

namespace tovra::kit {

template <typename T>
class RetiringWatches {
  public:
    using Watch = SnapshotWatch<T>;

    // `owner` is the store: the watch stops talking to it, and the queued drops run on it.
    explicit RetiringWatches(QObject* owner) : owner_(owner) {}
    RetiringWatches(const RetiringWatches&) = delete;
    RetiringWatches& operator=(const RetiringWatches&) = delete;
    ~RetiringWatches() {
        for (auto& w : watches_)
            w->run().disconnect(owner_);
    }

    // Stops the watch's tool; the watch goes once the tool has exited.
    void stop(std::unique_ptr<Watch> watch) {
        SnapshotWatchRun& run = watch->run();
        run.disconnect(owner_);
        if (!run.isRunning())
            return;  // nothing left to wait for
        Watch* raw = watch.get();
        watches_.push_back(std::move(watch));
        QObject::connect(&run, &SnapshotWatchRun::ended, owner_, [this, raw] { dropLater(raw); });
        run.stop();
    }

    // A watch whose run has ended, possibly from inside the signal that said so.
    void ended(std::unique_ptr<Watch> watch) {
        Watch* raw = watch.get();
        raw->run().disconnect(owner_);
        watches_.push_back(std::move(watch));
        dropLater(raw);
    }

    std::size_t size() const { return watches_.size(); }

  private:
    void dropLater(Watch* raw) {
        QMetaObject::invokeMethod(
            owner_,
            [this, raw] {
                std::erase_if(watches_, [raw](const auto& w) { return w.get() == raw; });
            },
            Qt::QueuedConnection);
    }

    QObject* owner_;
    std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace tovra::kit
