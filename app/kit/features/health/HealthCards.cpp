#include "app/kit/features/health/HealthCards.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/shared/L.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace CP = ui::AppPalette;
using ui::operator""_sym;

namespace {
QString cardText(const std::string& s) {
    return QString::fromStdString(s);
}
// A symbol at the size of the text beside it, in the secondary text colour.
class CardSymbol : public QWidget {
  public:
    explicit CardSymbol(QString symbol) : symbol_(std::move(symbol)) { setFixedSize(16, 16); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::AppSymbols::paint(p, rect(), symbol_, CP::textSecondary.resolve(this));
    }

  private:
    QString symbol_;
};

std::int64_t cardBytes(std::uint64_t v) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}
}  // namespace

std::vector<StatusSnapshot::Bluetooth> HealthCards::connectedBluetooth(const StatusSnapshot& s) {
    std::vector<StatusSnapshot::Bluetooth> out;
    for (const auto& b : s.bluetooth.value_or(std::vector<StatusSnapshot::Bluetooth>{}))
        if (b.connected.value_or(false) && b.name && !b.name->empty())
            out.push_back(b);
    return out;
}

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
    std::vector<HealthCard> out;
    if (s.cpu)
        out.push_back(cpuCard(s, cpuHistory));
    if (s.memory && s.memory->total.value_or(0) != 0)
        out.push_back(memoryCard(*s.memory, memoryHistory));
    if (const auto boot = s.bootDisk(); boot && boot->total.value_or(0) != 0)
        out.push_back(diskCard(s, *boot, canClean));
    if (s.network && !s.network->empty())
        out.push_back(networkCard(s));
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
    if (c.load1) {
        k.headerText = L::format("health.load", HealthFormat::fixed(*c.load1, 2));
        QStringList loads;
        for (const auto& l : {c.load1, c.load5, c.load15})
            if (l)
                loads << HealthFormat::fixed(*l, 2);
        k.headerTooltip = loads.join(QStringLiteral("  "));
    }
    k.value = HealthFormat::percent(c.usage);
    k.danger = c.usage && *c.usage >= 90;
    k.history = history;
    k.historyLabel = k.title;
    if (c.perCore && !c.perCore->empty()) {
        const auto& cores = *c.perCore;
        const long long p = c.pCoreCount.value_or(0), e = c.eCoreCount.value_or(0);
        const auto n = static_cast<long long>(cores.size());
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
        const auto named = std::find_if(s.gpu->begin(), s.gpu->end(),
                                        [](const auto& g) { return g.name && !g.name->empty(); });
        if (named != s.gpu->end()) {
            QStringList parts;
            if (named->usage && *named->usage >= 0)
                parts << HealthFormat::percent(named->usage);
            if (named->coreCount && *named->coreCount >= 1)
                parts << L::format("health.gpuCores %lld", qint64(*named->coreCount));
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
    const std::uint64_t used = d.used.value_or(0), total = d.total.value_or(0);
    const std::uint64_t free = used < total ? total - used : 0;
    const double pct = d.usedPercent.value_or(0);
    if (d.smartStatus && !d.smartStatus->empty() && *d.smartStatus != "verified" &&
        *d.smartStatus != "unsupported")
        k.chip = HealthCard::Chip{L::format("health.smart", cardText(*d.smartStatus)),
                                  ui::StatusChip::Kind::warning};
    k.value = ui::SizeText::format(cardBytes(free));
    k.danger = pct >= 90;
    k.valueNote = L::format("health.freeOf", ui::SizeText::format(cardBytes(total)));
    k.meter = pct / 100;
    k.meterLevel = ui::Meter::level(pct / 100, 0.75, 0.9, false);
    k.lines.push_back({L::text("health.usedLabel"), HealthFormat::percent(pct)});
    if (s.diskIO)
        k.lines.push_back({L::text("health.io"),
                           QStringLiteral("R ") + HealthFormat::rate(s.diskIO->readRate) +
                               QStringLiteral("  W ") + HealthFormat::rate(s.diskIO->writeRate)});
    if (s.trashSize.value_or(0) != 0) {
        k.trash = (s.trashApprox.value_or(false) ? QStringLiteral("~") : QString()) +
                  ui::SizeText::format(cardBytes(*s.trashSize));
        k.trashOffersClean = canClean && *s.trashSize >= (std::uint64_t{1} << 30);
    }
    return k;
}

QWidget* HealthCards::makeCard(const HealthCard& k, std::function<void()> onClean) {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    const std::optional<ui::ColorPair> tint =
        k.danger ? std::optional(CP::accentDangerDeep) : std::nullopt;

    if (k.rates) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        for (const auto& [text, symbol] : {std::pair{k.rates->first, "arrow.down"_sym},
                                           std::pair{k.rates->second, "arrow.up"_sym}}) {
            auto* pair = new QHBoxLayout;
            pair->setSpacing(4);
            pair->addWidget(new CardSymbol(symbol));
            pair->addWidget(
                new ui::MetricValue(text, CP::textSecondary, ui::MetricValue::Size::medium));
            row->addLayout(pair);
        }
        row->addStretch(1);
        v->addLayout(row);
    } else if (k.value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(k.kind == HealthCard::Kind::power ? 8 : 4);
        row->addWidget(new ui::MetricValue(*k.value, tint, ui::MetricValue::Size::large), 0,
                       Qt::AlignBottom);
        if (k.valueNote)
            row->addWidget(
                new ui::AppLabel(*k.valueNote, ui::AppFont::caption(), CP::textSecondary), 0,
                Qt::AlignBottom);
        row->addStretch(1);
        v->addLayout(row);
    }
    if (k.history) {
        // The second line (network send) lies over the first, on the same scale.
        auto* charts = new QWidget;
        charts->setFixedHeight(32);
        auto* stack = new QStackedLayout(charts);
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->addWidget(new ui::Sparkline(*k.history, ui::ChartMath::ClosedRange{0, k.historyMax},
                                           k.historyCapacity, tint, true, 1.5, k.historyLabel));
        if (k.history2)
            stack->addWidget(
                new ui::Sparkline(*k.history2, ui::ChartMath::ClosedRange{0, k.historyMax},
                                  k.historyCapacity, CP::chart4, false, 1.5, std::nullopt));
        v->addWidget(charts);
    }
    if (!k.coreGroups.empty()) {
        auto* row = new QWidget;
        row->setAccessibleName(k.coresLabel);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        const auto label = [](const char* text) {
            QFont f = ui::AppFont::caption();
            f.setWeight(QFont::DemiBold);
            return new ui::AppLabel(QString::fromLatin1(text), f, CP::textTertiary);
        };
        for (std::size_t i = 0; i < k.coreGroups.size(); ++i) {
            if (k.coresSplit)
                h->addWidget(label(i == 0 ? "P" : "E"));
            auto* bars = new ui::MiniBars(k.coreGroups[i], 100, 90.0, std::nullopt);
            bars->setFixedHeight(14);
            h->addWidget(bars, static_cast<int>(k.coreGroups[i].size()));
        }
        v->addWidget(row);
    }
    if (k.meter) {
        auto* bar = new ui::MeterBar(*k.meter, ui::Meter::tint(k.meterLevel));
        v->addSpacing(4);
        v->addWidget(bar);
        v->addSpacing(4);
    }
    for (const auto& [label, value] : k.lines)
        v->addWidget(new ui::InfoLine(label, value, std::nullopt));
    if (k.trash) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new ui::InfoLine(L::text("health.trash"), *k.trash, std::nullopt), 1);
        if (k.trashOffersClean && onClean) {
            auto* chip = new ui::ShortcutChip(L::text("health.emptyTrash"), onClean);
            chip->setAccessibleName(L::text("health.emptyTrash"));
            row->addWidget(chip);
        }
        v->addLayout(row);
    }
    v->addStretch(1);

    QWidget* trailing = nullptr;
    if (k.headerText) {
        auto* t = new ui::AppLabel(*k.headerText, ui::AppFont::caption(), CP::textSecondary);
        t->setToolTip(k.headerTooltip);
        trailing = t;
    } else if (k.chip) {
        trailing = new ui::StatusChip(k.chip->text, k.chip->kind);
    }
    auto* card = new ui::MetricCard(k.title, k.symbol, 184, trailing, content);
    // Read as one element: its title with the figure it shows.
    const std::optional<QString> figure =
        k.value   ? k.value
        : k.rates ? std::optional(k.rates->first + QStringLiteral(", ") + k.rates->second)
                  : std::nullopt;
    card->setAccessibleName(figure ? k.title + QStringLiteral(", ") + *figure : k.title);
    return card;
}

}  // namespace tovra::kit
