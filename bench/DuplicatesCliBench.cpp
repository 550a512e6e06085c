// The work tovra-duplicates does around the finder: choosing the kept copy of every group and
// ordering the groups, writing the preview list and the plan, and reading a plan back.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "base/tests/TempDir.h"
#include "engine/duplicates/cli/KeepOrder.h"
#include "engine/duplicates/cli/Plan.h"

using namespace tovra::duplicates;
namespace fs = std::filesystem;

namespace {

// Groups of three copies spread over the places the keep order looks at.
std::vector<Group> rawGroups(std::size_t count) {
    // Group i takes three of these four places, starting at i % 4: group 0 gets the first three,
    // group 3 the fourth, first and second. Only the first place lies under the originals folder
    // the callers set, so groups 1, 5, 9 and so on have no copy there.
    static const char* places[] = {"/home/u/Pictures/2023/", "/home/u/Downloads/",
                                   "/home/u/Backup/P.photoslibrary/originals/",
                                   "/home/u/Documents/old copies/"};
    std::vector<Group> groups;
    groups.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char hash[17];
        // Sixteen hex digits and the terminator fill the buffer exactly. The product differs for
        // each index at these counts, so no two groups share a hash; group 1 starts with
        // 000000009e3779b1.
        std::snprintf(hash, sizeof hash, "%016zx", i * 2654435761u);
        Group g{"", std::string(hash) + "deadbeefdeadbeef", {}};
        for (std::size_t c = 0; c < 3; ++c) {
            Member m;
            m.path = std::string(places[(i + c) % 4]) + "IMG_" + std::to_string(i) + ".jpg";
            // The size depends on the group alone, since copies of one file must agree. It repeats
            // every 977 groups, so groups 0 and 977 tie at 1,000,000 bytes.
            m.bytes = 1'000'000 + (i % 977) * 1000;
            // Here the copies do differ: those of group 0 get the offsets 0, 13 and 26.
            m.modified = 1'600'000'000 + (i * 7 + c * 13) % 100000;
            g.members.push_back(std::move(m));
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

// Takes the steps BM_KeepOrderAndGroupOrder times, so that the preview and plan benchmarks can
// start from finished groups outside their loops. A group for which finish_group returns nothing
// is left out before the ordering.
std::vector<Group> finished(std::size_t count) {
    ScanOptions options;
    options.home = "/home/u";
    options.originals = {"/home/u/Pictures"};
    std::vector<Group> groups;
    for (auto& g : rawGroups(count)) {
        if (auto f = scan::finish_group(std::move(g), options))
            groups.push_back(std::move(*f));
    }
    scan::order_and_name(groups);
    return groups;
}

void BM_KeepOrderAndGroupOrder(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    ScanOptions options;
    options.home = "/home/u";
    options.originals = {"/home/u/Pictures"};
    const auto raw = rawGroups(count);
    for (auto _ : state) {
        state.PauseTiming();
        // finish_group is handed its groups by move, so every iteration needs an intact copy;
        // making it stays off the clock.
        auto copy = raw;
        state.ResumeTiming();
        std::vector<Group> groups;
        groups.reserve(count);
        for (auto& g : copy) {
            if (auto f = scan::finish_group(std::move(g), options))
                groups.push_back(std::move(*f));
        }
        scan::order_and_name(groups);
        benchmark::DoNotOptimize(groups.data());
    }
    // Items are groups here, while the two benchmarks below count three copies a group.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_KeepOrderAndGroupOrder)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SavePreview(benchmark::State& state) {
    tovra::base::TempDir tmp;
    ::setenv("TOVRA_CACHE_DIR", tmp.path().c_str(), 1);
    const auto groups = finished(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!plan::save_preview("r_be", false, groups))
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groups.size() * 3));
    ::unsetenv("TOVRA_CACHE_DIR");
}
BENCHMARK(BM_SavePreview)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteAndReadPlan(benchmark::State& state) {
    tovra::base::TempDir tmp;
    const auto groups = finished(static_cast<std::size_t>(state.range(0)));
    const fs::path file = tmp.path() / "plan.json";
    for (auto _ : state) {
        // One iteration is a write and the read of that same file, so the reported time is the sum
        // of both.
        if (!plan::write_plan(file, "r_be", false, "1.0", groups))
            state.SkipWithError("write");
        auto read = plan::read_plan(file, "1.0", 900);
        if (!read)
            state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * groups.size() * 3));
}
BENCHMARK(BM_WriteAndReadPlan)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
