/*
 * Sums a weight per privacy section in a map, so the map's size gives the apps and its values add
 * up to the traces.
 */
#include "app/kit/features/smartscan/PrivacyTraces.h"

#include <map>
#include <string>

namespace tovra::kit {

PrivacyTraces PrivacyTraces::of(const std::vector<EngineEvent>& events) {
    std::map<std::string, qint64> bySection;
    for (const EngineEvent& e : events) {
        const auto* item = e.get<EngineEvent::Item>();
        if (!item || item->provisional || !item->selectedByDefault ||
            item->section.rfind("privacy_", 0) != 0)
            continue;
        // An item with 12 rows and a count of 3 adds 12; with rows missing or 0 it adds 3.
        const qint64 weight = item->rows && *item->rows > 0 ? *item->rows : item->count;
        bySection[item->section] += weight;
    }
    PrivacyTraces out;
    out.apps = static_cast<qint64>(bySection.size());
    for (const auto& [section, n] : bySection)
        out.traces += n;
    return out;
}

}  // namespace tovra::kit
