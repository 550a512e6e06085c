// The finder's directory walk over a tree of 1,000,000 files with the duplicate finder's default
// rules (DEFAULT exclusion patterns, recursion, files of at least 1 byte, staying on the chosen
// device), in files per second, and `find DIR -type f | wc -l` over the same tree in the same
// run. The tree is built once under the build folder and reused by later runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/duplicates/core/common/DirTraversal.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/common/ToolData.h"

namespace fs = std::filesystem;
using namespace tovra::finder;

namespace {

constexpr int FAN_OUT = 10;           // three levels of 10 folders: 1,000 leaf folders
constexpr int FILES_PER_LEAF = 1000;  // 1,000,000 files in all
constexpr uint64_t TOTAL_FILES = uint64_t{FAN_OUT} * FAN_OUT * FAN_OUT * FILES_PER_LEAF;

fs::path tree_root() {
    if (const char* dir = std::getenv("TOVRA_FINDER_BENCH_TREE")) {
        return dir;
    }
    return fs::path(TOVRA_FINDER_BENCH_DIR) / "finder-walk-1m";
}

fs::path leaf(const fs::path& root, int i) {
    return root / ("d" + std::to_string(i / 100)) / ("d" + std::to_string(i / 10 % 10)) /
           ("d" + std::to_string(i % 10));
}

// Builds the tree unless a complete one is already there. Files hold 1 to 4096 bytes so that the
// size grouping has real work to do.
void ensure_tree(const fs::path& root) {
    fs::path marker = root / ".complete";
    if (fs::exists(marker)) {
        return;
    }
    std::cerr << "building " << TOTAL_FILES << " files under " << root << " (once)...\n";
    fs::remove_all(root);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        workers.emplace_back([&] {
            std::string content(4096, 'x');
            for (int i = next++; i < FAN_OUT * FAN_OUT * FAN_OUT; i = next++) {
                fs::path dir = leaf(root, i);
                fs::create_directories(dir);
                for (int f = 0; f < FILES_PER_LEAF; ++f) {
                    fs::path file = dir / ("file-" + std::to_string(f) + ".dat");
                    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0 || ::write(fd, content.data(),
                                          static_cast<std::size_t>(1 + (i * 7 + f) % 4096)) < 0) {
                        std::perror(file.c_str());
                        std::exit(1);
                    }
                    ::close(fd);
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    std::ofstream(marker) << TOTAL_FILES << "\n";
}

uint64_t walk_once(const fs::path& root) {
    CommonToolData tool(ToolType::Duplicate);
    (void)tool.directories.set_included_paths({root});
    (void)tool.excluded_items.set_excluded_items({"DEFAULT"});
    tool.min_file_size = 1;
    tool.directories.skip_other_filesystems = true;
    if (!tool.directories.optimize_directories(tool.recurse_into_subfolders, false)) {
        std::cerr << "cannot use " << root << "\n";
        std::exit(1);
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto result = DirTraversalBuilder<>()
                      .common_data(tool)
                      .grouping_function([](const FileEntry& e) { return e.size; })
                      .stop_flag(stop)
                      .checking_method(CheckingMethod::Size)
                      .build()
                      .run();
    uint64_t files = 0;
    for (const auto& [size, group] : result.completed().grouped_files) {
        files += group.size();
    }
    return files;
}

uint64_t find_once(const fs::path& root) {
    std::string command = "find '" + root.string() + "' -type f | wc -l";
    FILE* pipe = ::popen(command.c_str(), "r");
    unsigned long long count = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%llu", &count) != 1) {
        std::cerr << "find failed\n";
        std::exit(1);
    }
    ::pclose(pipe);
    return count;
}

void BM_FinderWalk(benchmark::State& state) {
    fs::path root = tree_root();
    uint64_t files = 0;
    for (auto _ : state) {
        files = walk_once(root);
        benchmark::DoNotOptimize(files);
    }
    // The marker that says the tree is complete lies at its top and counts as one more file.
    if (files != TOTAL_FILES + 1) {
        state.SkipWithError("the walk did not see every file");
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_FindTypeF(benchmark::State& state) {
    fs::path root = tree_root();
    uint64_t files = 0;
    for (auto _ : state) {
        files = find_once(root);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

// Each pair runs after a warm-up walk, so both read a warm page cache.
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FinderWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    ensure_tree(tree_root());
    threads::set_number_of_threads(0);  // as the command-line tool does
    (void)find_once(tree_root());       // warm the caches for both contenders
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
