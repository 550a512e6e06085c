#include "app/ui/motion/AppPhaseSwitch.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

// The most an effect fade shows its content before the effect goes (see fadeIn).
constexpr qreal kMostOpacityWithTheEffect = 0.999;

}  // namespace

// What lies behind the switch, laid over the new content and faded out. It takes no input: the
// new content answers clicks while it shows through.
class AppPhaseSwitch::Cover : public QWidget {
  public:
    explicit Cover(AppPhaseSwitch* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(owner->rect());
    }
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity) {
        opacity_ = std::clamp(opacity, 0.0, 1.0);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        if (picture_.size() != size() * ratio) {
            // Painted once per size: a backdrop of glows is dear to draw on every frame.
            picture_ = QPixmap(size() * ratio);
            picture_.setDevicePixelRatio(ratio);
            picture_.fill(Qt::transparent);
            QPainter behind(&picture_);
            owner_->paintBehind_(behind, QRect(mapTo(window(), QPoint(0, 0)), size()));
        }
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(0, 0, picture_);
    }

  private:
    AppPhaseSwitch* owner_;
    QPixmap picture_;
    qreal opacity_ = 1;
};

AppPhaseSwitch::AppPhaseSwitch(AppMotion::Moment moment, QWidget* parent)
    : QWidget(parent), moment_(moment) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

bool AppPhaseSwitch::setPhase(const QVariant& key, QWidget* content) {
    if (content_ != nullptr && key == key_) {
        return false;
    }
    key_ = key;
    if (host_ != nullptr) {
        host_->hide();
        host_->deleteLater();
    }
    delete cover_;
    // The fade goes on a host around the content, so an effect of the content's own (a dim, a
    // shadow) is neither taken for the fade nor replaced by it.
    host_ = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(host_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    content_ = content;
    hostLayout->addWidget(content_);
    layout()->addWidget(host_);
    shown_ = false;
    if (isVisible()) {
        fadeIn();
    } else if (!paintBehind_ && !AppEnvironment::staticRendering(this)) {
        // Invisible until it appears, then it fades in (under a cover, from its first frame).
        auto* effect = new QGraphicsOpacityEffect(host_);
        effect->setOpacity(0);
        host_->setGraphicsEffect(effect);
        InnerEffects::hold(host_, true);
    }
    content_->show();
    host_->show();
    return true;
}

void AppPhaseSwitch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (content_ != nullptr && !shown_) {
        fadeIn();
    }
}

void AppPhaseSwitch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (cover_ != nullptr) {
        cover_->setGeometry(rect());
    }
}

void AppPhaseSwitch::setFadeCover(PaintBehind paintBehind) {
    paintBehind_ = std::move(paintBehind);
}

qreal AppPhaseSwitch::contentOpacity() const {
    if (host_ == nullptr) {
        return 0;
    }
    if (cover_ != nullptr) {
        return 1 - cover_->opacity();
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(host_->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

void AppPhaseSwitch::fadeIn() {
    shown_ = true;
    if (AppEnvironment::staticRendering(this)) {
        host_->setGraphicsEffect(nullptr);
        InnerEffects::hold(host_, false);
        return;
    }
    if (paintBehind_) {
        fadeInUnderCover();
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(host_->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(host_);
        effect->setOpacity(0);
        host_->setGraphicsEffect(effect);
    }
    InnerEffects::hold(host_, true);
    auto* fade = new QVariantAnimation(effect);
    AppMotion::animation(moment_, AppAppearance::reduceMotion()).applyTo(fade);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // A fully opaque effect paints the content straight onto the window, where an effect inside
    // the content (a button's shadow) finds the window's painter taken and that frame drops the
    // part. A spring's fade passes 1 before it ends: until the effect goes, it stays a hair short.
    connect(fade, &QVariantAnimation::valueChanged, effect, [effect](const QVariant& v) {
        effect->setOpacity(std::min(v.toDouble(), kMostOpacityWithTheEffect));
    });
    QWidget* host = host_;
    connect(fade, &QVariantAnimation::finished, host, [host] {
        host->setGraphicsEffect(nullptr);  // opaque content draws without the effect layer
        InnerEffects::hold(host, false);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppPhaseSwitch::fadeInUnderCover() {
    cover_ = new Cover(this);
    cover_->raise();
    cover_->show();
    auto* fade = new QVariantAnimation(cover_);
    AppMotion::animation(moment_, AppAppearance::reduceMotion()).applyTo(fade);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    Cover* cover = cover_;
    connect(fade, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant& shown) { cover->setOpacity(1 - shown.toDouble()); });
    connect(fade, &QVariantAnimation::finished, cover, [cover] { cover->deleteLater(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tovra::ui
