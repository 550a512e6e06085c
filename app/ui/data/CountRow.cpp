/*
 * Lays out and paints a summary row with a count pill, and a round check badge with a glow. In the
 * row, whether an action was given decides if it is enabled, has a chevron and reacts to the
 * pointer. Enter and leave events steer one animated value, which paintEvent reads as the opacity
 * of the hover fill. The badge is painted in layers from back to front: glow, glass disc, check
 * mark.
 */
#include "app/ui/data/CountRow.h"

#include <QBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/data/AppStrings.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

// The action goes to the base class as a copy or reference and is not moved from, so hasAction_
// can still test it afterwards.
CountRow::CountRow(qint64 count, const QString& title, const std::optional<QString>& note,
                   bool expanded, std::function<void()> action, QWidget* parent)
    : PlainButton(Qt::Horizontal, action, parent),
      hasAction_(static_cast<bool>(action)),
      hover_(new AnimatedValue(this, 0)) {
    setEnabled(hasAction_);
    if (!hasAction_) {
        setCursor(Qt::ArrowCursor);
    }
    face()->setContentsMargins(14, 0, 14, 0);
    face()->setSpacing(12);
    setMinimumHeight(52);

    auto* pill =
        new SurfaceBox(Surface::filled(AppPalette::bgHover, AppMetrics::Radius::full), this);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(8, 0, 8, 0);
    auto* number = new AppLabel(AppStrings::count(count),
                                AppFont::withWeight(AppFont::body(), FontWeight::bold),
                                AppPalette::textPrimary, pill);
    number->setTabularDigits(true);
    number->setAlignment(Qt::AlignCenter);
    pillRow->addWidget(number, 0, Qt::AlignCenter);
    // One-digit counts still get a pill 40 wide, and the fixed policy keeps the layout from
    // stretching it.
    pill->setMinimumSize(40, 26);
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addToFace(pill, 0, Qt::AlignVCenter);

    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new AppLabel(title,
                                   AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                                   AppPalette::textPrimary, texts));
    // Builds the accessible name from the text shown in the pill, so both have the same number
    // format. A count of 3, the title "Files" and the note "Old" give "3 Files, Old".
    QString spoken = number->text() + QStringLiteral(" ") + title;
    if (note) {
        auto* noteLabel = new AppLabel(*note, AppFont::caption(), AppPalette::textTertiary, texts);
        noteLabel->setElide(Qt::ElideRight);
        column->addWidget(noteLabel);
        spoken += QStringLiteral(", ") + *note;
    }
    addToFace(texts, 1, Qt::AlignVCenter);
    if (hasAction_) {
        chevron_ = new ChevronView(12, expanded, this);
        addToFace(chevron_, 0, Qt::AlignVCenter);
    }
    setAccessibleName(spoken);
}

qreal CountRow::hoverAmount() const {
    return hover_->value();
}

void CountRow::enterEvent(QEnterEvent* event) {
    if (hasAction_) {
        hover_->animateTo(1, AppMotion::control());
    }
    PlainButton::enterEvent(event);
}

void CountRow::leaveEvent(QEvent* event) {
    // Needs no check for an action: without one the value is already 0.
    hover_->animateTo(0, AppMotion::control());
    PlainButton::leaveEvent(event);
}

// Draws only the hover fill behind the row, and nothing at rest. The texts and the chevron are
// child widgets that paint themselves on top.
void CountRow::paintEvent(QPaintEvent*) {
    if (hover_->value() <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 12),
                     AppPalette::bgHover.opacity(hover_->value()).resolve(this));
}

CheckBadge::CheckBadge(ColorPair tint, qreal size, QWidget* parent)
    : QWidget(parent), tint_(tint), size_(size) {
    // Uses size_, which the initializer list has already set by now.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CheckBadge::sizeHint() const {
    // A circle of 64 needs 64 + 2 × 28 = 120 points each way.
    const int side = qCeil(size_ + 2 * kGlowRoom);
    return {side, side};
}

QRectF CheckBadge::circle() const {
    return {kGlowRoom, kGlowRoom, size_, size_};
}

void CheckBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = circle();
    // The glow: the tint at 35 %, soft over 20 points, 12 points down.
    const QPointF glowCentre = disc.center() + QPointF(0, 12);
    // Soft over 16 points past the rim, so the glow fades out inside the widget.
    QRadialGradient glow(glowCentre, size_ / 2 + 16);
    QColor strong = tint_.opacity(0.35).resolve(this);
    // The same colour with zero alpha, so the gradient fades without drifting towards another hue.
    QColor none = strong;
    none.setAlphaF(0);
    // Full strength up to half the radius, then a fade to nothing at the rim; beyond it the
    // gradient stays transparent, so filling the whole widget is harmless.
    glow.setColorAt(0.5, strong);
    glow.setColorAt(1, none);
    painter.fillRect(rect(), glow);
    AppGlass::paint(painter, AppShape::circle(disc), GlassStyle{tint_.opacity(0.25), false, false},
                    this);
    const qreal side = AppSymbols::sideForPointSize(checkPointSize(size_));
    AppSymbols::paint(
        painter, QRectF(disc.center().x() - side / 2, disc.center().y() - side / 2, side, side),
        "checkmark"_sym, tint_.resolve(this));
}

}  // namespace tovra::ui
