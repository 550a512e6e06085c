// The plan file an engine-owned apply reads (any process of the user's can write it). A plan
// that reads writes out to a text that reads to the same plan, and the engine takes nothing the
// app's own reader of plan files would refuse.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/kit/engine/EnginePlan.h"
#include "engine/runner/PlanFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tovra::engine::Plan plan;
    try {
        plan = tovra::engine::decodePlan(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!tovra::kit::EnginePlan::decode(std::string(text)))
        std::abort();
    if (tovra::engine::decodePlan(tovra::engine::encodePlan(plan)) != plan)
        std::abort();
    return 0;
}
