#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/tokens/AppPalette.h"

class QTimer;

namespace tovra::ui {
class StaleFadeIn;
}

namespace tovra::kit {

// The brand intro before the first onboarding page: the animated mark, the product name, the
// tagline and a colour band. It ends by itself after a while, or at once on a click or any key;
// `done` is called once.
class IntroScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr ui::ColorPair band[] = {
        ui::AppPalette::accentConfirm, ui::AppPalette::accentInfo, ui::AppPalette::accentWarning,
        ui::AppPalette::accentDanger};
    // When the texts start to show and when the intro ends, in milliseconds.
    static int textDelayMs(bool reduceMotion) { return reduceMotion ? 0 : 1300; }
    static int lengthMs(bool reduceMotion) { return reduceMotion ? 1200 : 3740; }

    explicit IntroScreen(std::function<void()> done, QWidget* parent = nullptr);
    bool textsShown() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void end();

    std::function<void()> done_;
    ui::StaleFadeIn* texts_;
    QTimer* reveal_;
    QTimer* ending_;
    bool ended_ = false;
    bool started_ = false;
};

}  // namespace tovra::kit
