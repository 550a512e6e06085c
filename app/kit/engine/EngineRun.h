#pragma once

// One engine run as the consumer sees it: batches of events in line order, then exactly one
// finished(). Lives on the thread that started it (the main thread for stores).
//
// Stopping: stop() (or destroying the run) interrupts the engine. After stop() no more events
// are delivered, but finished() still comes once the process has ended, so a store can wait for
// it. A run that is destroyed before it finished emits nothing more. To drop a run from inside
// one of its own signals, use deleteLater().

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/kit/engine/EngineError.h"
#include "app/kit/engine/EngineEvent.h"

namespace tovra::kit {

using EngineEventBatch = std::vector<EngineEvent>;

class EngineRun : public QObject {
    Q_OBJECT

  public:
    explicit EngineRun(QObject* parent = nullptr);
    ~EngineRun() override;

    void stop();
    bool isStopped() const { return stopped_; }
    bool isFinished() const { return finished_.has_value(); }
    // The end, once finished: no value for a normal end.
    const std::optional<std::optional<EngineError>>& result() const { return finished_; }

    // For engines (the process engine, fakes): called on the run's thread.
    void deliver(EngineEventBatch batch);
    void finish(std::optional<EngineError> error);
    // What the producer does when the consumer stops the run or goes away; called on the run's
    // thread. stop() comes at most once and only while the run is under way; detach() comes
    // from the destructor, after which the producer must not touch the run.
    class Control {
      public:
        virtual ~Control() = default;
        virtual void stop() = 0;
        virtual void detach() = 0;
    };
    void setControl(std::shared_ptr<Control> control) { control_ = std::move(control); }

    // One consumer that keeps the records may take them: `take` gets each batch after every
    // receiver of events() has read it, and may move out of it (a long list's texts are then
    // never copied). Called on the run's thread.
    void setTaker(std::function<void(EngineEventBatch&)> take) { take_ = std::move(take); }

  signals:
    void events(const tovra::kit::EngineEventBatch& batch);
    void finished(const std::optional<tovra::kit::EngineError>& error);

  private:
    bool stopped_ = false;
    bool stopSent_ = false;
    std::optional<std::optional<EngineError>> finished_;
    std::shared_ptr<Control> control_;
    std::function<void(EngineEventBatch&)> take_;
};

}  // namespace tovra::kit

Q_DECLARE_METATYPE(tovra::kit::EngineEventBatch)
Q_DECLARE_METATYPE(std::optional<tovra::kit::EngineError>)
