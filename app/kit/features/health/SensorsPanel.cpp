/*
 * Turns the store's readings into the rows and cards of the tab. The changed signal runs
 * refresh(), which asks phaseKey() what to show and compares shape() with the shape last built:
 * equal shapes get new values through fill(), a different one gets new widgets from sections().
 * Both walk the store's lists in the same order, because rows and readings are matched by index.
 * The retry buttons restart the store's watch and the show-all header flips showAll_, and what is
 * shown then changes through refresh() again.
 */
#include "app/kit/features/health/SensorsPanel.h"

#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/SensorRow.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace SP = ui::AppPalette;
using ui::operator""_sym;

namespace {
// Rounds to a whole number that is certain to fit: 41.6 gives 42, and -0.4 gives 0. Casting a
// double outside the range of long long is undefined, so values from 9.2e18 up, just under the
// type's limit, are clamped first. The tests are negated so that NaN, which fails any comparison,
// also leaves before the cast.
long long sensorsWhole(double v) {
    const double r = std::round(v);
    if (!(r < 9.2e18))
        return std::numeric_limits<long long>::max();
    if (!(r > -9.2e18))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(r) + 0;
}

// Sized by its minimum height in the scroll view (see the health page).
class SensorsPage : public QWidget {
  public:
    // QWidget's own answer comes from its layout, so a single wrapping label inside would switch
    // height-for-width on for the whole page.
    bool hasHeightForWidth() const override { return false; }
};

// Takes over a layout that has no parent yet. Adding it to the card's layout also makes the
// widgets already in it children of the card, so callers fill their rows first and wrap them last.
QWidget* sensorsCard(QLayout* content) {
    auto* card = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(0);
    v->addLayout(content);
    return card;
}

QWidget* sensorsHeading(QWidget* label) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(4, 0, 0, 0);
    v->addWidget(label);
    return box;
}
}  // namespace

// Tries the numbered patterns first, then the exact names. "CPU performance core 3" matches the
// first pattern, its last word "3" is parsed, and the number goes into that pattern's text.
QString SensorsPanel::label(const QString& raw) {
    // Static, so the expressions are built once and not for each row of each reading.
    static const std::pair<QRegularExpression, const char*> patterns[] = {
        {QRegularExpression(R"(^CPU performance core (\d+)$)"), "sensors.label.pcore %lld"},
        {QRegularExpression(R"(^CPU efficiency core (\d+)$)"), "sensors.label.ecore %lld"},
        {QRegularExpression(R"(^CPU super core (\d+)$)"), "sensors.label.score %lld"},
        {QRegularExpression(R"(^GPU (\d+)$)"), "sensors.label.gpu %lld"},
        {QRegularExpression(R"(^Memory (?:Proximity )?(\d+)$)"), "sensors.label.memory %lld"},
        {QRegularExpression(R"(^Battery (\d+)$)"), "sensors.label.battery %lld"},
        {QRegularExpression(R"(^Fan #(\d+)$)"), "sensors.label.fan %lld"},
    };
    for (const auto& [pattern, key] : patterns) {
        const auto match = pattern.match(raw);
        if (!match.hasMatch())
            continue;
        // The number is read from the last word of the match: "Fan #2" splits into "Fan" and "#2",
        // and without the # that parses as 2.
        const QStringList pieces = match.captured(0).split(u' ', Qt::SkipEmptyParts);
        QString last = pieces.isEmpty() ? QString() : pieces.last();
        last.remove(u'#');
        bool ok = false;
        const qint64 number = last.toLongLong(&ok, 10);
        // Digits too long for 64 bits fail to parse; the loop then goes on, and the label ends up
        // returned as it came.
        if (ok)
            return L::format(QString::fromLatin1(key), number);
    }
    // Compared whole and case-sensitively. "Battery" without a number lands here, since the
    // pattern above needs digits after it.
    static const std::pair<const char*, const char*> exact[] = {
        {"Left fan", "sensors.label.leftFan"},
        {"Right fan", "sensors.label.rightFan"},
        {"System Total", "sensors.label.systemTotal"},
        {"CPU Power", "sensors.label.cpuPower"},
        {"GPU Power", "sensors.label.gpuPower"},
        {"Battery", "sensors.group.battery"},
        {"DC In", "sensors.label.dcIn"}};
    for (const auto& [name, key] : exact)
        if (raw == QLatin1String(name))
            return L::text(QString::fromLatin1(key));
    return raw;
}

