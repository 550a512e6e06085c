#pragma once

#include <QVariant>
#include <QWidget>

#include "app/ui/motion/AppMotion.h"

class QGraphicsOpacityEffect;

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

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void fadeIn();

    AppMotion::Moment moment_;
    QVariant key_;
    QWidget* content_ = nullptr;
    QWidget* host_ = nullptr;  // holds the content and carries the fade
    bool shown_ = false;
};

}  // namespace tovra::ui
