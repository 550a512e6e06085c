// What the status tool reads from outside: /proc and sysfs (a process names itself, a device
// or driver names its files' values, a user mounts where they like), the output of the programs
// it asks (the process table, Bluetooth, the power and disk reports, the desktop's proxy
// settings) and its preferences file. The first byte picks the reader. For the trees of /proc
// and /sys, each line of the rest is a file below the root: its path, a tab, its one line.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "engine/status/Bluetooth.h"
#include "engine/status/LinuxSources.h"
#include "engine/status/Prefs.h"
#include "engine/status/Processes.h"
#include "engine/status/ProgramParsers.h"

namespace {

namespace S = tovra::status;
namespace L = tovra::status::linux_sources;
namespace P = tovra::status::programs;
namespace F = tovra::fuzz;
namespace fs = std::filesystem;

// One folder serves the whole process, so what one input writes stays for the next until tree()
// clears it.
const fs::path& root() {
    static const fs::path folder = F::scratch() / "root";
    return folder;
}

// One file of /proc, written afresh.
fs::path proc(const char* name, std::string_view text) {
    // The answer is the proc folder, not the file just written, because the readers take the
    // folder and find their file in it. A call can therefore stand as a reader's argument: the
    // file is in place before the reader runs.
    F::writeFile(root() / "proc" / name, text);
    return root() / "proc";
}

// Builds a small /proc and /sys from the input and runs the readers that walk folders over it. The
// old tree goes first, so that a result depends on this input alone and not on files left by
// earlier ones.
void tree(std::string_view text) {
    std::error_code ec;
    fs::remove_all(root(), ec);
    fs::create_directories(root() / "proc", ec);
    fs::create_directories(root() / "sys", ec);
    for (const std::string_view line : F::lines(text)) {
        const auto tab = line.find('\t');
        // A NUL would end the path early once it reaches the system calls, so such a line is
        // dropped, as is one without a tab.
        if (tab == std::string_view::npos || line.find('\0') != std::string_view::npos)
            continue;
        // Normalising moves any climb out of the root to the front, so looking at the first part
        // is enough: "sys/../../x" becomes "../x" and is skipped, while "proc/../sys/a" becomes
        // "sys/a" and is written. An absolute path has to go too, since joining it with "/" would
        // replace the root altogether.
        const fs::path rel = fs::path(std::string(line.substr(0, tab))).lexically_normal();
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
            continue;
        (void)F::tryWriteFile(root() / rel, std::string(line.substr(tab + 1)) + "\n");
    }
    const fs::path sys = root() / "sys", procRoot = root() / "proc";
    (void)L::coreCounts(sys);
    (void)L::power(sys);
    (void)L::drmGpus(sys);
    (void)L::hardwareStatic(sys, procRoot);
    // The device names come from the mount table in the input and are then looked up in the same
    // input's sys tree, so one input can shape both sides.
    for (const auto& m : L::mounts(procRoot))
        (void)L::isRemovable(L::baseDeviceName(m.device, sys), sys);
}

// Gives the same text to every parser of program output, whichever program it imitates; the
// results are dropped, so only a crash or a sanitizer report counts.
void programs(std::string_view text) {
    std::string error;
    const std::string s(text);
    (void)S::parseProcessOutputStrict(s, error);
    (void)S::parsePsAuxOutputStrict(s, error);
    (void)S::processNameFromComm(s);
    (void)S::processNameFromCommand(s);
    (void)S::parseSPBluetooth(text);
    (void)S::parseBluetoothctl(text);
    (void)P::parsePMSet(text, "Normal", 1, 100);
    (void)P::parseSystemPowerJSON(text);
    (void)P::parseSystemPowerText(text);
    (void)P::parsePercentInt(text);
    (void)P::parseAppleSmartBatteryHealth(text);
    (void)P::parseAppleSmartBatteryThermal(text);
    (void)P::fanSpeedFromPowerReport(text);
    (void)P::parseIORegSignedInteger(text);
    // These readers take a single line and a key, so they are run on each line instead of on the
    // whole text.
    for (const std::string_view line : F::lines(text)) {
        (void)P::ioRegValueForKey(line, "CycleCount");
        (void)P::parseIORegFloatValue(line, "Temperature");
        (void)P::parseIORegSignedNumber(line, "InstantAmperage");
    }
    (void)P::extractPlistUint(text, {"TotalSize", "Size"});
    (void)P::extractPlistBool(text, "Internal");
    (void)P::extractPlistString(text, "SMARTStatus");
    (void)P::scutilProxyValue(text, "HTTPProxy");
    (void)P::baseDeviceName(text);
    (void)P::parseDiskMetadata(text);
    (void)P::normalizeSmartStatus(text);
    (void)P::diskMetadataFromPlist(text);
    (void)P::parseFinderDiskSpace(text);
    (void)P::parseCoreTopology(text);
    (void)P::parseHardwareModel(text);
    (void)P::parseRefreshRate(text);
    (void)P::parseInt(text);
    (void)P::parseUptimeLoadAverages(text);
    (void)P::cpuFromProcessTable(text, 4);
    (void)P::parseDisplaysReport(text);
    (void)P::gpuUsageFromPowermetrics(text);
    (void)P::memoryPressureFromSysctl(text);
    (void)P::fileBackedBytesFromVmStat(text);
    (void)P::defaultRouteInterfaceFromRoute(text);
    (void)P::collectProxyFromScutilOutput(text);
    (void)P::proxyFromGsettings(text);
    (void)P::proxyFromKioslaverc(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The empty input has returned by now; without that, size - 1 would wrap round to a huge
    // length.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 10) {
        case 0:
            // The same reading serves as both the earlier and the later one, so no counter has
            // moved between them.
            if (const auto times = L::cpuTimes(proc("stat", text))) {
                std::string error;
                (void)L::perCoreUsageFromTimes(*times, *times, 1, error);
            }
            break;
        case 1:
            (void)L::loadAverages(proc("loadavg", text));
            (void)L::uptimeSeconds(proc("uptime", text));
            break;
        case 2: {
            const auto files = F::parts(text, 2);
            // The second part is written before the memory reader is called, so that it finds both
            // files of this input in the folder.
            proc("pressure/memory", files[1]);
            (void)L::memory(proc("meminfo", files[0]), true);
            (void)L::memoryPressure(std::string(text));
            break;
        }
        case 3:
            for (const auto& m : L::mounts(proc("self/mountinfo", text)))
                (void)L::shouldSkipDiskPartition(m.device, m.mountPoint, m.fsType);
            break;
        case 4:
            (void)L::diskBytes(proc("diskstats", text));
            break;
        case 5:
            (void)L::networkCounters(proc("net/dev", text));
            (void)L::defaultRouteInterface(proc("net/route", text));
            break;
        case 6:
            tree(text);
            break;
        // Two values lead here, giving the largest group of parsers 50 of the 256 first bytes,
        // about twice the share of any other case.
        case 7:
        case 8:
            programs(text);
            break;
        case 9: {
            // This file lies beside the root folder, not in it, so tree() does not remove it.
            static const auto prefs = F::scratch() / "prefs";
            F::writeFile(prefs, text);
            (void)S::loadPrefs(prefs);
            (void)S::loadCPUCores(prefs);
            break;
        }
    }
    return 0;
}