// The summary rows pass a temperature's id here, the headings of the full list a group word.
QString SensorsPanel::groupName(const QString& group) {
    const QString key = QStringLiteral("sensors.group.") + group;
    return L::has(key) ? L::text(key) : group;
}

// A label of spaces counts as none. The index starts at 0 and the shown number at 1, so the first
// unnamed fan is number 1.
QString SensorsPanel::fanName(const QString& raw, std::size_t index) {
    if (raw.trimmed().isEmpty())
        return L::format("sensors.label.fan %lld", qint64(index) + 1);
    return label(raw);
}

QString SensorsPanel::celsius(double value) {
    return L::format("sensors.celsius %lld", qint64(sensorsWhole(value)));
}

// The test is on the unrounded speed: 0.6 reads as off although it would round to 1.
QString SensorsPanel::fanSpeed(double rpm) {
    if (rpm < 1)
        return L::text("sensors.fanOff");
    return L::format("sensors.rpm %lld", qint64(sensorsWhole(rpm)));
}

// The unrounded value picks the decimals: 9.4 asks for one, 12.4 for none.
QString SensorsPanel::watts(double value) {
    return HealthFormat::fixed(value, value < 10 ? 1 : 0) + QStringLiteral(" W");
}

// Tests the same filtered lists that sections() builds from. A reading that holds nothing but
// power values under 0.05, for example, gives 3, since none of its sections would have a row.
int SensorsPanel::phaseKey(const SensorsStore& store) {
    if (store.phase() == SensorsStore::Phase::failed)
        return 1;
    if (store.phase() == SensorsStore::Phase::live && store.snapshot()) {
        // A reading with no sensor in it (a machine whose kernel exposes none) says so, rather
        // than leaving the tab blank under its note.
        const bool none = store.summary().empty() && store.snapshot()->fans.empty() &&
                          store.power().empty() && store.details().empty();
        return none ? 3 : 2;
    }
    return 0;
}

// Keeps a reference, so the store must outlive the panel. The refresh at the end shows what the
// store already holds; without it the panel would stay blank until the next change.
SensorsPanel::SensorsPanel(SensorsStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAccessibleName(L::text("health.tab.sensors"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&store_, &SensorsStore::changed, this, &SensorsPanel::refresh);
    refresh();
}

// Needs a reading in the store, as it dereferences the snapshot; the callers get here only with
// phase key 2.
SensorsPanel::Shape SensorsPanel::shape() const {
    Shape out;
    for (const auto& t : store_.summary())
        out.summary.emplace_back(groupName(QString::fromStdString(t.id)),
                                 SensorsStore::warnAbove(t.group));
    const auto& fans = store_.snapshot()->fans;
    // The top of the chart is at least 1, so a fan that reports a maximum of 0 still has a range
    // with some height.
    for (std::size_t i = 0; i < fans.size(); ++i)
        out.fans.emplace_back(fanName(QString::fromStdString(fans[i].label), i),
                              std::max(1.0, fans[i].max));
    out.power = store_.power().size();
    // The row counts go in even while the list is closed, because the header shows their sum.
    for (const auto& g : store_.details())
        out.details.emplace_back(g.group, g.rows.size());
    out.showAll = showAll_;
    out.stale = store_.stale();
    return out;
}

// Takes the cheapest of three routes: new values in the same rows, a new column in the same scroll
// view, or new content for the whole panel. shownKey_ starts at -1, which no phase has, so the
// first call takes the last route.
void SensorsPanel::refresh() {
    const int key = phaseKey(store_);
    if (key == shownKey_ && key == 2 && shape() == shape_) {
        fill();
        return;
    }
    if (key == shownKey_ && key == 2) {
        // Other sensors: only the column inside the scroll view is rebuilt, so it keeps its place.
        QLayout* holder = column_->layout();
        while (QLayoutItem* item = holder->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // This can run inside a press on the header or the banner being removed, so
                // deletion waits for the event loop. Hiding comes first, or the old widgets would
                // stay visible until then.
                w->hide();
                w->deleteLater();
            }
            // takeAt() gives the layout item to the caller, and deleting it leaves the widget
            // alone.
            delete item;
        }
        holder->addWidget(sections());
        return;
    }
    shownKey_ = key;
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The scroll view was among the widgets just given up.
    scroll_ = nullptr;
    if (key == 0) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        // The 80 at the bottom moves the centre up, so the loader sits 40 above the middle of the
        // panel.
        v->setContentsMargins(0, 0, 0, 80);
        v->addWidget(tovraLoader(L::text("sensors.reading"), ui::LoadingView::Size::regular), 0,
                     Qt::AlignCenter);
        layout_->addWidget(box);
    } else if (key == 1) {
        auto* card =
            new ui::StateCard(ui::StateCard::Kind::info, L::text("sensors.unavailable"),
                              L::text("sensors.unavailableDetail"),
                              {ui::StateCard::Action(L::text("health.retry"), false, [this] {
                                  // start() returns at once while a watch is held, so stop() has
                                  // to come first.
                                  store_.stop();
                                  store_.start();
                              })});
        card->setMaximumWidth(460);
        layout_->addWidget(card, 0, Qt::AlignCenter);
    } else if (key == 3) {
        auto* card = new ui::StateCard(ui::StateCard::Kind::info, L::text("sensors.none"),
                                       L::text("sensors.noneDetail"), {});
        card->setMaximumWidth(460);
        layout_->addWidget(card, 0, Qt::AlignCenter);
    } else {
        // column_ stays as long as the sections are shown and only its content is replaced. It is
        // read while shownKey_ is 2, which this branch alone brings about.
        column_ = new SensorsPage;
        auto* holder = new QVBoxLayout(column_);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->addWidget(sections());
        scroll_ = new ui::AppScrollView(16, column_);
        layout_->addWidget(scroll_);
    }
}

