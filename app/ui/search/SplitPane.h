#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/lists/Binding.h"

namespace tovra::ui {

// Two panes side by side with a 1-point divider the user drags (a 9-point target) or adjusts
// by keyboard; the leading pane's share of the width is the caller's, read and written through
// the binding, always kept so both panes keep their minimum widths.
class SplitPane : public QWidget {
    Q_OBJECT
  public:
    SplitPane(Binding<double> fraction, qreal minLeading, qreal minTrailing,
              const QString& dividerLabel, QWidget* leading, QWidget* trailing,
              QWidget* parent = nullptr);

    // The fraction to use for `value` in `width`: within the minimums, shared by them when
    // they do not fit, 0.5 in place of a value that is not finite; unchanged for no width.
    static double clamp(double value, double width, double minLeading, double minTrailing);
    // The divider's value text: the whole percentage, halves away from zero ("35 %").
    static QString percentText(double fraction);

    // The fraction the layout uses now.
    double shownFraction() const;
    QWidget* divider() const { return divider_; }
    // The keyboard and assistive step: ±0.05 from the shown fraction, clamped.
    void adjust(bool increment);
    // A drag of the divider by `dx` points since it began; `end` finishes it.
    void drag(qreal dx);
    void endDrag();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class SplitDivider;
    void place();

    Binding<double> fraction_;
    qreal minLeading_;
    qreal minTrailing_;
    QWidget* leading_;
    QWidget* trailing_;
    QWidget* divider_;
    std::optional<double> dragStart_;
};

}  // namespace tovra::ui
