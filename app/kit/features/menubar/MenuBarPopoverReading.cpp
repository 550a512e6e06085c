#include "app/kit/features/menubar/MenuBarPopoverParts.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/features/battery/BatteryConf.h"
#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarPopoverParts.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuScanCard.h"
#include "app/kit/features/menubar/MenuSeverity.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace menu_popover;

namespace {

std::int64_t capped(std::uint64_t bytes) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(bytes, max));
}

// Text changes only when it differs, so that an unchanged reading asks for no new layout.
void setText(QLabel* l, const QString& text) {
    if (l->text() != text)
        l->setText(text);
}

void setShown(QWidget* w, bool shown) {
    if (w->isVisibleTo(w->parentWidget()) != shown)
        w->setVisible(shown);
}

}  // namespace

void MenuBarPopover::refresh() {
    if (!built_)
        return;
    Reading r;
    const auto& snapshot = store_.snapshot();
    if (snapshot) {
        const StatusSnapshot& s = *snapshot;
        r.rows.body = Body::readings;
        // A watch that ended leaves its last reading on screen, marked as not live: the rows stay
        // where the pointer expects them.
        if (store_.stale()) {
            r.rows.notLive = true;
            const QString why = store_.phase().kind == HealthStore::Phase::Kind::failed &&
                                        !store_.phase().message.trimmed().isEmpty()
                                    ? store_.phase().message.trimmed()
                                    : L::text(QStringLiteral("feed.ended"));
            r.notLiveHelp = L::format(QStringLiteral("menu.notLiveHelp"), why);
        }
        if (s.healthScore) {
            const auto score = *s.healthScore;
            r.rows.badge = true;
            r.level = healthLevel(score);
            r.badgeText = HealthFormat::levelText(r.level) + QStringLiteral(" \u00b7 ") +
                          QString::number(score);
            r.badgeName = L::format(QStringLiteral("health.scoreA11y %lld"), score);
            r.badgeTip = machineInfo(s);
        }
        // Free space has its own tile; the row names the first other finding.
        for (const MenuVerdict& v : MenuVerdict::all(s)) {
            if (std::holds_alternative<MenuVerdict::DiskFull>(v.value))
                continue;
            r.verdict = v;
            r.rows.finding = int(v.value.index());
            r.rows.findingDetail = v.detail().has_value();
            break;
        }
        const QString graph = settings_.value(graphKey).toString();
        r.selected =
            graph == QLatin1String("memory") || graph == QLatin1String("network") ? graph : "cpu";
        r.cpu = s.cpu ? s.cpu->usage : std::nullopt;
        if (const auto hot = s.hottest())
            r.cpuHelp = HealthFormat::temp(*hot);
        r.memory = s.memory ? s.memory->usedPercent : std::nullopt;
        r.memoryLevel = MenuSeverity::memory(s);
        if (s.memory && s.memory->swapUsed)
            r.memoryHelp = L::format(QStringLiteral("menu.swap"),
                                     ui::SizeText::format(capped(*s.memory->swapUsed)));
        // The free space every screen shows, and the share of the volume it leaves in use.
        if (const auto space = MenuBarReading::freeSpace(s, freeSpace_)) {
            r.diskFigures = true;
            r.diskLevel = MenuSeverity::disk(space->used(), space->usable());
            r.diskValue = ui::SizeText::format(capped(space->available));
            r.diskDetail =
                r.diskLevel == MeterLevel::fine
                    ? L::format(QStringLiteral("menu.tile.ofTotal"),
                                ui::SizeText::format(capped(space->total)))
                    : L::text(QStringLiteral("menu.verdict.cleanUp")) + QStringLiteral(" \u2192");
        } else {
            r.diskValue = QStringLiteral("\u2014");
        }
        const auto [rx, tx] = s.networkTotals();
        r.network = HealthFormat::rate(rx + tx);
        r.networkDetail = QStringLiteral("\u2193 ") + HealthFormat::rate(rx) +
                          QStringLiteral(" \u00b7 \u2191 ") + HealthFormat::rate(tx);

        if (settings_.value(showTopKey, true).toBool() && s.topProcesses &&
            !s.topProcesses->empty()) {
            r.byMemory = settings_.value(topSortKey).toString() == QLatin1String("memory");
            r.processes = *s.topProcesses;
            std::stable_sort(r.processes.begin(), r.processes.end(),
                             [byMemory = r.byMemory](const auto& a, const auto& b) {
                                 if (byMemory)
                                     return a.memoryBytes.value_or(0) > b.memoryBytes.value_or(0);
                                 // NaN never compares greater
                                 return a.cpu.value_or(0) > b.cpu.value_or(0);
                             });
            if (r.processes.size() > top_.size())
                r.processes.resize(top_.size());
            r.rows.processes = int(r.processes.size());
        }

        const auto batteries = s.presentBatteries();
        const std::uint64_t trash = s.trashSize.value_or(0);
        if (settings_.value(showSpaceKey, true).toBool() && (!batteries.empty() || trash > 0)) {
            r.rows.line = true;
            r.rows.trash = trash > 0;
            if (!batteries.empty()) {
                const auto& b = batteries.front();
                const double percent = b.percent.value_or(0);
                r.rows.battery = true;
                r.rows.bolt = QString::fromStdString(b.status.value_or("")).toLower() == "charging";
                r.battery = L::text(QStringLiteral("health.battery")) + QStringLiteral(" ") +
                            HealthFormat::percent(percent);
                r.batteryLow = MenuSeverity::batteryLow(percent);
                r.batteryTip = QString::fromStdString(b.timeLeft.value_or(""));
                // Read at each reading: the helper may have changed the policy since.
                if (const auto conf = BatteryConf::read(batteryConfPath_)) {
                    if (const auto policy = conf->menuLine()) {
                        r.rows.policy = true;
                        r.policy = QStringLiteral("\u00b7 ") + *policy;
                        r.rows.charge = conf->mode == QLatin1String("maintain") && trash == 0;
                    }
                }
            }
            if (trash > 0)
                r.trash = L::format(
                    QStringLiteral("menu.trash"),
                    ui::SizeText::format(capped(trash)) +
                        (s.trashApprox.value_or(false) ? QStringLiteral("+") : QString()));
        }
    } else if (store_.phase().kind == HealthStore::Phase::Kind::failed) {
        r.rows.body = Body::failed;
        // Why, in the engine's own words: the model's reason first (a missing engine), then
        // the watch's.
        r.failure = model_.hasEngine() ? store_.phase().message : model_.failure().value_or("");
    }

    if (r.rows != rows_ || (r.verdict && !findingRow_)) {
        if (pressed_) {
            // The whole reading waits for the release, which asks again.
            pending_ = true;
            return;
        }
        applyRows(r.rows, r);
    }
    pending_ = false;
    shown_ = snapshot;
    body_ = r.rows.body;
    applyValues(r);
}

