// Reading the extent maps of the files a disk-usage scan asks about (regular files of at least
// one block), folder by folder, in microseconds a file: opened and closed one at a time, opened
// and closed in batches through io_uring, and the map query alone on files already open. Point
// TOVRA_EXTENT_BENCH_TREE at a tree on the file system to measure (bench/analyze.sh makes one
// on XFS, btrfs and ext4 loop mounts); times are CPU time of the benchmark's thread.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/ExtentMaps.h"

namespace fs = std::filesystem;
using namespace tovra::platform;

namespace {

struct Folder {
    int fd = -1;
    std::vector<std::string> names;
    std::vector<const char*> cnames;
};

std::vector<Folder>& folders() {
    static std::vector<Folder>* all = [] {
        auto* out = new std::vector<Folder>;
        const char* root = std::getenv("TOVRA_EXTENT_BENCH_TREE");
        if (!root)
            return out;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_directory())
                continue;
            Folder f;
            for (const auto& c : fs::directory_iterator(e.path())) {
                struct stat st {};
                if (::lstat(c.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_size >= st.st_blksize)
                    f.names.push_back(c.path().filename());
            }
            if (f.names.empty())
                continue;
            f.fd = ::open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (const auto& n : f.names)
                f.cnames.push_back(n.c_str());
            out->push_back(std::move(f));
        }
        return out;
    }();
    return *all;
}

std::size_t fileCount() {
    std::size_t n = 0;
    for (const Folder& f : folders())
        n += f.names.size();
    return n;
}

void readAll(benchmark::State& state, ExtentMaps& maps) {
    if (folders().empty()) {
        state.SkipWithError("set TOVRA_EXTENT_BENCH_TREE to a folder tree");
        return;
    }
    std::vector<ExtentMap> out;
    for (auto _ : state) {
        for (const Folder& f : folders()) {
            out.resize(f.names.size());
            maps.read(f.fd, f.cnames, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(fileCount()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_FileByFile(benchmark::State& state) {
    PlainExtentMaps maps;
    readAll(state, maps);
}

void BM_Batched(benchmark::State& state) {
    if (!RingExtentMaps::batching())
        state.SkipWithError("no io_uring here");
    RingExtentMaps maps;
    readAll(state, maps);
}

// What is left when opening and closing cost nothing.
void BM_QueryOnly(benchmark::State& state) {
    std::vector<int> fds;
    for (const Folder& f : folders())
        for (const auto& n : f.names)
            fds.push_back(::openat(f.fd, n.c_str(), O_RDONLY | O_CLOEXEC));
    if (fds.empty()) {
        state.SkipWithError("set TOVRA_EXTENT_BENCH_TREE to a folder tree");
        return;
    }
    for (auto _ : state)
        for (int fd : fds)
            benchmark::DoNotOptimize(readExtentMap(fd));
    for (int fd : fds)
        ::close(fd);
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(fds.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

BENCHMARK(BM_FileByFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Batched)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_QueryOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
