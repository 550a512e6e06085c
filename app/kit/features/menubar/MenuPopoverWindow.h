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

    // Where a popover of `size` hangs from the item at `item` (the place the panel gave) on a
    // screen whose free part is `area`: below an item in the upper half of the screen, above
    // one in the lower half, its near edge at the item, and kept on the screen.
    static QRect place(QSize size, QRect item, QRect area);
    // Hangs the popover from the item; it stays there, at its near edge, as its height changes.
    void hangFrom(QRect item, QRect area);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The popover's size settles after it opened (its sections come in, a reading grows it):
    // it is placed again from the item each time.
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRect item_, area_;
};

}  // namespace tovra::kit
