/*
 * Keeps one process-wide, mutex-guarded map of named temperature sources that callers fill, count
 * and empty as a whole.
 */
#include "engine/sensors/sensors/HidSources.h"

#include <mutex>

namespace tovra::sensors {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<HidSensorSource>> sources;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void registerHidSource(const std::string& name, std::shared_ptr<HidSensorSource> source) {
    std::lock_guard lock(registry().mutex);
    registry().sources[name] = std::move(source);
}

std::size_t hidSourceCount() {
    std::lock_guard lock(registry().mutex);
    return registry().sources.size();
}

void AppleSiliconSensorsReset() {
    std::map<std::string, std::shared_ptr<HidSensorSource>> dropped;
    {
        std::lock_guard lock(registry().mutex);
        // Swapping the map out empties it under the lock, while the resets run after release, so a
        // reset() that calls back into this registry cannot deadlock.
        dropped.swap(registry().sources);
    }
    for (auto& [name, source] : dropped)
        source->reset();
}

}  // namespace tovra::sensors
