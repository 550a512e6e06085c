// Reading one line of `tovra status --watch` into a StatusSnapshot, as the health screen does
// every second: from the text by the field tables (what the app runs), and through a parsed
// document read by the same tables (what it ran before). The line is shaped like the tool's on
// a busy 8-core machine: per-core figures, two minutes of network history, ten processes.
// Usage: bench-status-read

#include <benchmark/benchmark.h>

#include <string>

#include "app/kit/sources/StatusSnapshotFields.h"

using namespace tovra::kit;

namespace {

// Builds the input both benchmarks read, so their times are for the same bytes. The three repeated
// parts are joined first, then spliced between raw string literals; no literal holds a newline, so
// the result stays one line.
std::string watchLine() {
    std::string cores, history, processes;
    // The comma goes before each element except the first, which keeps the arrays valid JSON. The
    // eight figures run from 37.5 (i = 0) to 88.25 (i = 7), and to_string writes them with six
    // decimals, as in 37.500000.
    for (int i = 0; i < 8; ++i)
        cores += (i ? "," : "") + std::to_string(37.5 + i * 7.25);
    // The values cycle through 17 steps from 0 to 0.2. The same text serves as both rx_history and
    // tx_history below, so the line carries 240 of these numbers.
    for (int i = 0; i < 120; ++i)
        history += (i ? "," : "") + std::to_string(0.0125 * (i % 17));
    for (int i = 0; i < 10; ++i)
        processes += std::string(i ? "," : "") + R"({"pid":)" + std::to_string(4100 + i) +
                     R"(,"ppid":1,"name":"cc1plus","command":"/usr/lib/gcc/cc1plus -O2 x.cpp",)" +
                     R"("cpu":)" + std::to_string(99.5 - i) + R"(,"memory":1.25,"memory_bytes":)" +
                     std::to_string(200000000 + i) + "}";
    return R"({"collected_at":"2026-03-01T14:05:09Z","host":"build","platform":"linux 6.1",)"
           R"("uptime":"3d 2h","uptime_seconds":266400,"procs":412,"hardware":{"model":"VM",)"
           R"("cpu_model":"EPYC","total_ram":"24 GB","disk_size":"100 GB","os_version":"12",)"
           R"("refresh_rate":""},"health_score":72,"health_score_msg":"Busy",)"
           R"("cpu":{"usage":96.5,"per_core":[)" +
           cores +
           R"(],"per_core_estimated":false,"load1":12.5,"load5":10.25,"load15":8.5,)"
           R"("core_count":8,"logical_cpu":8,"p_core_count":0,"e_core_count":0},"gpu":null,)"
           R"("memory":{"used":9000000000,"total":25000000000,"available":16000000000,)"
           R"("used_percent":36,"swap_used":0,"swap_total":0,"cached":7000000,"pressure":"normal"},)"
           R"("disks":[{"mount":"/","device":"/dev/vda","used":10,"total":100,"used_percent":10,)"
           R"("fstype":"ext4","external":false,"smart_status":"unknown"}],"trash_size":0,)"
           R"("trash_approx":false,"disk_io":{"read_rate":0.5,"write_rate":12.5},)"
           R"("network":[{"name":"eth0","rx_rate_mbs":1.5,"tx_rate_mbs":0.25,"ip":"10.0.0.2"}],)"
           R"("network_history":{"rx_history":[)" +
           history + R"(],"tx_history":[)" + history +
           R"(]},"proxy":{"enabled":false,"type":"","host":""},"batteries":null,)"
           R"("thermal":{"cpu_temp":71.5,"gpu_temp":0,"battery_temp":0,"fan_speed":0,)"
           R"("fan_count":0,"system_power":0,"adapter_power":0,"battery_power":0},)"
           R"("sensors":null,"bluetooth":[],"top_processes":[)" +
           processes +
           R"(],"process_collected_at":"2026-03-01T14:05:09Z","process_stale":false,)"
           R"("zombie_count":0,"zombie_parents":null,"zombie_parents_complete":true,)"
           R"("process_watch":{"window":"5m0s"},"process_alerts":[]})";
}

// The line is built before the loop, so only the read is timed. The result is tested because a
// refused line would otherwise pass for a very fast read.
void fromText(benchmark::State& state) {
    const std::string line = watchLine();
    for (auto _ : state) {
        auto s = StatusSnapshot::read(line);
        if (!s)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(s);
    }
    // Iterations times line length lets the library print bytes per second; the other benchmark
    // counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<long>(line.size()));
}

void throughDocument(benchmark::State& state) {
    const std::string line = watchLine();
    for (auto _ : state) {
        // Parsing sits inside the loop because building the document is part of this route's cost.
        const auto doc = json_fields::Json::parse(line);
        StatusSnapshot s;
        // The fields are filled into a fresh snapshot on each pass, starting from an empty key
        // path, the document's root.
        json_fields::readValue(doc, s, json_fields::KeyPath());
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(line.size()));
}

}  // namespace

BENCHMARK(fromText);
BENCHMARK(throughDocument);
BENCHMARK_MAIN();
