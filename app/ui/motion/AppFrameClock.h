#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class QWidget;

namespace tovra::ui {

// One clock for all continuous animation: it repaints its subscribers at most at the display's
// refresh rate (60 a second where the screen does not say) and runs only while at least one
// subscriber is visible.
class AppFrameClock : public QObject {
    Q_OBJECT
  public:
    static AppFrameClock& shared();

    // `minimumInterval` (milliseconds) lets a subscriber ask for fewer frames, e.g. 33 for at
    // most 30 a second; 0 repaints on every tick.
    void subscribe(QWidget* widget, int minimumInterval = 0);
    void unsubscribe(QWidget* widget);
    bool isRunning() const { return timer_.isActive(); }
    // Milliseconds between frames at the primary screen's refresh rate.
    static int frameInterval();

    // Seconds since 2001-01-01 00:00:00 UTC, so every animation driven from the wall clock
    // shows the same phase at the same moment.
    static double referenceSeconds();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AppFrameClock();
    void reconsider();
    void tick();

    struct Subscriber {
        QPointer<QWidget> widget;
        int minimumInterval = 0;
        qint64 lastFrame = -1;  // ms on the clock's monotonic timer
    };

    QTimer timer_;
    QElapsedTimer elapsed_;
    std::vector<Subscriber> subscribers_;
};

}  // namespace tovra::ui
