// One run's deliveries: what the observers of events() see, and the one consumer that takes
// each batch to keep its texts.

#include "app/kit/engine/EngineRun.h"

#include <gtest/gtest.h>

namespace tovra::kit {
namespace {

EngineEvent pathItem(const std::string& path) {
    EngineEvent::Item item;
    item.id = "g";
    item.path = path;
    return EngineEvent{item};
}

std::vector<std::string> pathsOf(const EngineEventBatch& batch) {
    std::vector<std::string> out;
    for (const auto& e : batch)
        out.push_back(e.get<EngineEvent::Item>()->path.value_or("(gone)"));
    return out;
}

// Observers see every batch whole before the taker moves from it; a stopped run hands out
// nothing more, to either.
TEST(EngineRun, ObserversSeeEachBatchWholeBeforeTheTakerMovesFromIt) {
    EngineRun run;
    std::vector<std::string> seen, taken;
    QObject::connect(&run, &EngineRun::events, [&](const EngineEventBatch& batch) {
        for (const auto& p : pathsOf(batch))
            seen.push_back(p);
    });
    run.setBatchTaker([&](EngineEventBatch&& batch) {
        for (auto& e : batch)
            taken.push_back(std::move(*e.get<EngineEvent::Item>()->path));
    });
    run.deliver({pathItem("/a"), pathItem("/b")});
    run.deliver({pathItem("/c")});
    EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(taken, (std::vector<std::string>{"/a", "/b", "/c"}));

    // An observer that stops the run on a batch keeps that batch from the taker too.
    QObject::connect(&run, &EngineRun::events, [&](const EngineEventBatch&) { run.stop(); });
    run.deliver({pathItem("/d")});
    run.deliver({pathItem("/e")});
    EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(taken, (std::vector<std::string>{"/a", "/b", "/c"}));
}

}  // namespace
}  // namespace tovra::kit
