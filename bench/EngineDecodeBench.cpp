// How fast the app takes in an engine's event stream: a fake engine `cat`s a generated file of
// 1,000,000 mixed event lines through ProcessEngine (child process, pipe, line cutting, decoding,
// batches to the main thread). `jq -c . FILE >/dev/null` on the same file is the peer.
//
// Usage: bench-engine-decode [lines] [pace-ms]   (default 1000000 lines and the engine's own read
// pace; the goal is >= 200,000 lines/s and faster than jq)
//        bench-engine-decode --analyze ENGINE_DIR FOLDER [pace-ms]   (the real analyzer's stream)
// The CPU time of a run is the app's cost of the intake whatever the machine's load: reader
// thread, pipe and the consumer's turns.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/ProcessEngine.h"

using namespace tovra::kit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The remainder of i by 20 picks the event kind: 0 to 4 give one progress, section, section_end,
// warning or entry line, and 5 to 19 give items. A million lines thus hold 50,000 of each of the
// first five and 750,000 items. The text depends on i alone, so every contender reads identical
// bytes. The newline is left to the caller.
std::string line(long i) {
    const std::string n = std::to_string(i);
    const std::string env = "{\"v\":1,\"ts\":\"2026-03-01T10:00:00Z\",\"run\":\"r_0123456789ab\",";
    switch (i % 20) {
        case 0:
            // Byte counts outgrow a signed 32-bit integer in a full run: at i = 999,980 the value
            // is 4,095,918,080.
            return env + "\"type\":\"progress\",\"section\":\"caches\",\"done\":" + n +
                   ",\"total\":1000000,\"current\":\"/home/user/.cache/app " + n +
                   "\",\"bytes\":" + std::to_string(i * 4096) + "}";
        // The title carries raw multi-byte UTF-8, while the item's note spells its accents as JSON
        // escapes, so the decoder meets both forms.
        case 1:
            return env + "\"type\":\"section\",\"id\":\"s" + n +
                   "\",\"title\":\"Caches of Ünïcode app\",\"needsAdmin\":false,\"group\":\"user\","
                   "\"path\":\"/home/user/.cache\"}";
        case 2:
            return env + "\"type\":\"section_end\",\"id\":\"s" + n + "\"}";
        case 3:
            return env +
                   "\"type\":\"warning\",\"section\":\"logs\",\"message\":\"cannot read "
                   "/var/log/x" +
                   n + ": permission denied\",\"fatal\":false}";
        case 4:
            return env +
                   "\"type\":\"entry\",\"list\":\"tree\",\"path\":\"/home/user/Projects/app/"
                   "node_modules/pkg" +
                   n + "\",\"name\":\"pkg" + n +
                   "\",\"parent\":\"/home/user/Projects/app/node_modules\",\"depth\":3,\"bytes\":" +
                   std::to_string(i * 17) +
                   ",\"state\":\"complete\",\"isDir\":true,\"provisional\":false}";
        default:
            return env + "\"type\":\"item\",\"section\":\"caches\",\"id\":\"item-" + n +
                   "\",\"label\":\"Cache Data " + n +
                   "\",\"path\":\"/home/user/.cache/some app/"
                   "Cache Data/f_" +
                   n + "\",\"bytes\":" + std::to_string(123456789 + i) +
                   ",\"sizeKnown\":true,\"count\":12,\"selectedByDefault\":true,"
                   "\"selectable\":true,\"provisional\":false,\"risk\":\"safe\",\"modified\":"
                   "\"2026-02-27T09:12:44Z\",\"note\":\"\\u00e9t\\u00e9 \\\"quoted\\\"\"}";
    }
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Linux gives ru_maxrss in KiB. It is a high-water mark since the process began, so it cannot be
// narrowed to one phase of a run.
long maxRssKiB(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_maxrss;
}

// RUSAGE_SELF sums all threads of this process and leaves out children, so the engine's own CPU
// time is not counted.
long long cpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Each part is cut to whole milliseconds: 1 s and 234,567 µs become 1234.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// Wall time of `jq -c . file >/dev/null`, or a negative value when jq cannot be run.
double timeJq(const fs::path& file) {
    // The child inherits a copy of any unflushed stdout text, and freopen would write that copy
    // out a second time.
    std::fflush(stdout);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* devnull = std::freopen("/dev/null", "w", stdout);
        (void)devnull;
        // The name is looked up in PATH. On success execlp does not return, so the next line is
        // reached just when jq could not be started.
        execlp("jq", "jq", "-c", ".", file.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent; the non-zero
        // status makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // The time includes fork, exec and jq's startup, which weigh more the shorter the file is.
    return seconds(Clock::now() - start);
}

}  // namespace

// The analyzer's own stream, which writes a line at a time: `analyze --depth 3 FOLDER` run
// through ProcessEngine into a consumer that only counts, the intake's cost apart from any screen.
int analyzeFolder(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ProcessEngine engine(QString::fromLocal8Bit(argv[2]), std::nullopt);
    if (argc > 4)
        engine.setReadPace(std::chrono::milliseconds(std::atol(argv[4])));
    // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tovra-bench-XXXXXX";
    const fs::path cache = mkdtemp(tmpl);
    long events = 0, batches = 0;
    std::size_t largest = 0;
    std::optional<EngineError> failure;
    const long long cpuBefore = cpuMs();
    const auto start = Clock::now();
    auto run = engine.run("analyze", {"--depth", "3", QString::fromLocal8Bit(argv[3])},
                          {{"TOVRA_CACHE_DIR", QString::fromStdString(cache.string())}});
    // Connected right after run() with no event loop turn in between, since a signal emitted
    // before the connection would be missed. No receiver object is given, so the lambda runs in
    // the emitting thread; the plain counters rely on that being the main thread.
    QObject::connect(run.get(), &EngineRun::events, [&](const EngineEventBatch& batch) {
        events += static_cast<long>(batch.size());
        largest = std::max(largest, batch.size());
        ++batches;
    });
    // This quit is what ends app.exec(), for a failed run as well as a good one.
    QObject::connect(run.get(), &EngineRun::finished, [&](const std::optional<EngineError>& error) {
        failure = error;
        app.quit();
    });
    app.exec();
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf(
        "analyze %s: %ld events in %ld batches (largest %zu), %.3f s, app_cpu_ms=%lld "
        "peak_kib=%ld%s load=%s\n",
        argv[3], events, batches, largest, seconds(Clock::now() - start), cpuMs() - cpuBefore,
        maxRssKiB(RUSAGE_SELF), failure ? " (run FAILED)" : "", load.c_str());
    fs::remove_all(cache);
    return failure ? 1 : 0;
}

int main(int argc, char** argv) {
    // With fewer than four arguments the flag falls through to the generated stream, where atol
    // reads it as 0 and the default line count stays.
    if (argc >= 4 && std::string_view(argv[1]) == "--analyze")
        return analyzeFolder(argc, argv);
    // scripts/bench hands every benchmark its own arguments; only a plain count is ours.
    long lines = 1000000;
    if (argc > 1 && std::atol(argv[1]) > 0)
        lines = std::atol(argv[1]);
    // Empty means no pace was given and the engine keeps its own; 0 is a pace one can ask for,
    // hence the >= 0 test below.
    std::optional<std::chrono::milliseconds> pace;
    if (argc > 2 && std::atol(argv[2]) >= 0)
        pace = std::chrono::milliseconds(std::atol(argv[2]));
    QCoreApplication app(argc, argv);

    char tmpl[] = "/tmp/tovra-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path file = dir / "events.jsonl";
    {
        // The inner scope closes the stream, so all lines are flushed before the size is taken and
        // the file is read back.
        std::ofstream out(file, std::ios::binary);
        for (long i = 0; i < lines; ++i)
            out << line(i) << '\n';
    }
    const fs::path engineDir = dir / "engine";
    fs::create_directory(engineDir);
    {
        // The script must be closed before it is run, because Linux refuses to execute a file
        // still open for writing. It ignores its arguments, and exec puts cat in the shell's
        // place, leaving no bash between file and pipe.
        std::ofstream script(engineDir / "tovra");
        script << "#!/bin/bash\nexec cat \"$TOVRA_BENCH_FILE\"\n";
    }
    // A file made by ofstream has no execute bit, so it is added here.
    fs::permissions(engineDir / "tovra", fs::perms::owner_all);
    const auto bytes = fs::file_size(file);

    // In-process decoding alone, for reference: no process, no pipe, no event loop.
    {
        // The time includes reading the file with getline; has_value adds 1 for each line that
        // decodes and 0 for the others.
        std::ifstream in(file, std::ios::binary);
        std::string l;
        long decoded = 0;
        auto start = Clock::now();
        while (std::getline(in, l))
            decoded += EngineEvent::decode(l).has_value();
        double s = seconds(Clock::now() - start);
        std::printf("decode only      : %ld of %ld lines in %.3f s = %.0f lines/s\n", decoded,
                    lines, s, static_cast<double>(lines) / s);
    }

    ProcessEngine engine(QString::fromStdString(engineDir.string()), std::nullopt);
    if (pace)
        engine.setReadPace(*pace);
    long events = 0, batches = 0;
    // Sampled after the decode pass, so that work stays out of the intake's CPU figure.
    const long long cpuBefore = cpuMs();
    std::optional<EngineError> failure;
    auto start = Clock::now();
    auto run = engine.run("clean", {"--dry-run"},
                          {{"TOVRA_BENCH_FILE", QString::fromStdString(file.string())}});
    QObject::connect(run.get(), &EngineRun::events, [&](const EngineEventBatch& batch) {
        events += static_cast<long>(batch.size());
        ++batches;
    });
    QObject::connect(run.get(), &EngineRun::finished, [&](const std::optional<EngineError>& error) {
        failure = error;
        app.quit();
    });
    app.exec();
    // Both clocks are read before jq starts, or its run would be added to the wall time.
    const double runSeconds = seconds(Clock::now() - start);
    const long long runCpuMs = cpuMs() - cpuBefore;

    const double jqSeconds = timeJq(file);

    std::printf("file             : %ld lines, %.1f MiB\n", lines,
                static_cast<double>(bytes) / (1024.0 * 1024.0));
    // The rate divides the lines written, not the events received; lost events show in the count
    // and fail the goal below.
    std::printf("ProcessEngine    : %ld events in %ld batches, %.3f s = %.0f lines/s%s\n", events,
                batches, runSeconds, static_cast<double>(lines) / runSeconds,
                failure ? " (run FAILED)" : "");
    {
        std::ifstream loadavg("/proc/loadavg");
        std::string load;
        std::getline(loadavg, load);
        std::printf("load average     : %s\n", load.c_str());
    }
    std::printf("app CPU          : %lld ms (user + system, reader and consumer)\n", runCpuMs);
    // The peak also covers the decode pass above, not the engine run alone.
    std::printf("peak memory      : %ld KiB (this process, maxrss)\n", maxRssKiB(RUSAGE_SELF));
    if (jqSeconds >= 0) {
        std::printf("jq -c . FILE     : %.3f s = %.0f lines/s (peer)\n", jqSeconds,
                    static_cast<double>(lines) / jqSeconds);
        // Above 1 means the app was faster: 3 s for jq against 1.5 s here prints 2.00x.
        std::printf("ratio            : %.2fx jq's speed\n", jqSeconds / runSeconds);
    } else {
        std::printf("jq -c . FILE     : jq not available\n");
    }
    // A million lines must arrive within 5 s. When jq could not be timed, its part of the goal
    // counts as met.
    const bool ok = !failure && events == lines &&
                    static_cast<double>(lines) / runSeconds >= 200000 &&
                    (jqSeconds < 0 || runSeconds < jqSeconds);
    std::printf("goal (>= 200,000 lines/s, faster than jq): %s\n", ok ? "met" : "NOT met");
    fs::remove_all(dir);
    // The exit code reports a failed run or a wrong event count; missing the speed goal still
    // exits with 0.
    return failure || events != lines ? 1 : 0;
}
