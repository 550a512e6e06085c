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
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    content_->setParent(this);
    layout()->addWidget(content_);
    shown_ = false;
    if (isVisible()) {
        fadeIn();
    } else if (!AppEnvironment::staticRendering(this)) {
        // Invisible until it appears, then it fades in.
        auto* effect = new QGraphicsOpacityEffect(content_);
        effect->setOpacity(0);
        content_->setGraphicsEffect(effect);
    }
    content_->show();
    return true;
}

void AppPhaseSwitch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (content_ != nullptr && !shown_) {
        fadeIn();
    }
}

qreal AppPhaseSwitch::contentOpacity() const {
    if (content_ == nullptr) {
        return 0;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

void AppPhaseSwitch::fadeIn() {
    shown_ = true;
    if (AppEnvironment::staticRendering(this)) {
        content_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(content_);
        effect->setOpacity(0);
        content_->setGraphicsEffect(effect);
    }
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    AppMotion::animation(moment_, AppAppearance::reduceMotion()).applyTo(fade);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QWidget* content = content_;
    connect(fade, &QPropertyAnimation::finished, content, [content] {
        content->setGraphicsEffect(nullptr);  // opaque content draws without the effect layer
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tovra::ui