// The readings of the rows the sections were built with.
void SensorsPanel::fill() {
    // A sensor without a history gets its current value as a single point.
    const auto historyOf = [this](const std::string& id, double current) {
        const auto it = store_.history().find(id);
        return it != store_.history().end() ? it->second : std::vector<double>{current};
    };
    // Names and ranges of the temperature and fan rows are part of the shape, so only their
    // readings need setting here.
    const auto& summary = store_.summary();
    for (std::size_t i = 0; i < summary.size() && i < summaryRows_.size(); ++i)
        summaryRows_[i]->setReading(historyOf(summary[i].id, summary[i].celsius),
                                    celsius(summary[i].celsius));
    const auto& fans = store_.snapshot()->fans;
    for (std::size_t i = 0; i < fans.size() && i < fanRows_.size(); ++i)
        fanRows_[i]->setReading(historyOf(fans[i].id, fans[i].rpm), fanSpeed(fans[i].rpm));
    // The shape holds just the number of power readings, so the label is set along with the value.
    const auto power = store_.power();
    for (std::size_t i = 0; i < power.size() && i < powerLines_.size(); ++i)
        powerLines_[i]->setTexts(label(QString::fromStdString(power[i].label)),
                                 watts(power[i].value));
    // One running index crosses all groups, as sections() filled detailLines_. The rows are sorted
    // by heat, so two sensors can swap places under an equal shape; that is why labels are set
    // too.
    std::size_t line = 0;
    if (showAll_)
        for (const auto& g : store_.details())
            for (const auto& t : g.rows)
                if (line < detailLines_.size())
                    detailLines_[line++]->setTexts(label(QString::fromStdString(t.label)),
                                                   celsius(t.celsius));
}

