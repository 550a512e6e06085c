// Building the sensor list (key listing, catalogue matching, first readings, filters) and one
// reading pass, over a simulated controller of 1,500 keys.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/sensors/sensors/SensorsReader.h"
#include "engine/sensors/smc/SmcBackends.h"

namespace {

using namespace tovra::sensors;

// The static local runs its initialiser on the first call alone; each later call returns the same
// path, so both benchmarks read one file that is written once per process.
std::filesystem::path storeFile() {
    static const std::filesystem::path file = [] {
        auto path = std::filesystem::temp_directory_path() / "tovra-sensors-bench.json";
        nlohmann::json doc;
        doc["keys"] = nlohmann::json::array();
        const char letters[] = {'T', 'V', 'P', 'I', 'F', 'B'};
        char buf[8];
        for (int i = 0; i < 1500; ++i) {
            // The last three characters encode i, so no key repeats: 0 gives TA00, and 300 gives
            // TB2C (300 % 6 = 0, 300 / 256 = 1, 300 % 256 = 44 = 2C). Four characters and the
            // terminator fit in buf.
            std::snprintf(buf, sizeof buf, "%c%c%02X", letters[i % 6], 'A' + (i / 256) % 26,
                          i % 256);
            doc["keys"].push_back({{"key", buf}, {"type", "sp78"}, {"bytes", "2d40"}});
        }
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path) << doc.dump();
        return path;
    }();
    return file;
}

void BM_BuildSensorList(benchmark::State& state) {
    for (auto _ : state) {
        Smc smc(openSimulatedSmc(storeFile()), [](const std::string&) {});
        SensorsReader reader([](const SensorsList*) {}, smc, std::nullopt, [] { return 0.0; });
        benchmark::DoNotOptimize(reader.list().sensors().size());
    }
}
BENCHMARK(BM_BuildSensorList)->Unit(benchmark::kMillisecond);

void BM_ReadingPass(benchmark::State& state) {
    Smc smc(openSimulatedSmc(storeFile()), [](const std::string&) {});
    // Built outside the loop, so the timing covers read() alone and not the listing.
    SensorsReader reader([](const SensorsList*) {}, smc, std::nullopt, [] { return 0.0; });
    for (auto _ : state)
        reader.read();
}
BENCHMARK(BM_ReadingPass)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
