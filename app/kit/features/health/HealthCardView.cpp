/*
 * Shows one HealthCard as a card and keeps it current as new readings arrive. shapeOf reduces a
 * reading to the parts it needs, build makes the widgets for those parts, and fill writes the
 * reading's values into them. apply runs build when the shape has changed and fill each time, so
 * an ordinary reading touches values and leaves the widgets alone. The order matters: fill reads
 * optional values on the strength of the widgets build made, so both must see a card of the same
 * shape.
 */
#include "app/kit/features/health/HealthCardView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

#include "app/kit/shared/L.h"
#include "app/ui/charts/ChartText.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::kit {

namespace CV = ui::AppPalette;
using ui::operator""_sym;

// The figure in a card's header ("Load 1.52"). Its digits sit in equal cells and it keeps room
// for the widest text it has shown, so the figure that changes every reading redraws itself and
// moves nothing around it.
class HealthCardCaption : public QWidget {
  public:
    // The fixed policy keeps the caption at exactly its sizeHint, so the header does not stretch
    // or squeeze it.
    HealthCardCaption() {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        ui::AppAccessibility::describe(this, QAccessible::StaticText, QString());
    }
    const QString& text() const { return text_; }
    // The room only grows. Texts 40, 52 and 45 wide leave it at 40, 52 and 52, so the first two
    // ask for a new layout and the third just repaints.
    void setText(const QString& text) {
        if (text == text_)
            return;
        text_ = text;
        setAccessibleName(text_);
        const double width = ui::TabularText::width(ui::AppFont::caption(), text_);
        if (width > room_) {
            room_ = width;
            updateGeometry();
        }
        update();
    }
    QSize sizeHint() const override {
        // Rounded up, because a width of 41.2 cut to 41 would clip the edge of the text.
        return {static_cast<int>(std::ceil(room_)),
                static_cast<int>(std::ceil(QFontMetricsF(ui::AppFont::caption()).height()))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(CV::textSecondary.resolve(this));
        // Aligned to the right, so a text narrower than the room leaves its gap on the left and
        // the right edge stays put.
        ui::ChartText::drawLine(p, rect(), text_, ui::AppFont::caption(),
                                Qt::AlignRight | Qt::AlignVCenter, 1, true);
    }

  private:
    QString text_;
    double room_ = 0;
};

namespace {
// A symbol at the size of the text beside it, in the secondary text colour.
class CardSymbol : public QWidget {
  public:
    explicit CardSymbol(QString symbol) : symbol_(std::move(symbol)) { setFixedSize(16, 16); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::AppSymbols::paint(p, rect(), symbol_, CV::textSecondary.resolve(this));
    }

