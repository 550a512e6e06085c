/*
 * Keeps one number, progress_, and derives the widget's height, the content's position and the
 * opacity from it. reveal and conceal both go through animateTo, which either starts the animation
 * or jumps straight to the target. Animation ticks, resizes and layout requests of the content all
 * lead to apply, which recomputes the whole state; settle then runs the callback of the move that
 * ended.
 */
#include "app/ui/motion/AppReveal.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QtMath>
#include <algorithm>

#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

AppReveal::Frame AppReveal::frameAt(qreal progress, int height, bool slides) {
    const qreal p = std::clamp<qreal>(progress, 0, 1);
    if (!slides)
        return {height, 0, p};
    // The content hangs from the reveal's bottom edge, so it enters from the top edge as the
    // room opens up.
    const int room = qCeil(height * p);
    return {room, room - height, p};
}

AppReveal::AppReveal(QWidget* content, AppAnimation animation, QWidget* parent)
    : QWidget(parent),
      content_(content),
      curve_(std::move(animation)),
      animation_(new QVariantAnimation(this)) {
    content_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Setting a stopped animation's ends reports a value too; only a running one moves.
        if (animation_->state() != QAbstractAnimation::Running)
            return;
        progress_ = v.toReal();
        apply();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // Lands exactly on the end value even if the curve stops a little short; apply drops the
        // effect only at full opacity.
        progress_ = animation_->endValue().toReal();
        apply();
        settle();
    });
    content_->installEventFilter(this);
    apply();
}

qreal AppReveal::progress() const {
    return progress_;
}

bool AppReveal::slides() const {
    return !AppAppearance::reduceMotion();
}

void AppReveal::reveal() {
    animateTo(1, {});
}

void AppReveal::conceal(std::function<void()> gone) {
    animateTo(0, std::move(gone));
}

void AppReveal::animateTo(qreal target, std::function<void()> done) {
    // A newer move takes over: content shown again is not to be dropped when it hides.
    pending_ = std::move(done);
    animation_->stop();
    // With nothing to animate or nobody to see it, the move completes here, so the callback runs
    // before conceal returns.
    if (AppEnvironment::staticRendering(this) || curve_.duration <= 0 || !isVisible() ||
        progress_ == target) {
        progress_ = target;
        apply();
        settle();
        return;
    }
    (AppAppearance::reduceMotion() ? AppMotion::reducedFade() : curve_).applyTo(animation_);
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

void AppReveal::settle() {
    // pending_ is emptied before the call, so the callback can start another move and store its
    // own.
    if (pending_)
        std::exchange(pending_, {})();
}

bool AppReveal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        apply();
    return QWidget::eventFilter(watched, event);
}

int AppReveal::contentHeight() const {
    return std::max(content_->sizeHint().height(), content_->minimumHeight());
}

void AppReveal::apply() {
    const Frame f = frameAt(progress_, contentHeight(), slides());
    if (f.opacity >= 1) {
        // Opaque content draws without the effect layer.
        if (fade_) {
            setGraphicsEffect(nullptr);
            fade_ = nullptr;
            InnerEffects::hold(this, false);
        }
    } else {
        if (!fade_) {
            fade_ = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(fade_);
            InnerEffects::hold(this, true);
        }
        fade_->setOpacity(f.opacity);
    }
    setFixedHeight(f.room);
    // The content keeps its full height and is clipped by the smaller reveal, not squeezed into
    // it.
    content_->setGeometry(0, f.offset, width(), contentHeight());
    updateGeometry();
    update();
}

void AppReveal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Passes a new width on to the content. The height set in apply can lead back here, but the
    // second pass computes the same height and the recursion ends.
    apply();
}

QSize AppReveal::sizeHint() const {
    return {content_->sizeHint().width(), frameAt(progress_, contentHeight(), slides()).room};
}

QSize AppReveal::minimumSizeHint() const {
    return {content_->minimumSizeHint().width(), sizeHint().height()};
}

}  // namespace tovra::ui
