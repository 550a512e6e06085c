/*
 * Gives a card two motions, a lift under the pointer and a delayed entrance, both painted by one
 * shared CardEffect. HoverLift and StaggeredAppear watch the widget's events, run an animation and
 * pass its value to the effect as a progress. draw() turns the two progresses into one stack of
 * moves, scales and opacities, so they can overlap. After each change settle() decides whether the
 * effect is on at all and holds off the effects of the widgets inside while it is.
 */
#include "app/ui/motion/CardMotion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/ui/art/ArtSprite.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

constexpr qreal kLiftShadowBlur = 12;  // points
constexpr qreal kLiftShadowDrop = 4;

}  // namespace

namespace CardMotion {

double liftScale(bool hovering, bool reduceMotion) {
    return hovering && !reduceMotion ? 1.012 : 1.0;
}

double liftShadowOpacity(bool hovering) {
    return hovering ? 0.08 : 0.0;
}

// Half the growth falls on each side, so a 300 by 100 card gets ceil(1.8 + 12) = 14 left and
// right, ceil(0.6 + 12) = 13 on top and 13 + 4 = 17 below, where the shadow drops.
QMargins liftRoom(const QSize& card) {
    const double grow = (liftScale(true, false) - 1) / 2;
    const int x = int(std::ceil(card.width() * grow + kLiftShadowBlur));
    const int y = int(std::ceil(card.height() * grow + kLiftShadowBlur));
    return {x, y, x, y + int(std::ceil(kLiftShadowDrop))};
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

// The centre maps to itself: with the centre at x = 100 and a scale of 1.012, x = 200 lands at
// 201.2.
void scaleAbout(QPainter* painter, const QPointF& centre, qreal scale) {
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
}

}  // namespace

// The one effect behind a card's lift and entrance. It draws the card's picture itself, in the
// card's own coordinates, so that the entrance's rise and growth and the lift's growth apply
// (effects that draw in device coordinates drop the painter's transform), and casts the lift's
// shadow from a blurred silhouette of that picture.
class CardEffect : public QGraphicsEffect {
  public:
    // The widget's card effect, made when it has no effect; nullptr when it has another.
    static CardEffect* of(QWidget* widget) {
        QGraphicsEffect* current = widget->graphicsEffect();
        if (current == nullptr) {
            auto* effect = new CardEffect(widget);
            widget->setGraphicsEffect(effect);
            // A new QGraphicsEffect starts enabled; with no progress yet, this turns it off until
            // there is something to draw.
            effect->settle();
            return effect;
        }
        return dynamic_cast<CardEffect*>(current);
    }

    void setLift(qreal progress) {
        lift_ = progress;
        settle();
        update();
    }
    void startEntrance(qreal offset) {
        entering_ = true;
        offset_ = offset;
        // offset_ is the one field boundingRectFor() reads, so Qt must be told here that the
        // bounds changed. entrance_ is still 1 at this point; the entrance shows only once
        // setEntrance() lowers it.
        updateBoundingRect();
        settle();
    }
    void setEntrance(qreal progress) {
        entrance_ = progress;
        settle();
        update();
    }

  protected:
    // Covers the largest reach of both motions whatever their progress, so the frames of an
    // animation need no new bounds. The offset may have either sign, hence qAbs and the room both
    // above and below.
    QRectF boundingRectFor(const QRectF& rect) const override {
        const qreal growX = rect.width() * kGrowth + kShadowBlur;
        const qreal growY = rect.height() * kGrowth + kShadowBlur + qAbs(offset_);
        return rect.adjusted(-growX, -growY, growX, growY + kShadowDrop);
    }

    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        if (picture.isNull()) {
            return;
        }
        const bool reduce = AppAppearance::reduceMotion();
        const QPointF centre = QRectF(widget_->rect()).center();
        painter->save();
        if (entering_) {
            // The start frame is blended towards rest: with an offset of 12 and a progress of 0.25
            // the card sits 9 lower at scale 0.9775. At progress 1 the move is 0 and the scale 1,
            // so entering_ never has to be cleared.
            const CardMotion::AppearFrame from =
                CardMotion::appearFrame(false, false, reduce, offset_);
            painter->translate(0, from.offsetY * (1 - entrance_));
            scaleAbout(painter, centre, from.scale + (1 - from.scale) * entrance_);
            painter->setOpacity(painter->opacity() * qBound<qreal>(0, entrance_, 1));
        }
        scaleAbout(painter, centre, 1 + (CardMotion::liftScale(true, reduce) - 1) * lift_);
        if (lift_ > 0) {
            const QImage& shadow = shadowOf(picture);
            const qreal pad = kShadowBlur;
            painter->save();
            painter->setOpacity(painter->opacity() * CardMotion::liftShadowOpacity(true) * lift_);
            // The shadow image is larger than the picture by the pad, so it starts 12 to the left
            // and 4 - 12 = -8 vertically. It goes down before the picture, which then covers its
            // middle.
            painter->drawImage(QPointF(offset) + QPointF(-pad, kShadowDrop - pad), shadow);
            painter->restore();
        }
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

