/*
 * Shows the reading's processes as two panels side by side, one ordered by CPU and one by memory,
 * with notices for zombies and stale data below. Static functions turn a reading into plain rows,
 * and the widget part only displays them. A new reading is first reduced to its shape: row count,
 * zombie text and stale flag. While the shape holds, the existing rows get new content in place;
 * otherwise the whole widget tree is built again.
 */
#include "app/kit/features/health/ProcessPanels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/shared/L.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SurfaceBox.h"

namespace tovra::kit {

using Proc = StatusSnapshot::Process;

namespace {
std::vector<Proc> processList(const StatusSnapshot& s) {
    return s.topProcesses.value_or(std::vector<Proc>{});
}
QString processTitle(const Proc& p) {
    return p.name ? QString::fromStdString(*p.name) : QStringLiteral("\u2014");
}

// views is emptied and refilled in the order of rows, so that a later update can pair row and view
// by index.
QWidget* processPanel(const QString& title, const std::vector<ProcessPanels::Row>& rows,
                      double valueWidth, double detailWidth, std::vector<ui::UsageRow*>& views) {
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(20));
    panel->setKeptAsPicture(true);
    panel->setAccessibleName(title);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    v->addWidget(new ui::PanelLabel(title, std::nullopt));
    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    views.clear();
    for (const auto& r : rows) {
        views.push_back(new ui::UsageRow(r.title, r.chips, r.detail, r.value, r.fraction, r.level,
                                         valueWidth, detailWidth));
        list->addWidget(views.back());
    }
    v->addLayout(list);
    v->addStretch(1);
    return panel;
}
}  // namespace

bool ProcessPanels::alerted(const StatusSnapshot& s, const Proc& p) {
    // Only an alert on the same process that is still active counts; one without a status is taken
    // as active.
    if (!s.processAlerts)
        return false;
    return std::any_of(s.processAlerts->begin(), s.processAlerts->end(), [&](const auto& a) {
        return a.pid == p.pid && a.status.value_or("active") == "active";
    });
}

