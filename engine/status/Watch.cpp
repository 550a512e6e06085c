/*
 * Writes collected snapshots as JSON: a compact line per round for the stream, or one indented
 * document for the one-shot mode. Collection errors go to standard error and do not hold back data
 * that did arrive. The sensors part locates and runs a helper program and returns its JSON text,
 * or an empty string on failure.
 */
#include "engine/status/Watch.h"

#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/Fd.h"
#include "base/Process.h"

namespace tovra::status {
namespace fs = std::filesystem;

void runWatch(Collector& collector, std::chrono::nanoseconds interval) {
    CollectionSchedule schedule;
    for (;;) {
        const CollectionMode mode = schedule.nextMode(std::chrono::system_clock::now());
        // Taken before recordResult gets the schedule, so the test at the end of the round can
        // tell whether this round brought the first snapshot.
        const bool firstSnapshot = !schedule.hasSnapshot;
        CollectionResult result = collector.collectMode(mode);
        recordResult(schedule, result);
        if (result.error)
            (void)base::writeAll(STDERR_FILENO, "status: collect failed: " + *result.error + "\n");
        if (result.data.collected_at != TimePoint{}) {
            // A snapshot with a non-finite number yields no text; its line is skipped and the
            // stream goes on.
            auto json = snapshotJson(result.data, false);
            // A reader that went away ends the stream quietly; SIGPIPE would kill it instead.
            if (json && !base::writeAllNoSigpipe(STDOUT_FILENO, *json + "\n"))
                return;
        }
        // After a first fast snapshot the next round starts at once instead of an interval later.
        if (firstSnapshot && schedule.hasSnapshot && mode == CollectionMode::fast)
            continue;
        // The pause follows the work, so rounds start the interval plus the collection time apart.
        std::this_thread::sleep_for(interval);
    }
}

int writeJSONSnapshot(const std::optional<std::string>& error, const MetricsSnapshot& snapshot,
                      std::optional<Reading> reading) {
    if (error)
        (void)base::writeAll(STDERR_FILENO, "status: collect failed: " + *error + "\n");
    // Only missing data makes the run fail here; an error that came with data still leads to a
    // document and status 0.
    if (reading ? !hasData(snapshot, *reading) : !hasData(snapshot)) {
        if (!error)
            (void)base::writeAll(STDERR_FILENO, "status: collect failed: no metrics collected\n");
        return 1;
    }
    auto json = reading ? readingJson(snapshot, *reading, true) : snapshotJson(snapshot, true);
    if (!json) {
        (void)base::writeAll(STDERR_FILENO, "error encoding JSON: a number is not finite\n");
        return 1;
    }
    (void)base::writeAllNoSigpipe(STDOUT_FILENO, *json + "\n");
    return 0;
}

std::string sensorsBinary() {
    if (const char* bin = std::getenv("TOVRA_SENSORS_BIN"); bin && *bin)
        return bin;
    std::error_code ec;
    // The link names the real program file, whatever path or symlink started it.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    return (self.parent_path() / "tovra-sensors").string();
}

std::string collectSensorsDetail() {
    const std::string bin = sensorsBinary();
    std::error_code ec;
    if (bin.empty() || !fs::exists(bin, ec) || fs::is_directory(bin, ec))
        return "";
    base::RunOptions o;
    o.spawn.argv = {bin, "--json"};
    o.spawn.err = base::Stdio::null;
    o.timeLimit = std::chrono::seconds(3);
    o.killAfter = std::chrono::milliseconds(200);
    o.stopSignal = SIGKILL;
    auto r = base::runProcess(o);
    if (!r || r.value().timedOut || !r.value().status.success())
        return "";
    // The text is carried as raw JSON, so malformed or empty output must be dropped here.
    if (!nlohmann::json::accept(r.value().out))
        return "";
    std::string out = r.value().out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace tovra::status
