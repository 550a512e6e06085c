/*
 * Turns Return and keypad Enter into a click on the focused button, through one event filter on
 * the application. The filter hands events and the current focus widget to handles(), which claims
 * the key at ShortcutOverride, before shortcuts can take it, and clicks at the KeyPress that
 * follows.
 */
#include "app/ui/controls/FocusedButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "app/ui/controls/KitButton.h"

namespace tovra::ui::FocusedButtonKeys {

namespace {

class Filter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override {
        return handles(target, event, QApplication::focusWidget());
    }
};

bool isReturn(const QKeyEvent& key) {
    // Qt marks keypad Enter with KeypadModifier, so that flag is masked out; Shift, Control and
    // the like still rule the key out.
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool handles(QObject* target, QEvent* event, const QWidget* focus) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (button == nullptr || button != focus || !button->isEnabled() || button->isCheckable() ||
        !isReturn(*static_cast<QKeyEvent*>(event))) {
        return false;
    }
    event->accept();
    auto* kit = qobject_cast<KitButton*>(button);
    // Auto-repeat and a loading KitButton consume the key without a click, so holding Return
    // clicks once.
    if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
        (kit == nullptr || !kit->isLoading())) {
        button->click();
    }
    return true;
}

void install() {
    static QPointer<Filter> filter;
    if (filter || QCoreApplication::instance() == nullptr) {
        return;
    }
    filter = new Filter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace tovra::ui::FocusedButtonKeys
