#pragma once

// The sensors sample's field table, shared with the status reader, which reads the same record
// under its "sensors_detail" key.

#include "app/kit/sources/JsonFields.h"
#include "app/kit/sources/SensorsSnapshot.h"

namespace tovra::kit::json_fields {

#define TOVRA_SENSORS_FIELD(R, name) \
    Field {                          \
#name, &R::name              \
    }

template <>
struct Fields<SensorsSnapshot::Temperature> {
    using R = SensorsSnapshot::Temperature;
    static constexpr std::tuple list{TOVRA_SENSORS_FIELD(R, id), TOVRA_SENSORS_FIELD(R, label),
                                     TOVRA_SENSORS_FIELD(R, group),
                                     TOVRA_SENSORS_FIELD(R, celsius)};
};
template <>
struct Fields<SensorsSnapshot::Fan> {
    using R = SensorsSnapshot::Fan;
    static constexpr std::tuple list{TOVRA_SENSORS_FIELD(R, id), TOVRA_SENSORS_FIELD(R, label),
                                     TOVRA_SENSORS_FIELD(R, rpm), TOVRA_SENSORS_FIELD(R, min),
                                     TOVRA_SENSORS_FIELD(R, max)};
};
template <>
struct Fields<SensorsSnapshot::Reading> {
    using R = SensorsSnapshot::Reading;
    static constexpr std::tuple list{TOVRA_SENSORS_FIELD(R, id), TOVRA_SENSORS_FIELD(R, label),
                                     TOVRA_SENSORS_FIELD(R, value)};
};
template <>
struct Fields<SensorsSnapshot::Hottest> {
    using R = SensorsSnapshot::Hottest;
    static constexpr std::tuple list{TOVRA_SENSORS_FIELD(R, id), TOVRA_SENSORS_FIELD(R, celsius)};
};
template <>
struct Fields<SensorsSnapshot> {
    using R = SensorsSnapshot;
    static constexpr std::tuple list{
        TOVRA_SENSORS_FIELD(R, platform), TOVRA_SENSORS_FIELD(R, temperatures),
        TOVRA_SENSORS_FIELD(R, fans),     TOVRA_SENSORS_FIELD(R, power),
        TOVRA_SENSORS_FIELD(R, voltage),  TOVRA_SENSORS_FIELD(R, current),
        TOVRA_SENSORS_FIELD(R, summary),  TOVRA_SENSORS_FIELD(R, hottest)};
};

#undef TOVRA_SENSORS_FIELD

// A sample begins with "{" at its very first byte: log lines and blank lines are rejected before
// any parsing.
template <typename R>
base::Expected<R, SnapshotReadError> readLine(std::string_view line) {
    if (line.empty() || line.front() != '{')
        return base::unexpected(SnapshotReadError{});
    const Json doc = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return base::unexpected(SnapshotReadError{});
    R out;
    try {
        readValue(doc, out, KeyPath());
    } catch (const Refused& r) {
        return base::unexpected(r.error);
    }
    return out;
}

}  // namespace tovra::kit::json_fields
