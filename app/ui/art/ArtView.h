#pragma once

#include <QTimer>
#include <QWidget>

#include "app/ui/motion/ArtTimeline.h"

class QPainter;

namespace tovra::ui {

// The widget side of every picture: it runs the picture's clock on the shared frame clock while
// the picture is visible and may move, and otherwise draws the still frame without any timer.
// Subclasses only draw a frame for a time. Pictures are decoration: no focus, no accessible
// text, no mouse.
class ArtView : public QWidget {
    Q_OBJECT
  public:
    enum class Clock {
        timeline,  // seconds since the picture came on screen (ArtTimeline)
        wall,      // seconds since 2001-01-01 UTC, still at 0 (ScanClock)
    };

    ArtView(Clock clock, bool live, ArtPlay play, double still, QWidget* parent = nullptr);
    ~ArtView() override;

    void setLive(bool live);
    bool isLive() const { return timeline_.live(); }
    // Whether the clock runs now (live, visible, no Reduce Motion, no static rendering).
    bool isRunning() const { return running_; }
    bool hasEnded() const { return timeline_.ended(); }
    // The time the next frame draws.
    double currentTime() const;
    // Redraws at most this often (the brand mark runs at 30 a second).
    void setMaxFramesPerSecond(int fps) { minimumInterval_ = fps > 0 ? 1000 / fps : 0; }
    // The clock counts from this many seconds before the moment it starts.
    void setStartOffset(double seconds) { startOffset_ = seconds; }

    // Draws the picture for time t into `size` at the painter's origin.
    virtual void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void reconsider();
    static double monotonicSeconds();

    Clock clock_;
    ArtTimeline timeline_;
    bool running_ = false;
    int minimumInterval_ = 0;
    double startOffset_ = 0;
    QTimer endTimer_;
};

}  // namespace tovra::ui
