/*
 * Supplies the pieces the stage styles are put together from: text lines that roll or fade to new
 * words, frost behind lines, the legend in two forms, the chip strip, and a slot that steers a
 * picture larger than its frame. Setters store the new data and ask for a repaint or a new layout,
 * and painting reads only what is stored. The legend keeps its widgets while its entries look the
 * same and passes on just the values; a press looks its entry up by id, so it runs the latest
 * action. The scale is fixed when a piece is made, so a new scale needs new pieces.
 */
#include "app/kit/features/smartscan/stage/StagePieces.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/LegendItem.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

namespace P = ui::AppPalette;
using Entry = SmartScanStage::LegendEntry;

// Design units, multiplied by the scale where they are used.
constexpr double kLegendSpacing = 24;
constexpr double kRadarRowHeight = 40;
constexpr double kRadarRowSpacing = 12;
constexpr double kRadarDot = 8;
constexpr double kRadarGlow = 5;
constexpr double kChipDot = 6;

// Everything of an entry that a legend piece draws, except its value and its actions.
bool sameLook(const Entry& a, const Entry& b) {
    // The stored functions cannot be compared with each other, so what counts is which kind of
    // action the entry offers. A part that gains or loses its button therefore looks different and
    // gets a new widget.
    return a.id == b.id && a.title == b.title && a.tint == b.tint && a.dimmed == b.dimmed &&
           a.help == b.help && a.reviewLabel == b.reviewLabel && a.retryLabel == b.retryLabel &&
           StageRules::legendAction(a) == StageRules::legendAction(b);
}

QString actionSymbol(StageRules::LegendAction action) {
    return action == StageRules::LegendAction::review ? QStringLiteral("chevron.right")
                                                      : QStringLiteral("arrow.clockwise");
}

// A review button reads out its label and the entry's value; a retry button only its label.
void describeButton(ui::PlainButton* button, StageRules::LegendAction action, const Entry& entry) {
    // Both labels come from the entry, so this must run again whenever the value changes; the
    // setValue() methods do that.
    const bool review = action == StageRules::LegendAction::review;
    // Described first: naming it may already make (and keep) its accessible interface.
    ui::AppAccessibility::describe(button, QAccessible::Button, review ? entry.value : QString());
    button->setAccessibleName(review ? entry.reviewLabel : entry.retryLabel);
}

// Motion needs both conditions: the reduced motion setting is off and the widget is not being
// rendered as a still.
bool movesNow(const QWidget* widget) {
    return !ui::AppAppearance::reduceMotion() && !ui::AppEnvironment::staticRendering(widget);
}

}  // namespace

QFont stageFont(QFont font, double scale) {
    // A font set in points reports a pixel size of -1, so its point size is scaled instead. Pixel
    // sizes are whole and must be above 0: 13 at scale 0.85 is 11.05 and gives 11, and the lower
    // bound is 1.
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
    else
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// --- StageText

StageText::StageText(QFont font, ui::ColorPair color, Change change, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), color_(color), change_(change) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Just one of the two helpers is made, and the other methods tell the modes apart by whether
    // roll_ is null. The fade starts at 1, which means the present text is fully shown.
    if (change_ == Change::count) {
        roll_ = new ui::NumericRoll(this);
    } else {
        fade_ = new ui::AnimatedValue(this, 1);
    }
}

void StageText::setText(const QString& text) {
    if (text == text_)
        return;
    // The first text appears at once, as there is nothing to change from. This has to be decided
    // before text_ is overwritten below.
    const bool animated = !text_.isEmpty() && movesNow(this);
    if (roll_ != nullptr) {
        roll_->change(text_, text, animated);
    } else {
        // The old words are kept for drawText() to fade out. Jumping to 0 starts with only the old
        // text visible, while 1 shows the new one immediately.
        before_ = text_;
        fade_->jumpTo(animated ? 0 : 1);
        if (animated)
            fade_->animateTo(1, ui::AppMotion::animation(ui::AppMotion::Moment::rowInsert, false));
    }
    text_ = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask for it again; update() alone
    // would repaint within the old width.
    updateGeometry();
    update();
    // Sent after text_ has changed, so a listener that asks for textRect() gets the new extent.
    emit textChanged();
}