QWidget* SensorsPanel::sections() {
    // Records what is about to be built, for the next refresh() to compare with, and drops the
    // pointers to rows that are on their way out.
    shape_ = shape();
    summaryRows_.clear();
    fanRows_.clear();
    powerLines_.clear();
    detailLines_.clear();
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 104);
    v->setSpacing(12);
    const auto historyOf = [this](const std::string& id, double current) {
        const auto it = store_.history().find(id);
        return it != store_.history().end() ? it->second : std::vector<double>{current};
    };

    // With a reading in hand, start() leaves the phase alone, so the banner stays after a press
    // until a reading arrives or the watch fails.
    if (shape_.stale) {
        auto* banner =
            new ui::StaleResultsBanner(L::text("sensors.stale"), L::text("sensors.stopped"),
                                       L::text("feed.retry"), "arrow.clockwise"_sym, [this] {
                                           store_.stop();
                                           store_.start();
                                       });
        banner->setAccessibleName(L::text("sensors.stale"));
        v->addWidget(banner);
    }
    if (const auto& summary = store_.summary(); !summary.empty()) {
        v->addWidget(sensorsHeading(new ui::PanelLabel(L::text("sensors.temperatures"), {})));
        auto* rows = new QVBoxLayout;
        for (const auto& t : summary) {
            auto* row = new ui::SensorRow(
                groupName(QString::fromStdString(t.id)), historyOf(t.id, t.celsius),
                celsius(t.celsius), SensorsStore::warnAbove(t.group),
                ui::ChartMath::ClosedRange{20, 110}, SensorsStore::historyLength);
            summaryRows_.push_back(row);
            rows->addWidget(row);
        }
        v->addWidget(sensorsCard(rows));
    }
    const auto& snapshot = *store_.snapshot();
    if (!snapshot.fans.empty()) {
        v->addWidget(sensorsHeading(
            new ui::PanelLabel(L::text("sensors.fans"), qint64(snapshot.fans.size()))));
        auto* rows = new QVBoxLayout;
        for (std::size_t i = 0; i < snapshot.fans.size(); ++i) {
            const auto& f = snapshot.fans[i];
            fanRows_.push_back(new ui::SensorRow(
                fanName(QString::fromStdString(f.label), i), historyOf(f.id, f.rpm),
                fanSpeed(f.rpm), std::nullopt, ui::ChartMath::ClosedRange{0, std::max(1.0, f.max)},
                SensorsStore::historyLength));
            rows->addWidget(fanRows_.back());
        }
        v->addWidget(sensorsCard(rows));
    }
    // power() and details() build a new list on each call, so one copy serves both the test and
    // the loop.
    if (const auto power = store_.power(); !power.empty()) {
        v->addWidget(sensorsHeading(new ui::PanelLabel(L::text("sensors.power"), {})));
        auto* lines = new QVBoxLayout;
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(8);
        for (const auto& p : power) {
            powerLines_.push_back(
                new ui::InfoLine(label(QString::fromStdString(p.label)), watts(p.value), {}));
            lines->addWidget(powerLines_.back());
        }
        v->addWidget(sensorsCard(lines));
    }
    if (const auto details = store_.details(); !details.empty()) {
        qint64 count = 0;
        for (const auto& g : details)
            count += static_cast<qint64>(g.rows.size());
        // showAll_ is part of the shape, so the refresh finds a difference and rebuilds the
        // column, while the scroll view keeps its place.
        auto* header = new ui::PanelDisclosure(L::text("sensors.all"), count, showAll_, [this] {
            showAll_ = !showAll_;
            refresh();
        });
        header->setAccessibleName(L::text("sensors.all"));
        v->addWidget(header);
        if (showAll_) {
            auto* lines = new QVBoxLayout;
            lines->setContentsMargins(12, 12, 12, 12);
            lines->setSpacing(8);
            for (const auto& g : details) {
                auto* heading = new ui::AppLabel(groupName(QString::fromStdString(g.group)),
                                                 ui::AppFont::eyebrow(), SP::textSecondary);
                heading->setContentsMargins(0, 4, 0, 0);
                lines->addWidget(heading);
                for (const auto& t : g.rows) {
                    detailLines_.push_back(new ui::InfoLine(label(QString::fromStdString(t.label)),
                                                            celsius(t.celsius), {}));
                    lines->addWidget(detailLines_.back());
                }
            }
            v->addWidget(sensorsCard(lines));
        }
    }
    auto* note =
        new ui::AppLabel(L::text("sensors.readOnly"), ui::AppFont::caption(), SP::textSecondary);
    note->setContentsMargins(4, 0, 0, 0);
    v->addWidget(note);
    // Takes up spare height, so that short content stays at the top.
    v->addStretch(1);
    return column;
}

}  // namespace tovra::kit
