#include "engine/status/StatusTool.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const bool terminal = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
    if (options->json || !terminal) {
        Collector collector(watch);
        auto [snapshot, collectError] = collector.collectFull();
        snapshot.sensors_detail = collectSensorsDetail();
        return writeJSONSnapshot(collectError, snapshot);
    }
    return runDashboard(watch);
}

}  // namespace tovra::status
