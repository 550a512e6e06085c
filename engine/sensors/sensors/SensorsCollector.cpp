/*
 * Runs one reader pass per call and turns its result into a snapshot: the reader's callback copies
 * the finished list into a local, which then goes to SensorsSnapshot::from.
 */
#include "engine/sensors/sensors/SensorsCollector.h"

#include <chrono>
#include <thread>

namespace tovra::sensors {

SensorsCollector::SensorsCollector()
    : SensorsCollector(std::make_unique<SensorsReader>([](const SensorsList*) {}),
                       currentPlatform) {}

SensorsCollector::SensorsCollector(std::unique_ptr<SensorsReader> reader,
                                   std::function<std::optional<Platform>()> platform)
    : reader_(std::move(reader)), platform_(std::move(platform)) {}

SensorsSnapshot SensorsCollector::read(double settle) {
    if (settle > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    std::vector<SensorItem> holder;
    // Set anew on each call because it captures this call's local; it has to run before the
    // reader's read() returns.
    reader_->callback = [&holder](const SensorsList* list) {
        holder = list ? list->sensors() : std::vector<SensorItem>{};
    };
    reader_->read();
    latest_ = std::move(holder);
    return SensorsSnapshot::from(latest_, platform_());
}

}  // namespace tovra::sensors
