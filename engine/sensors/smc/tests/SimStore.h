#pragma once

// A simulated controller for tests: keys with their type and bytes, written as the JSON file
// the simulated backend reads.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/tests/TempDir.h"
#include "engine/sensors/smc/SmcBackends.h"

namespace tovra::sensors::sim {

struct SimKey {
    std::string key;
    std::string type;
    std::string hex;  // the key's bytes
};

// sp78 bytes for a temperature (signed 8.8 fixed point).
inline std::string sp78(double celsius) {
    const auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(celsius * 256));
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", raw);
    return buf;
}

// 32-bit little-endian float bytes.
inline std::string flt(float value) {
    std::uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", raw & 0xff, (raw >> 8) & 0xff,
                  (raw >> 16) & 0xff, raw >> 24);
    return buf;
}

inline std::filesystem::path writeSimStore(const std::filesystem::path& dir,
                                           const std::vector<SimKey>& keys,
                                           const std::string& brand = "") {
    nlohmann::json doc;
    if (!brand.empty())
        doc["brand"] = brand;
    doc["keys"] = nlohmann::json::array();
    for (const SimKey& k : keys)
        doc["keys"].push_back({{"key", k.key}, {"type", k.type}, {"bytes", k.hex}});
    const auto file = dir / "smc.json";
    base::writeFile(file, doc.dump());
    return file;
}

}  // namespace tovra::sensors::sim
