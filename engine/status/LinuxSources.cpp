/*
 * Reads Linux's proc and sys text files, with a few system calls, and turns them into the
 * dashboard's status structures. The small readers at the top fetch a whole file, a line or a
 * number, and the functions below pick fields out by position or prefix. A source that can't be
 * read shows up as nullopt, an empty result or default fields, so callers must tell these from
 * real zeros. CPU, disk and network figures are running counters: a rate needs two snapshots,
 * which perCoreUsageFromTimes compares for the CPU. Roots are passed in as paths, and procRoot and
 * sysRoot supply the usual ones.
 */
#include "engine/status/LinuxSources.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "base/WholeNumber.h"
#include "platform/MemoryUse.h"

namespace tovra::status::linux_sources {
namespace fs = std::filesystem;
namespace {

// A missing file gives an empty string, the same as an empty file, so callers judge by what they
// can parse. Streaming to the end matters because proc files report a size of zero.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing or empty file gives nullopt, while a blank first line gives an empty string. Comparing
// the result directly with a text such as "1" is simply false for nullopt.
std::optional<std::string> readLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// Accepts a number at the start of the line and ignores what follows it; nullopt means that no
// digits could be read, which keeps a real 0 distinct.
std::optional<double> readNumber(const fs::path& p) {
    auto line = readLine(p);
    if (!line || line->empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(line->c_str(), &end);
    if (end == line->c_str())
        return std::nullopt;
    return v;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string unescapeMount(const std::string& s) {
    // mountinfo writes space, tab, newline and backslash as \040 \011 \012 \134.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs three octal digits after the backslash, otherwise the backslash is kept
        // as it is. "/mnt/my\040disk" becomes "/mnt/my disk"; the step of 3 plus the loop's own
        // increment passes over all four characters.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 &&
                std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace

// A variable that is set but empty counts as unset, so the path never becomes an empty root.
// sysRoot follows the same rule.
fs::path procRoot() {
    const char* r = std::getenv("TOVRA_PROC_ROOT");
    return r && *r ? r : "/proc";
}

fs::path sysRoot() {
    const char* r = std::getenv("TOVRA_SYSFS_ROOT");
    return r && *r ? r : "/sys";
}

std::optional<std::vector<CoreTimes>> cpuTimes(const fs::path& proc) {
    std::istringstream in(readAll(proc / "stat"));
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::vector<CoreTimes> out;
    for (std::string line; std::getline(in, line);) {
        // The first line, "cpu" followed by a space, sums all cores and would count them twice;
        // only names such as "cpu0" pass.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 ||
            !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        const auto w = words(line);
        if (w.size() < 9)
            continue;
        // Index 0 is the label, so the counters start at 1. Values are clock ticks divided by the
        // tick rate, giving seconds. Word 5, iowait, goes into neither busy nor idle.
        auto v = [&](std::size_t i) {
            return i < w.size() ? std::strtod(w[i].c_str(), nullptr) / hz : 0.0;
        };
        // user nice system idle iowait irq softirq steal
        out.push_back({v(1) + v(3) + v(2) + v(6) + v(7) + v(8), v(4)});
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<CpuPercents> perCoreUsageFromTimes(const std::vector<CoreTimes>& before,
                                                 const std::vector<CoreTimes>& after,
                                                 double seconds, std::string& error) {
    // Cores are paired by position, so a core going on or offline between the snapshots, which
    // changes the count, makes them unusable.
    if (before.empty() || after.empty() || before.size() != after.size()) {
        error = "mismatched cpu times snapshots";
        return std::nullopt;
    }
    if (seconds <= 0) {
        error = "non-positive sampling window";
        return std::nullopt;
    }
    CpuPercents out;
    double busySum = 0, totalSum = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double busy = std::max(0.0, after[i].busy - before[i].busy);
        // The window is the least a core's total can be, which makes up for iowait and lagging
        // counters. Over 2 seconds with 0.5 busy and 1.0 idle, the total is 2 and not 1.5, so
        // usage is 25%.
        const double total = std::max(after[i].idle - before[i].idle + busy, seconds);
        out.perCore.push_back(std::clamp(busy / total * 100, 0.0, 100.0));
        busySum += busy;
        totalSum += total;
    }
    if (totalSum <= 0) {
        error = "empty cpu sampling window";
        return std::nullopt;
    }
    // Divides the sums instead of averaging the percentages, so a core with a longer measured
    // total weighs more.
    out.overall = std::clamp(busySum / totalSum * 100, 0.0, 100.0);
    return out;
}

std::optional<Loads> loadAverages(const fs::path& proc) {
    const auto w = words(readAll(proc / "loadavg"));
    if (w.size() < 3)
        return std::nullopt;
    return Loads{std::strtod(w[0].c_str(), nullptr), std::strtod(w[1].c_str(), nullptr),
                 std::strtod(w[2].c_str(), nullptr)};
}

std::optional<double> uptimeSeconds(const fs::path& proc) {
    const auto w = words(readAll(proc / "uptime"));
    if (w.empty())
        return std::nullopt;
    return std::strtod(w[0].c_str(), nullptr);
}

CoreCounts coreCounts(const fs::path& sys) {
    CoreCounts c;
    // Threads of one core share the same package and core id, so the set keeps one entry for them.
    // The package is part of the key because core ids repeat between sockets.
    std::set<std::pair<std::string, std::string>> cores;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sys / "devices/system/cpu", ec)) {
        const std::string name = e.path().filename().string();
        // The digit test drops neighbours such as "cpufreq" and "cpuidle".
        if (name.rfind("cpu", 0) != 0 || name.size() < 4 ||
            !std::isdigit(static_cast<unsigned char>(name[3])))
            continue;
        ++c.logical;
        auto package = readLine(e.path() / "topology/physical_package_id");
        auto core = readLine(e.path() / "topology/core_id");
        if (package && core)
            cores.insert({*package, *core});
    }
    // Without a readable directory the system call supplies the count, and the floor of 1 covers
    // its -1 on failure.
    if (c.logical == 0)
        c.logical = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    c.physical = cores.empty() ? c.logical : static_cast<int>(cores.size());
    // Hybrid processors list their two kinds of cores as separate PMU devices.
    auto countList = [](const std::string& list) {
        int n = 0;
        std::istringstream in(list);
        // Adds up a kernel CPU list: "0-7,16" gives 7 - 0 + 1 = 8 for the range and 1 for the
        // single number, so 9. The first atoi stops at the dash by itself.
        for (std::string part; std::getline(in, part, ',');) {
            const auto dash = part.find('-');
            if (dash == std::string::npos)
                n += !part.empty();
            else
                n += std::atoi(part.c_str() + dash + 1) - std::atoi(part.c_str()) + 1;
        }
        return n;
    };
    if (auto p = readLine(sys / "devices/cpu_core/cpus"))
        c.performance = countList(*p);
    if (auto e = readLine(sys / "devices/cpu_atom/cpus"))
        c.efficiency = countList(*e);
    return c;
}

std::string memoryPressure(const std::string& psi) {
    // Negative means that the line was not seen, so a kernel without pressure data gives an empty
    // string and not "normal".
    double some = -1, full = -1;
    std::istringstream in(psi);
    for (std::string line; std::getline(in, line);) {
        const auto pos = line.find("avg10=");
        if (pos == std::string::npos)
            continue;
        const double v = std::strtod(line.c_str() + pos + 6, nullptr);
        if (line.rfind("some", 0) == 0)
            some = v;
        else if (line.rfind("full", 0) == 0)
            full = v;
    }
    if (some < 0 && full < 0)
        return "";
    // The full share, when all tasks stall at once, weighs more than the some share and is tested
    // first: full 12 is critical, full 2 or some 15 is a warning, and some 4 with full 0.5 is
    // normal.
    if (full >= 10)
        return "critical";
    if (some >= 10 || full >= 1)
        return "warn";
    return "normal";
}

std::optional<MemoryStatus> memory(const fs::path& proc, bool withPressure) {
    const auto use = platform::readMemoryUse(proc);
    if (!use)
        return std::nullopt;
    MemoryStatus m;
    m.total = use->total;
    m.available = use->available;
    m.used = use->used();
    m.used_percent = static_cast<double>(m.used) / static_cast<double>(m.total) * 100;
    m.cached = use->cached;
    m.swap_total = use->swapTotal;
    m.swap_used = use->swapUsed();
    if (withPressure)
        m.pressure = memoryPressure(readAll(proc / "pressure/memory"));
    return m;
}

std::vector<Mount> mounts(const fs::path& proc) {
    std::vector<Mount> out;
    std::istringstream in(readAll(proc / "self/mountinfo"));
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        // The number of optional fields before the "-" varies, so type and device are found
        // relative to it. In "25 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" the mount point is
        // word 4, the type follows the dash and the device follows the type.
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || dash == w.end() || std::distance(dash, w.end()) < 3)
            continue;
        out.push_back({unescapeMount(*(dash + 2)), unescapeMount(w[4]), *(dash + 1)});
    }
    return out;
}

bool shouldSkipDiskPartition(const std::string& device, const std::string& mountPoint,
                             const std::string& fsType) {
    static const std::set<std::string> skippedMounts = {"/System/Volumes/VM",
                                                        "/System/Volumes/Preboot",
                                                        "/System/Volumes/Update",
                                                        "/System/Volumes/xarts",
                                                        "/System/Volumes/Hardware",
                                                        "/System/Volumes/Data",
                                                        "/dev"};
    static const std::set<std::string> skippedTypes = {
        "afpfs",   "autofs", "cifs",    "devfs",  "fuse",  "fuseblk", "fusefs",
        "macfuse", "nfs",    "osxfuse", "procfs", "smbfs", "tmpfs",   "webdav"};
    std::string type = fsType;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (device.rfind("/dev/loop", 0) == 0)
        return true;
    if (skippedMounts.count(mountPoint) || mountPoint.rfind("/System/Volumes/", 0) == 0 ||
        mountPoint.rfind("/private/", 0) == 0)
        return true;
    // The substring test catches subtypes such as "fuse.sshfs", which the set doesn't list.
    if (skippedTypes.count(type) || type.find("fuse") != std::string::npos)
        return true;
    // Sources outside /dev/, such as "overlay" or "proc", are skipped here, but an empty device
    // name is kept.
    return !device.empty() && device.rfind("/dev/", 0) != 0;
}

std::string baseDeviceName(const std::string& device, const fs::path& sys) {
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    std::error_code ec;
    const fs::path block = sys / "class/block" / name;
    // The sysfs entry of a partition is a link into its disk's directory, so the parent of the
    // resolved path names the disk. This turns both sda1 into sda and nvme0n1p2 into nvme0n1
    // without knowing either naming scheme.
    if (fs::exists(block / "partition", ec)) {
        const fs::path real = fs::canonical(block, ec);
        if (!ec)
            return real.parent_path().filename().string();
    }
    if (name.size() > 3 && name.rfind("disk", 0) == 0) {
        // The search starts after "disk", whose own 's' would otherwise match: "disk3s1" gives
        // "disk3".
        const auto s = name.find('s', 4);
        if (s != std::string::npos)
            return name.substr(0, s);
    }
    return name;
}

bool isRemovable(const std::string& baseName, const fs::path& sys) {
    if (readLine(sys / "class/block" / baseName / "removable") == "1")
        return true;
    // Many USB drives report 0 in the removable file, so the resolved device path is searched for
    // a USB bus as well.
    std::error_code ec;
    const fs::path real = fs::canonical(sys / "class/block" / baseName, ec);
    return !ec && real.string().find("/usb") != std::string::npos;
}

std::optional<DiskBytes> diskBytes(const fs::path& proc) {
    std::istringstream in(readAll(proc / "diskstats"));
    DiskBytes total;
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        if (w.size() < 10)
            continue;
        const std::string& name = w[2];
        // Whole disks only: partitions would count their bytes twice.
        if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0 ||
            name.rfind("dm-", 0) == 0)
            continue;
        // The partition check uses sysRoot and not the proc argument, so a caller with another
        // proc tree needs a matching sys tree behind TOVRA_SYSFS_ROOT.
        const bool partition = fs::exists(sysRoot() / "class/block" / name / "partition");
        if (partition)
            continue;
        // Words 5 and 9 are sectors read and written, which the kernel counts in units of 512
        // bytes whatever the drive's own sector size: 2048 sectors are 1048576 bytes.
        total.read += std::strtoull(w[5].c_str(), nullptr, 10) * 512;
        total.written += std::strtoull(w[9].c_str(), nullptr, 10) * 512;
        // Tells idle disks, whose totals are really 0, from a file without a usable disk.
        any = true;
    }
    if (!any)
        return std::nullopt;
    return total;
}

