// The simulated controller's key file (TOVRA_SIM_SMC), read through the controller class as the
// sensors reader reads a real one: every listed key as a value, a text and raw bytes.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/AtomicFile.h"
#include "engine/sensors/smc/Smc.h"
#include "engine/sensors/smc/SmcBackends.h"

using namespace tovra::sensors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string file = "/tmp/tovra-fuzz-smc-" + std::to_string(::getpid()) + ".json";
    if (!tovra::base::writeFileAtomically(
            file, std::string_view(reinterpret_cast<const char*>(data), size), 0600))
        std::abort();
    Smc smc(openSimulatedSmc(file), [](const std::string&) {});
    for (const std::string& key : smc.getAllKeys()) {
        (void)smc.getValue(key);
        (void)smc.getStringValue(key);
        (void)smc.readBytes(key);
    }
    return 0;
}
