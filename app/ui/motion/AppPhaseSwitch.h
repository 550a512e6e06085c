#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "app/ui/motion/AppMotion.h"

class QGraphicsOpacityEffect;
class QPainter;
class QVariantAnimation;

namespace tovra::ui {

// appPhase: shows one content per phase key. A new key swaps the content at once (no
// cross-fade) and fades the new content in with the moment's animation (the reduced fade under
// Reduce Motion); the first content fades in too. Under static rendering content is opaque
// from the first frame.
class AppPhaseSwitch : public QWidget {
    Q_OBJECT
  public:
    explicit AppPhaseSwitch(AppMotion::Moment moment, QWidget* parent = nullptr);

    // Takes ownership of `content` when the key is new; returns false (and leaves `content`
    // to the caller) when the key is unchanged.
    bool setPhase(const QVariant& key, QWidget* content);
    void setMoment(AppMotion::Moment moment) { moment_ = moment; }
    QWidget* content() const { return content_; }
    // The content's opacity now (1 without a running fade).
    qreal contentOpacity() const;

    // Paints what lies behind the switch, for `area` given in the window's coordinates.
    using PaintBehind = std::function<void(QPainter& painter, const QRect& area)>;
    // Fades by a cover instead of an opacity effect: a picture of what lies behind the switch
    // is laid over the new content and faded out. Qt draws no graphics effect of a child inside
    // a parent's effect, so content whose parts carry shadows or fades of their own would stay
    // blank for the length of a fade on the content itself.
    void setFadeCover(PaintBehind paintBehind);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Cover;
    void fadeIn();
    void fadeInUnderCover();

    AppMotion::Moment moment_;
    QVariant key_;
    QWidget* content_ = nullptr;
    QWidget* host_ = nullptr;  // holds the content and carries the fade
    bool shown_ = false;
    PaintBehind paintBehind_;
    QPointer<Cover> cover_;
};

}  // namespace tovra::ui
