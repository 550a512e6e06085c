/*
 * Draws a checkable button as a track with a sliding knob. Two animated values carry the look: one
 * follows the checked state, the other the press. The button's own signals set them moving and
 * painting reads both, so the picture may trail the checked state while a slide runs. Each toggle
 * also refreshes the description given to accessibility.
 */
#include "app/ui/controls/AppSwitch.h"

#include <QPainter>

#include "app/ui/data/AppStrings.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {
namespace {

constexpr qreal kAppSwitchWidth = 44;
constexpr qreal kAppSwitchHeight = 26;
constexpr qreal kInset = 3;
constexpr qreal kStretch = 5;

}  // namespace

AppSwitch::AppSwitch(const QString& label, bool isOn, QWidget* parent)
    : QAbstractButton(parent),
      position_(new AnimatedValue(this, isOn ? 1 : 0)),
      press_(new AnimatedValue(this, 0)) {
    setCheckable(true);
    // Set before toggled is connected below, with position_ already at the matching end, so a
    // switch built on appears on without sliding.
    setChecked(isOn);
    describe();  // before anything asks for an accessible interface
    setAccessibleName(label);
    setFixedSize(int(kAppSwitchWidth), int(kAppSwitchHeight));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, this,
            [this] { press_->animateTo(1, AppMotion::easeOut(0.12)); });
    connect(this, &QAbstractButton::released, this, [this] { press_->animateTo(0, slide()); });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        position_->animateTo(on ? 1 : 0, slide());
        describe();
    });
    describe();
}

// A slide set by the host wins before Reduce Motion is looked at here. The same animation also
// takes the press stretch back on release.
AppAnimation AppSwitch::slide() const {
    if (slide_) {
        return *slide_;
    }
    return AppAppearance::reduceMotion() ? AppMotion::easeInOut(0.15)
                                         : AppMotion::spring(0.42, 0.8);
}

void AppSwitch::setOnTint(ColorPair tint) {
    onTint_ = tint;
    update();
}

void AppSwitch::setOn(bool on) {
    if (on != isChecked()) {
        setChecked(on);
    }
}

void AppSwitch::nextCheckState() {
    setChecked(!isChecked());
}

void AppSwitch::describe() {
    AppAccessibility::describe(
        this, QAccessible::CheckBox,
        AppStrings::text(isChecked() ? QStringLiteral("1") : QStringLiteral("0")), isChecked());
}

QRectF AppSwitch::knobRect(qreal width, qreal height, qreal inset, qreal position, qreal press) {
    const qreal d = height - 2 * inset;
    const qreal s = kStretch * press;
    // The stretch is taken out of the travel, so the knob's outer edge stays put at either end.
    // With 44 by 26, inset 3 and position 1, the knob spans 21 to 41 at rest and 16 to 41 fully
    // pressed.
    const qreal travel = width - 2 * inset - d - s;
    return {inset + travel * position, inset, d + s, d};
}

bool AppSwitch::hitButton(const QPoint& pos) const {
    return AppShape::capsule(QRectF(rect())).contains(pos);
}

void AppSwitch::paintEvent(QPaintEvent*) {
    const bool dark = AppAppearance::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, kAppSwitchWidth, kAppSwitchHeight);
    // Half a unit in on each side, so the outline, 1 wide and centred on this path, stays inside
    // the widget.
    const QPainterPath capsule = AppShape::capsule(track.adjusted(0.5, 0.5, -0.5, -0.5));
    // Mixed by the knob's position, not the checked state, so the colour fades along with the
    // slide.
    painter.fillPath(capsule, mixColors(AppPalette::bgSelected.resolve(dark), onTint_.resolve(dark),
                                        position_->value()));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(dark), 1));
    painter.drawPath(capsule);

    const QRectF knob =
        knobRect(kAppSwitchWidth, kAppSwitchHeight, kInset, position_->value(), press_->value());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.3f * 0.6f));
    painter.drawPath(AppShape::capsule(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5)));
    painter.setBrush(Qt::white);
    painter.drawPath(AppShape::capsule(knob));
}

}  // namespace tovra::ui
