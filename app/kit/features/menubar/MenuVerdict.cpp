/*
 * Examines a status snapshot and lists what is wrong with the machine, then puts each finding into
 * words and offers a remedy for some. The checks run in a fixed order, and that order is the order
 * of the result. Each finding carries the figures its texts need, so wording it later does not
 * need the snapshot again. The texts are chosen by visiting the variant, so a new kind of finding
 * does not compile until both visitors handle it.
 */
#include "app/kit/features/menubar/MenuVerdict.h"

#include <QProcess>
#include <QStandardPaths>
#include <limits>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit {

namespace {

QString verdictText(const std::string& s) {
    return QString::fromStdString(s);
}

// Caps the value before the cast, so a byte count above the signed maximum stays at that maximum
// and does not turn negative.
std::int64_t verdictClamp(std::uint64_t v) {
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(v, top));
}

// The first of the largest: a later process wins only when strictly greater.
template <typename Key>
const StatusSnapshot::Process* verdictTop(const std::vector<StatusSnapshot::Process>& ps, Key key) {
    // Stays null for an empty list, so callers must check. With keys 40, 40 and 12 the first 40 is
    // kept.
    const StatusSnapshot::Process* best = nullptr;
    for (const auto& p : ps)
        if (best == nullptr || key(p) > key(*best))
            best = &p;
    return best;
}

}  // namespace

// Returns an empty list when nothing is wrong; Fine is not added here. Each kind appears at most
// once, and sections missing from the snapshot are skipped.
std::vector<MenuVerdict> MenuVerdict::all(const StatusSnapshot& s) {
    std::vector<MenuVerdict> out;
    if (s.processAlerts) {
        for (const auto& alert : *s.processAlerts) {
            // An alert without a status counts as active.
            if (alert.status.value_or("active") != "active")
                continue;
            if (alert.name && !alert.name->empty())
                out.push_back({Runaway{*alert.name, alert.cpu.value_or(0)}});
            // Also ends the search when the active alert had no name, in which case there is no
            // runaway finding at all.
            break;  // only the first active alert counts
        }
    }
    // Less than 10 % free of what the user can fill: over 90 % in use as df counts it, on the
    // startup disk or on the home folder's volume when that is another (the fuller one speaks).
    std::optional<platform::DiskSpace> fullest;
    // The comparison is strict, so the startup disk, looked at first, wins a tie. At shares of
    // 0.92 and 0.95 the second one is reported, and at exactly 0.9 neither is.
    for (const auto& disk : {s.bootDisk(), s.homeDisk()}) {
        const auto space = disk ? disk->space() : std::nullopt;
        if (space && space->usable() > 0 && space->inUseShare() > 0.9 &&
            (!fullest || space->inUseShare() > fullest->inUseShare()))
            fullest = space;
    }
    if (fullest)
        out.push_back({DiskFull{verdictClamp(fullest->available)}});
    static const std::vector<StatusSnapshot::Process> none;
    const auto& procs = s.topProcesses ? *s.topProcesses : none;
    const auto* topMemory =
        verdictTop(procs, [](const auto& p) { return p.memoryBytes.value_or(0); });
    const auto* topCpu = verdictTop(procs, [](const auto& p) { return p.cpu.value_or(0.0); });
    const auto cpuName = topCpu ? topCpu->name : std::nullopt;

    if (s.memory) {
        const auto& m = *s.memory;
        // Either sign is enough: "warn" at 60 percent used counts, and so does 92 percent with any
        // other word or none.
        const bool pressed = (m.pressure && (*m.pressure == "warn" || *m.pressure == "critical")) ||
                             (m.usedPercent && *m.usedPercent >= 90);
        if (pressed)
            out.push_back({Memory{topMemory ? topMemory->name : std::nullopt,
                                  topMemory ? topMemory->memoryBytes : std::nullopt}});
    }
    if (const auto hot = s.hottest(); hot && *hot >= 90)
        out.push_back({Hot{*hot, cpuName}});
    // Only the first battery present is judged.
    if (const auto batteries = s.presentBatteries(); !batteries.empty()) {
        const auto& b = batteries.front();
        if (b.percent && *b.percent < 15) {
            // Lowercased so that the comparison ignores case. A missing status becomes an empty
            // string, which matches none of the three, so a battery of unknown state at 10 percent
            // is reported.
            const QString st = verdictText(b.status.value_or("")).toLower();
            if (st != "charging" && st != "charged" && st != "ac attached")
                out.push_back({BatteryLow{*b.percent}});
        }
    }
    // Looking at the front is enough because a runaway is added before anything else; moving that
    // check further down would break this test. With a runaway listed, a processor at 95 percent
    // adds no second finding about load.
    const bool runaway = !out.empty() && std::holds_alternative<Runaway>(out.front().value);
    if (s.cpu && s.cpu->usage && *s.cpu->usage >= 85 && !runaway)
        out.push_back({Busy{*s.cpu->usage, cpuName}});
    return out;
}

