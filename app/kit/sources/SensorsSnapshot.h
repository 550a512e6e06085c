#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/sources/SnapshotReadError.h"
#include "base/Expected.h"

namespace tovra::kit {

// One sample of `tovra sensors --json`, read strictly: the six lists must be there (empty is
// fine) and every field of their rows too, or the sample is refused as a whole.
struct SensorsSnapshot {
    struct Temperature {
        std::string id;
        std::string label;
        std::string group;
        double celsius = 0;
        friend bool operator==(const Temperature&, const Temperature&) = default;
    };
    struct Fan {
        std::string id;
        std::string label;
        double rpm = 0;
        double min = 0;
        double max = 0;
        friend bool operator==(const Fan&, const Fan&) = default;
    };
    struct Reading {
        std::string id;
        std::string label;
        double value = 0;
        friend bool operator==(const Reading&, const Reading&) = default;
    };
    struct Hottest {
        std::string id;
        double celsius = 0;
        friend bool operator==(const Hottest&, const Hottest&) = default;
    };

    std::optional<std::string> platform;
    std::vector<Temperature> temperatures;
    std::vector<Fan> fans;
    std::vector<Reading> power;
    std::vector<Reading> voltage;
    std::vector<Reading> current;
    std::vector<Temperature> summary;
    std::optional<Hottest> hottest;

    friend bool operator==(const SensorsSnapshot&, const SensorsSnapshot&) = default;

    // One line of the watch stream (without its line break) or a whole one-shot output; nothing
    // when the line is not a sample. Keeps no state between calls.
    static std::optional<SensorsSnapshot> decode(std::string_view line);
    // The same, with the key that refused the sample.
    static base::Expected<SensorsSnapshot, SnapshotReadError> read(std::string_view line);
};

}  // namespace tovra::kit
