// battery.conf, read by the tool and the root helper: whatever it holds reads as settings, and
// those settings written out read back the same.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/battery/core/Settings.h"

using tovra::battery::BatterySettings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BatterySettings settings =
        BatterySettings::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (BatterySettings::parse(settings.text()) != settings)
        std::abort();
    return 0;
}
