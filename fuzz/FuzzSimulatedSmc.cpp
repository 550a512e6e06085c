// The simulated controller's key file (TOVRA_SIM_SMC), read through the controller class as the
// sensors reader reads a real one: every listed key as a value, a text and raw bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tests/TempDir.h"
#include "engine/sensors/smc/Smc.h"
#include "engine/sensors/smc/SmcBackends.h"

using namespace tovra::sensors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tovra::base::TempDir folder;
    static const std::filesystem::path file = folder.path() / "smc.json";
    tovra::base::writeFile(file, std::string(reinterpret_cast<const char*>(data), size));
    Smc smc(openSimulatedSmc(file), [](const std::string&) {});
    for (const std::string& key : smc.getAllKeys()) {
        (void)smc.getValue(key);
        (void)smc.getStringValue(key);
        (void)smc.readBytes(key);
    }
    return 0;
}
