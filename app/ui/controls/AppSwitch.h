#pragma once

#include <QAbstractButton>
#include <QRectF>
#include <optional>

#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AnimatedValue;

// The kit's switch: a 44 × 26 capsule track with a white knob. Each click flips the value
// (toggled(bool) tells the owner); the knob slides with a spring, or a short ease under
// Reduce Motion, and stretches towards the middle while pressed.
class AppSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    AppSwitch(const QString& label, bool isOn, QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);

    // The knob for a knob position 0 (off) … 1 (on) and a press stretch 0 … 1.
    static QRectF knobRect(qreal width, qreal height, qreal inset, qreal position, qreal press);

    // For hosts that style the switch their own way (the titled toggle): the on-track colour
    // and a fixed slide animation in place of the spring.
    void setOnTint(ColorPair tint);
    void setSlide(std::optional<AppAnimation> slide) { slide_ = std::move(slide); }

    QSize sizeHint() const override { return {44, 26}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override;

  private:
    void describe();

    AnimatedValue* position_;
    AppAnimation slide() const;

    AnimatedValue* press_;
    ColorPair onTint_ = AppPalette::accentConfirmDeep;
    std::optional<AppAnimation> slide_;
};

}  // namespace tovra::ui