std::vector<ProcessPanels::Row> ProcessPanels::byCPU(const StatusSnapshot& s) {
    auto list = processList(s);
    // The stable sort keeps the tool's order among equal loads, so ties do not swap places by
    // themselves. A process without a CPU figure sorts as 0 but stays in the list.
    std::stable_sort(list.begin(), list.end(), [](const Proc& a, const Proc& b) {
        return a.cpu.value_or(0) > b.cpu.value_or(0);
    });
    std::vector<Row> rows;
    if (list.empty())
        return rows;
    // The bar's full length is 100% or the busiest process if that is higher. With a top load of
    // 250, a process at 125 fills half its bar; with a top load of 40, that process fills 0.4 and
    // not the whole bar.
    const double scale = std::max(100.0, list.front().cpu.value_or(100));
    for (const Proc& p : list) {
        const bool flagged = alerted(s, p);
        Row r;
        r.title = processTitle(p);
        if (flagged)
            r.chips.push_back({L::text("health.highCPU"), ui::StatusChip::Kind::warning, {}});
        // A missing or zero memory figure leaves the detail blank here, while the memory panel
        // writes it as a size of zero.
        if (p.memoryBytes && *p.memoryBytes != 0)
            r.detail = HealthFormat::memory(*p.memoryBytes);
        r.value = HealthFormat::percent(p.cpu);
        r.fraction = p.cpu.value_or(0) / scale;
        // An active alert wins over the load itself. Without one the limit is tested on the
        // unrounded figure: 89.6 reads as "90%" but stays fine.
        r.level = flagged                 ? ui::MeterLevel::critical
                  : p.cpu && *p.cpu >= 90 ? ui::MeterLevel::high
                                          : ui::MeterLevel::fine;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<ProcessPanels::Row> ProcessPanels::byMemory(const StatusSnapshot& s) {
    auto list = processList(s);
    std::stable_sort(list.begin(), list.end(), [](const Proc& a, const Proc& b) {
        return a.memoryBytes.value_or(0) > b.memoryBytes.value_or(0);
    });
    std::vector<Row> rows;
    if (list.empty())
        return rows;
    // Bars are relative to the largest process, not to the machine's memory: beside one of 4 GB, a
    // process of 1 GB fills a quarter. If the largest is 0, the fractions are 0 instead of a
    // division by zero.
    const double largest = static_cast<double>(list.front().memoryBytes.value_or(0));
    for (const Proc& p : list) {
        Row r;
        r.title = processTitle(p);
        r.detail = HealthFormat::percent(p.cpu);
        r.value = HealthFormat::memory(p.memoryBytes.value_or(0));
        r.fraction = largest > 0 ? static_cast<double>(p.memoryBytes.value_or(0)) / largest : 0.0;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<QString> ProcessPanels::zombieNotice(const StatusSnapshot& s) {
    // No notice for a missing count or one below 1. Otherwise the count comes first, followed by
    // at most the first two parents in the tool's order; a third is left out.
    if (!s.zombieCount || *s.zombieCount < 1)
        return std::nullopt;
    QStringList parts{L::format("health.zombies %lld", static_cast<qint64>(*s.zombieCount))};
    const auto parents = s.zombieParents.value_or(std::vector<StatusSnapshot::ZombieParent>{});
    for (std::size_t i = 0; i < parents.size() && i < 2; ++i) {
        const auto& z = parents[i];
        parts << QStringLiteral("%1 (%2) \u00d7%3")
                     .arg(z.name ? QString::fromStdString(*z.name) : QStringLiteral("?"))
                     .arg(z.pid.value_or(0))
                     .arg(z.count.value_or(0));
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

ProcessPanels::ProcessPanels(const StatusSnapshot& s, QWidget* parent) : QWidget(parent) {
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    setSnapshot(s);
}

void ProcessPanels::setSnapshot(const StatusSnapshot& s) {
    // Everything that decides which widgets exist. A missing list and an empty one both give 0
    // rows. The zombie text is compared as a whole, so a count going from 3 to 4 also rebuilds.
    const Shape shape{s.topProcesses ? s.topProcesses->size() : 0, zombieNotice(s),
                      s.processStale.value_or(false)};
    if (!shown_ || shape != shape_) {
        build(s, shape);
        return;
    }
    // Rows belong to positions, not to processes: after a new sort the first view may show another
    // process, which is why title and chips are set again along with the figures.
    const auto fillRows = [](const std::vector<Row>& rows, std::vector<ui::UsageRow*>& views) {
        for (std::size_t i = 0; i < rows.size() && i < views.size(); ++i)
            views[i]->setContent(rows[i].title, rows[i].chips, rows[i].detail, rows[i].value,
                                 rows[i].fraction, rows[i].level);
    };
    fillRows(byCPU(s), cpuRows_);
    fillRows(byMemory(s), memoryRows_);
}

void ProcessPanels::build(const StatusSnapshot& s, const Shape& shape) {
    // Stored with the build, so that the next reading is compared with what is really on screen.
    shape_ = shape;
    if (shown_) {
        // Out of the tree at once, gone later.
        shown_->hide();
        shown_->setParent(nullptr);
        shown_->deleteLater();
    }
    // Cleared here too, because a build without processes never reaches processPanel and would
    // leave pointers to rows of the discarded tree.
    cpuRows_.clear();
    memoryRows_.clear();
    shown_ = new QWidget;
    auto* v = new QVBoxLayout(shown_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    if (shape.rows > 0) {
        auto* h = new QHBoxLayout;
        h->setSpacing(12);
        // The two panels swap value and detail, so the widths swap as well: the memory size gets
        // the wider column in both, 84 as detail here and 76 as value in the other.
        h->addWidget(processPanel(L::text("health.byCPU"), byCPU(s), 56, 84, cpuRows_), 1,
                     Qt::AlignTop);
        h->addWidget(processPanel(L::text("health.byMemory"), byMemory(s), 76, 48, memoryRows_), 1,
                     Qt::AlignTop);
        v->addLayout(h);
    } else {
        auto* card = new ui::StateCard(ui::StateCard::Kind::info, L::text("health.noProcesses"),
                                       QString(), {});
        card->setMaximumWidth(460);
        v->addWidget(card, 0, Qt::AlignHCenter);
    }
    if (shape.zombies)
        v->addWidget(new ui::NoticeBox(*shape.zombies, ui::NoticeBox::Kind::warning));
    if (shape.stale)
        v->addWidget(new ui::NoticeBox(L::text("health.processStale"), ui::NoticeBox::Kind::info));
    layout()->addWidget(shown_);
}

}  // namespace tovra::kit
