#include "app/ui/motion/CardMotion.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace CardMotion {

double liftScale(bool hovering, bool reduceMotion) {
    return hovering && !reduceMotion ? 1.012 : 1.0;
}

double liftShadowOpacity(bool hovering) {
    return hovering ? 0.08 : 0.0;
}

double staggerDelay(int index) {
    return std::clamp(index, 0, kMaxStaggerSteps) * AppMotion::cardStagger;
}

AppearFrame appearFrame(bool shown, bool staticRendering, bool reduceMotion, double offset) {
    if (shown || staticRendering) {
        return {1, 0, 1};
    }
    return {0, reduceMotion ? 0 : offset, reduceMotion ? 1 : 0.97};
}

}  // namespace CardMotion

namespace {

void scaleAbout(QPainter* painter, const QPointF& centre, qreal scale) {
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
}

}  // namespace

HoverLift* HoverLift::attach(QWidget* widget) {
    return widget->graphicsEffect() == nullptr ? new HoverLift(widget) : nullptr;
}

HoverLift::HoverLift(QWidget* widget)
    : QGraphicsDropShadowEffect(widget), widget_(widget), animation_(new QVariantAnimation(this)) {
    setBlurRadius(24);
    setOffset(0, 4);
    setColor(QColor(0, 0, 0, 0));
    widget->setGraphicsEffect(this);
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_Hover);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setProgress(v.toReal()); });
}

void HoverLift::setProgress(qreal progress) {
    progress_ = progress;
    setColor(QColor::fromRgbF(0, 0, 0, float(CardMotion::liftShadowOpacity(true) * progress)));
    update();
}

bool HoverLift::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        hovering_ = event->type() == QEvent::Enter;
        animation_->stop();
        AppMotion::control().applyTo(animation_);
        animation_->setStartValue(progress_);
        animation_->setEndValue(hovering_ ? 1.0 : 0.0);
        animation_->start();
    }
    return QGraphicsDropShadowEffect::eventFilter(watched, event);
}

QRectF HoverLift::boundingRectFor(const QRectF& rect) const {
    const QRectF base = QGraphicsDropShadowEffect::boundingRectFor(rect);
    const qreal grow = (1.012 - 1.0) / 2;
    return base.adjusted(-rect.width() * grow, -rect.height() * grow, rect.width() * grow,
                         rect.height() * grow);
}

void HoverLift::draw(QPainter* painter) {
    const double full = CardMotion::liftScale(true, AppAppearance::reduceMotion());
    const qreal scale = 1 + (full - 1) * progress_;
    painter->save();
    scaleAbout(painter, QRectF(widget_->rect()).center(), scale);
    if (progress_ <= 0) {
        drawSource(painter);
    } else {
        QGraphicsDropShadowEffect::draw(painter);
    }
    painter->restore();
}

StaggeredAppear* StaggeredAppear::attach(QWidget* widget, int index, qreal offset) {
    return widget->graphicsEffect() == nullptr ? new StaggeredAppear(widget, index, offset)
                                               : nullptr;
}

StaggeredAppear::StaggeredAppear(QWidget* widget, int index, qreal offset)
    : QGraphicsOpacityEffect(widget), widget_(widget), index_(index), offset_(offset) {
    const bool still = AppEnvironment::staticRendering(widget);
    setOpacity(
        CardMotion::appearFrame(false, still, AppAppearance::reduceMotion(), offset).opacity);
    widget->setGraphicsEffect(this);
    widget->installEventFilter(this);
    if (widget->isVisible()) {
        enter();
    }
}

bool StaggeredAppear::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::Show) {
        enter();
    }
    return QGraphicsOpacityEffect::eventFilter(watched, event);
}

void StaggeredAppear::enter() {
    if (entered_) {
        return;
    }
    entered_ = true;
    const bool reduce = AppAppearance::reduceMotion();
    const bool still = AppEnvironment::staticRendering(widget_);
    if (still) {
        shown_ = true;
        progress_ = 1;
        setOpacity(1);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    (reduce ? AppMotion::reducedFade() : AppMotion::spring(0.5, 0.9)).applyTo(animation);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        setOpacity(qBound<qreal>(0, progress_, 1));
        update();
    });
    QTimer::singleShot(int(CardMotion::staggerDelay(index_) * 1000), this, [this, animation]() {
        shown_ = true;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QRectF StaggeredAppear::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(0, -qAbs(offset_), 0, qAbs(offset_));
}

void StaggeredAppear::draw(QPainter* painter) {
    const bool reduce = AppAppearance::reduceMotion();
    const CardMotion::AppearFrame from = CardMotion::appearFrame(false, false, reduce, offset_);
    const qreal p = shown_ ? progress_ : 0;
    painter->save();
    painter->translate(0, from.offsetY * (1 - p));
    scaleAbout(painter, QRectF(widget_->rect()).center(), from.scale + (1 - from.scale) * p);
    QGraphicsOpacityEffect::draw(painter);
    painter->restore();
}

}  // namespace tovra::ui