QString MenuVerdict::sentence() const {
    struct V {
        QString operator()(const Runaway& r) const {
            return L::format("menu.verdict.runaway", verdictText(r.name));
        }
        QString operator()(const DiskFull&) const { return L::text("menu.verdict.diskFull"); }
        QString operator()(const Memory&) const { return L::text("menu.verdict.memory"); }
        QString operator()(const Hot&) const { return L::text("menu.verdict.hot"); }
        QString operator()(const BatteryLow&) const { return L::text("menu.verdict.batteryLow"); }
        QString operator()(const Busy&) const { return L::text("menu.verdict.busy"); }
        QString operator()(const Fine&) const { return L::text("menu.verdict.fine"); }
    };
    // The visitor has one overload per alternative and no fallback, so each kind gets its own
    // sentence.
    return std::visit(V{}, value);
}

std::optional<QString> MenuVerdict::detail() const {
    struct V {
        std::optional<QString> operator()(const Runaway& r) const {
            return L::format("menu.verdict.runawayDetail", HealthFormat::percent(r.cpu));
        }
        std::optional<QString> operator()(const DiskFull& d) const {
            return L::format("menu.free", ui::SizeText::format(d.free));
        }
        std::optional<QString> operator()(const Memory& m) const {
            // The sentence needs both the name and the size, so with either one missing there is
            // no detail.
            if (!m.top || !m.bytes)
                return std::nullopt;
            return L::format("menu.verdict.uses", verdictText(*m.top),
                             ui::SizeText::format(verdictClamp(*m.bytes)));
        }
        std::optional<QString> operator()(const Hot& h) const {
            // Without a process to name, the temperature stands alone.
            if (!h.top)
                return HealthFormat::temp(h.celsius);
            return L::format("menu.verdict.hotTop", HealthFormat::temp(h.celsius),
                             verdictText(*h.top));
        }
        std::optional<QString> operator()(const BatteryLow& b) const {
            return L::format("menu.verdict.batteryLeft", HealthFormat::percent(b.percent));
        }
        std::optional<QString> operator()(const Busy& b) const {
            if (!b.top)
                return std::nullopt;
            return L::format("menu.verdict.busyTop", verdictText(*b.top));
        }
        std::optional<QString> operator()(const Fine&) const {
            return L::text("menu.verdict.fineDetail");
        }
    };
    return std::visit(V{}, value);
}

std::optional<MenuVerdict::Fix> MenuVerdict::fix() const {
    // Has no link, unlike the clean-up fix, so a caller must check before opening one. It is the
    // answer for a runaway, memory, heat and a busy processor.
    const Fix monitor{L::text("menu.verdict.showApps"), std::nullopt};
    if (std::holds_alternative<DiskFull>(value))
        return Fix{L::text("menu.verdict.cleanUp"), TovraLink::clean()};
    if (std::holds_alternative<BatteryLow>(value) || std::holds_alternative<Fine>(value))
        return std::nullopt;
    return monitor;
}

bool MenuVerdict::openActivityMonitor() {
    // The desktop's own process monitor stands in for the system's Activity Monitor.
    for (const char* program : {"gnome-system-monitor", "plasma-systemmonitor", "ksysguard",
                                "xfce4-taskmanager", "mate-system-monitor"}) {
        // Gives an empty path when the program is not installed, and the loop goes on to the next
        // name. The order of the list is therefore the order of preference.
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty()) {
            // Starts the program without waiting for it to finish. A failed start does not end the
            // search; false is returned only after every name has been tried.
            if (QProcess::startDetached(path, {}))
                return true;
        }
    }
    return false;
}

}  // namespace tovra::kit
