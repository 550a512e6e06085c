// Reading one desktop entry whose line is `=` and then N MiB of blanks: a launcher is anyone's
// file (a package's, a flatpak export, the user's own), and the Uninstall list, its leftovers and
// the Optimize tasks all read it. Reports the time per read; goal: linear in the line, the 4 MiB
// line within 50 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "base/tests/TempDir.h"
#include "engine/runner/uninstall/LauncherFiles.h"

namespace {

void BM_LauncherBlankLine(benchmark::State& state) {
    tovra::base::TempDir dir;
    const auto file = dir.path() / "blanks.desktop";
    tovra::base::writeFile(
        file, "[Desktop Entry]\n=" + std::string(std::size_t(state.range(0)) << 20, ' ') +
                  "\nName=Blanks\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(tovra::engine::readLauncher(file));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * (state.range(0) << 20));
}
BENCHMARK(BM_LauncherBlankLine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
