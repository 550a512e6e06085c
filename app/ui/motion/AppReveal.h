#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/motion/AppMotion.h"

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tovra::ui {

// Content that comes and goes with a fade combined with a move from the top edge: it slides
// down out of the edge above it while it fades in, and the room it takes below grows with it,
// so what follows moves down smoothly instead of jumping. Going away is the same, backwards.
// Under Reduce Motion only the fade plays; under static rendering both are instant.
class AppReveal : public QWidget {
    Q_OBJECT
  public:
    // How the content stands at `progress` (0 hidden … 1 shown) for a content `height` high.
    struct Frame {
        int room = 0;    // the height the reveal takes in its layout
        int offset = 0;  // the content's top, above the reveal's own top while it slides
        qreal opacity = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    static Frame frameAt(qreal progress, int height, bool slides);

    AppReveal(QWidget* content, AppAnimation animation, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    qreal progress() const;
    // It starts hidden, taking no room; this fades and slides it in (from where a conceal that
    // is still running has brought it).
    void reveal();
    // Fades and slides it out, then runs `gone` (once it is hidden and takes no room); a reveal
    // before then keeps it and drops `gone`.
    void conceal(std::function<void()> gone);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void animateTo(qreal target, std::function<void()> done);
    void settle();
    void apply();
    bool slides() const;
    int contentHeight() const;

    QWidget* content_;
    AppAnimation curve_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;
    QGraphicsOpacityEffect* fade_ = nullptr;
    std::function<void()> pending_;  // runs when the running move ends
};

}  // namespace tovra::ui
