// The network, power and thermal cards of the health overview.

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "app/kit/features/health/HealthCards.h"
#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/shared/L.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

using ui::operator""_sym;

namespace {
QString deviceText(const std::string& s) {
    return QString::fromStdString(s);
}
// Power and thermal cards list four lines at most.
void keepFour(std::vector<HealthCard::Line>& lines) {
    // Lines are cut from the end, so the order in which a builder adds them is their priority.
    if (lines.size() > 4)
        lines.resize(4);
}
}  // namespace

// Splits the text at commas and semicolons, takes what follows the last colon in each piece and
// keeps it if it ends in a percent sign. "Left: 85%, Right: 90%, Case: low" gives the two levels
// 85% and 90%; text without a level gives an empty string.
QString HealthCards::batteryLevel(const std::optional<std::string>& battery) {
    if (!battery || battery->empty())
        return {};
    QStringList kept;
    const QString text = deviceText(*battery);
    for (const QString& piece :
         text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const QStringList sub = piece.split(u':', Qt::SkipEmptyParts);
        // A piece made of colons alone splits into nothing, and last() must not be called on an
        // empty list.
        if (sub.isEmpty())
            continue;
        // Cut on a view: the text is a device's, and a run of blanks must not cost its square.
        QStringView last = sub.last();
        const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
        while (!last.isEmpty() && blank(last.front()))
            last = last.mid(1);
        while (!last.isEmpty() && blank(last.back()))
            last.chop(1);
        // The view points into sub, which ends with this pass of the loop, so the kept level is
        // copied out.
        if (last.endsWith(u'%'))
            kept << last.toString();
    }
    return kept.join(QStringLiteral(" \u00b7 "));
}

HealthCard HealthCards::networkCard(const StatusSnapshot& s) {
    HealthCard k;
    k.kind = HealthCard::Kind::network;
    k.title = L::text("health.network");
    k.symbol = "network"_sym;
    const auto [rx, tx] = s.networkTotals();
    k.rates = {HealthFormat::rate(rx), HealthFormat::rate(tx)};
    std::vector<double> rxHistory, txHistory;
    if (s.networkHistory) {
        rxHistory = s.networkHistory->rx.value_or(std::vector<double>{});
        txHistory = s.networkHistory->tx.value_or(std::vector<double>{});
    }
    // Both charts share the larger peak as their scale, so their heights can be compared: peaks of
    // 3.2 and 0.4 give 3.2. The floor of 0.01 keeps the scale above zero when there is no traffic
    // or no history.
    double scale = 0.01;
    for (const auto* h : {&rxHistory, &txHistory})
        for (double v : *h)
            scale = std::max(scale, v);
    // The histories are moved out here, so the scale has to be worked out before this point.
    k.history = std::move(rxHistory);
    k.history2 = std::move(txHistory);
    k.historyMax = scale;
    k.historyCapacity = 120;
    k.historyLabel = L::text("health.download");
    // The first interface with an address supplies the line; the break keeps the others out.
    for (const auto& n : *s.network) {
        if (n.ip && !n.ip->empty()) {
            k.lines.push_back({deviceText(n.name.value_or("")), deviceText(*n.ip)});
            break;
        }
    }
    if (s.proxy && s.proxy->enabled.value_or(false) && s.proxy->type && !s.proxy->type->empty()) {
        // For a tunnel the label already tells the type, so the value holds just the host.
        // Otherwise type and host are joined by a space, and a missing host leaves the type alone.
        const bool tunnel = *s.proxy->type == "TUN";
        QStringList value;
        if (!tunnel)
            value << deviceText(*s.proxy->type);
        if (s.proxy->host && !s.proxy->host->empty())
            value << deviceText(*s.proxy->host);
        k.lines.push_back({L::text(tunnel ? "health.tunnel" : "health.proxy"), value.join(u' ')});
    }
    return k;
}

