/*
 * Draws a round button that fades between a filled disc with a title and a progress ring.
 * setScanning stores the new state, starts the two animated values and lets updateClock decide
 * whether the button is subscribed to the shared frame clock. paintEvent then mixes disc and ring
 * from those values. The test for a turning arc is shared by updateClock and paintEvent, so the
 * subscription and the drawing follow the same rule.
 */
#include "app/ui/controls/ScanButton.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>
#include <cmath>

#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {

ScanButton::ScanButton(const QString& title, bool isScanning, std::optional<double> progress,
                       qreal size, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      scanning_(isScanning),
      progress_(progress),
      size_(size),
      arc_(new AnimatedValue(this, arcEnd(progress))),
      scanMix_(new AnimatedValue(this, isScanning ? 1 : 0)) {
    setText(title);
    setAccessibleName(title);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    // The reduced-motion setting is part of the test for turning, so an appearance change has to
    // decide the subscription again.
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, &ScanButton::updateClock);
    updateClock();
}

ScanButton::~ScanButton() {
    // The clock was given a bare pointer to this widget, so it must be withdrawn before the widget
    // goes.
    AppFrameClock::shared().unsubscribe(this);
}

double ScanButton::arcEnd(std::optional<double> progress) {
    if (!progress) {
        return 0.25;
    }
    // A fraction of 0 becomes 0.02, which still shows an arc of 7.2°; 1.3 becomes 1, a full ring.
    return std::clamp(*progress, 0.02, 1.0);
}

bool ScanButton::spins(bool scanning, std::optional<double> progress, bool reduceMotion) {
    return scanning && !progress && !reduceMotion;
}

QSize ScanButton::sizeHint() const {
    // Leaves 12 on each side of the circle, matching the offset in paintEvent; a size of 150.5
    // gives a side of 175.
    const int side = qCeil(size_ + 24);
    return {side, side};
}

void ScanButton::setScanning(bool scanning, std::optional<double> progress) {
    // Compared before the field is overwritten: the arc gets a new target on each call, the fade
    // only when the state really flips.
    const bool changed = scanning != scanning_;
    scanning_ = scanning;
    progress_ = progress;
    arc_->animateTo(arcEnd(progress), AppMotion::easeOut(0.75));
    if (changed) {
        scanMix_->animateTo(scanning ? 1 : 0, AppMotion::animation(AppMotion::Moment::scanStart,
                                                                   AppAppearance::reduceMotion()));
    }
    updateClock();
    update();
}

void ScanButton::updateClock() {
    if (spins(scanning_, progress_, AppAppearance::reduceMotion())) {
        AppFrameClock::shared().subscribe(this);
    } else {
        AppFrameClock::shared().unsubscribe(this);
    }
}

bool ScanButton::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        updateClock();
    }
    return QAbstractButton::event(event);
}

bool ScanButton::hitButton(const QPoint& pos) const {
    return AppShape::circle(QRectF(rect())).contains(pos);
}

void ScanButton::paintEvent(QPaintEvent*) {
    const bool dark = AppAppearance::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    AppGlass::paint(painter, AppShape::circle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)),
                    GlassStyle{std::nullopt, true, false}, this);
    const QRectF circle(12, 12, size_, size_);
    const qreal mix = qBound<qreal>(0, scanMix_->value(), 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::fillPrimaryButton.opacity(1 - mix).resolve(dark));
    painter.drawEllipse(circle);
    // After scanning stops the ring is still drawn until the mix reaches 0, so it fades out
    // instead of vanishing.
    if (scanning_ || mix > 0) {
        painter.setOpacity(mix);
        const QRectF ring = circle.adjusted(2, 2, -2, -2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(
            QPen(AppPalette::strokeHairline.resolve(dark), 4, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(ring);
        // -90° is 12 o'clock; the arc runs clockwise.
        double startDegrees = -90;
        if (spins(scanning_, progress_, AppAppearance::reduceMotion())) {
            // At 3.0 s, 3.0 / 1.2 is 2.5 turns; the fraction 0.5 adds 180°, so the arc starts at 6
            // o'clock.
            startDegrees += std::fmod(AppFrameClock::referenceSeconds() / 1.2, 1.0) * 360.0;
        }
        // A value of 0.25 spans 90°, passed to drawArc as -1440 sixteenths; the minus sign makes
        // it run clockwise.
        const double span = arc_->value() * 360.0;
        painter.setPen(
            QPen(AppPalette::accentConfirm.resolve(dark), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt angles run counter-clockwise from 3 o'clock in 1/16 degree.
        painter.drawArc(ring, int(-startDegrees * 16), int(-span * 16));
        painter.setOpacity(1);
    }
    QFont font =
        AppFont::system(titlePointSize(size_), FontWeight::semibold, AppFont::Design::rounded);
    painter.setFont(font);
    painter.setPen(scanning_ ? AppPalette::textPrimary.resolve(dark)
                             : AppPalette::textOnPrimaryButton.resolve(dark));
    painter.drawText(circle, Qt::AlignCenter, text());
}

}  // namespace tovra::ui
