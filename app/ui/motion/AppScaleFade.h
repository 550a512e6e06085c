#pragma once

#include <QWidget>

#include "app/ui/motion/AppMotion.h"

class QVariantAnimation;

namespace tovra::ui {

class ScaleFadeEffect;

// Content that comes and goes with a combined scale and fade: it grows from nothing about its
// centre while it fades in, and shrinks and fades the same way when it goes. Gone, it takes no
// room and cannot be reached. Under Reduce Motion only the fade plays; under static rendering,
// or while its parent is not on screen, it is there or gone at once.
class AppScaleFade : public QWidget {
    Q_OBJECT
  public:
    struct Frame {
        qreal scale = 1;
        qreal opacity = 1;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    // How the content stands at `progress` (0 gone … 1 there).
    static Frame frameAt(qreal progress, bool scales);

    explicit AppScaleFade(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isShown() const { return target_ >= 1; }
    qreal progress() const { return progress_; }
    // How it stands now.
    Frame frame() const;
    bool isAnimating() const;
    // The animation this change takes; it starts from where a running one has brought it.
    void setShown(bool shown, const AppAnimation& animation);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void apply();

    QWidget* content_;
    QVariantAnimation* animation_;
    ScaleFadeEffect* effect_ = nullptr;
    qreal progress_ = 0;
    qreal target_ = 0;
};

}  // namespace tovra::ui
