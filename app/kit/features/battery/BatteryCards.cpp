/*
 * Builds the battery screen's column of cards from one Battery reading and the BatteryStore. The
 * functions in the first half turn the reading into plain values such as texts, tints, meter
 * fractions and enabled flags; the builders in the second half lay those out as widgets. User
 * input goes the other way, from buttons and sliders into the store. The constructor decides which
 * cards exist, and syncDrafts later brings the two slider rows back in line with the store's
 * drafts.
 */
#include "app/kit/features/battery/BatteryCards.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/kit/shared/L.h"
#include "app/ui/charts/FactTile.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SliderRow.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace BP = ui::AppPalette;
using ui::operator""_sym;

namespace {

// Stands in for a reading the battery did not give, so a tile or ring keeps its place instead of
// showing a false 0.
const QString kDash = QStringLiteral("\u2013");

QString batteryKey(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// The glass card every section of the content sits on.
ui::SurfaceBox* batteryGlass(QWidget* parent = nullptr) {
    return new ui::SurfaceBox(ui::Surface::glassy(20), parent);
}

}  // namespace

// ---- choices --------------------------------------------------------------------------------

std::optional<BatteryCards::HealthWord> BatteryCards::healthWord(std::optional<long long> health) {
    if (!health)
        return std::nullopt;
    // Both bounds are inclusive: 80 is good, 79 and 60 are fair, 59 is service. A missing value
    // gets no grade at all, rather than the worst one.
    if (*health >= 80)
        return HealthWord::good;
    return *health >= 60 ? HealthWord::fair : HealthWord::service;
}

QString BatteryCards::healthText(HealthWord word) {
    switch (word) {
        case HealthWord::good:
            return batteryKey("battery.healthGood");
        case HealthWord::fair:
            return batteryKey("battery.healthFair");
        // Leaves the switch for the shared return below, so every path returns a text. Without a
        // default label the compiler can warn when a new HealthWord is not handled.
        case HealthWord::service:
            break;
    }
    return batteryKey("battery.healthService");
}

QString BatteryCards::percentText(std::optional<long long> v) {
    return v ? QString::number(*v) + QStringLiteral(" %") : kDash;
}

QString BatteryCards::temperatureText(std::optional<double> celsius) {
    // NaN and infinity must be caught before the cast below, since converting them to an integer
    // is undefined. Finite values round to the nearest degree, halves away from zero: 30.5 shows
    // as 31.
    if (!celsius || !std::isfinite(*celsius))
        return kDash;
    return QString::number(static_cast<long long>(std::round(*celsius))) + QStringLiteral(" °C");
}

BatteryCards::RingLook BatteryCards::ringLook(const Battery& b) {
    RingLook look;
    // A missing level draws an empty ring with a dash as its value, and the tint below then takes
    // the danger colour.
    look.fraction = b.level ? double(*b.level) / 100.0 : 0;
    look.value = percentText(b.level);
    // Little charge is the bad end: graded on what is missing.
    look.level = ui::Meter::level(look.fraction, 0.8, 0.9, true);
    const long long level = b.level.value_or(0);
    // The tint follows the whole percent: 9 is danger, 10 to 19 warning, 20 and up confirm.
    look.tint = !b.level || level < 10 ? BP::accentDanger
                : level < 20           ? BP::accentWarning
                                       : BP::accentConfirm;
    if (b.charging)
        look.symbol = "bolt.fill"_sym;
    return look;
}

// Always returns four facts in a fixed order, which factsGrid turns into columns from left to
// right. A missing reading changes a tile's text, not the number of tiles.
std::vector<BatteryCards::Fact> BatteryCards::facts(const Battery& b) {
    std::vector<Fact> out;
    const auto grade = healthWord(b.health);
    Fact health{batteryKey("battery.health"), percentText(b.health), "heart"_sym, {}, {}, {}};
    // A grade exists exactly when b.health does, so the word, the tint and the meter below are
    // either all set or all left out.
    if (grade) {
        health.detail = healthText(*grade);
        health.tint = *grade == HealthWord::good   ? BP::accentConfirm
                      : *grade == HealthWord::fair ? BP::accentWarningDeep
                                                   : BP::accentDangerDeep;
    }
    // The meter takes a fraction, so a health of 87 becomes 0.87.
    if (b.health)
        health.meter = double(*b.health) / 100.0;
    out.push_back(health);
    out.push_back({batteryKey("battery.cycles"),
                   b.cycles ? QLocale().toString(static_cast<qlonglong>(*b.cycles)) : kDash,
                   "arrow.triangle.2.circlepath"_sym,
                   {},
                   {},
                   {}});
    out.push_back({batteryKey("battery.temperature"),
                   temperatureText(b.temperature),
                   "thermometer.medium"_sym,
                   {},
                   {},
                   {}});
    // A known wattage wins over the words: 67 shows as "67 W" whatever b.adapter says. Without one
    // the tile falls back to connected or not connected, so it never shows a dash.
    Fact adapter{batteryKey("battery.adapter"),
                 b.watts     ? QString::number(*b.watts) + QStringLiteral(" W")
                 : b.adapter ? batteryKey("battery.connected")
                             : batteryKey("battery.notConnected"),
                 "powerplug"_sym,
                 {},
                 {},
                 {}};
    // Charging or not charging is stated just while an adapter is present; otherwise the tile has
    // no detail line.
    if (b.adapter)
        adapter.detail =
            b.charging ? batteryKey("battery.power.charging") : batteryKey("battery.notCharging");
    out.push_back(adapter);
    return out;
}

bool BatteryCards::showsHelperCard(const Battery& b, const QString& helper) {
    // Any state but the exact word "enabled" counts as not allowed yet, an empty string included.
    // A battery that offers neither a limit nor an adapter cut never shows the card.
    return helper != QLatin1String("enabled") && (b.canLimit || b.canCutAdapter);
}

QString BatteryCards::helperMessageKey(const QString& helper) {
    return helper == QLatin1String("needs_approval") ? QStringLiteral("battery.helperApprove")
                                                     : QStringLiteral("battery.helperMessage");
}

long long BatteryCards::sailNoteValue(double draftLimit, double draftSail) {
    // The lower end of the sail range, held at 20, which is also the lowest value of the limit
    // slider. Limit 80 with sail 5 gives 75; limit 30 with sail 20 would give 10 and is raised to
    // 20. The fraction is cut off, as in the slider texts, so the note and the rows agree.
    return std::max(20LL, static_cast<long long>(std::trunc(draftLimit - draftSail)));
}

// Gives up to three rows: one adapter row and the drain row when the adapter can be cut, then the
// charge row when a limit can be set. With neither ability the list is empty.
std::vector<BatteryCards::ActionRow> BatteryCards::actionRows(const Battery& b) {
    using K = ActionRow::Kind;
    std::vector<ActionRow> rows;
    if (b.canCutAdapter) {
        // Just one of the two adapter rows appears. An unknown state counts as not cut, so the row
        // that cuts is offered, and it is enabled only with an adapter present. The row that
        // restores the adapter is always enabled here.
        if (b.adapterOff.value_or(false))
            rows.push_back({K::adapterOn, batteryKey("battery.adapterOn"),
                            batteryKey("battery.adapterOnNote"), "powerplug"_sym, true});
        else
            rows.push_back({K::adapterOff, batteryKey("battery.adapterOff"),
                            batteryKey("battery.adapterOffNote"), "powerplug"_sym, b.adapter});
        // The 50 in the note is the target actionRow passes to discharge, so both must change
        // together. 51 is the lowest level with something left to drain; at 50, with no known
        // level, or while already discharging, the row is disabled.
        rows.push_back({K::drain, batteryKey("battery.drainTitle"),
                        L::format(QStringLiteral("battery.drainNote"), 50), "arrow.down"_sym,
                        b.mode != "discharge" && b.level && *b.level >= 51});
    }
    if (b.canLimit)
        rows.push_back({K::charge, batteryKey("battery.chargeFull"),
                        batteryKey("battery.chargeFullNote"), "bolt"_sym, b.mode != "charge"});
    return rows;
}

std::vector<ui::TimelineChart::Point> BatteryCards::historyPoints(const BatteryHistory& history) {
    std::vector<ui::TimelineChart::Point> points;
    points.reserve(history.samples.size());
    // Samples keep the store's order and none is dropped, so the result has exactly as many points
    // as the history has samples. historyCard relies on that count for its empty note.
    for (const auto& s : history.samples)
        points.push_back({s.time, double(s.level)});
    return points;
}

// ---- widgets --------------------------------------------------------------------------------

BatteryCards::BatteryCards(BatteryStore& store, const Battery& b, QWidget* parent)
    : QWidget(parent), store_(store) {
    // The reading is used only while the column is built; the callbacks hold the store's address
    // instead, so the store must outlive this widget and the reading need not. The order of the
    // addWidget calls is the order on screen.
    setObjectName(QStringLiteral("BatteryCards"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 104);  // room for the screen's bottom bar
    v->setSpacing(16);
    v->addWidget(ring(b), 0, Qt::AlignHCenter);
    v->addWidget(factsGrid(b));
    // An offer alone is not enough: without a battery that can be limited there is no charge row
    // either, so the card stays out.
    if (store_.chargeOffered() && b.canLimit)
        v->addWidget(chargeOfferCard());
    if (showsHelperCard(b, store_.helper()))
        v->addWidget(helperCard());
    if (b.canLimit)
        v->addWidget(limitCard());
    if (showsActions(b))
        v->addWidget(actionsCard(b));
    if (const auto& error = store_.lastError()) {
        // The error code is the last part of the text key: a code x is looked up as
        // battery.error.x. A new code therefore needs its own text.
        auto* notice = new ui::NoticeBox(L::text(QStringLiteral("battery.error.") + *error),
                                         ui::NoticeBox::Kind::warning);
        notice->setAccessibleName(L::text(QStringLiteral("battery.error.") + *error));
        v->addWidget(notice);
    }
    if (store_.limiting()) {
        auto* note = new ui::AppLabel(batteryKey("battery.optimizedNote"), ui::AppFont::caption(),
                                      BP::textSecondary);
        note->setWordWrap(true);
        note->setContentsMargins(4, 0, 0, 0);
        v->addWidget(note);
    }
    v->addWidget(historyCard());
    // Takes up the spare height, so the cards stay at the top instead of spreading out.
    v->addStretch(1);
}

void BatteryCards::syncDrafts() {
    // The rows exist only after limitCard has run, hence the null check. While the user holds the
    // handle the value is left alone, or it would jump away under the pointer.
    if (limitRow_ && !limitRow_->slider()->isSliderDown())
        limitRow_->setValue(store_.draftLimit());
    if (sailRow_) {
        if (!sailRow_->slider()->isSliderDown())
            sailRow_->setValue(store_.draftSail());
        // Refreshed even during a drag, because the note depends on both drafts: moving the limit
        // from 80 to 70 with sail 5 changes its value from 75 to 65.
        sailRow_->setNote(L::format(QStringLiteral("battery.sailNote"),
                                    sailNoteValue(store_.draftLimit(), store_.draftSail())));
    }
}

QWidget* BatteryCards::ring(const Battery& b) {
    const RingLook look = ringLook(b);
    auto* frame = new QWidget;
    frame->setFixedWidth(200);
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(0, 0, 0, 0);
    auto* ring =
        new ui::LevelRing(look.fraction, look.value, batteryKey("battery.levelLabel"), look.level,
                          look.tint, 168, look.symbol, std::nullopt, std::nullopt);
    ring->setAccessibleName(batteryKey("battery.levelLabel") + u' ' + look.value);
    l->addWidget(ring, 0, Qt::AlignHCenter);
    return frame;
}

QWidget* BatteryCards::factsGrid(const Battery& b) {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int column = 0;
    for (const Fact& f : facts(b)) {
        auto* tile = new ui::FactTile(f.title, f.value, f.symbol, f.detail, f.meter, f.tint);
        // An explicit small minimum overrides the tile's own size hint, so four tiles side by side
        // can shrink with the window instead of forcing it wider.
        tile->setMinimumWidth(10);
        tile->setAccessibleName(f.title + u' ' + f.value +
                                (f.detail ? u' ' + *f.detail : QString()));
        // Equal stretch on each used column gives the tiles equal shares of the spare width.
        grid->setColumnStretch(column, 1);
        grid->addWidget(tile, 0, column++);
    }
    return box;
}

QWidget* BatteryCards::helperCard() {
    auto* card =
        new ui::StateCard(ui::StateCard::Kind::permission, batteryKey("battery.helperTitle"),
                          L::text(helperMessageKey(store_.helper())),
                          {ui::StateCard::Action(batteryKey("battery.helperAllow"), false,
                                                 [s = &store_] { s->approveHelper(); })});
    card->setAccessibleName(batteryKey("battery.helperTitle"));
    for (QWidget* b : card->buttons()) {
        b->setAccessibleName(batteryKey("battery.helperAllow"));
        // Disabled while a registration is under way, so a second click cannot start another one.
        b->setEnabled(!store_.registering());
    }
    return card;
}

// A charge a link asked for: shown, never started, until the user says so here.
QWidget* BatteryCards::chargeOfferCard() {
    // Taken once, when the card is built. Accepting makes no sense while the store is already in
    // charge mode, so that is ruled out on top of the general check.
    const bool can = actionsEnabled(store_) && store_.mode() != QLatin1String("charge");
    auto* card =
        new ui::StateCard(ui::StateCard::Kind::info, batteryKey("battery.offer.title"),
                          batteryKey("battery.offer.message"),
                          {ui::StateCard::Action(batteryKey("battery.chargeFull"), true,
                                                 [s = &store_] { s->acceptChargeOffer(); }),
                           ui::StateCard::Action(batteryKey("battery.offer.dismiss"), false,
                                                 [s = &store_] { s->dismissChargeOffer(); })});
    card->setAccessibleName(batteryKey("battery.offer.title"));
    const QList<QWidget*>& buttons = card->buttons();
    // The buttons are found by position, in the order of the action list above: 0 accepts, 1
    // dismisses. The size check guards the indexing. Only accept can be disabled; the user can
    // dismiss the offer at any time.
    if (buttons.size() == 2) {
        buttons[0]->setAccessibleName(batteryKey("battery.offer.accept"));
        buttons[0]->setEnabled(can);
        buttons[1]->setAccessibleName(batteryKey("battery.offer.dismiss"));
    }
    return card;
}

// Creates limitRow_ and sailRow_, the two rows syncDrafts updates later.
QWidget* BatteryCards::limitCard() {
    auto* card = batteryGlass();
    card->setObjectName(QStringLiteral("BatteryLimitCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(0);
    // Cuts the fraction instead of rounding, so 79.9 shows as "79 %" and the text never runs ahead
    // of the value.
    const auto percent = [](double value) {
        return QString::number(static_cast<long long>(std::trunc(value))) + QStringLiteral(" %");
    };
    const bool enabled = !store_.busy();
    limitRow_ = new ui::SliderRow(batteryKey("battery.limit"), batteryKey("battery.limitNote"),
                                  store_.draftLimit(), {20, 100}, 1, percent, enabled, {});
    // A move writes only the store's draft. With this as context object, the connection ends when
    // the cards are destroyed.
    connect(limitRow_, &ui::SliderRow::valueWritten, this,
            [s = &store_](double value) { s->setDraftLimit(value); });
    v->addWidget(limitRow_);
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    // A style sheet takes no palette token, so the colour is resolved here to a fixed #AARRGGBB
    // string, which keeps its transparency.
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(BP::strokeHairline.resolve(this).name(QColor::HexArgb)));
    auto* lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(12, 0, 12, 0);
    lineRow->addWidget(line);
    v->addLayout(lineRow);
    sailRow_ = new ui::SliderRow(batteryKey("battery.sail"),
                                 L::format(QStringLiteral("battery.sailNote"),
                                           sailNoteValue(store_.draftLimit(), store_.draftSail())),
                                 store_.draftSail(), {0, 20}, 1, percent, enabled, {});
    connect(sailRow_, &ui::SliderRow::valueWritten, this,
            [s = &store_](double value) { s->setDraftSail(value); });
    v->addWidget(sailRow_);
    return card;
}

QWidget* BatteryCards::actionsCard(const Battery& b) {
    auto* card = batteryGlass();
    card->setObjectName(QStringLiteral("BatteryActionsCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* label = new ui::PanelLabel(batteryKey("battery.actions"), std::nullopt);
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(12, 12, 12, 4);
    labelRow->addWidget(label);
    v->addLayout(labelRow);
    // Explains why the charge row is absent: actionRows leaves it out under the same condition.
    if (!b.canLimit) {
        auto* notice =
            new ui::NoticeBox(batteryKey("battery.noLimitKey"), ui::NoticeBox::Kind::info);
        auto* noticeRow = new QHBoxLayout;
        noticeRow->setContentsMargins(12, 0, 12, 4);
        noticeRow->addWidget(notice);
        v->addLayout(noticeRow);
    }
    const bool cardEnabled = actionsEnabled(store_);
    const auto rows = actionRows(b);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The cast holds because actionRow returns a SettingsRow on every path. If that changes,
        // this line must change with it.
        auto* row = static_cast<ui::SettingsRow*>(actionRow(rows[i], cardEnabled));
        // A line under every row but the last: with three rows, the first two have one.
        row->setSeparatorVisible(i + 1 < rows.size());
        v->addWidget(row);
    }
    return card;
}

QWidget* BatteryCards::actionRow(const ActionRow& r, bool cardEnabled) {
    using K = ActionRow::Kind;
    // The callbacks run long after the caller's local row list is gone, so they capture the store
    // pointer by value and nothing from r.
    BatteryStore* s = &store_;
    std::function<void()> action;
    switch (r.kind) {
        case K::adapterOn:
            action = [s] { s->setAdapter(true); };
            break;
        case K::adapterOff:
            action = [s] { s->setAdapter(false); };
            break;
        case K::drain:
            action = [s] { s->discharge(50); };
            break;
        case K::charge:
            action = [s] { s->chargeToFull(); };
            break;
    }
    auto* start =
        new ui::SecondaryButton(batteryKey("battery.start"), ui::ButtonSize::regular, action);
    // The buttons all show the same start text, so the row title is what tells them apart for a
    // screen reader.
    start->setAccessibleName(r.title);
    // Two gates: the store must allow actions at all, and this row's own condition from actionRows
    // must hold.
    start->setEnabled(cardEnabled && r.enabled);
    return new ui::SettingsRow(r.title, r.note, r.symbol, BP::accentInfo, start);
}

QWidget* BatteryCards::historyCard() {
    auto* card = batteryGlass();
    card->setObjectName(QStringLiteral("BatteryHistoryCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new ui::PanelLabel(batteryKey("battery.historyTitle"), std::nullopt));
    header->addStretch(1);
    if (const auto line = store_.timeLine()) {
        auto* time = new ui::AppLabel(
            *line, ui::AppFont::withWeight(ui::AppFont::caption(), ui::FontWeight::semibold),
            BP::textSecondary);
        time->setAccessibleName(*line);
        header->addWidget(time);
    }
    v->addLayout(header);

    // Read once, so the chart's range and its labels share the same end. The window is 86400
    // seconds, or 24 hours, with the middle label 43200 seconds in: at 15:00 the labels normally
    // read 15:00, 03:00 and the word for now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(-86400);
    const auto timeOfDay = [](const QDateTime& t) {
        return QLocale().toString(t.toLocalTime().time(), QLocale::ShortFormat);
    };
    const auto points = historyPoints(store_.history());
    auto* chart = new ui::TimelineChart(
        points, {start, now}, {0, 100},
        {{0, QStringLiteral("0 %")}, {50, QStringLiteral("50 %")}, {100, QStringLiteral("100 %")}},
        {{start, timeOfDay(start)},
         {start.addSecs(43200), timeOfDay(start.addSecs(43200))},
         {now, batteryKey("battery.now")}},
        900, BP::accentConfirm, batteryKey("battery.historyLabel"));
    chart->setFixedHeight(140);
    chart->setAccessibleName(batteryKey("battery.historyLabel"));
    v->addWidget(chart);
    // One point makes no line, so the note appears for zero or one sample. It is added below the
    // chart, which keeps its place and axes.
    if (points.size() < 2) {
        auto* empty = new ui::AppLabel(batteryKey("battery.historyEmpty"), ui::AppFont::caption(),
                                       BP::textTertiary);
        empty->setAccessibleName(batteryKey("battery.historyEmpty"));
        v->addWidget(empty);
    }
    return card;
}

}  // namespace tovra::kit
