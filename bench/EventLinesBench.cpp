// How fast a tool can put event lines on the wire: building the line (envelope, escaping) and
// writing it to a descriptor.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/common/EventWriter.h"

using namespace tovra::engine;
using tovra::base::JsonEscaping;

namespace {

// Strings, numbers, a boolean and a null are mixed so that each kind of value is formatted. The
// index changes the id, path and byte count.
Fields typicalItem(int i) {
    return {{"section", "caches"},
            {"id", "item-" + std::to_string(i)},
            {"path", "/home/user/.cache/some app/Cache Data/f_" + std::to_string(i)},
            {"bytes", 123456789 + i},
            {"selected", true},
            {"note", nullptr}};
}

void BM_BuildLine(benchmark::State& state) {
    // The argument is cast straight to the enum, so the 0 and 1 registered below must stay in step
    // with its values.
    auto escaping = static_cast<JsonEscaping>(state.range(0));
    // Descriptor -1 will do because this benchmark calls line() and does not emit.
    EventWriter writer(-1, "r_0123456789ab", {escaping, false});
    // Built once outside the loop, so the time covers turning fields into text and not filling
    // them.
    Fields fields = typicalItem(42);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string line = writer.line("item", fields);
        bytes += line.size();
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BuildLine)->Arg(0)->Arg(1)->ArgNames({"htmlSafe"});

void BM_EmitToDevNull(benchmark::State& state) {
    // /dev/null discards the data, which keeps disk speed out of the result.
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    EventWriter writer(fd, "r_0123456789ab");
    int i = 0;
    // Unlike in BM_BuildLine, the fields are built anew inside the timed loop, so their cost is
    // part of each emit.
    for (auto _ : state)
        writer.emit("item", typicalItem(i++));
    state.SetItemsProcessed(state.iterations());
    ::close(fd);
}
BENCHMARK(BM_EmitToDevNull);

// A folder row as the analyzer sends one per child (100,000 for a large folder): an object built
// and written, against the same line written from a field list.
const std::string kRowPath = "/home/user/Downloads/flat/item004217.bin";

void BM_RowFromObject(benchmark::State& state) {
    EventWriter writer(-1, "r_0123456789ab", {JsonEscaping::htmlSafe, false});
    std::string line;
    for (auto _ : state) {
        // The object is created within the loop on purpose: its construction is the cost being
        // compared with the field list.
        Fields f = Fields::object();
        f["list"] = "tree";
        f["path"] = kRowPath;
        f["name"] = "item004217.bin";
        f["parent"] = "/home/user/Downloads/flat";
        f["depth"] = 1;
        f["bytes"] = std::int64_t{40960};
        f["state"] = "complete";
        f["isDir"] = false;
        f["provisional"] = false;
        f["lastAccess"] = "2026-01-31T23:59:07Z";
        line = writer.line("entry", f);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowFromObject);

void BM_RowFromFieldList(benchmark::State& state) {
    EventWriter writer(-1, "r_0123456789ab", {JsonEscaping::htmlSafe, false});
    std::string line;
    for (auto _ : state) {
        // Same ten names, values and order as in BM_RowFromObject; change both together or the two
        // times no longer compare. The view of kRowPath stays valid because that string lives as
        // long as the program.
        const Field f[] = {{"list", "tree"},           {"path", std::string_view(kRowPath)},
                           {"name", "item004217.bin"}, {"parent", "/home/user/Downloads/flat"},
                           {"depth", std::int64_t{1}}, {"bytes", std::int64_t{40960}},
                           {"state", "complete"},      {"isDir", false},
                           {"provisional", false},     {"lastAccess", "2026-01-31T23:59:07Z"}};
        line = writer.flatLine("entry", f);
        benchmark::DoNotOptimize(line);
    }
    // One item is one row, so the items per second of the two row benchmarks can be compared
    // directly.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowFromFieldList);

}  // namespace

BENCHMARK_MAIN();
