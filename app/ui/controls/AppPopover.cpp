#include "app/ui/controls/AppPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMoveEvent>
#include <QScreen>
#include <algorithm>

namespace tovra::ui {

QPoint AppPopover::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
    int x = anchor.x() + anchor.width() - size.width();
    int y = anchor.y() + anchor.height() + kGap;
    const int above = anchor.y() - kGap - size.height();
    if (y + size.height() > screen.y() + screen.height() && above >= screen.y())
        y = above;
    x = std::max(screen.x(), std::min(x, screen.x() + screen.width() - size.width()));
    return {x, y};
}

AppPopover::AppPopover(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint),
      owner_(owner),
      ownerWindow_(owner ? owner->window() : nullptr) {
    setAttribute(Qt::WA_DeleteOnClose);
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    close();
            });
}

void AppPopover::popUp(QWidget* anchor) {
    anchor_ = anchor;
    adjustSize();
    if (anchor) {
        const QRect box(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        if (const QScreen* screen = anchor->screen())
            move(placement(box, size(), screen->availableGeometry()));
    }
    show();
    raise();
    activateWindow();
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::PopupFocusReason);
            break;
        }
    }
}

bool AppPopover::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A window only grows to its layout's minimum, which leaves out text that wraps: content
    // that changes while it is open (a longer list, a note coming back) gets its full height.
    if (event->type() == QEvent::LayoutRequest) {
        adjustSize();
        // The size hint's height is for the hint's width, not the width the window holds.
        if (const QLayout* column = layout(); column && column->hasHeightForWidth())
            resize(width(), column->totalHeightForWidth(width()));
    }
    return handled;
}

bool AppPopover::inside(const QObject* object) const {
    return object->isWidgetType() && static_cast<const QWidget*>(object)->window() == this;
}

bool AppPopover::eventFilter(QObject* watched, QEvent* event) {
    if (!isVisible())
        return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            // Escape closes the popover wherever its focus is: neither a control inside that
            // takes the key nor a shortcut of the window below may keep it.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
                !inside(watched))
                return false;
            event->accept();
            if (event->type() == QEvent::KeyPress)
                close();
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            if (!watched->isWidgetType() || inside(watched))
                return false;
            close();
            // A press on the control that opened it only closes it.
            return anchor_ &&
                   (watched == anchor_ || anchor_->isAncestorOf(static_cast<QWidget*>(watched)));
        case QEvent::Move:
            // X sends moves that go nowhere when windows are restacked.
            if (watched == ownerWindow_ &&
                static_cast<QMoveEvent*>(event)->pos() != static_cast<QMoveEvent*>(event)->oldPos())
                close();
            return false;
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (watched == ownerWindow_)
                close();
            return false;
        case QEvent::Hide:
            if (watched == owner_ || watched == ownerWindow_)
                close();
            return false;
        default:
            return false;
    }
}

void AppPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovra::ui
