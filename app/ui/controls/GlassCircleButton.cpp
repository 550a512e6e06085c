/*
 * Draws a round glass button that changes size with hover and press, and a variant that opens a
 * menu. Enter, leave, pressed and released all run retarget(), which takes the target from
 * glassCircleScale() and animates scale_ towards it, and paintEvent() applies the current value.
 * GlassMenu passes no action to the base and connects clicked to its own popup.
 */
#include "app/ui/controls/GlassCircleButton.h"

#include <QEnterEvent>
#include <QMenu>
#include <QPainter>

#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

constexpr qreal kCircle = 32;
// At 1.06 the circle is 33.92 across, 0.96 more on each side, which fits in this margin.
constexpr qreal kMargin = 2;  // room for the 1.06 growth

}  // namespace

double glassCircleScale(bool pressed, bool hovering, bool enabled, bool pressShrinks) {
    // A press outranks hover. Where pressShrinks is false, a pressed button under the pointer
    // keeps 1.06.
    if (pressed && pressShrinks) {
        return 0.92;
    }
    return hovering && enabled ? 1.06 : 1.0;
}

GlassIconButton::GlassIconButton(const QString& systemImage, const QString& label,
                                 std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), scale_(new AnimatedValue(this, 1)) {
    setToolTip(label);
    setAccessibleName(label);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // GlassMenu passes nullptr, and calling an empty std::function would throw, so nothing is
    // connected then.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    connect(this, &QAbstractButton::pressed, this, &GlassIconButton::retarget);
    connect(this, &QAbstractButton::released, this, &GlassIconButton::retarget);
}

QSize GlassIconButton::sizeHint() const {
    const int side = int(kCircle + 2 * kMargin);
    return {side, side};
}

void GlassIconButton::retarget() {
    scale_->animateTo(glassCircleScale(isDown(), hovering_, isEnabled(), pressShrinks()),
                      AppMotion::control());
}

void GlassIconButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    retarget();
    QAbstractButton::enterEvent(event);
}

void GlassIconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    retarget();
    QAbstractButton::leaveEvent(event);
}

// The hit area is the circle at rest: it does not grow with the hover scale, and the margin and
// corners do not react.
bool GlassIconButton::hitButton(const QPoint& pos) const {
    return AppShape::circle(QRectF(kMargin, kMargin, kCircle, kCircle)).contains(pos);
}

void GlassIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal s = scale_->value();
    // Moving the centre to the origin and back makes the circle grow around its middle instead of
    // from the top left corner.
    painter.translate(centre);
    painter.scale(s, s);
    painter.translate(-centre);
    const QRectF circle(kMargin + 0.5, kMargin + 0.5, kCircle - 1, kCircle - 1);
    AppGlass::paint(painter, AppShape::circle(circle), GlassStyle{std::nullopt, true, false}, this);
    const qreal side = AppSymbols::sideForPointSize(14);
    AppSymbols::paint(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                      systemImage_, AppPalette::textPrimary.resolve(this));
}

GlassMenu::GlassMenu(const QString& systemImage, const QString& label,
                     const std::function<void(QMenu*)>& items, QWidget* parent)
    : GlassIconButton(systemImage, label, nullptr, parent), menu_(new QMenu(this)) {
    // The menu is filled once, here; later changes go through menu().
    if (items) {
        items(menu_);
    }
    connect(this, &QAbstractButton::clicked, this,
            [this] { menu_->popup(mapToGlobal(QPoint(0, height() + 4))); });
}

}  // namespace tovra::ui
