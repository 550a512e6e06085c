#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

class QVariantAnimation;
class QWidget;

namespace tovra::ui {

namespace CardMotion {
// The hover lift: 1.2 % growth (none under Reduce Motion) and a soft shadow.
double liftScale(bool hovering, bool reduceMotion);
double liftShadowOpacity(bool hovering);
// How far a lifted card of this size and its shadow reach past the card. Qt draws a child's
// effect only inside its parent, so the parent leaves this much room around the card.
QMargins liftRoom(const QSize& card);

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

// Both draw through one graphics effect per widget (a widget has one), so a card may have both.
// Attaching to a widget whose effect is something else (a button's shadow, a fade) changes
// nothing and gives nullptr. Each belongs to that effect and goes with it.

class CardEffect;

// appHoverLift: attach to a card; it grows and casts a shadow under the pointer.
class HoverLift : public QObject {
    Q_OBJECT
  public:
    static HoverLift* attach(QWidget* widget);
    qreal progress() const { return progress_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HoverLift(QWidget* widget, CardEffect* effect);

    QWidget* widget_;
    CardEffect* effect_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;
};

// appStaggeredAppear: attach to a list member; it enters after its delay, fading in, rising by
// `offset` and growing from 0.97.
class StaggeredAppear : public QObject {
    Q_OBJECT
  public:
    static StaggeredAppear* attach(QWidget* widget, int index, qreal offset);
    bool isShown() const { return shown_; }
    // Whether the entrance has run to its end.
    bool hasEntered() const { return done_; }

  signals:
    void entered();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    StaggeredAppear(QWidget* widget, CardEffect* effect, int index);
    void enter();

    QWidget* widget_;
    CardEffect* effect_;
    int index_;
    bool shown_ = false;
    bool entered_ = false;
    bool done_ = false;
};

}  // namespace tovra::ui
