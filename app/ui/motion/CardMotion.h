#pragma once

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>

class QVariantAnimation;
class QWidget;

namespace tovra::ui {

namespace CardMotion {
// The hover lift: 1.2 % growth (none under Reduce Motion) and a soft shadow.
double liftScale(bool hovering, bool reduceMotion);
double liftShadowOpacity(bool hovering);

// The staggered entrance: each index waits 0.04 s more, capped so long lists do not take
// seconds to appear (index 25 and later start after 1 s).
inline constexpr int kMaxStaggerSteps = 25;
double staggerDelay(int index);

struct AppearFrame {
    double opacity = 1;
    double offsetY = 0;
    double scale = 1;
    friend bool operator==(const AppearFrame&, const AppearFrame&) = default;
};
// The picture before the entrance (`shown` false) and after it.
AppearFrame appearFrame(bool shown, bool staticRendering, bool reduceMotion, double offset);
}  // namespace CardMotion

// Both are the widget's graphics effect, and a widget has one: attaching to a widget that
// already has an effect changes nothing and gives nullptr, so no effect deletes another.

// appHoverLift: attach to a card; it grows and casts a shadow under the pointer.
class HoverLift : public QGraphicsDropShadowEffect {
    Q_OBJECT
  public:
    static HoverLift* attach(QWidget* widget);
    qreal progress() const { return progress_; }

  protected:
    void draw(QPainter* painter) override;
    QRectF boundingRectFor(const QRectF& rect) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit HoverLift(QWidget* widget);
    void setProgress(qreal progress);

    QWidget* widget_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;
    bool hovering_ = false;
};

// appStaggeredAppear: attach to a list member; it enters after its delay, fading in, rising by
// `offset` and growing from 0.97.
class StaggeredAppear : public QGraphicsOpacityEffect {
    Q_OBJECT
  public:
    static StaggeredAppear* attach(QWidget* widget, int index, qreal offset);
    bool isShown() const { return shown_; }

  protected:
    void draw(QPainter* painter) override;
    QRectF boundingRectFor(const QRectF& rect) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    StaggeredAppear(QWidget* widget, int index, qreal offset);
    void enter();

    QWidget* widget_;
    int index_;
    qreal offset_;
    bool shown_ = false;
    bool entered_ = false;
    qreal progress_ = 0;
};

}  // namespace tovra::ui
