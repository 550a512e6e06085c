/*
 * Picks a mode from the parsed options and returns the process exit status. Help comes first, then
 * the stream, which wins over --json, then the one-shot document, and the dashboard when none of
 * those applies. Messages about bad input go to standard error, leaving standard output for the
 * document.
 */
#include "engine/status/StatusTool.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Fd.h"
#include "engine/status/Collector.h"
#include "engine/status/Dashboard.h"
#include "engine/status/StatusArgs.h"
#include "engine/status/Watch.h"

namespace tovra::status {

int runStatusTool(int argc, char** argv) {
    std::string error;
    auto options = parseStatusArgs(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        (void)base::writeAll(STDERR_FILENO,
                             error + "\nUse 'tovra status --help' for usage information\n");
        return 1;
    }
    if (options->help) {
        (void)base::writeAll(STDOUT_FILENO, kStatusUsage);
        return 0;
    }
    const ProcessWatchOptions watch{options->procCpuAlerts, options->procCpuThreshold,
                                    options->procCpuWindow};
    if (options->watch) {
        // Checked in this branch only, so the other modes ignore --interval, even a malformed one.
        auto interval = parseWatchInterval(options->interval, error);
        if (!interval) {
            (void)base::writeAll(STDERR_FILENO,
                                 error + "\nUse 'tovra status --help' for usage information\n");
            return 1;
        }
        Collector collector(watch);
        runWatch(collector, *interval);
        return 0;
    }
    struct stat st {};
    // A pipe, a regular file or a failed fstat selects the JSON document.
    const bool terminal = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
    if (options->json || !terminal) {
        // The app asks for one reading alone through the environment, which leaves the command
        // line as people use it.
        std::optional<Reading> reading;
        // An empty variable counts as unset, which means the full document.
        if (const char* name = std::getenv("TOVRA_STATUS_READING"); name && *name) {
            reading = readingNamed(name);
            if (!reading) {
                (void)base::writeAll(STDERR_FILENO,
                                     std::string("status: unknown reading \"") + name +
                                         "\" in TOVRA_STATUS_READING (health, cpu, memory, "
                                         "disk or temperature)\n");
                return 1;
            }
        }
        Collector collector(watch);
        auto [snapshot, collectError] =
            reading ? collector.collectReading(*reading) : collector.collectFull();
        // The sensors helper is a separate program that may take up to 3 seconds, so it is run
        // only for the full document and the temperature reading.
        if (!reading || *reading == Reading::temperature)
            snapshot.sensors_detail = collectSensorsDetail();
        return writeJSONSnapshot(collectError, snapshot, reading);
    }
    return runDashboard(watch);
}

}  // namespace tovra::status
