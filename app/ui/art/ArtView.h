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
    // A new clock in place of the old one (a picture whose state changed plays from 0 again).
    void resetTimeline(ArtPlay play, double still);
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

    // Input changes (a new set of segments, a new level) animate on their own clock, also while
    // the picture itself stands still; under static rendering they take effect at once.
    // Marks a change now and keeps frames coming for `seconds`.
    void beginChange(double seconds);
    // Seconds since the last change began; a large number when there was none or it is
    // not animated.
    double sinceChange() const;
    // Keeps frames coming for `seconds` for an input that runs its own change clock, without
    // touching the one above.
    void keepAnimating(double seconds);
    // The monotonic clock changes are timed on, in seconds.
    static double now() { return monotonicSeconds(); }

    // A caller's view shown centred over the picture (the text in the middle of a stage
    // picture), kept at the size `contentRect` gives for the widget's size.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    virtual QRectF contentRect(const QSizeF& size) const;

    // Draws the picture for time t into `size` at the painter's origin.
    virtual void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const = 0;

    // Room inside the widget around the picture's box, where its shadow and glow fall: the
    // picture is drawn into the widget's rectangle less these margins, and its content centred
    // on that box. None by default.
    void setBleed(QMargins bleed);
    QMargins bleed() const { return bleed_; }
    // The picture's box in the widget.
    QRect artBox() const { return rect().marginsRemoved(bleed_); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void reconsider();
    void updateSubscription();
    static double monotonicSeconds();

    Clock clock_;
    ArtTimeline timeline_;
    bool running_ = false;
    int minimumInterval_ = 0;
    double startOffset_ = 0;
    QTimer endTimer_;
    QWidget* content_ = nullptr;
    QMargins bleed_;
    double changeStart_ = -1e9;
    double changeEnd_ = -1e9;
};

}  // namespace tovra::ui
