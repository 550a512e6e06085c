#pragma once

#include <QAbstractButton>
#include <QPainterPath>
#include <functional>

class QBoxLayout;

namespace tovra::ui {

// A button without chrome whose face is ordinary child widgets laid out in it. The children
// take no clicks, so the whole hit shape (the full rectangle unless one is given) is the
// button, gaps and padding included.
class PlainButton : public QAbstractButton {
    Q_OBJECT
  public:
    PlainButton(Qt::Orientation orientation, std::function<void()> action,
                QWidget* parent = nullptr);

    QBoxLayout* face() const { return face_; }
    // Adds a child to the face; it no longer takes clicks itself.
    void addToFace(QWidget* child, int stretch = 0, Qt::Alignment alignment = {});
    // Where a press counts, in the button's coordinates; empty means the full rectangle.
    void setHitShape(std::function<QPainterPath(const QRectF&)> shape) {
        hitShape_ = std::move(shape);
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QBoxLayout* face_;
    std::function<QPainterPath(const QRectF&)> hitShape_;
};

}  // namespace tovra::ui
