/*
 * A button that paints nothing itself: child widgets in a box layout give it its look and its
 * size, and presses are tested against an optional shape.
 */
#include "app/ui/controls/PlainButton.h"

#include <QBoxLayout>

namespace tovra::ui {

PlainButton::PlainButton(Qt::Orientation orientation, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      face_(new QBoxLayout(
          orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
          this)) {
    face_->setContentsMargins(0, 0, 0, 0);
    face_->setSpacing(0);
    // Labels on a button would take the button-text colour; these keep their own.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    // An empty std::function throws when called, so the click is connected only when there is an
    // action.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void PlainButton::addToFace(QWidget* child, int stretch, Qt::Alignment alignment) {
    // Otherwise a press could land on the child and never reach the button.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    face_->addWidget(child, stretch, alignment);
}

QSize PlainButton::sizeHint() const {
    return face_->sizeHint();
}

QSize PlainButton::minimumSizeHint() const {
    return face_->minimumSize();
}

// QAbstractButton leaves this pure virtual, so even a button that draws nothing needs a body.
void PlainButton::paintEvent(QPaintEvent*) {}

bool PlainButton::hitButton(const QPoint& pos) const {
    return hitShape_ ? hitShape_(QRectF(rect())).contains(pos) : rect().contains(pos);
}

}  // namespace tovra::ui
