#include "app/ui/motion/AppPhaseSwitch.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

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
    } else if (!AppEnvironment::staticRendering(this)) {
        // Invisible until it appears, then it fades in.
        auto* effect = new QGraphicsOpacityEffect(host_);
        effect->setOpacity(0);
        host_->setGraphicsEffect(effect);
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

qreal AppPhaseSwitch::contentOpacity() const {
    if (host_ == nullptr) {
        return 0;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(host_->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

void AppPhaseSwitch::fadeIn() {
    shown_ = true;
    if (AppEnvironment::staticRendering(this)) {
        host_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(host_->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(host_);
        effect->setOpacity(0);
        host_->setGraphicsEffect(effect);
    }
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    AppMotion::animation(moment_, AppAppearance::reduceMotion()).applyTo(fade);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QWidget* host = host_;
    connect(fade, &QPropertyAnimation::finished, host, [host] {
        host->setGraphicsEffect(nullptr);  // opaque content draws without the effect layer
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tovra::ui