bool StageText::isChanging() const {
    return roll_ != nullptr ? roll_->isRolling() : fade_->value() < 1;
}

void StageText::setColor(ui::ColorPair color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

void StageText::setTextOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void StageText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// The part of the widget the text covers, which FrostedLines uses to place its patches. In a
// widget 200 wide a text of 80 starts at 60 when centred and at 120 when aligned right; a longer
// text counts as the full width.
QRectF StageText::textRect() const {
    const double shown = std::min(ui::RowText::width(font_, text_, tabular_), double(width()));
    double x = 0;
    if (alignment_ & Qt::AlignHCenter)
        x = (width() - shown) / 2;
    else if (alignment_ & Qt::AlignRight)
        x = width() - shown;
    return {x, 0, shown, double(height())};
}

QSize StageText::sizeHint() const {
    return {qCeil(ui::RowText::width(font_, text_, tabular_)) + 2,
            qCeil(ui::RowText::lineHeight(font_))};
}

// Lets a layout squeeze the line down to its least scale: with 0.5, a text 400 wide may be given
// 200. Without it the layout would hold the full width open.
QSize StageText::minimumSizeHint() const {
    return {qCeil(ui::RowText::width(font_, text_, tabular_) * minScale_), sizeHint().height()};
}

// Takes the stage scale, which sizes the shadow; 0 turns it off.
void StageText::setDarkShadow(double scale) {
    shadow_ = scale;
    update();
}

// Asked again at each paint, so a switch between light and dark needs no call here.
bool StageText::castsShadow() const {
    return shadow_ > 0 && ui::AppAppearance::isDark(this);
}

// Draws with the painter's current pen, so the same code serves for the shadow stamps and the text
// itself.
void StageText::drawText(QPainter& p, const QRectF& box) {
    if (roll_ != nullptr) {
        roll_->drawLine(p, box, alignment_, text_, font_, minScale_);
        return;
    }
    p.setFont(font_);
    const double k = fade_->value();
    const double base = p.opacity();
    // The two texts cross-fade with opacities that add up to 1: at 0.25 the old one is drawn at
    // 0.75 and the new one at 0.25.
    if (k < 1 && !before_.isEmpty()) {
        p.setOpacity(base * (1 - k));
        ui::RowText::draw(p, box, before_, alignment_, Qt::ElideRight, tabular_);
    }
    p.setOpacity(base * k);
    ui::RowText::draw(p, box, text_, alignment_, Qt::ElideRight, tabular_);
    // The opacity is put back because paintEvent() may call this nine times on one painter;
    // otherwise each stamp would be fainter than the last during a fade.
    p.setOpacity(base);
}

void StageText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (castsShadow()) {
        // A soft shadow without a blur pass: the text stamped faintly around a ring 2 down.
        constexpr int stamps = 8;
        const double reach = 3 * shadow_;
        // Each stamp is faint because the eight overlap: 255 * 0.35 * 2 / 8 is 22.3, so an alpha
        // of 22.
        p.setPen(QColor(0, 0, 0, qRound(255 * 0.35 * 2 / stamps)));
        for (int i = 0; i < stamps; ++i) {
            const double a = 2 * M_PI * i / stamps;
            drawText(p, box.translated(reach * std::cos(a), 2 * shadow_ + reach * std::sin(a)));
        }
    }
    QColor color = color_.resolve(this);
    // The opacity acts on the text colour alone; the shadow stamps above keep their own alpha.
    color.setAlphaF(color.alphaF() * opacity_);
    p.setPen(color);
    drawText(p, box);
}

// --- FrostedLines

FrostedLines::FrostedLines(QWidget* parent) : QWidget(parent) {}

// The line is only remembered, not owned, so it must live as long as this widget does. Being its
// child ensures that.
void FrostedLines::backLine(StageText* text) {
    lines_.push_back(text);
    // A patch reaches past its line, so the column repaints when a line's text changes width.
    connect(text, &StageText::textChanged, this, qOverload<>(&QWidget::update));
}

