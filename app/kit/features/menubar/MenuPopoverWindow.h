#pragma once

// A window that behaves as a popover beside the panel: frameless, above other windows, closed
// by Escape and by a click elsewhere (which takes the activation from it). Not a Qt popup, so
// that screen readers see its controls as they see any window's.

#include <QWidget>

namespace tovra::kit {

class MenuPopoverWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MenuPopoverWindow(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A reading can make the popover taller than it opened: it grows upwards at the screen's
    // foot rather than off it.
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace tovra::kit
