#include "app/kit/features/menubar/MenuPopoverWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

namespace tovra::kit {

MenuPopoverWindow::MenuPopoverWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

void MenuPopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuPopoverWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A menu of its own opening does not count as a click elsewhere.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() &&
        !QApplication::activePopupWidget())
        close();
}

void MenuPopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QScreen* screen = this->screen();
    if (!isVisible() || !screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect place = geometry();
    if (place.bottom() > area.bottom())
        place.moveBottom(area.bottom());
    if (place.top() < area.top())
        place.moveTop(area.top());
    if (place.topLeft() != pos())
        move(place.topLeft());
}

}  // namespace tovra::kit
