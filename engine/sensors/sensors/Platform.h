#pragma once

// Processor families whose SMC keys differ, and how the machine's family is found.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::sensors {

enum class Platform {
    intel,
    m1,
    m1Pro,
    m1Max,
    m1Ultra,
    m2,
    m2Pro,
    m2Max,
    m2Ultra,
    m3,
    m3Pro,
    m3Max,
    m3Ultra,
    m4,
    m4Pro,
    m4Max,
    m5,
    m5Pro,
    m5Max,
    m5Ultra,
    m6,
    m6Pro,
    m6Max,
    a18Pro,
};

std::string_view rawValue(Platform p);
std::optional<Platform> platformFromRaw(std::string_view raw);

namespace platforms {
std::vector<Platform> m1Gen();
std::vector<Platform> m2Gen();
std::vector<Platform> m3Gen();
std::vector<Platform> m4Gen();
std::vector<Platform> m5Gen();
std::vector<Platform> m6Gen();
std::vector<Platform> apple();  // every Apple-silicon family, a18Pro last
std::vector<Platform> all();    // apple() then intel
}  // namespace platforms

std::optional<Platform> platformFromBrand(std::string_view brand);

// The "model name" of a /proc/cpuinfo text; empty when it names none.
std::string brandFromCpuinfo(std::string_view text);

// The processor brand of this machine: the simulated controller's when one is in use, else
// /proc/cpuinfo's model name, else the device tree's Apple SoC name (Linux on Apple silicon).
std::string processorBrand();

// Asked afresh at every call.
std::optional<Platform> currentPlatform();

// The family found the first time it was asked; fixed for the process.
std::optional<Platform> devicePlatform();

}  // namespace tovra::sensors
