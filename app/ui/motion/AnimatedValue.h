#pragma once

#include <QObject>

#include "app/ui/motion/AppMotion.h"

class QVariantAnimation;
class QWidget;

namespace tovra::ui {

// A number that eases towards its targets and repaints its widget on every step; the view-local
// interaction state of a control (hover, press, knob position) lives in these.
class AnimatedValue : public QObject {
    Q_OBJECT
  public:
    AnimatedValue(QWidget* owner, qreal initial);

    qreal value() const { return value_; }
    qreal target() const { return target_; }
    void animateTo(qreal target, const AppAnimation& animation);
    void jumpTo(qreal target);

  signals:
    void valueChanged(qreal value);

  private:
    QWidget* owner_;
    QVariantAnimation* animation_;
    qreal value_;
    qreal target_;
};

}  // namespace tovra::ui