HealthCard HealthCards::powerCard(const StatusSnapshot& s) {
    HealthCard k;
    k.kind = HealthCard::Kind::power;
    const auto batteries = s.presentBatteries();
    // Points into the local list above, which therefore has to live as long as the pointer is
    // used. The first battery present stands for the card.
    const StatusSnapshot::Battery* battery = batteries.empty() ? nullptr : &batteries.front();
    const double systemPower = s.thermal ? s.thermal->systemPower.value_or(0) : 0;
    if (battery) {
        if (battery->health && !battery->health->empty()) {
            QString value = deviceText(*battery->health);
            // Capacity is shown as an addition to the health word; without that word it gets no
            // line.
            if (battery->capacity)
                value += QStringLiteral(" \u00b7 ") + QString::number(*battery->capacity) + u'%';
            k.lines.push_back({L::text("health.batteryHealth"), value});
        }
        if (battery->cycleCount.value_or(0) > 0)
            k.lines.push_back({L::text("health.cycles"), QString::number(*battery->cycleCount)});
    }
    if (systemPower > 0)
        k.lines.push_back({L::text("health.systemPower"),
                           HealthFormat::fixed(systemPower, 1) + QStringLiteral(" W")});
    // A device without a readable level still gets its line, with an empty value.
    for (const auto& device : connectedBluetooth(s))
        k.lines.push_back({deviceText(*device.name), batteryLevel(device.battery)});
    // Added last, so it is the first to go: system power and three Bluetooth devices already fill
    // the four places.
    if (!battery && s.thermal && s.thermal->adapterPower.value_or(0) > 0)
        k.lines.push_back(
            {L::text("health.adapter"),
             HealthFormat::fixed(*s.thermal->adapterPower, 0) + QStringLiteral(" W")});
    // Has to run before the early return below, so that both forms of the card are cut.
    keepFour(k.lines);

    if (!battery) {
        k.title = L::text("health.power");
        k.symbol = "bolt"_sym;
        if (systemPower > 0)
            k.value = HealthFormat::fixed(systemPower, 1) + QStringLiteral(" W");
        return k;
    }
    const double percent = battery->percent.value_or(0);
    k.title = L::text("health.battery");
    // The limits lie about halfway between the charges the symbols show, so the nearest symbol is
    // chosen: 70 percent shows the 75 symbol, 62 percent the 50 one.
    k.symbol = percent >= 88   ? "battery.100"_sym
               : percent >= 63 ? "battery.75"_sym
               : percent >= 38 ? "battery.50"_sym
               : percent >= 13 ? "battery.25"_sym
                               : "battery.0"_sym;
    k.value = HealthFormat::percent(percent);
    // Here the low end is the danger, unlike the other cards, where a high figure is.
    k.danger = percent < 20;
    if (battery->status && !battery->status->empty())
        k.valueNote = HealthFormat::batteryStatus(deviceText(*battery->status));
    k.meter = percent / 100;
    k.meterLevel = ui::Meter::level(percent / 100, 0.8, 0.9, true);
    return k;
}

HealthCard HealthCards::thermalCard(const StatusSnapshot& s) {
    HealthCard k;
    k.kind = HealthCard::Kind::thermal;
    k.title = L::text("health.thermals");
    k.symbol = "thermometer.medium"_sym;
    if (s.thermal) {
        const auto& t = *s.thermal;
        // The table fixes the order of the temperature lines; a missing or zero temperature is
        // skipped.
        const std::pair<std::optional<double>, const char*> temps[] = {
            {t.cpuTemp, "health.cpuTemp"},
            {t.gpuTemp, "health.gpuTemp"},
            {t.batteryTemp, "health.batteryTemp"}};
        for (const auto& [value, key] : temps)
            if (value && *value > 0)
                k.lines.push_back({L::text(QString::fromLatin1(key)), HealthFormat::temp(*value)});
        // A missing fan count is treated as a single fan. The count is dereferenced only when it
        // is at least 2, so it is known to be present there.
        if (t.fanSpeed.value_or(0) > 0)
            k.lines.push_back({t.fanCount.value_or(0) < 2
                                   ? L::text("health.fan")
                                   : L::format("health.fans %lld", qint64(*t.fanCount)),
                               L::format("health.rpm %lld", qint64(*t.fanSpeed))});
    }
    // Sensors take the places left by the lines above; three temperatures and a fan leave none.
    for (const auto& sensor : sensors(s))
        k.lines.push_back({deviceText(*sensor.label), HealthFormat::fixed(*sensor.value, 0) +
                                                          deviceText(sensor.unit.value_or(""))});
    keepFour(k.lines);
    if (const auto hottest = s.hottest()) {
        k.value = HealthFormat::temp(*hottest);
        k.danger = *hottest >= 90;
        // The bar runs from 20 to 100 degrees, so 60 fills half of it. The level is taken from the
        // plain temperature over 100 instead, which makes its 0.9 limit meet the danger mark at 90
        // degrees.
        k.meter = (*hottest - 20) / 80;
        k.meterLevel = ui::Meter::level(*hottest / 100, 0.8, 0.9, false);
    }
    return k;
}

}  // namespace tovra::kit
