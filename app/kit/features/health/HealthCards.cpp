/*
 * Turns one status reading into finished card models: it decides which cards the reading yields
 * and fills the processor, memory and disk ones. cards() tests for a card's data before calling
 * its builder, and cpuCard and networkCard dereference on the strength of that test. The Bluetooth
 * and sensor filters serve both that test and the power and thermal builders, so a device or
 * sensor that opens a card is also one the builder will list. Nothing is kept between calls; the
 * histories arrive as arguments and are copied into the models.
 */
#include "app/kit/features/health/HealthCards.h"

#include <algorithm>
#include <limits>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

using ui::operator""_sym;

namespace {
QString cardText(const std::string& s) {
    return QString::fromStdString(s);
}
// Limits the count before the cast, since an unsigned value above the signed maximum would
// otherwise turn negative.
std::int64_t cardBytes(std::uint64_t v) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}
}  // namespace

// A missing list counts as empty, and a missing connected flag as not connected. Devices that pass
// have a non-empty name, which powerCard relies on when it dereferences the name.
std::vector<StatusSnapshot::Bluetooth> HealthCards::connectedBluetooth(const StatusSnapshot& s) {
    std::vector<StatusSnapshot::Bluetooth> out;
    for (const auto& b : s.bluetooth.value_or(std::vector<StatusSnapshot::Bluetooth>{}))
        if (b.connected.value_or(false) && b.name && !b.name->empty())
            out.push_back(b);
    return out;
}

// Drops sensors that read zero or less along with the unlabelled ones, so thermalCard can
// dereference both value and label of what is left.
std::vector<StatusSnapshot::Sensor> HealthCards::sensors(const StatusSnapshot& s) {
    std::vector<StatusSnapshot::Sensor> out;
    for (const auto& x : s.sensors.value_or(std::vector<StatusSnapshot::Sensor>{}))
        if (x.value && *x.value > 0 && x.label && !x.label->empty())
            out.push_back(x);
    return out;
}

std::vector<HealthCard> HealthCards::cards(const StatusSnapshot& s,
                                           const std::vector<double>& cpuHistory,
                                           const std::vector<double>& memoryHistory,
                                           bool canClean) {
    // The order of the blocks below is the order of the cards in the result.
    std::vector<HealthCard> out;
    if (s.cpu)
        out.push_back(cpuCard(s, cpuHistory));
    if (s.memory && s.memory->total.value_or(0) != 0)
        out.push_back(memoryCard(*s.memory, memoryHistory));
    if (const auto boot = s.bootDisk(); boot && boot->total.value_or(0) != 0)
        out.push_back(diskCard(s, *boot, canClean));
    if (s.network && !s.network->empty())
        out.push_back(networkCard(s));
    // A missing thermal block and a zero reading are treated alike here: neither opens the card.
    const bool systemPower = s.thermal && s.thermal->systemPower.value_or(0) > 0;
    if (!s.presentBatteries().empty() || systemPower || !connectedBluetooth(s).empty())
        out.push_back(powerCard(s));
    const bool thermal = s.thermal && (s.thermal->batteryTemp.value_or(0) > 0 ||
                                       s.thermal->fanSpeed.value_or(0) > 0);
    if (s.hottest() || thermal || !sensors(s).empty())
        out.push_back(thermalCard(s));
    return out;
}

HealthCard HealthCards::cpuCard(const StatusSnapshot& s, const std::vector<double>& history) {
    const StatusSnapshot::CPU& c = *s.cpu;
    HealthCard k;
    k.kind = HealthCard::Kind::cpu;
    k.title = L::text("health.cpu");
    k.symbol = "cpu"_sym;
    // The one-minute load decides whether there is a header at all. The tooltip then joins
    // whichever of the three loads exist, so 2.5, none and 1.25 give "2.50  1.25".
    if (c.load1) {
        k.headerText = L::format("health.load", HealthFormat::fixed(*c.load1, 2));
        QStringList loads;
        for (const auto& l : {c.load1, c.load5, c.load15})
            if (l)
                loads << HealthFormat::fixed(*l, 2);
        k.headerTooltip = loads.join(QStringLiteral("  "));
    }
    k.value = HealthFormat::percent(c.usage);
    // Without a usage figure the value falls back to a dash, and the card is not marked as a
    // danger.
    k.danger = c.usage && *c.usage >= 90;
    k.history = history;
    k.historyLabel = k.title;
    if (c.perCore && !c.perCore->empty()) {
        const auto& cores = *c.perCore;
        const long long p = c.pCoreCount.value_or(0), e = c.eCoreCount.value_or(0);
        const auto n = static_cast<long long>(cores.size());
        // The bars are split only when the two counts add up to the number of readings, which also
        // keeps the iterators inside the list. With 4 and 4 for 8 readings, entries 0 to 3 form
        // the first group and 4 to 7 the second; with 4 and 4 for 10 readings, all stay in one
        // group.
        if (p > 0 && e > 0 && p + e == n) {
            k.coresSplit = true;
            k.coreGroups = {{cores.begin(), cores.begin() + p}, {cores.begin() + p, cores.end()}};
            k.coresLabel = L::format("health.coresPE", qint64(p), qint64(e));
        } else {
            k.coreGroups = {cores};
            k.coresLabel = L::format("health.cores %lld", qint64(n));
        }
    }
    if (s.gpu) {
        // The first GPU with a name is used and later ones are ignored. The name just selects the
        // entry; the line shows usage and core count.
        const auto named = std::find_if(s.gpu->begin(), s.gpu->end(),
                                        [](const auto& g) { return g.name && !g.name->empty(); });
        if (named != s.gpu->end()) {
            QStringList parts;
            if (named->usage && *named->usage >= 0)
                parts << HealthFormat::percent(named->usage);
            if (named->coreCount && *named->coreCount >= 1)
                parts << L::format("health.gpuCores %lld", qint64(*named->coreCount));
            // A named GPU with neither figure adds no line, so the card has no label with an empty
            // value.
            if (!parts.isEmpty())
                k.lines.push_back({L::text("health.gpu"), parts.join(QStringLiteral(" \u00b7 "))});
        }
    }
    return k;
}

