/*
 * Reads one sensors line through the shared field tables; decode is read with the refusal's reason
 * dropped, so both accept exactly the same lines.
 */
#include "app/kit/sources/SensorsSnapshot.h"

#include "app/kit/sources/SensorsSnapshotFields.h"

namespace tovra::kit {

base::Expected<SensorsSnapshot, SnapshotReadError> SensorsSnapshot::read(std::string_view line) {
    return json_fields::readLine<SensorsSnapshot>(line);
}

std::optional<SensorsSnapshot> SensorsSnapshot::decode(std::string_view line) {
    auto r = read(line);
    if (!r)
        return std::nullopt;
    return std::move(r).value();
}

}  // namespace tovra::kit
