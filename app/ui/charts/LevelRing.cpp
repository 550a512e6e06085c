/*
 * Draws a ring gauge with a text column in its centre and a label below, and a one-line row of
 * icon, title and value. The ring keeps two fractions: the target, set at once and used for the
 * level, and a shown value that eases after it and is what gets painted. When motion is reduced or
 * rendering is static, painting takes the target directly. The first show starts the sweep from
 * zero; later changes go through setFraction(), which also rolls the value text. The row has no
 * animation and repaints whenever its content is replaced.
 */
#include "app/ui/charts/LevelRing.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/charts/ChartMath.h"
#include "app/ui/charts/ChartText.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

using ChartColor::withAlpha;

constexpr double kLevelRingSpacing = 6;

QFont labelFont() {
    return AppFont::system(11, FontWeight::medium);
}

}  // namespace

// The automatic level is worked out from fraction_, so fraction_ has to be declared before level_
// in the class: members are initialised in declaration order. The caller's own level is kept apart
// in callerLevel_, so that setFraction() can tell a fixed level from an automatic one. The shown
// value starts at 0 to give the first show something to sweep from.
LevelRing::LevelRing(double fraction, const QString& value, const QString& label,
                     std::optional<MeterLevel> level, std::optional<ColorPair> tint, double size,
                     std::optional<QString> symbol, std::optional<ColorPair> labelColor,
                     std::optional<QString> unit, QWidget* parent)
    : QWidget(parent),
      fraction_(storedFraction(fraction)),
      value_(value),
      label_(label),
      callerLevel_(level),
      level_(level.value_or(automaticLevel(fraction_))),
      tint_(tint),
      size_(size),
      symbol_(std::move(symbol)),
      labelColor_(labelColor),
      unit_(std::move(unit)),
      shown_(new AnimatedValue(this, 0)),
      roll_(new NumericRoll(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AppAccessibility::describe(this, QAccessible::Indicator, value_);
    setAccessibleName(label_);
}

// Keeps the target in 0…1 whatever the caller passes: 1.2 becomes 1 and NaN becomes 0.
double LevelRing::storedFraction(double fraction) {
    return ChartMath::clampFraction(fraction);
}

MeterLevel LevelRing::automaticLevel(double storedFraction) {
    return Meter::level(storedFraction, 0.7, 0.9, false);
}

// The line is a tenth of the size but at least 4, and the centre is what remains inside both
// strokes less 6. Size 56 gives a line of 5.6 and a centre of 56 − 11.2 − 6 = 38.8; size 30 gives
// 4 and 16. Below 14 the centre turns negative, which paintEvent() raises to 0.
LevelRing::Geometry LevelRing::geometry(double size) {
    const double w = std::max(size * 0.1, 4.0);
    return {w, size - 2 * w - 6};
}

// A tint replaces the level's colour for the arc and the symbol only; the value text keeps
// following the level.
ColorPair LevelRing::arcColor() const {
    return tint_.value_or(Meter::tint(level_));
}

// Asked anew at each use instead of being stored, so a changed setting counts from the next paint
// or update.
bool LevelRing::animationsOff() const {
    return AppAppearance::reduceMotion() || AppEnvironment::staticRendering(this);
}

double LevelRing::drawnFraction() const {
    return animationsOff() ? fraction_ : shown_->value();
}

// Updates target, level, text and animation together. A level given by the caller stays fixed;
// otherwise it follows the new fraction at once, so the colour can change before the arc arrives.
void LevelRing::setFraction(double fraction, const QString& value) {
    fraction_ = storedFraction(fraction);
    level_ = callerLevel_.value_or(automaticLevel(fraction_));
    // Must run before value_ is overwritten, because the roll needs the old text as well as the
    // new one.
    roll_->change(value_, value, !animationsOff());
    value_ = value;
    AppAccessibility::describe(this, QAccessible::Indicator, value_);
    if (animationsOff()) {
        // The shown value is moved even though painting ignores it while animations are off;
        // otherwise the arc would fall back to an old position once they are on again.
        shown_->jumpTo(fraction_);
    } else {
        shown_->animateTo(fraction_, AppMotion::easeOut(0.4));
    }
    update();
}

void LevelRing::showEvent(QShowEvent*) {
    // The opening sweep runs once per widget. Hiding and showing it again, as when switching
    // pages, leaves the arc where it is.
    if (appeared_) {
        return;
    }
    appeared_ = true;
    if (animationsOff()) {
        shown_->jumpTo(fraction_);
    } else {
        shown_->animateTo(fraction_, AppMotion::easeOut(0.9));
    }
}

QSize LevelRing::sizeHint() const {
    const double label = QFontMetricsF(labelFont()).height();
    // Only the ring sets the width; a label wider than the ring does not widen the hint and is
    // shrunk or cut if the widget gets no more room.
    return {static_cast<int>(std::ceil(size_)),
            static_cast<int>(std::ceil(size_ + kLevelRingSpacing + label))};
}

void LevelRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(size_);
    // The ring is centred across the widget but sits at its top, leaving the space below for the
    // label.
    const QRectF square((width() - size_) / 2, 0, size_, size_);
    // A pen paints half its width on either side of the path, so the circle is inset by half a
    // line to keep the stroke inside the square: at size 56 by 2.8, which makes it 50.4 across.
    const QRectF circle =
        square.adjusted(g.lineWidth / 2, g.lineWidth / 2, -g.lineWidth / 2, -g.lineWidth / 2);
    QPen track(withAlpha(AppPalette::textPrimary.resolve(this), 0.12), g.lineWidth, Qt::SolidLine,
               Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.drawEllipse(circle);
    const QColor arc = arcColor().resolve(this);
    const double drawn = drawnFraction();
    if (drawn > 0) {
        QPen pen(arc, g.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 × 16 puts the start at twelve, and the negative span runs clockwise: 0.75 gives
        // −4320, which is 270°.
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(drawn * 360 * 16)));
    }

    // The centre column: symbol, value, unit, stacked without spacing and centred.
    const double columnWidth = std::max(g.centreWidth, 0.0);
    const QFont valueFont =
        AppFont::system(size_ * 0.24, FontWeight::bold, AppFont::Design::rounded);
    const QFont unitFont = AppFont::system(size_ * 0.15, FontWeight::semibold);
    const double symbolSide = AppSymbols::sideForPointSize(size_ * 0.16);
    const double valueHeight = QFontMetricsF(valueFont).height();
    const double unitHeight = unit_ ? QFontMetricsF(unitFont).height() : 0;
    // Missing parts count as 0, so the column stays centred on the ring with or without a symbol
    // or unit.
    const double total = (symbol_ ? symbolSide : 0) + valueHeight + unitHeight;
    double y = square.center().y() - total / 2;
    const double left = square.center().x() - columnWidth / 2;
    if (symbol_) {
        AppSymbols::paint(painter, QRectF(left, y, columnWidth, symbolSide), *symbol_, arc);
        y += symbolSide;
    }
    painter.setPen(Meter::text(level_).resolve(this));
    const QRectF valueBox(left, y, columnWidth, valueHeight);
    roll_->drawLine(painter, valueBox, Qt::AlignCenter, value_, valueFont, 0.5);
    y += valueHeight;
    const QColor labelColor = labelColor_.value_or(AppPalette::textSecondary).resolve(this);
    if (unit_) {
        painter.setPen(labelColor);
        ChartText::drawLine(painter, QRectF(left, y, columnWidth, unitHeight), *unit_, unitFont,
                            Qt::AlignCenter, 0.5);
    }
    // Set again because without a unit the pen still has the value's colour.
    painter.setPen(labelColor);
    const double labelHeight = QFontMetricsF(labelFont()).height();
    ChartText::drawLine(painter,
                        QRectF(0, square.bottom() + kLevelRingSpacing, width(), labelHeight),
                        label_, labelFont(), Qt::AlignHCenter | Qt::AlignTop, 0.8);
}

