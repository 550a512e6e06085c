/*
 * Eases one number towards its target with a QVariantAnimation, repainting the owner and emitting
 * the new value at each step, or jumps there when there is no duration or the owner is hidden.
 */
#include "app/ui/motion/AnimatedValue.h"

#include <QVariantAnimation>
#include <QWidget>

namespace tovra::ui {

AnimatedValue::AnimatedValue(QWidget* owner, qreal initial)
    : QObject(owner),
      owner_(owner),
      animation_(new QVariantAnimation(this)),
      value_(initial),
      target_(initial) {
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toReal();
        owner_->update();
        emit valueChanged(value_);
    });
}

void AnimatedValue::animateTo(qreal target, const AppAnimation& animation) {
    // Repeating the target of a running animation must not restart its easing. The + 1 makes the
    // relative comparison work near 0.
    if (qFuzzyCompare(target + 1, target_ + 1) &&
        animation_->state() == QAbstractAnimation::Running) {
        return;
    }
    target_ = target;
    animation_->stop();
    if (animation.durationMs() <= 0 || !owner_->isVisible()) {
        jumpTo(target);
        return;
    }
    animation.applyTo(animation_);
    // Starting from the value shown now avoids a jump when the target changes midway.
    animation_->setStartValue(value_);
    animation_->setEndValue(target);
    animation_->start();
}

void AnimatedValue::jumpTo(qreal target) {
    animation_->stop();
    target_ = target;
    if (value_ != target) {
        value_ = target;
        owner_->update();
        emit valueChanged(value_);
    }
}

}  // namespace tovra::ui
