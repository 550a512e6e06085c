/*
 * Scales and fades a widget by painting a picture of it through a graphics effect, so the real
 * geometry never changes. setShown records target_ and moves progress_ towards it, animated or at
 * once. Each change ends in apply, which derives visibility, mouse handling and the effect from
 * these two values. The effect exists only while the frame differs from full scale and opacity.
 */
#include "app/ui/motion/AppScaleFade.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

// Draws the widget's picture scaled about its centre at an opacity.
class ScaleFadeEffect : public QGraphicsEffect {
  public:
    explicit ScaleFadeEffect(QWidget* widget) : QGraphicsEffect(widget), widget_(widget) {}
    void setFrame(AppScaleFade::Frame frame) {
        frame_ = frame;
        update();
    }

  protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        if (picture.isNull() || frame_.scale <= 0 || frame_.opacity <= 0)
            return;
        const QPointF centre = QRectF(widget_->rect()).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moves the centre to the origin, scales, and moves it back. At scale 0.5 a widget 100
        // wide is drawn from 25 to 75.
        painter->translate(centre);
        painter->scale(frame_.scale, frame_.scale);
        painter->translate(-centre);
        // Multiplied, not set, so an opacity the painter already carries is kept.
        painter->setOpacity(painter->opacity() * frame_.opacity);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

  private:
    QWidget* widget_;
    AppScaleFade::Frame frame_;
};

AppScaleFade::Frame AppScaleFade::frameAt(qreal progress, bool scales) {
    const qreal p = std::clamp<qreal>(progress, 0, 1);
    return {scales ? p : 1, p};
}

AppScaleFade::AppScaleFade(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), animation_(new QVariantAnimation(this)) {
    content_->setParent(this);
    content_->move(0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Setting a stopped animation's ends reports a value too; only a running one moves.
        if (animation_->state() != QAbstractAnimation::Running)
            return;
        progress_ = v.toReal();
        apply();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // Exact arrival matters: apply hides the widget only at 0 and removes the effect only at
        // exactly {1, 1}.
        progress_ = target_;
        apply();
    });
    apply();
}

AppScaleFade::Frame AppScaleFade::frame() const {
    return frameAt(progress_, !AppAppearance::reduceMotion());
}

bool AppScaleFade::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void AppScaleFade::setShown(bool shown, const AppAnimation& animation) {
    const qreal target = shown ? 1 : 0;
    // Repeating the current request neither restarts a running animation nor disturbs a settled
    // state.
    if (target == target_ && (isAnimating() || progress_ == target))
        return;
    target_ = target;
    animation_->stop();
    // The parent's visibility is tested because apply hides this widget while it is gone; testing
    // its own would make each entrance from there jump.
    const QWidget* stage = parentWidget();
    if (AppEnvironment::staticRendering(this) || animation.duration <= 0 || !stage ||
        !stage->isVisible() || progress_ == target) {
        progress_ = target;
        apply();
        return;
    }
    (AppAppearance::reduceMotion() ? AppMotion::reducedFade() : animation).applyTo(animation_);
    // A reversal halfway starts at the current progress, say 0.4 to 0, yet takes the full
    // duration.
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    apply();  // on screen from the first frame of an entrance
    animation_->start();
}

void AppScaleFade::apply() {
    const Frame f = frame();
    // Only what is there or coming takes clicks; what is going is already gone for them.
    setAttribute(Qt::WA_TransparentForMouseEvents, target_ < 1);
    // An entrance is visible at progress 0 because target_ is already 1; an exit stays visible
    // until progress reaches 0.
    setVisible(progress_ > 0 || target_ > 0);
    if (f == Frame{1, 1}) {
        // Whole content draws without the effect layer.
        if (effect_) {
            setGraphicsEffect(nullptr);
            effect_ = nullptr;
            InnerEffects::hold(this, false);
        }
    } else {
        if (!effect_) {
            effect_ = new ScaleFadeEffect(this);
            setGraphicsEffect(effect_);
            InnerEffects::hold(this, true);
        }
        effect_->setFrame(f);
    }
    update();
}

void AppScaleFade::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->resize(size());
}

QSize AppScaleFade::sizeHint() const {
    // The hint is the unscaled size, so the layout does not shift with each animation frame.
    return content_->sizeHint();
}

QSize AppScaleFade::minimumSizeHint() const {
    return content_->minimumSizeHint();
}

}  // namespace tovra::ui
