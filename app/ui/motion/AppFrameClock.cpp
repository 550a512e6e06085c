#include "app/ui/motion/AppFrameClock.h"

#include <QDateTime>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace tovra::ui {

AppFrameClock& AppFrameClock::shared() {
    static AppFrameClock* clock = new AppFrameClock();
    return *clock;
}

AppFrameClock::AppFrameClock() {
    timer_.setInterval(17);  // at most 60 frames a second: 1000 / 60 rounded up
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AppFrameClock::tick);
}

double AppFrameClock::referenceSeconds() {
    constexpr qint64 kReferenceEpochSeconds = 978307200;  // 2001-01-01T00:00:00Z
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() -
                               kReferenceEpochSeconds * 1000) /
           1000.0;
}

void AppFrameClock::subscribe(QWidget* widget) {
    auto found = std::find(subscribers_.begin(), subscribers_.end(), widget);
    if (found == subscribers_.end()) {
        subscribers_.emplace_back(widget);
        widget->installEventFilter(this);
    }
    reconsider();
}

void AppFrameClock::unsubscribe(QWidget* widget) {
    std::erase_if(subscribers_, [widget](const QPointer<QWidget>& p) { return p == widget; });
    widget->removeEventFilter(this);
    reconsider();
}

bool AppFrameClock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // Visibility settles after the event; look again on the next turn.
            QTimer::singleShot(0, this, &AppFrameClock::reconsider);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void AppFrameClock::reconsider() {
    std::erase_if(subscribers_, [](const QPointer<QWidget>& p) { return p.isNull(); });
    bool anyVisible = std::any_of(subscribers_.begin(), subscribers_.end(),
                                  [](const QPointer<QWidget>& p) { return p->isVisible(); });
    if (anyVisible && !timer_.isActive()) {
        timer_.start();
    } else if (!anyVisible && timer_.isActive()) {
        timer_.stop();
    }
}

void AppFrameClock::tick() {
    bool anyVisible = false;
    for (const QPointer<QWidget>& p : subscribers_) {
        if (p && p->isVisible()) {
            p->update();
            anyVisible = true;
        }
    }
    if (!anyVisible) {
        reconsider();
    }
}

}  // namespace tovra::ui
