#include "app/ui/motion/AppReveal.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QtMath>
#include <algorithm>

#include "app/ui/motion/AnimatedValue.h"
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
      animation_(std::move(animation)),
      progress_(new AnimatedValue(this, 0)) {
    content_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(progress_, &AnimatedValue::valueChanged, this, [this] {
        apply();
        settle();
    });
    content_->installEventFilter(this);
    apply();
}

qreal AppReveal::progress() const {
    return progress_->value();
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
    pendingTarget_ = target;
    pending_ = std::move(done);
    if (AppEnvironment::staticRendering(this) || animation_.duration <= 0)
        progress_->jumpTo(target);
    else
        progress_->animateTo(target,
                             AppAppearance::reduceMotion() ? AppMotion::reducedFade() : animation_);
    settle();
}

void AppReveal::settle() {
    if (pending_ && progress_->value() == pendingTarget_)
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
    const Frame f = frameAt(progress_->value(), contentHeight(), slides());
    if (f.opacity >= 1) {
        // Opaque content draws without the effect layer.
        if (fade_) {
            setGraphicsEffect(nullptr);
            fade_ = nullptr;
        }
    } else {
        if (!fade_) {
            fade_ = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(fade_);
        }
        fade_->setOpacity(f.opacity);
    }
    setFixedHeight(f.room);
    content_->setGeometry(0, f.offset, width(), contentHeight());
    updateGeometry();
}

void AppReveal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply();
}

QSize AppReveal::sizeHint() const {
    return {content_->sizeHint().width(),
            frameAt(progress_->value(), contentHeight(), slides()).room};
}

QSize AppReveal::minimumSizeHint() const {
    return {content_->minimumSizeHint().width(), sizeHint().height()};
}

}  // namespace tovra::ui
