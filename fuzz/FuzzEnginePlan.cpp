// The plan file the app reads back after a dry run (any process of the user's can write it):
// a plan that reads must write out to a text that reads to the same plan.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/kit/engine/EnginePlan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto plan = tovra::kit::EnginePlan::decode(bytes);
    if (!plan)
        return 0;
    auto again = tovra::kit::EnginePlan::decode(plan->encode());
    if (!again || *again != *plan)
        std::abort();
    return 0;
}