// One patch per shown line, in this widget's coordinates. That holds only for direct children,
// since pos() is relative to the line's own parent.
std::vector<QRectF> FrostedLines::patches() const {
    std::vector<QRectF> out;
    for (const StageText* line : lines_) {
        // A hidden or empty line gets no patch, so no stray frost is left where a text has gone.
        if (line->isHidden() || line->text().isEmpty())
            continue;
        const QRectF r = line->textRect().translated(line->pos());
        // The overhang grows with the line: a height of 20 gives 16 to each side and 10 above and
        // below.
        const double across = 0.5 * r.height() + 6;
        const double up = 0.4 * r.height() + 2;
        out.push_back(r.adjusted(-across, -up, across, up));
    }
    return out;
}

// A parent paints before its children, so the patches come out behind the lines.
void FrostedLines::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The glass's own frost, nearly opaque: over the glass a patch all but vanishes.
    QColor frost = ui::AppGlass::material(false).resolve(this);
    frost.setAlphaF(0.92f);
    // Soft enough to read as frost, not as a pill; still nearly opaque a few points past the
    // line.
    for (const QRectF& r : patches())
        ui::artGlow(p, r, r.height() / 2, 0.17 * r.height() + 1, frost);
}

// --- StageLegendItem

StageLegendItem::StageLegendItem(const Entry& entry, std::function<const Entry*()> current,
                                 double scale, QWidget* parent)
    : QWidget(parent), shape_(entry), action_(StageRules::legendAction(entry)) {
    // The kind of action is settled here for the life of the item. StageLegend replaces the item
    // when that kind changes, so only the value ever needs updating.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    item_ = new ui::LegendItem(entry.title, entry.value, entry.tint, entry.dimmed);
    item_->setScale(scale);
    item_->setToolTip(entry.help);
    // Without an action the item is placed directly and button_ stays null, which setValue() tests
    // for.
    if (action_ == StageRules::LegendAction::none) {
        layout->addWidget(item_);
        return;
    }
    const StageRules::LegendAction action = action_;
    // The press asks for the entry at that moment and does not use the one passed here, whose
    // functions may have been replaced since. It does nothing if the entry is gone or has no such
    // action.
    button_ = new ui::PlainButton(Qt::Horizontal, [current = std::move(current), action] {
        if (const Entry* e = current()) {
            const auto& run = action == StageRules::LegendAction::review ? e->review : e->retry;
            if (run)
                run();
        }
    });
    button_->face()->setSpacing(qRound(4 * scale));
    // The item and the symbol are both on the button's face, so the whole entry can be pressed and
    // not just the arrow.
    button_->addToFace(item_, 0, Qt::AlignVCenter);
    QFont symbolFont =
        ui::AppFont::withWeight(stageFont(ui::AppFont::caption(), scale), ui::FontWeight::bold);
    button_->addToFace(
        new ui::SymbolView(actionSymbol(action_), symbolFont.pixelSize(), P::textSecondary), 0,
        Qt::AlignVCenter);
    button_->setToolTip(entry.help);
    describeButton(button_, action_, entry);
    layout->addWidget(button_);
}

bool StageLegendItem::sameShape(const Entry& entry) const {
    return sameLook(shape_, entry);
}

void StageLegendItem::setValue(const QString& value) {
    // The stored entry is updated too, because a review button is described from it and would
    // otherwise read out the old value.
    shape_.value = value;
    item_->setValue(value);
    if (button_ != nullptr)
        describeButton(button_, action_, shape_);
}

// --- StageLegend

StageLegend::StageLegend(Form form, double scale, QWidget* parent)
    : QWidget(parent), form_(form), scale_(scale) {
    if (form_ == Form::row) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(qRound(kLegendSpacing * scale_));
        // Two stretches form the ends of the row from the start; setLegend() puts the items
        // between them, which keeps the row centred.
        layout->addStretch(1);
        layout->addStretch(1);
    } else {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(qRound(2 * scale_));
    }
}

bool StageLegend::sameShape(size_t i, const Entry& entry) const {
    // The casts rely on build() having made every piece for this same form, and on the index being
    // within pieces_.
    if (form_ == Form::row)
        return static_cast<StageLegendItem*>(pieces_[i])->sameShape(entry);
    return static_cast<RadarListRow*>(pieces_[i])->sameShape(entry);
}

