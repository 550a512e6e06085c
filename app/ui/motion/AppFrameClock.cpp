/*
 * Repaints subscribed widgets from one shared timer. Subscribing, unsubscribing and watched
 * visibility changes lead to reconsider(), the one place that starts or stops the timer; while it
 * runs, tick() updates the visible widgets whose interval has passed. Frame spacing uses a
 * monotonic timer, so changes to the wall clock do not disturb it.
 */
#include "app/ui/motion/AppFrameClock.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tovra::ui {

AppFrameClock& AppFrameClock::shared() {
    // Never deleted, so no static destructor takes it away from widgets that outlive others at
    // exit.
    static AppFrameClock* clock = new AppFrameClock();
    return *clock;
}

AppFrameClock::AppFrameClock() {
    timer_.setInterval(frameInterval());
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AppFrameClock::tick);
    elapsed_.start();
}

double AppFrameClock::referenceSeconds() {
    constexpr qint64 kReferenceEpochSeconds = 978307200;  // 2001-01-01T00:00:00Z
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() -
                               kReferenceEpochSeconds * 1000) /
           1000.0;
}

int AppFrameClock::frameInterval() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0;
    // Rounded up: a timer a little faster than the display would draw some frames twice.
    return rate >= 1 ? std::max(1, int(std::ceil(1000.0 / rate))) : 17;
}

void AppFrameClock::subscribe(QWidget* widget, int minimumInterval) {
    auto found = std::find_if(subscribers_.begin(), subscribers_.end(),
                              [widget](const Subscriber& s) { return s.widget == widget; });
    // Subscribing again changes just the interval; the last frame time stays, and the widget is
    // not listed twice.
    if (found == subscribers_.end()) {
        subscribers_.push_back({widget, minimumInterval, -1});
        widget->installEventFilter(this);
    } else {
        found->minimumInterval = minimumInterval;
    }
    reconsider();
}

void AppFrameClock::unsubscribe(QWidget* widget) {
    std::erase_if(subscribers_, [widget](const Subscriber& s) { return s.widget == widget; });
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

// Destroyed widgets are removed first, so the visibility test can dereference the rest. The
// interval is read again at each start, which picks up a changed refresh rate after a pause.
void AppFrameClock::reconsider() {
    std::erase_if(subscribers_, [](const Subscriber& s) { return s.widget.isNull(); });
    bool anyVisible = std::any_of(subscribers_.begin(), subscribers_.end(),
                                  [](const Subscriber& s) { return s.widget->isVisible(); });
    if (anyVisible && !timer_.isActive()) {
        timer_.start(frameInterval());
    } else if (!anyVisible && timer_.isActive()) {
        timer_.stop();
    }
}

void AppFrameClock::tick() {
    bool anyVisible = false;
    const qint64 now = elapsed_.elapsed();
    for (Subscriber& s : subscribers_) {
        if (s.widget && s.widget->isVisible()) {
            anyVisible = true;
            // A tick comes a little early now and then; allow a few ms so 30 a second holds.
            if (s.lastFrame < 0 || now - s.lastFrame >= s.minimumInterval - 4) {
                s.lastFrame = now;
                s.widget->update();
            }
        }
    }
    // Also stops the timer when the last visible widget was destroyed.
    if (!anyVisible) {
        reconsider();
    }
}

}  // namespace tovra::ui