  private:
    QString symbol_;
};

// The layout made here is what cardSwap later adds to, so a holder must come from this function or
// bring a layout of its own.
QWidget* cardHolder(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

// Swaps the one widget a holder shows; the old one leaves the tree at once (a click may still
// be running inside it) and goes later.
void cardSwap(QWidget* holder, QPointer<QWidget>& shown, QWidget* next) {
    // The QPointer makes this a no-op when the old widget has already been deleted. A null next is
    // allowed and leaves the holder empty, as happens for a header without figure or chip.
    if (shown) {
        shown->hide();
        shown->setParent(nullptr);
        shown->deleteLater();
    }
    shown = next;
    if (next)
        holder->layout()->addWidget(next);
}

std::optional<ui::ColorPair> cardTint(const HealthCard& k) {
    return k.danger ? std::optional(CV::accentDangerDeep) : std::nullopt;
}

// Read as one element: its title with the figure it shows.
QString cardSpoken(const HealthCard& k) {
    if (k.value)
        return k.title + QStringLiteral(", ") + *k.value;
    // A card titled "Network" with the rates "1 MB/s" and "20 KB/s" reads "Network, 1 MB/s, 20
    // KB/s".
    if (k.rates)
        return k.title + QStringLiteral(", ") + k.rates->first + QStringLiteral(", ") +
               k.rates->second;
    return k.title;
}
}  // namespace

// Lists what decides which widgets exist, so that equal shapes mean the widgets can be reused.
// Parts that hide others are settled here: rates win over a single value, and a note counts only
// beside a value. A hidden part can then change without causing a rebuild.
HealthCardView::Shape HealthCardView::shapeOf(const HealthCard& k, bool canClean) {
    Shape s;
    s.kind = k.kind;
    s.rates = k.rates.has_value();
    s.value = !s.rates && k.value.has_value();
    s.valueNote = s.value && k.valueNote.has_value();
    s.history = k.history.has_value();
    s.history2 = s.history && k.history2.has_value();
    // The size of each group is recorded, not its load. Going from groups of 4 and 8 to 4 and 6
    // forces a rebuild, while new loads on the same cores do not.
    for (const auto& g : k.coreGroups)
        s.coreGroups.push_back(g.size());
    s.coresSplit = k.coresSplit;
    s.meter = k.meter.has_value();
    s.lines = k.lines.size();
    s.trash = k.trash.has_value();
    s.trashChip = s.trash && k.trashOffersClean && canClean;
    s.headerText = k.headerText.has_value();
    // The chip is stored whole because fill does not update it: a new text or kind makes the shape
    // differ, and build then creates a fresh chip. It is left out when a header text takes its
    // place.
    if (!s.headerText)
        s.chip = k.chip;
    return s;
}

// Delegates so that the two holders exist before the base class is constructed. MetricCard needs
// them as arguments, and this class has to keep the same pointers.
HealthCardView::HealthCardView(const HealthCard& card, std::function<void()> onClean,
                               QWidget* parent)
    : HealthCardView(card, std::move(onClean), cardHolder(nullptr), cardHolder(nullptr), parent) {}

HealthCardView::HealthCardView(const HealthCard& card, std::function<void()> onClean,
                               QWidget* header, QWidget* body, QWidget* parent)
    : ui::MetricCard(card.title, card.symbol, 184, header, body, parent),
      onClean_(std::move(onClean)),
      header_(header),
      body_(body) {
    build(card);
    fill(card);
}

// The presence of onClean_ enters the shape both here and in build; if the two differed, the
// comparison would fail on a card with a clean chip and rebuild it at each reading.
void HealthCardView::apply(const HealthCard& card) {
    if (shapeOf(card, bool(onClean_)) != shape_)
        build(card);
    fill(card);
}

void HealthCardView::build(const HealthCard& k) {
    // Everything below follows this shape. The pointers are cleared next because fill takes a
    // non-null one as proof that the part exists, and the old widgets are about to be deleted.
    shape_ = shapeOf(k, bool(onClean_));
    headerText_ = nullptr;
    value_ = nullptr;
    valueNote_ = nullptr;
    rates_[0] = rates_[1] = nullptr;
    history_ = history2_ = nullptr;
    coresRow_ = nullptr;
    cores_.clear();
    meter_ = nullptr;
    lines_.clear();
    trash_ = nullptr;

    // Built without a parent and handed to the body when complete, so the old content stays in
    // place until then.
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    const auto tint = cardTint(k);

    if (shape_.rates) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        // The order of the symbols fixes the meaning of the slots: the down arrow gets rates_[0],
        // which fill sets from the first rate, and the up arrow gets rates_[1] with the second.
        int i = 0;
        for (const QString& symbol : {"arrow.down"_sym, "arrow.up"_sym}) {
            auto* pair = new QHBoxLayout;
            pair->setSpacing(4);
            pair->addWidget(new CardSymbol(symbol));
            rates_[i] =
                new ui::MetricValue(QString(), CV::textSecondary, ui::MetricValue::Size::medium);
            rates_[i]->setHoldsWidest(true);
            pair->addWidget(rates_[i++]);
            row->addLayout(pair);
        }
        row->addStretch(1);
        v->addLayout(row);
    } else if (shape_.value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(k.kind == HealthCard::Kind::power ? 8 : 4);
        value_ = new ui::MetricValue(QString(), tint, ui::MetricValue::Size::large);
        row->addWidget(value_, 0, Qt::AlignBottom);
        if (shape_.valueNote) {
            valueNote_ = new ui::AppLabel(QString(), ui::AppFont::caption(), CV::textSecondary);
            valueNote_->setWordWrap(false);  // "free of 270.55 GB" is one figure
            row->addWidget(valueNote_, 0, Qt::AlignBottom);
        }
        row->addStretch(1);
        v->addLayout(row);
    }
    if (shape_.history) {
        // The second line (network send) lies over the first, on the same scale.
        auto* charts = new QWidget;
        charts->setFixedHeight(32);
        auto* stack = new QStackedLayout(charts);
        // StackAll keeps both charts visible at once; the default mode would show one and hide the
        // other.
        stack->setStackingMode(QStackedLayout::StackAll);
        // The charts start without points, and fill supplies them right after build.
        history_ = new ui::Sparkline({}, ui::ChartMath::ClosedRange{0, k.historyMax},
                                     k.historyCapacity, tint, true, 1.5, k.historyLabel);
        stack->addWidget(history_);
        if (shape_.history2) {
            history2_ = new ui::Sparkline({}, ui::ChartMath::ClosedRange{0, k.historyMax},
                                          k.historyCapacity, CV::chart4, false, 1.5, std::nullopt);
            stack->addWidget(history2_);
        }
        v->addWidget(charts);
    }
    if (!k.coreGroups.empty()) {
        coresRow_ = new QWidget;
        auto* h = new QHBoxLayout(coresRow_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        const auto label = [](const char* text) {
            QFont f = ui::AppFont::caption();
            f.setWeight(QFont::DemiBold);
            return new ui::AppLabel(QString::fromLatin1(text), f, CV::textTertiary);
        };
        for (std::size_t i = 0; i < k.coreGroups.size(); ++i) {
            // In a split card the first group is marked P and any later one E; without the split
            // the bars stand unlabelled.
            if (k.coresSplit)
                h->addWidget(label(i == 0 ? "P" : "E"));
            auto* bars = new ui::MiniBars(k.coreGroups[i], 100, 90.0, std::nullopt);
            bars->setFixedHeight(14);
            // The stretch equals the number of cores, so groups of 4 and 8 share the width 1 to 2
            // and a bar is about as wide in one as in the other.
            h->addWidget(bars, static_cast<int>(k.coreGroups[i].size()));
            cores_.push_back(bars);
        }
        v->addWidget(coresRow_);
    }
    if (shape_.meter) {
        meter_ = new ui::MeterBar(0, ui::Meter::tint(k.meterLevel));
        v->addSpacing(4);
        v->addWidget(meter_);
        v->addSpacing(4);
    }
    // One line is made for each entry, in the card's order, since fill pairs lines and entries by
    // index.
    for (std::size_t i = 0; i < shape_.lines; ++i) {
        lines_.push_back(new ui::InfoLine(QString(), QString(), std::nullopt));
        v->addWidget(lines_.back());
    }
    if (shape_.trash) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        trash_ = new ui::InfoLine(L::text("health.trash"), QString(), std::nullopt);
        row->addWidget(trash_, 1);
        if (shape_.trashChip) {
            // The shape allows this chip only when onClean_ is set, so the callback passed here is
            // not empty.
            auto* chip = new ui::ShortcutChip(L::text("health.emptyTrash"), onClean_);
            chip->setAccessibleName(L::text("health.emptyTrash"));
            row->addWidget(chip);
        }
        v->addLayout(row);
    }
    // Takes up the spare height, so the parts stay together at the top of the card.
    v->addStretch(1);
    cardSwap(body_, bodyPart_, content);