QWidget* StageLegend::build(size_t i) {
    // Captures the id and not a pointer or index, since legend_ is replaced on each update and
    // either could then mean another entry. If two entries share an id, the first one answers.
    auto current = [this, id = legend_[i].id]() -> const Entry* {
        for (const Entry& e : legend_)
            if (e.id == id)
                return &e;
        return nullptr;
    };
    if (form_ == Form::row)
        return new StageLegendItem(legend_[i], current, scale_, this);
    const StageRules::LegendAction action = StageRules::legendAction(legend_[i]);
    return new RadarListRow(
        legend_[i],
        [current, action] {
            if (const Entry* e = current()) {
                const auto& run = action == StageRules::LegendAction::review ? e->review : e->retry;
                if (run)
                    run();
            }
        },
        scale_, this);
}

void StageLegend::setLegend(const std::vector<Entry>& legend) {
    // Entries are compared position by position, so a changed order counts as a new look just as a
    // changed length does.
    bool same = legend.size() == pieces_.size();
    for (size_t i = 0; same && i < legend.size(); ++i)
        same = sameShape(i, legend[i]);
    // Stored even when the widgets stay, as the new entries may carry new actions. It also has to
    // come before build(), which reads legend_.
    legend_ = legend;
    if (same) {
        for (size_t i = 0; i < legend_.size(); ++i) {
            if (form_ == Form::row)
                static_cast<StageLegendItem*>(pieces_[i])->setValue(legend_[i].value);
            else
                static_cast<RadarListRow*>(pieces_[i])->setValue(legend_[i].value);
        }
        return;
    }
    // Deleting a widget also takes it out of the layout, so only the two stretches of a row
    // remain.
    for (QWidget* piece : pieces_)
        delete piece;
    pieces_.clear();
    auto* layout = static_cast<QBoxLayout*>(this->layout());
    for (size_t i = 0; i < legend_.size(); ++i) {
        QWidget* piece = build(i);
        pieces_.push_back(piece);
        // The insertion point is just before the closing stretch. With two stretches the first
        // item goes to index 1 and the second to 2, so the order of the entries is kept.
        if (form_ == Form::row)
            layout->insertWidget(layout->count() - 1, piece, 0, Qt::AlignVCenter);
        else
            layout->addWidget(piece);
    }
}

// --- RadarListRow