void MenuBarPopover::applyRows(const Rows& next, const Reading& r) {
    const bool findingMoves = next.finding != rows_.finding ||
                              next.findingDetail != rows_.findingDetail ||
                              (r.verdict.has_value() != (findingRow_ != nullptr));
    rows_ = next;
    setShown(loading_, next.body == Body::loading);
    setShown(failed_, next.body == Body::failed);
    setShown(readings_, next.body == Body::readings);
    setShown(badge_, next.badge);
    setShown(notLive_, next.notLive);
    if (findingMoves)
        setFinding(r);
    setShown(topBox_, next.processes > 0);
    for (std::size_t i = 0; i < top_.size(); ++i)
        setShown(top_[i], int(i) < next.processes);
    setShown(line_, next.line);
    setShown(batteryBox_, next.battery);
    setShown(bolt_, next.bolt);
    setShown(policy_, next.policy);
    setShown(chargeSpace_, next.charge);
    setShown(charge_, next.charge);
    setShown(lineDot_, next.battery && next.trash);
    setShown(trash_, next.trash);
    setShown(empty_, next.trash);
    if (isVisible())
        adjustSize();
}

void MenuBarPopover::setFinding(const Reading& r) {
    // A new kind of finding is a new row; the same kind with new figures keeps its row.
    if (finding_) {
        finding_->hide();
        finding_->setParent(nullptr);
        finding_->deleteLater();
        finding_ = nullptr;
        findingRow_ = nullptr;
    }
    setShown(findingHolder_, r.verdict.has_value());
    if (!r.verdict)
        return;
    const MenuVerdict& v = *r.verdict;
    finding_ = new ui::PlainButton(Qt::Horizontal, [this] {
        if (findingAction_)
            findingAction_();
    });
    findingRow_ =
        new ui::AlertRow(v.sentence(), v.detail(), MenuSeverity::finding(v), std::nullopt, nullptr);
    // The whole row is the fix, so that the sentence keeps the row's width to itself.
    finding_->addToFace(findingRow_, 1);
    finding_->setFixedWidth(contentWidth);
    findingSlot_->addWidget(finding_);
}