std::optional<std::vector<InterfaceCounters>> networkCounters(const fs::path& proc) {
    std::istringstream in(readAll(proc / "net/dev"));
    std::vector<InterfaceCounters> out;
    for (std::string line; std::getline(in, line);) {
        // The two header lines hold no colon and drop out here. Splitting at the colon also
        // handles a counter printed right after it, as in "eth0:1234".
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        // After the colon, word 0 is bytes received and word 8 is bytes sent.
        const auto w = words(line.substr(colon + 1));
        if (w.size() < 9)
            continue;
        out.push_back({name, std::strtoull(w[0].c_str(), nullptr, 10),
                       std::strtoull(w[8].c_str(), nullptr, 10)});
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::string defaultRouteInterface(const fs::path& proc) {
    std::istringstream in(readAll(proc / "net/route"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const auto w = words(line);
        // A destination of all zeros marks the default route. The first one listed wins, and
        // metrics aren't compared.
        if (w.size() >= 2 && w[1] == "00000000")
            return w[0];
    }
    return "";
}

std::map<std::string, std::string> interfaceAddresses() {
    std::map<std::string, std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries can lack an address, so the null test must come first. The count test keeps the
        // first IPv4 address stored for each interface.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || out.count(a->ifa_name))
            continue;
        char buf[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf) &&
            std::string(buf).rfind("127.", 0) != 0)
            out[a->ifa_name] = buf;
    }
    ::freeifaddrs(list);
    return out;
}

PowerReadings power(const fs::path& sys) {
    PowerReadings r;
    std::vector<fs::path> supplies;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sys / "class/power_supply", ec))
        supplies.push_back(e.path());
    // Directory order is unspecified; sorting makes the same battery come first on every call,
    // which matters because only that one supplies the temperature and power.
    std::sort(supplies.begin(), supplies.end());
    for (const fs::path& s : supplies) {
        const auto type = readLine(s / "type");
        if (type != "Battery") {
            if (readLine(s / "online") == "1") {
                auto uv = readNumber(s / "voltage_max"), ua = readNumber(s / "current_max");
                // Microvolts times microamps need 1e12 to become watts: 20000000 * 3250000 / 1e12
                // = 65. With several adapters online the largest figure stays.
                if (uv && ua && *uv > 0 && *ua > 0)
                    r.adapterPower = std::max(r.adapterPower, std::round(*uv * *ua / 1e12));
            }
            continue;
        }
        // Scope "Device" marks the battery of a peripheral, such as a mouse, not the machine's
        // own. A missing "present" file counts as present.
        if (readLine(s / "scope") == "Device" || readLine(s / "present") == "0")
            continue;
        BatteryStatus b;
        b.percent = readNumber(s / "capacity").value_or(0);
        const std::string status = readLine(s / "status").value_or("");
        // "Full", "Charging" and "Not charging" are mapped to words that isPoweredByAC accepts; a
        // status not listed here passes through unchanged.
        b.status = status == "Charging"       ? "charging"
                   : status == "Discharging"  ? "discharging"
                   : status == "Full"         ? "charged"
                   : status == "Not charging" ? "AC attached"
                   : status.empty()           ? "Unknown"
                                              : status;
        auto full = readNumber(s / "energy_full"), design = readNumber(s / "energy_full_design");
        auto now = readNumber(s / "energy_now"), rate = readNumber(s / "power_now");
        // Some drivers report charge instead of energy. All four values switch together, because
        // the ratios below only hold when both sides share a unit.
        if (!full || !design) {
            full = readNumber(s / "charge_full");
            design = readNumber(s / "charge_full_design");
            now = readNumber(s / "charge_now");
            rate = readNumber(s / "current_now");
        }
        // A full charge of 45 against a design of 50 gives 90%; a new battery at 52 of 50 gives
        // 104 and is held at 100.
        if (full && design && *design > 0)
            if (const auto percent = base::wholeNumber<long>(std::round(*full / *design * 100)))
                b.capacity = static_cast<int>(std::clamp<long>(*percent, 0, 100));
        // A driver's figure out of range reads as unknown, as a missing one does.
        b.cycle_count =
            base::wholeNumber<int>(readNumber(s / "cycle_count").value_or(0)).value_or(0);
        // Remaining amount over drain is hours: 30 Wh at 12 W is 2.5 hours, so 150 minutes, shown
        // as "2:30". Below ten the minutes get a leading zero, as in "2:05".
        const auto minutes = status == "Discharging" && now && rate && *rate > 0
                                 ? base::wholeNumber<long>(std::round(*now / *rate * 60))
                                 : std::nullopt;
        if (minutes && *minutes >= 0)
            b.time_left = std::to_string(*minutes / 60) + ":" + (*minutes % 60 < 10 ? "0" : "") +
                          std::to_string(*minutes % 60);
        // True only for the first accepted battery, so the push_back has to stay after this block.
        // The temperature file holds tenths of a degree: 312 reads as 31.2.
        if (r.batteries.empty()) {
            if (auto t = readNumber(s / "temp"))
                r.batteryTemp = *t / 10;
            // Reads power_now again because rate may hold a current by now. The sign is positive
            // while discharging and negative while charging.
            if (auto p = readNumber(s / "power_now")) {
                const double watts = *p / 1e6;
                r.batteryPower = status == "Discharging" ? watts
                                 : status == "Charging"  ? -watts
                                                         : 0;
                if (status == "Discharging")
                    r.systemPower = watts;
            }
        }
        r.batteries.push_back(b);
    }
    return r;
}