RadarListRow::RadarListRow(const Entry& entry, std::function<void()> press, double scale,
                           QWidget* parent)
    : QWidget(parent),
      shape_(entry),
      value_(entry.value),
      action_(StageRules::legendAction(entry)),
      scale_(scale) {
    setToolTip(entry.help);
    // The title and value are painted and not child labels, so a screen reader learns them only
    // from this name.
    setAccessibleName(entry.title + QStringLiteral(", ") + entry.value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(qRound(kRadarRowHeight * scale_));
    // A row without an action needs no layout at all, because paintEvent() draws everything else.
    if (action_ == StageRules::LegendAction::none)
        return;
    button_ = new ui::PlainButton(Qt::Horizontal, std::move(press), this);
    button_->addToFace(
        new ui::SymbolView(actionSymbol(action_),
                           stageFont(ui::AppFont::body(), scale_).pixelSize(), P::textSecondary),
        0, Qt::AlignCenter);
    button_->setToolTip(entry.help);
    describeButton(button_, action_, entry);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch holds the button at the right edge; paintEvent() reads its position to know
    // where the value must end.
    layout->addStretch(1);
    layout->addWidget(button_, 0, Qt::AlignVCenter);
}

bool RadarListRow::sameShape(const Entry& entry) const {
    return sameLook(shape_, entry);
}

void RadarListRow::setValue(const QString& value) {
    if (value == value_)
        return;
    value_ = value;
    // The value is held twice: value_ is what gets painted and measured, and the copy in shape_ is
    // what the button is described from. Both must change together.
    shape_.value = value;
    setAccessibleName(shape_.title + QStringLiteral(", ") + value);
    if (button_ != nullptr)
        describeButton(button_, action_, shape_);
    update();
}

QSize RadarListRow::sizeHint() const {
    const QFont font = stageFont(ui::AppFont::body(), scale_);
    // Measured with the fonts paintEvent() uses, the value in bold with equal digit cells; other
    // fonts would give a hint the text does not fit.
    const double text =
        ui::RowText::width(font, shape_.title) +
        ui::RowText::width(ui::AppFont::withWeight(font, ui::FontWeight::bold), value_, true);
    const double button = button_ ? button_->sizeHint().width() + kRadarRowSpacing * scale_ : 0;
    // The fixed part is the dot and three gaps, 8 + 3 * 12 = 44 design units, and a button adds
    // its own width and one more gap.
    return {qCeil(text + (kRadarDot + 3 * kRadarRowSpacing) * scale_ + button),
            qRound(kRadarRowHeight * scale_)};
}

void RadarListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = scale_;
    const QRectF box(rect());
    // The hairline along the bottom edge.
    p.fillRect(QRectF(0, box.height() - 1, box.width(), 1), P::strokeHairline.resolve(this));

    // The dot and its glow, in the entry's colour.
    const double dot = kRadarDot * s;
    const QPointF centre(dot / 2, box.height() / 2);
    QColor tint = shape_.tint.resolve(this);
    // Dims the dot and its glow together; it is set back to 1 before the texts, which are not
    // dimmed.
    p.setOpacity(shape_.dimmed ? 0.4 : 1);
    QRadialGradient glow(centre, dot / 2 + kRadarGlow * s);
    QColor halo = tint;
    halo.setAlphaF(tint.alphaF() * 0.55);
    // The halo keeps its strength out to the dot's edge and fades from there. With a dot radius of
    // 4 and a glow of 5 that edge lies at 4 / 9, or 0.44 of the gradient.
    glow.setColorAt(dot / 2 / (dot / 2 + kRadarGlow * s), halo);
    halo.setAlphaF(0);
    glow.setColorAt(1, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, dot / 2 + kRadarGlow * s, dot / 2 + kRadarGlow * s);
    p.setBrush(tint);
    p.drawEllipse(centre, dot / 2, dot / 2);
    p.setOpacity(1);

    // The row is laid out from the right: the button first, then the value at its full width, and
    // the title gets what is left.
    double right = box.width();
    if (button_ != nullptr)
        right = button_->geometry().left() - kRadarRowSpacing * s;
    const QFont body = stageFont(ui::AppFont::body(), s);
    const QFont bold = ui::AppFont::withWeight(body, ui::FontWeight::bold);
    const double valueWidth = ui::RowText::width(bold, value_, true);
    p.setFont(bold);
    p.setPen(P::textPrimary.resolve(this));
    const QRectF valueBox(right - valueWidth - 1, 0, valueWidth + 1, box.height());
    ui::RowText::draw(p, valueBox, value_, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideRight, true);
    const double titleLeft = dot + kRadarRowSpacing * s;
    p.setFont(body);
    p.setPen(P::textSecondary.resolve(this));
    // The title is the part that gives way in a narrow row. The lower bound of 0 keeps its box
    // from getting a negative width when the value alone fills the space.
    ui::RowText::draw(
        p,
        QRectF(titleLeft, 0, std::max(0.0, valueBox.left() - kRadarRowSpacing * s - titleLeft),
               box.height()),
        shape_.title, Qt::AlignLeft | Qt::AlignVCenter);
}

// --- SphereChipStrip

namespace {
constexpr double kChipPadding = 12;
constexpr double kChipHeight = 32;
constexpr double kChipGap = 4;
constexpr double kStripPadding = 8;
constexpr double kChipInner = 8;
}  // namespace

SphereChipStrip::SphereChipStrip(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    // Fixed both ways, so the strip is exactly as large as its hint and hugs its chips.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SphereChipStrip::ChipLook SphereChipStrip::look(const StageRules::SphereChip& chip) {
    ChipLook l;
    // Active comes before lit for the dot, while the title's colour depends on lit alone.
    l.dot = chip.active ? P::accentWarning : chip.lit ? P::accentConfirm : P::textTertiary;
    l.title = chip.lit ? P::textPrimary : P::textTertiary;
    l.bold = chip.active;
    l.filled = chip.active;
    return l;
}

