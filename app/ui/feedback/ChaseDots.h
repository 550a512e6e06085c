#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

class QPainter;

namespace tovra::ui {

// Every dot in one colour, or each of the four groups in its own accent.
struct ChaseTint {
    std::optional<ColorPair> mono;  // none = accents
    static ChaseTint monoColor(ColorPair c) { return {c}; }
    static ChaseTint accents() { return {}; }
};

namespace ChaseDots {

struct Dot {
    QPointF centre;
    qreal diameter = 0;
    QColor color;  // opacity applied
};

// The timing curve through (0.5, 0.1) and (0.5, 0.9).
double ease(double x);
// Where the chase stands at a clock reading: one eased revolution every 1.2 s.
double turnAt(double referenceSeconds);
// The dots of one frame, in drawing order (farthest trail copy first, head last).
std::vector<Dot> frame(QSizeF size, double radius, double dot, int trail, const ChaseTint& tint,
                       bool dark, double turn);
void paint(QPainter& painter, const std::vector<Dot>& dots);
// Still or live: a loader that is not running, under Reduce Motion or static rendering, shows
// the resting frame and subscribes to no clock.
bool isLive(bool running, bool reduceMotion, bool staticRendering);

}  // namespace ChaseDots

// Decorative busy indicators, hidden from accessibility. Live ones draw from the shared frame
// clock, so every loader on screen shows the same phase.
class ChaseDotsView : public QWidget {
    Q_OBJECT
  public:
    ChaseDotsView(double radius, double dot, int trail, ChaseTint tint, qreal side, bool running,
                  QWidget* parent = nullptr);
    ~ChaseDotsView() override;

    void setRunning(bool running);
    bool isRunning() const { return running_; }
    bool isLive() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void updateSubscription();

    double radius_;
    double dot_;
    int trail_;
    ChaseTint tint_;
    qreal side_;
    bool running_;
};

class ChaseLoader : public ChaseDotsView {
    Q_OBJECT
  public:
    ChaseLoader(qreal size, ChaseTint tint, bool running, QWidget* parent = nullptr);
};

class CometLoader : public ChaseDotsView {
    Q_OBJECT
  public:
    CometLoader(qreal size, bool running, QWidget* parent = nullptr);
};

}  // namespace tovra::ui