std::vector<GPUStatus> drmGpus(const fs::path& sys) {
    std::vector<GPUStatus> out;
    std::vector<fs::path> cards;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sys / "class/drm", ec)) {
        const std::string name = e.path().filename().string();
        // The dash test leaves out connectors such as "card0-HDMI-A-1", which sit in the same
        // directory as the cards.
        if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos)
            cards.push_back(e.path());
    }
    std::sort(cards.begin(), cards.end());
    for (const fs::path& card : cards) {
        GPUStatus g;
        std::string driver;
        std::istringstream uevent(readAll(card / "device/uevent"));
        for (std::string line; std::getline(uevent, line);)
            if (line.rfind("DRIVER=", 0) == 0)
                driver = line.substr(7);
        g.name = driver.empty() ? card.filename().string() : "GPU (" + driver + ")";
        if (auto busy = readNumber(card / "device/gpu_busy_percent"))
            g.usage = *busy;
        // Bytes become MiB here. A file the driver doesn't provide leaves the field at its
        // default.
        if (auto used = readNumber(card / "device/mem_info_vram_used"))
            g.memory_used = *used / 1048576;
        if (auto total = readNumber(card / "device/mem_info_vram_total"))
            g.memory_total = *total / 1048576;
        g.note = card.filename().string();
        out.push_back(g);
    }
    return out;
}