void SphereChipStrip::setChips(std::vector<StageRules::SphereChip> chips) {
    if (chips == chips_)
        return;
    chips_ = std::move(chips);
    QStringList names;
    for (const auto& c : chips_)
        names << c.title;
    setAccessibleName(names.join(QStringLiteral(", ")));
    // A chip that turns active becomes bold and so wider, which changes the strip's width even
    // when the titles stay the same.
    updateGeometry();
    update();
}

// Used for measuring and for drawing; the two must agree or the titles would not fit their chips.
QFont SphereChipStrip::chipFont(bool active) const {
    return ui::AppFont::withWeight(stageFont(ui::AppFont::body(), scale_),
                                   active ? ui::FontWeight::bold : ui::FontWeight::medium);
}

double SphereChipStrip::chipWidth(const StageRules::SphereChip& chip) const {
    // Besides the title a chip takes two paddings, the dot and the gap after it: 24 + 6 + 8 = 38
    // design units.
    return ui::RowText::width(chipFont(chip.active), chip.title) +
           (2 * kChipPadding + kChipDot + kChipInner) * scale_;
}

QSize SphereChipStrip::sizeHint() const {
    double w = 2 * kStripPadding * scale_;
    // Gaps lie only between chips, so three chips have two. An empty strip is just its padding.
    for (size_t i = 0; i < chips_.size(); ++i)
        w += chipWidth(chips_[i]) + (i > 0 ? kChipGap * scale_ : 0);
    return {qCeil(w), qCeil((kChipHeight + 2 * kStripPadding) * scale_)};
}

void SphereChipStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = scale_;
    // Inset by half a pixel so that an outline along the edge stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    ui::AppGlass::paint(p, ui::AppShape::capsule(box), ui::GlassStyle{}, this);
    // Steps through the same padding, widths and gaps that sizeHint() adds up; a change to one
    // needs the same change in the other.
    double x = kStripPadding * s;
    const double y = kStripPadding * s;
    const double h = kChipHeight * s;
    for (const auto& chip : chips_) {
        const ChipLook l = look(chip);
        const double w = chipWidth(chip);
        const QRectF c(x, y, w, h);
        if (l.filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(P::bgSelected.resolve(this));
            p.drawPath(ui::AppShape::capsule(c));
        }
        const double d = kChipDot * s;
        p.setPen(Qt::NoPen);
        p.setBrush(l.dot.resolve(this));
        p.drawEllipse(QRectF(c.left() + kChipPadding * s, c.center().y() - d / 2, d, d));
        p.setFont(chipFont(chip.active));
        p.setPen(l.title.resolve(this));
        // The title starts 12 + 6 + 8 = 26 design units into the chip. Its box ends at the right
        // padding plus one pixel, a little more than the measured width.
        const double tx = c.left() + (kChipPadding + kChipInner) * s + d;
        ui::RowText::draw(p, QRectF(tx, c.top(), c.right() - kChipPadding * s - tx + 1, h),
                          chip.title, Qt::AlignLeft | Qt::AlignVCenter);
        x += w + kChipGap * s;
    }
}

}  // namespace tovra::kit

namespace tovra::kit {

ArtSlot::ArtSlot(QWidget* art, QMarginsF room, QSize frame, QWidget* parent)
    : QWidget(parent), art_(art), room_(room) {
    setFixedSize(frame);
    // The slot lies above the lowered picture and would otherwise take the mouse events meant for
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A layout can move the slot without resizing it, or the reverse, so both events have to bring the
// picture along.
void ArtSlot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    follow();
}

void ArtSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    follow();
}

void ArtSlot::follow() {
    // Before the slot is in a layout it has no parent, and so there is nothing to place the
    // picture in.
    if (parentWidget() == nullptr)
        return;
    // The geometry below is in the parent's coordinates, so slot and picture must share one
    // parent. Changing a widget's parent hides it, hence the show().
    if (art_->parentWidget() != parentWidget()) {
        art_->setParent(parentWidget());
        art_->lower();
        art_->show();
    }
    // A slot at (100, 50) of 280 by 280 with room 50, 50, 50, 80 puts the picture at (50, 0) with
    // 380 by 410. Fractions from a scaled room are rounded outwards, so the picture is never given
    // less than its room.
    art_->setGeometry(QRectF(geometry()).marginsAdded(room_).toAlignedRect());
}

}  // namespace tovra::kit
