#pragma once

// A popover: a small frameless window under the control it opens from, closed by a press
// outside it, Escape, the app leaving the foreground, or its owner's window moving, resizing or
// hiding. It is a floating tool window rather than a grabbing pop-up because Qt leaves pop-up
// windows out of the accessibility tree, so a screen reader could never reach the controls
// inside; a pop-up's grab is rebuilt here from ordinary events instead.

#include <QPointer>
#include <QWidget>

namespace tovra::ui {

class AppPopover : public QWidget {
    Q_OBJECT
  public:
    // Points between the anchor's bottom edge and the popover.
    static constexpr int kGap = 6;

    // Where a popover of `size` stands: below `anchor` (global coordinates) with its trailing
    // edge on the anchor's, moved inside `screen` where it would leave it; above the anchor
    // when there is no room below.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);

    // Owned by `owner` (a widget of the window it floats over); deleted once closed.
    explicit AppPopover(QWidget* owner);

    // Shows it under `anchor`, active, with the keyboard on its first control. A press on the
    // anchor while it is open closes it and goes no further, so the anchor's own toggle does
    // not open it again.
    void popUp(QWidget* anchor);
    // The control that stands for the anchor now (its owner built it anew); it stays put.
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool inside(const QObject* object) const;

    QPointer<QWidget> owner_;
    QPointer<QWidget> ownerWindow_;
    QPointer<QWidget> anchor_;
};

}  // namespace tovra::ui
