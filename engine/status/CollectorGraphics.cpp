// Graphics: the kernel's DRM devices, or nvidia-smi where the driver publishes nothing there.

#include <cmath>
#include <cstdlib>

#include "base/Process.h"
#include "engine/status/Collector.h"
#include "engine/status/LinuxSources.h"
#include "platform/SystemPrograms.h"

namespace tovra::status {
namespace ls = linux_sources;
using namespace std::chrono_literals;

// Graphics readings come from the kernel's DRM devices when there are some, and otherwise from one
// run of nvidia-smi whose CSV output is parsed into the same records. The device list is kept for
// 600 seconds while the busy and memory figures are read again on each call. With nothing cached,
// each call looks for DRM devices again before it falls back to the program.
std::vector<GPUStatus> Collector::collectGpu(TimePoint now) {
    if (cachedGPU_.empty() || !lastGPUAt_ || now - *lastGPUAt_ >= 600s) {
        auto found = ls::drmGpus(ls::sysRoot());
        if (!found.empty()) {
            // The time is stored only with a non-empty list, so a search that finds nothing is
            // repeated on the next call and leaves any earlier list in place.
            cachedGPU_ = found;
            lastGPUAt_ = now;
        }
    }
    if (!cachedGPU_.empty()) {
        // Busy percents are live: read them again, the names stay cached.
        auto live = ls::drmGpus(ls::sysRoot());
        std::vector<GPUStatus> out = cachedGPU_;
        // Devices are paired by position, not by name. Should the new reading be shorter, the
        // remaining entries keep their cached figures.
        for (std::size_t i = 0; i < out.size() && i < live.size(); ++i) {
            out[i].usage = live[i].usage;
            out[i].memory_used = live[i].memory_used;
        }
        return out;
    }
    return nvidiaGpus(runNvidiaSmi());
}

std::optional<std::string> runNvidiaSmi() {
    const std::string program = platform::systemProgram("nvidia-smi");
    if (program.empty())
        return std::nullopt;  // not installed
    base::RunOptions o;
    o.spawn.argv = {program, "--query-gpu=utilization.gpu,memory.used,memory.total,name",
                    "--format=csv,noheader,nounits"};
    o.spawn.environment = cLocaleEnv(currentEnvironmentForPrograms());
    o.spawn.err = base::Stdio::null;
    o.timeLimit = std::chrono::milliseconds(600);
    o.stopSignal = SIGKILL;
    auto r = base::runProcess(o);
    if (!r)
        return std::nullopt;  // not installed
    // An empty text, unlike nullopt, says the program exists but gave no usable answer; nvidiaGpus
    // turns the two into different notices.
    if (r.value().timedOut || !r.value().status.success())
        return std::string();
    return r.value().out;
}

std::vector<GPUStatus> nvidiaGpus(const std::optional<std::string>& output) {
    if (!output)
        return {GPUStatus{"No GPU metrics available", -1, 0, 0, 0,
                          "Install nvidia-smi or use platform-specific metrics"}};
    std::vector<GPUStatus> out;
    std::istringstream lines(*output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) {
            f.erase(0, f.find_first_not_of(" \t"));
            f.erase(f.find_last_not_of(" \t\r") + 1);
            parts.push_back(f);
        }
        if (parts.size() < 4)
            continue;
        // Text that is not a number, such as "[N/A]", counts as 0, and so do "nan" and "inf",
        // which strtod accepts.
        auto number = [](const std::string& t) {
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            return end != t.c_str() && std::isfinite(v) ? v : 0.0;
        };
        out.push_back(
            GPUStatus{parts[3], number(parts[0]), number(parts[1]), number(parts[2]), 0, ""});
    }
    if (out.empty())
        return {GPUStatus{"GPU read failed", -1, 0, 0, 0, "Verify nvidia-smi availability"}};
    return out;
}

}  // namespace tovra::status
