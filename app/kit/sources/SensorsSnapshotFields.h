/*
 * Ties the JSON keys of a sensors sample to record members at compile time, for both the streaming
 * and the document reader. The sample's table leads to the row tables through its members' types,
 * so a row is checked by the same rules as the whole.
 */
#pragma once

// The sensors sample's field table, shared with the status reader, which reads the same record
// under its "sensors_detail" key.

#include "app/kit/sources/JsonFieldStream.h"
#include "app/kit/sources/JsonFields.h"
#include "app/kit/sources/SensorsSnapshot.h"

namespace tovra::kit::json_fields {

// The key is the member's own name turned into text, so renaming a member also changes the JSON
// key it is read from.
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
    // The double members take 1200 as well as 1200.5, but the text "1200" is refused as the wrong
    // type.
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
    // Order matters when several fields are broken: with both "fans" and "power" missing, the
    // refusal names "fans", which is listed first.
    static constexpr std::tuple list{
        TOVRA_SENSORS_FIELD(R, platform), TOVRA_SENSORS_FIELD(R, temperatures),
        TOVRA_SENSORS_FIELD(R, fans),     TOVRA_SENSORS_FIELD(R, power),
        TOVRA_SENSORS_FIELD(R, voltage),  TOVRA_SENSORS_FIELD(R, current),
        TOVRA_SENSORS_FIELD(R, summary),  TOVRA_SENSORS_FIELD(R, hottest)};
};

#undef TOVRA_SENSORS_FIELD

}  // namespace tovra::kit::json_fields
