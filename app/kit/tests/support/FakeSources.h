#pragma once

// Status and sensors sources that no process feeds: every watch they hand out is kept, so a
// test offers it samples and ends it as a tool's run would.

#include <vector>

#include "app/kit/sources/SnapshotSources.h"

namespace tovra::kit::testing {

template <typename Base, typename T>
class FakeSource : public Base {
  public:
    std::unique_ptr<SnapshotWatch<T>> watch(int intervalSeconds) override {
        intervals.push_back(intervalSeconds);
        if (refuseWith) {
            // A watch whose tool could not start: already ended with the error.
            auto w = std::make_unique<SnapshotWatch<T>>();
            w->run().endFed(*refuseWith);
            return w;
        }
        auto w = std::make_unique<SnapshotWatch<T>>();
        current = w.get();
        return w;
    }
    // The last watch handed out; only valid while its owner keeps it.
    SnapshotWatch<T>& last() { return *current; }
    void offer(T sample) { current->offer(std::move(sample)); }
    void end(std::optional<EngineError> error = std::nullopt) { current->run().endFed(error); }

    std::vector<int> intervals;
    std::optional<EngineError> refuseWith;
    SnapshotWatch<T>* current = nullptr;
};

class FakeStatusSource final : public FakeSource<StatusSource, StatusSnapshot> {
  public:
    base::Expected<StatusSnapshot, EngineError> sample(std::optional<StatusReading>) override {
        return base::unexpected(EngineError{EngineError::NotFound{"fake"}});
    }
};
using FakeSensorsSource = FakeSource<SensorsSource, SensorsSnapshot>;

}  // namespace tovra::kit::testing