    QWidget* trailing = nullptr;
    if (shape_.headerText) {
        headerText_ = new HealthCardCaption;
        trailing = headerText_;
    } else if (shape_.chip) {
        trailing = new ui::StatusChip(shape_.chip->text, shape_.chip->kind);
    }
    cardSwap(header_, headerPart_, trailing);
    // An empty header slot takes no room and no spacing.
    header_->setVisible(trailing != nullptr);
}

// Expects a card of the shape last built. Each optional is read without a check of its own,
// because the widget tested before it exists only if the card had that value.
void HealthCardView::fill(const HealthCard& k) {
    setTitle(k.title);
    setSystemImage(k.symbol);
    const auto tint = cardTint(k);
    if (headerText_) {
        if (headerText_->text() != *k.headerText)
            headerText_->setText(*k.headerText);
        if (headerText_->toolTip() != k.headerTooltip)
            headerText_->setToolTip(k.headerTooltip);
    }
    // Both rate widgets are made in the same loop, so testing the first covers the second.
    if (rates_[0]) {
        rates_[0]->setText(k.rates->first);
        rates_[1]->setText(k.rates->second);
    }
    if (value_) {
        value_->setText(*k.value);
        value_->setTint(tint);
    }
    if (valueNote_ && valueNote_->text() != *k.valueNote)
        valueNote_->setText(*k.valueNote);
    if (history_) {
        // The upper end can differ from one reading to the next, so it is set each time, and on
        // both charts alike, or their heights could not be compared.
        const ui::ChartMath::ClosedRange range{0, k.historyMax};
        history_->setValues(*k.history);
        history_->setRange(range);
        history_->setTint(tint);
        if (history2_) {
            history2_->setValues(*k.history2);
            history2_->setRange(range);
        }
    }
    if (coresRow_ && coresRow_->accessibleName() != k.coresLabel)
        coresRow_->setAccessibleName(k.coresLabel);
    // cores_ has one entry per group, and the group sizes are part of the shape, so the index is
    // valid in both lists.
    for (std::size_t i = 0; i < cores_.size(); ++i)
        cores_[i]->setGroups({k.coreGroups[i]});
    if (meter_) {
        meter_->setFraction(*k.meter);
        meter_->setTint(ui::Meter::tint(k.meterLevel));
    }
    for (std::size_t i = 0; i < lines_.size(); ++i)
        lines_[i]->setTexts(k.lines[i].first, k.lines[i].second);
    if (trash_)
        trash_->setTexts(L::text("health.trash"), *k.trash);
    const QString spoken = cardSpoken(k);
    // Qt announces a changed name to assistive tools, so an equal one is not set again.
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
}

}  // namespace tovra::kit
