#pragma once

#include <QWidget>

namespace tovra::ui {

// Holds one child at most `maxWidth` wide, centred in the width it is given (or at the leading
// edge), with the height the child needs at that width. Qt layouts give an aligned child only
// its preferred width and ignore its height for width; this passes both through.
class CappedWidth : public QWidget {
    Q_OBJECT
  public:
    CappedWidth(QWidget* child, qreal maxWidth, bool centred = true, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // The child's width inside a given width.
    int childWidth(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QWidget* child_;
    int maxWidth_;
    bool centred_;
};

}  // namespace tovra::ui
