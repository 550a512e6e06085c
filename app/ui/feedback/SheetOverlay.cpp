/*
 * Covers a host's window with a dim layer, centres one card on it and holds input back from the
 * rest of that window. The constructor adopts the card as a child and installs the overlay as an
 * event filter on the window and on the application. Input and focus events then pass through
 * eventFilter, which asks blocks whether their target lies outside the sheet, while window resizes
 * and layout requests from the card lead to fitWindow.
 */
#include "app/ui/feedback/SheetOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

namespace tovra::ui {

SheetOverlay::SheetOverlay(QWidget* host, QWidget* card)
    : QWidget(host->window()), window_(host->window()), card_(card) {
    card_->setParent(this);
    setAttribute(Qt::WA_NoMousePropagation);
    // For the look checks: it lies over the window by design.
    setProperty("tovraFloatsOver", true);
    window_->installEventFilter(this);
    // The card gets no filter of its own, so its LayoutRequest reaches eventFilter only through
    // this application-wide one.
    qApp->installEventFilter(this);
    fitWindow();
    raise();
    show();
}

SheetOverlay::~SheetOverlay() {
    qApp->removeEventFilter(this);
}

bool SheetOverlay::blocks(QObject* object) const {
    QWidget* widget = nullptr;
    // A shortcut is judged by the widget it hangs on: one owned by a button in the card still
    // fires, one owned by the window itself is held back.
    if (auto* shortcut = qobject_cast<QShortcut*>(object)) {
        widget = qobject_cast<QWidget*>(shortcut->parent());
    } else {
        widget = qobject_cast<QWidget*>(object);
    }
    if (widget == nullptr || window_ == nullptr || widget->window() != window_) {
        return false;  // other windows (menus, tooltips) are not this sheet's business
    }
    return widget != this && !isAncestorOf(widget);
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == window_ && event->type() == QEvent::Resize) ||
        (watched == card_ && event->type() == QEvent::LayoutRequest)) {
        // A filter runs before the target handles the event, so the fit waits for the event loop
        // and measures the card afterwards.
        QTimer::singleShot(0, this, &SheetOverlay::fitWindow);
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
            return isVisible() && blocks(watched);
        case QEvent::FocusIn:
            if (isVisible() && blocks(watched)) {
                // Tab left the card: bring focus back into it.
                QTimer::singleShot(0, card_, [card = QPointer<QWidget>(card_)] {
                    if (card) {
                        QWidget* last = card->focusWidget();  // the card's last focused child
                        (last != nullptr ? last : card.data())->setFocus(Qt::OtherFocusReason);
                    }
                });
            }
            return false;
        default:
            return false;
    }
}

void SheetOverlay::fitWindow() {
    if (window_ == nullptr) {
        return;
    }
    setGeometry(window_->rect());
    QSize size = card_->sizeHint();
    // The height of a card with wrapping text depends on its width, so it is asked for at the
    // preferred width. A 400 by 300 card in a 1000 by 700 window then lands at (300, 200).
    if (card_->hasHeightForWidth()) {
        size.setHeight(card_->heightForWidth(size.width()));
    }
    size = size.boundedTo(window_->size());
    card_->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SheetOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitWindow();
}

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 64));
}

}  // namespace tovra::ui
