/*
 * Keeps a frameless window hung from a panel item. hangFrom stores the item and the free area,
 * place turns them and the current size into a position, and resizeEvent repeats that calculation
 * after each resize, so the stored rectangles are what every later move relies on.
 */
#include "app/kit/features/menubar/MenuPopoverWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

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

QRect MenuPopoverWindow::place(QSize size, QRect item, QRect area) {
    QRect at(QPoint(item.left(), 0), size);
    if (item.center().y() > area.center().y())
        at.moveBottom(item.top() - 1);
    else
        at.moveTop(item.bottom() + 1);
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
    // requires; a popover wider than the area then starts at its left edge. With an area of 0 to
    // 1919 and a width of 300, left is at most 1620.
    at.moveLeft(
        std::clamp(at.left(), area.left(), std::max(area.left(), area.right() - at.width() + 1)));
    at.moveTop(
        std::clamp(at.top(), area.top(), std::max(area.top(), area.bottom() - at.height() + 1)));
    return at;
}

void MenuPopoverWindow::hangFrom(QRect item, QRect area) {
    item_ = item;
    area_ = area;
    move(place(size(), item_, area_).topLeft());
}

void MenuPopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both rectangles start out invalid, so a resize before hangFrom moves nothing.
    if (!item_.isValid() || !area_.isValid())
        return;
    const QPoint at = place(size(), item_, area_).topLeft();
    if (at != pos())
        move(at);
}

}  // namespace tovra::kit