HealthCard HealthCards::memoryCard(const StatusSnapshot::Memory& m,
                                   const std::vector<double>& history) {
    HealthCard k;
    k.kind = HealthCard::Kind::memory;
    k.title = L::text("health.memory");
    k.symbol = "memorychip"_sym;
    // Any other pressure value, or none, leaves the card without a chip.
    if (m.pressure == "warn")
        k.chip = HealthCard::Chip{L::text("health.pressure.warn"), ui::StatusChip::Kind::neutral};
    else if (m.pressure == "critical")
        k.chip =
            HealthCard::Chip{L::text("health.pressure.critical"), ui::StatusChip::Kind::danger};
    k.value = HealthFormat::memory(m.used.value_or(0));
    k.danger = m.usedPercent && *m.usedPercent >= 90;
    k.valueNote = L::format("health.of", HealthFormat::memory(m.total.value_or(0)));
    k.history = history;
    k.historyLabel = k.title;
    // A non-zero result from value_or(0) proves the field is present, so the dereference below
    // needs no further test. The cached line works the same way.
    if (m.swapUsed.value_or(0) != 0)
        k.lines.push_back(
            {L::text("health.swap"), HealthFormat::memory(*m.swapUsed) + QStringLiteral(" / ") +
                                         HealthFormat::memory(m.swapTotal.value_or(0))});
    if (m.cached.value_or(0) != 0)
        k.lines.push_back({L::text("health.cached"), HealthFormat::memory(*m.cached)});
    return k;
}

HealthCard HealthCards::diskCard(const StatusSnapshot& s, const StatusSnapshot::Disk& d,
                                 bool canClean) {
    HealthCard k;
    k.kind = HealthCard::Kind::disk;
    k.title = L::text("health.disk");
    k.symbol = "internaldrive"_sym;
    const std::uint64_t total = d.total.value_or(0);
    const std::uint64_t free = d.freeBytes().value_or(0);
    const double pct = d.usedPercent.value_or(0);
    // The comparison is exact: a status other than these two words is shown as a warning with its
    // own text.
    if (d.smartStatus && !d.smartStatus->empty() && *d.smartStatus != "verified" &&
        *d.smartStatus != "unsupported")
        k.chip = HealthCard::Chip{L::format("health.smart", cardText(*d.smartStatus)),
                                  ui::StatusChip::Kind::warning};
    k.value = ui::SizeText::format(cardBytes(free));
    k.danger = pct >= 90;
    k.valueNote = L::format("health.freeOf", ui::SizeText::format(cardBytes(total)));
    // Percent becomes a fraction for the meter. A disk 82 percent full gives 0.82, between the two
    // level limits, and the danger mark at 90 agrees with the upper limit of 0.9.
    k.meter = pct / 100;
    k.meterLevel = ui::Meter::level(pct / 100, 0.75, 0.9, false);
    k.lines.push_back({L::text("health.usedLabel"), HealthFormat::percent(pct)});
    if (s.diskIO)
        k.lines.push_back({L::text("health.io"),
                           QStringLiteral("R ") + HealthFormat::rate(s.diskIO->readRate) +
                               QStringLiteral("  W ") + HealthFormat::rate(s.diskIO->writeRate)});
    // An empty or unknown Trash leaves the field unset; a size marked approximate gets a leading
    // tilde.
    if (s.trashSize.value_or(0) != 0) {
        k.trash = (s.trashApprox.value_or(false) ? QStringLiteral("~") : QString()) +
                  ui::SizeText::format(cardBytes(*s.trashSize));
        // The offer needs both a clean action and at least 1073741824 bytes (1 GiB) in the Trash.
        // The 64-bit operand keeps the comparison unsigned.
        k.trashOffersClean = canClean && *s.trashSize >= (std::uint64_t{1} << 30);
    }
    return k;
}

}  // namespace tovra::kit
