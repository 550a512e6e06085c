// What the sensors tool reads from outside: its saved sensor and fan records (a file in the
// user's folder) and /proc/cpuinfo's processor name, from which it picks the machine's family.
// The first byte picks the reader.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/sensors/sensors/Platform.h"
#include "engine/sensors/sensors/Sensor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace S = tovra::sensors;
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 3 == 2) {
        (void)S::platformFromBrand(S::brandFromCpuinfo(text));
        return 0;
    }
    try {
        switch (data[0] % 3) {
            case 0: {
                // A record read is written back as one that reads the same.
                const S::Sensor sensor = S::decodeSensor(text);
                if (S::encodeSensor(S::decodeSensor(S::encodeSensor(sensor))) !=
                    S::encodeSensor(sensor))
                    std::abort();
                break;
            }
            case 1: {
                const S::Fan fan = S::decodeFan(text);
                if (S::encodeFan(S::decodeFan(S::encodeFan(fan))) != S::encodeFan(fan))
                    std::abort();
                break;
            }
        }
    } catch (const std::runtime_error&) {
        // A record refused, as the readers document.
    } catch (const nlohmann::json::exception&) {
        // Text that is no JSON.
    }
    return 0;
}
