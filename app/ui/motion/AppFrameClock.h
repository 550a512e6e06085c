#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class QWidget;

namespace tovra::ui {

// One clock for all continuous animation: it repaints its subscribers at most 60 times a
// second and runs only while at least one subscriber is visible.
class AppFrameClock : public QObject {
    Q_OBJECT
  public:
    static AppFrameClock& shared();

    void subscribe(QWidget* widget);
    void unsubscribe(QWidget* widget);
    bool isRunning() const { return timer_.isActive(); }

    // Seconds since 2001-01-01 00:00:00 UTC, so every animation driven from the wall clock
    // shows the same phase at the same moment.
    static double referenceSeconds();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AppFrameClock();
    void reconsider();
    void tick();

    QTimer timer_;
    std::vector<QPointer<QWidget>> subscribers_;
};

}  // namespace tovra::ui
