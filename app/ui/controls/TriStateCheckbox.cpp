/*
 * Draws and animates a box with three states whose state is set by the caller. A click only runs
 * the action; setState then records the old and new states, restarts the animation and updates the
 * accessible description. Each paint hands these states and the animation's progress to the static
 * paint, which takes the appearance from look and needs no widget of its own.
 */
#include "app/ui/controls/TriStateCheckbox.h"

#include <QPainter>

#include "app/ui/data/AppStrings.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {

TriStateCheckbox::TriStateCheckbox(CheckState state, bool enabled, const QString& label,
                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      state_(state),
      previous_(state),
      change_(new AnimatedValue(this, 1)) {
    describe();  // before anything asks for an accessible interface
    // The checked flag is only a mirror of the state: nextCheckState is overridden to do nothing,
    // so a click cannot flip it.
    setCheckable(true);
    setChecked(state == CheckState::on);
    setFixedSize(16, 16);
    AppFocusRing::setRadius(this, 4);
    setEnabled(enabled);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    describe();
}

void TriStateCheckbox::setState(CheckState state) {
    // Setting the same state again must not replay the animation or overwrite previous_.
    if (state == state_) {
        return;
    }
    // The old state has to be saved before it is replaced, as paint uses it to decide whether the
    // fill fades in.
    previous_ = state_;
    state_ = state;
    setChecked(state == CheckState::on);
    // Progress starts over from 0 even if an earlier change is still running. The constructor
    // starts it at 1, so a new box appears settled.
    change_->jumpTo(0);
    change_->animateTo(1, AppMotion::spring(0.25, 0.7));
    describe();
}

// An off box looks the same enabled or disabled; only the fill of on and mixed boxes tells the two
// apart.
TriStateCheckbox::Look TriStateCheckbox::look(CheckState state, bool enabled) {
    if (state == CheckState::off) {
        return {Look::Fill::clear, true, Look::Mark::none};
    }
    return {enabled ? Look::Fill::primary : Look::Fill::tertiary, false,
            state == CheckState::on ? Look::Mark::check : Look::Mark::bar};
}

QString TriStateCheckbox::accessibilityKey(CheckState state) {
    switch (state) {
        case CheckState::on:
            return QStringLiteral("on");
        case CheckState::off:
            return QStringLiteral("off");
        case CheckState::mixed:
            return QStringLiteral("mixed");
    }
    return QStringLiteral("off");
}

void TriStateCheckbox::describe() {
    // Checked for assistive technologies too, not only in the value's words.
    AppAccessibility::describe(this, QAccessible::Button,
                               AppStrings::text(accessibilityKey(state_)),
                               state_ == CheckState::on);
}

void TriStateCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), state_, isEnabled(), AppAppearance::isDark(this),
          change_->value(), previous_);
}

void TriStateCheckbox::paint(QPainter& painter, QPointF origin, CheckState state, bool enabled,
                             bool dark, qreal progress, CheckState previous) {
    const Look now = look(state, enabled);
    // Up to 1.2 is let through so that the spring can overshoot: the mark then reaches a scale of
    // 0.4 + 0.6 × 1.2 = 1.12. Opacities are capped at 1 separately.
    const qreal t = qBound<qreal>(0, progress, 1.2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    // The inset of 0.6 is half the 1.2 pen, so the outline's outer edge falls at 0 and at 15.4 +
    // 0.6 = 16.
    const QRectF box(0.6, 0.6, 14.8, 14.8);
    const QPainterPath shape = AppShape::roundedRect(box, 4);
    if (now.fill != Look::Fill::clear) {
        ColorPair fill = now.fill == Look::Fill::primary ? AppPalette::fillPrimaryButton
                                                         : AppPalette::textTertiary;
        // Between on and mixed the fill stays solid and only the mark animates; coming from off,
        // the fill fades in as well.
        const bool wasFilled = previous != CheckState::off;
        painter.fillPath(shape, fill.opacity(wasFilled ? 1.0 : qMin<qreal>(1, t)).resolve(dark));
    }
    if (now.outline) {
        QPen pen(AppPalette::textTertiary.resolve(dark), 1.2, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawPath(shape);
    }
    if (now.mark != Look::Mark::none) {
        // The mark enters from 40 % scale with a fade.
        const qreal scale = 0.4 + 0.6 * t;
        painter.translate(8, 8);
        painter.scale(scale, scale);
        // Multiplied into the present opacity, so a fade set by the caller still counts.
        painter.setOpacity(painter.opacity() * qMin<qreal>(1, t));
        const QColor markColor = AppPalette::textOnPrimaryButton.resolve(dark);
        if (now.mark == Look::Mark::check) {
            const qreal side = AppSymbols::sideForPointSize(9) + 2;
            AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), "checkmark"_sym,
                              markColor);
        } else {
            painter.fillPath(AppShape::capsule(QRectF(-4, -1, 8, 2)), markColor);
        }
    }
    // Undoes the shift, scale and opacity, so a list can go on to draw its next box with the same
    // painter.
    painter.restore();
}

}  // namespace tovra::ui