std::string osReleaseValue(const std::string& key) {
    std::istringstream in(readAll("/etc/os-release"));
    for (std::string line; std::getline(in, line);) {
        // Including the "=" stops "VERSION" from matching a "VERSION_ID" line.
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string v = line.substr(key.size() + 1);
        // Strips one pair of equal quotes; the length test keeps a lone quote character from being
        // taken for both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}

HardwareInfo hardwareStatic(const fs::path& sys, const fs::path& proc) {
    HardwareInfo h;
    const std::string vendor = readLine(sys / "class/dmi/id/sys_vendor").value_or("");
    const std::string product = readLine(sys / "class/dmi/id/product_name").value_or("");
    // Avoids saying the maker twice: vendor "Acme" with product "Acme Book" stays "Acme Book",
    // while product "Book" becomes "Acme Book".
    h.model = vendor.empty() || product.rfind(vendor, 0) == 0
                  ? product
                  : (product.empty() ? vendor : vendor + " " + product);
    std::istringstream cpuinfo(readAll(proc / "cpuinfo"));
    for (std::string line; std::getline(cpuinfo, line);) {
        // The match is case-sensitive and the first line with a colon ends the search, so the
        // numeric "model" line of x86 is passed over.
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                // A processor may leave its name blank ("model name\t:").
                const auto name = line.find_first_not_of(" \t", colon + 1);
                h.cpu_model = name == std::string::npos ? std::string() : line.substr(name);
                break;
            }
        }
    }
    h.os_version = osReleaseValue("PRETTY_NAME");
    return h;
}

// The flag is true when the time limit ran out and the total is only what was counted so far. A
// missing directory sets ec at once and gives 0 and false.
std::pair<std::uint64_t, bool> trashSize(const fs::path& trash, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(trash, fs::directory_options::skip_permission_denied, ec),
        end;
    for (; !ec && it != end; it.increment(ec)) {
        if (std::chrono::steady_clock::now() > deadline)
            return {total, true};
        std::error_code e2;
        // Looks at the link itself, so a link to a large file elsewhere adds nothing. The separate
        // error code lets a file that vanishes be skipped without ending the walk, which ec
        // controls.
        const auto st = it->symlink_status(e2);
        if (e2 || fs::is_directory(st) || fs::is_symlink(st))
            continue;
        const auto size = it->file_size(e2);
        if (!e2)
            total += size;
    }
    return {total, false};
}

}  // namespace tovra::status::linux_sources