  private:
    // Growth per side; it has to follow the 1.012 in liftScale(), or a lifted card is cut off at
    // its bounds.
    static constexpr qreal kGrowth = (1.012 - 1.0) / 2;
    static constexpr qreal kShadowBlur = kLiftShadowBlur;
    static constexpr qreal kShadowDrop = kLiftShadowDrop;

    explicit CardEffect(QWidget* widget) : QGraphicsEffect(widget), widget_(widget) {}

    // At rest (not lifted, entered) the card draws as itself: its own pieces' effects (a
    // button's shadow) draw then, and are held off only while the card's picture is drawn.
    void settle() {
        const bool working = lift_ > 0 || (entering_ && entrance_ < 1);
        if (working == isEnabled())
            return;
        // The order matters: hold() asks underEffect(), which reads whether this effect is
        // enabled. Released while this one was still on, the inner effects would stay off.
        setEnabled(working);
        InnerEffects::hold(widget_, working);
    }

    // A black silhouette of the picture, blurred, padded by the blur on every side.
    const QImage& shadowOf(const QPixmap& picture) {
        // The blur is redone only when the card's picture changes, not on each frame of the lift.
        if (picture.cacheKey() == shadowKey_ && !shadow_.isNull()) {
            return shadow_;
        }
        const qreal ratio = picture.devicePixelRatio();
        const int pad = int(std::ceil(kShadowBlur * ratio));
        shadow_ =
            ArtSprite::blurredSilhouette(picture.toImage(), pad, std::max(1, pad / 3), Qt::black);
        shadowKey_ = picture.cacheKey();
        return shadow_;
    }

    QWidget* widget_;
    qreal lift_ = 0;
    bool entering_ = false;
    qreal offset_ = 0;
    qreal entrance_ = 1;
    QImage shadow_;
    qint64 shadowKey_ = 0;
};

HoverLift* HoverLift::attach(QWidget* widget) {
    CardEffect* effect = CardEffect::of(widget);
    return effect != nullptr ? new HoverLift(widget, effect) : nullptr;
}

HoverLift::HoverLift(QWidget* widget, CardEffect* effect)
    : QObject(effect), widget_(widget), effect_(effect), animation_(new QVariantAnimation(this)) {
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_Hover);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        effect_->setLift(progress_);
    });
}

bool HoverLift::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const bool hovering = event->type() == QEvent::Enter;
        animation_->stop();
        AppMotion::control().applyTo(animation_);
        // Starting from the current progress avoids a jump: a pointer that leaves at 0.4 runs the
        // lift from 0.4 back to 0.
        animation_->setStartValue(progress_);
        animation_->setEndValue(hovering ? 1.0 : 0.0);
        animation_->start();
    }
    return QObject::eventFilter(watched, event);
}

StaggeredAppear* StaggeredAppear::attach(QWidget* widget, int index, qreal offset) {
    CardEffect* effect = CardEffect::of(widget);
    if (effect == nullptr) {
        return nullptr;
    }
    effect->startEntrance(offset);
    // The start frame's opacity doubles as the first progress: 0 keeps the card invisible until
    // its turn, 1 under static rendering leaves it at rest.
    effect->setEntrance(
        CardMotion::appearFrame(false, AppEnvironment::staticRendering(widget), false, offset)
            .opacity);
    return new StaggeredAppear(widget, effect, index);
}

StaggeredAppear::StaggeredAppear(QWidget* widget, CardEffect* effect, int index)
    : QObject(effect), widget_(widget), effect_(effect), index_(index) {
    widget->installEventFilter(this);
    // A widget already on screen gets no Show event now, so its entrance has to begin here.
    if (widget->isVisible()) {
        enter();
    }
}

bool StaggeredAppear::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::Show) {
        enter();
    }
    return QObject::eventFilter(watched, event);
}

void StaggeredAppear::enter() {
    // Show arrives again whenever the widget is hidden and shown; the entrance runs for the first
    // one only.
    if (entered_) {
        return;
    }
    entered_ = true;
    if (AppEnvironment::staticRendering(widget_)) {
        shown_ = true;
        done_ = true;
        effect_->setEntrance(1);
        emit entered();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    (AppAppearance::reduceMotion() ? AppMotion::reducedFade() : AppMotion::spring(0.5, 0.9))
        .applyTo(animation);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { effect_->setEntrance(v.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        done_ = true;
        emit entered();
    });
    // With `this` as context the call is dropped if the object goes first, and the animation, its
    // child, goes with it. Index 5 waits 200 ms.
    QTimer::singleShot(int(CardMotion::staggerDelay(index_) * 1000), this, [this, animation]() {
        shown_ = true;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

}  // namespace tovra::ui