IconValueRow::IconValueRow(std::optional<QIcon> icon, const QString& symbol, const QString& title,
                           const QString& value, std::optional<ColorPair> valueColor,
                           QWidget* parent)
    : QWidget(parent),
      icon_(std::move(icon)),
      symbol_(symbol),
      title_(title),
      value_(value),
      valueColor_(valueColor) {
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title_ + QStringLiteral(", ") + value_);
}

// The fallback symbol is not replaced here: a row that loses its icon shows the symbol given to
// the constructor.
void IconValueRow::setContent(std::optional<QIcon> icon, const QString& title, const QString& value,
                              std::optional<ColorPair> valueColor) {
    icon_ = std::move(icon);
    title_ = title;
    value_ = value;
    valueColor_ = valueColor;
    setAccessibleName(title_ + QStringLiteral(", ") + value_);
    update();
}

QSize IconValueRow::sizeHint() const {
    const QFont title = AppFont::system(12, FontWeight::medium);
    const QFont value = AppFont::system(12, FontWeight::semibold);
    // Icon, gap, title, gap and value in the order they are painted; the value is measured as
    // tabular to match its drawing.
    const double w = 18 + 8 + ChartText::lineWidth(title, title_) + 8 +
                     ChartText::lineWidth(value, value_, true);
    return {static_cast<int>(std::ceil(w)), 24};
}

void IconValueRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cell(0, (height() - 18) / 2.0, 18, 18);
    // The icon wins over the symbol, which appears on a disc of the same size so that the title's
    // position does not change.
    if (icon_) {
        icon_->paint(&painter, cell.toAlignedRect());
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::strokeHairline.resolve(this));
        painter.drawEllipse(cell);
        const double side = AppSymbols::sideForPointSize(10);
        AppSymbols::paint(
            painter, QRectF(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side),
            symbol_, AppPalette::textSecondary.resolve(this));
    }
    const QFont valueFont = AppFont::system(12, FontWeight::semibold);
    // The value takes its room first and the title gets the rest. In a row 200 wide, a value of 40
    // leaves 200 − 40 − 8 − 26 = 126 for the title. The cap of width − 34 keeps the value clear of
    // the icon and both gaps, at which point the title's width is 0.
    const double valueWidth = std::min(ChartText::lineWidth(valueFont, value_, true),
                                       std::max(width() - 18.0 - 8 - 8, 0.0));
    painter.setPen(valueColor_.value_or(AppPalette::textPrimary).resolve(this));
    ChartText::drawLine(painter, QRectF(width() - valueWidth, 0, valueWidth, height()), value_,
                        valueFont, Qt::AlignRight | Qt::AlignVCenter, 1, true);
    painter.setPen(AppPalette::textPrimary.resolve(this));
    const double titleLeft = 18 + 8;
    ChartText::drawLine(
        painter,
        QRectF(titleLeft, 0, std::max(width() - valueWidth - 8 - titleLeft, 0.0), height()), title_,
        AppFont::system(12, FontWeight::medium), Qt::AlignLeft | Qt::AlignVCenter);
}

LevelRingGallery::LevelRingGallery(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 16);
    auto* rings = new QHBoxLayout;
    rings->addWidget(new LevelRing(0.35, "35%", "Processor", std::nullopt, std::nullopt, 56,
                                   std::nullopt, std::nullopt, std::nullopt));
    rings->addWidget(new LevelRing(0.75, "75%", "Memory", std::nullopt, std::nullopt, 56,
                                   std::nullopt, std::nullopt, std::nullopt));
    // The value text is independent of the fraction: the arc shows 0.94 while the centre reads 12
    // with its unit beneath.
    rings->addWidget(new LevelRing(0.94, "12", "Free space", std::nullopt, std::nullopt, 56,
                                   std::nullopt, std::nullopt, QStringLiteral("GB")));
    // The level is given here because a full battery is good news, while the automatic level would
    // be chosen from the fraction alone.
    rings->addWidget(new LevelRing(1, "100%", "Battery", MeterLevel::fine, std::nullopt, 56,
                                   std::nullopt, std::nullopt, std::nullopt));
    column->addLayout(rings);
    column->addWidget(
        new IconValueRow(std::nullopt, "gearshape"_sym, "Background task", "12%", std::nullopt));
    column->addWidget(new IconValueRow(std::nullopt, "gearshape"_sym, "Indexer", "96%",
                                       AppPalette::accentDangerDeep));
}

void LevelRingGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