void MenuBarPopover::applyValues(const Reading& r) {
    if (r.rows.notLive) {
        notLive_->setToolTip(r.notLiveHelp);
        // A retry under way waits for its watch to answer or end.
        const bool canRetry = !store_.isWatching();
        notLive_->setEnabled(canRetry);
        notLiveIcon_->setTint(canRetry ? P::textSecondary : P::textTertiary);
        notLiveText_->setColor(canRetry ? P::textSecondary : P::textTertiary);
    }
    if (r.rows.badge) {
        // The level's colour belongs to a live score; a score no longer refreshed is grey.
        static_cast<Dot*>(dot_)->setColor(r.rows.notLive                 ? P::textTertiary
                                          : r.level == HealthLevel::good ? P::accentConfirm
                                          : r.level == HealthLevel::fair ? P::accentWarning
                                                                         : P::accentDanger);
        setText(badgeText_, r.badgeText);
        badgeText_->setColor(r.level == HealthLevel::poor ? P::accentDangerDeep : P::textSecondary);
        badge_->setToolTip(r.badgeTip);
        badge_->setAccessibleName(r.badgeName);
        badgeText_->setAccessibleName(r.badgeName);
    }
    if (r.rows.body == Body::failed) {
        setText(failedReason_, r.failure);
        setShown(failedReason_, !r.failure.isEmpty());
        // The window takes its rows' own heights: the reason's is that of all its lines, so
        // that the retry button below never covers the end of it.
        failedReason_->setFixedHeight(
            r.failure.isEmpty() ? 0 : failedReason_->heightForWidth(contentWidth));
        // Laid out now, not in a later turn: the window is as high as its rows at once.
        failed_->layout()->activate();
        column_->activate();
    }
    if (r.rows.body != Body::readings)
        return;

    if (r.verdict && findingRow_) {
        const MenuVerdict& v = *r.verdict;
        findingRow_->setTexts(v.sentence(), v.detail());
        const auto fix = v.fix();
        if (fix && fix->link)
            findingAction_ = [this, link = *fix->link] { open(link); };
        else if (fix)
            findingAction_ = [this] { showApps(); };
        else
            findingAction_ = nullptr;
        finding_->setEnabled(fix.has_value());
        finding_->setToolTip(fix ? fix->title : QString());
        finding_->setAccessibleName(v.sentence());
    }

    auto& [cpu, memory, disk, network] = tiles_;
    cpu->setReading(HealthFormat::percent(r.cpu), MenuSeverity::cpu(r.cpu), r.cpuHelp);
    cpu->setHistory(store_.cpuHistory());
    cpu->setSelected(r.selected == QLatin1String("cpu"));
    memory->setReading(HealthFormat::percent(r.memory), r.memoryLevel, r.memoryHelp);
    memory->setHistory(store_.memoryHistory());
    memory->setSelected(r.selected == QLatin1String("memory"));
    disk->setReading(
        r.diskValue, r.diskLevel,
        r.diskFigures ? std::optional(L::text(QStringLiteral("menu.clean"))) : std::nullopt);
    disk->setDetail(r.diskDetail);
    disk->setAction(r.diskFigures ? ui::MetricTile::Action([this] { open(TovraLink::clean()); })
                                  : nullptr);
    network->setReading(r.network, MeterLevel::fine, std::nullopt);
    network->setDetail(r.networkDetail);
    network->setSelected(r.selected == QLatin1String("network"));

    setText(topOrder_,
            L::text(r.byMemory ? QStringLiteral("health.memory") : QStringLiteral("health.cpu")));
    for (std::size_t i = 0; i < r.processes.size() && i < top_.size(); ++i) {
        const auto& p = r.processes[i];
        const QString name = p.name ? QString::fromStdString(*p.name) : QStringLiteral("\u2014");
        top_[i]->setAccessibleName(name);
        if (r.byMemory) {
            top_[i]->setContent(processIcon_(p.pid), name,
                                ui::SizeText::format(capped(p.memoryBytes.value_or(0))),
                                std::nullopt);
        } else {
            const double load = p.cpu.value_or(0);
            top_[i]->setContent(processIcon_(p.pid), name, HealthFormat::percent(load),
                                ui::Meter::text(MenuSeverity::process(load)));
        }
    }

    setText(battery_, r.battery);
    battery_->setColor(r.batteryLow ? ui::Meter::text(MeterLevel::critical) : P::textSecondary);
    bolt_->setTint(r.batteryLow ? ui::Meter::text(MeterLevel::critical) : P::textSecondary);
    batteryBox_->setToolTip(r.batteryTip);
    battery_->setToolTip(r.batteryTip);
    setText(policy_, r.policy);
    setText(trash_, r.trash);
}

}  // namespace tovra::kit
