// What an apply of `clean` asks its exclusions for every recorded entry: is this path, or a
// folder holding it, one the user excluded? 100,000 entries against 100,000 exclusions, the
// case that took minutes when each entry was compared with every exclusion (goal: under 2 s).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/runner/PathSet.h"

namespace {

std::vector<std::string> entries(int n) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back("/home/user/.cache/app" + std::to_string(i / 1000) + "/d" +
                      std::to_string(i / 100 % 10) + "/f" + std::to_string(i % 100));
    return out;
}

void BM_ExcludedEntries(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> recorded = entries(n);
    // Half of them files of the scan, half paths it never saw.
    std::vector<std::string> excluded;
    for (int i = 0; i < n; ++i)
        excluded.push_back(i % 2 == 0 ? recorded[static_cast<std::size_t>(i)]
                                      : recorded[static_cast<std::size_t>(i)] + ".never-seen");
    for (auto _ : state) {
        const tovra::engine::PathSet set(excluded);
        std::size_t kept = 0;
        for (const std::string& path : recorded)
            kept += set.covers(path);
        benchmark::DoNotOptimize(kept);
        if (kept != static_cast<std::size_t>((n + 1) / 2))
            state.SkipWithError("wrong count of excluded entries");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ExcludedEntries)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
