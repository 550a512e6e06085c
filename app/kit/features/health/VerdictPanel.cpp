#include "app/kit/features/health/VerdictPanel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace VP = ui::AppPalette;

namespace {
ui::MeterLevel verdictLevel(const MenuVerdict& line) {
    if (std::holds_alternative<MenuVerdict::Runaway>(line.value) ||
        std::holds_alternative<MenuVerdict::DiskFull>(line.value))
        return ui::MeterLevel::critical;
    if (std::holds_alternative<MenuVerdict::Fine>(line.value))
        return ui::MeterLevel::fine;
    return ui::MeterLevel::high;
}
}  // namespace

ui::ColorPair VerdictPanel::levelColor(HealthLevel level) {
    switch (level) {
        case HealthLevel::good:
            return VP::accentConfirm;
        case HealthLevel::fair:
            return VP::accentWarning;
        case HealthLevel::poor:
            break;
    }
    return VP::accentDanger;
}

QString VerdictPanel::headline(std::size_t count) {
    if (count == 0)
        return L::text("menu.verdict.fine");
    if (count == 1)
        return L::text("health.attention.one");
    return L::format("health.attention.many %lld", static_cast<qint64>(count));
}

std::optional<QString> VerdictPanel::facts(const StatusSnapshot& s) {
    QStringList parts;
    if (s.uptime && !s.uptime->empty())
        parts << L::format("health.upFor", QString::fromStdString(*s.uptime));
    if (s.procs)
        parts << L::format("health.procCount %lld", static_cast<qint64>(*s.procs));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00b7 "));
}

VerdictPanel::Model VerdictPanel::model(const StatusSnapshot& s, const Actions& actions) {
    Model m;
    m.score = s.healthScore.value_or(0);
    m.level = healthLevel(m.score);
    m.ringColor = levelColor(m.level);
    m.caption = HealthFormat::levelText(m.level);
    m.ringLabel = L::format("health.scoreA11y %lld", static_cast<qint64>(m.score));
    const auto lines = MenuVerdict::all(s);
    m.headline = headline(lines.size());
    m.facts = facts(s);
    if (lines.empty())
        m.rows.push_back({L::text("menu.verdict.fineDetail"),
                          std::nullopt,
                          ui::MeterLevel::fine,
                          std::nullopt,
                          {}});
    for (const auto& line : lines) {
        Row row{line.sentence(), line.detail(), verdictLevel(line), std::nullopt, {}};
        if (const auto fix = line.fix()) {
            row.actionTitle = fix->title;
            if (!fix->link)
                row.action = actions.openActivityMonitor;
            else if (*fix->link == TovraLink::clean())
                row.action = actions.onClean;  // none: the row shows no button
            else if (actions.openUrl)
                row.action = [open = actions.openUrl, url = *fix->link] { open(url); };
        }
        m.rows.push_back(std::move(row));
    }
    return m;
}

VerdictPanel::VerdictPanel(const StatusSnapshot& snapshot, std::function<void()> onClean,
                           QWidget* parent)
    : QWidget(parent),
      actions_{std::move(onClean), &MenuVerdict::openActivityMonitor,
               [](const QUrl& url) { QDesktopServices::openUrl(url); }} {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new ui::SurfaceBox(ui::Surface::glassy(24));
    outer->addWidget(glass);
    auto* h = new QHBoxLayout(glass);
    h->setContentsMargins(24, 24, 24, 24);
    h->setSpacing(24);
    ring_ = new ui::UsageRing({}, 100, QString(), std::nullopt, 12, std::nullopt);
    ring_->setFixedSize(132, 132);
    h->addWidget(ring_, 0, Qt::AlignVCenter);
    text_ = new QWidget;
    auto* column = new QVBoxLayout(text_);
    column->setContentsMargins(0, 0, 0, 0);
    h->addWidget(text_, 1);
    setSnapshot(snapshot);
}

void VerdictPanel::setSnapshot(const StatusSnapshot& snapshot) {
    const Model m = model(snapshot, actions_);
    setAccessibleName(m.headline);
    if (m.score != shownScore_) {
        // The ring keeps its identity across readings, so it moves instead of drawing anew.
        ring_->setSegments({{"score", double(m.score), L::text("health.score"), m.ringColor}}, 100,
                           QString::number(m.score), m.caption, shownScore_ >= 0);
        ring_->setAccessibleName(m.ringLabel);
        shownScore_ = m.score;
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = new ui::AppLabel(m.headline, ui::AppFont::heroTitle(), VP::textPrimary);
    title->setWordWrap(true);
    heading->addWidget(title);
    if (m.facts)
        heading->addWidget(new ui::AppLabel(*m.facts, ui::AppFont::lead(), VP::textSecondary));
    column->addLayout(heading);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(2);
    for (const Row& r : m.rows)
        rows->addWidget(new ui::AlertRow(r.title, r.detail, r.level,
                                         r.action ? r.actionTitle : std::nullopt, r.action));
    column->addLayout(rows);

    QLayout* holder = text_->layout();
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    holder->addWidget(content);
}

}  // namespace tovra::kit
