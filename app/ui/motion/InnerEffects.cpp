/*
 * Switches the graphics effects of nested widgets off while an enclosing widget draws through its
 * own, and on again afterwards.
 */
#include "app/ui/motion/InnerEffects.h"

#include <QGraphicsEffect>
#include <QWidget>

namespace tovra::ui::InnerEffects {

bool underEffect(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (QGraphicsEffect* e = w->graphicsEffect(); e && e->isEnabled())
            return true;
    return false;
}

void hold(QWidget* host, bool held) {
    if (!host)
        return;
    for (QWidget* inner : host->findChildren<QWidget*>()) {
        QGraphicsEffect* e = inner->graphicsEffect();
        if (!e)
            continue;
        // Needs the host's own effect already switched, since underEffect() looks at it too.
        e->setEnabled(!held && !underEffect(inner));
    }
}

}  // namespace tovra::ui::InnerEffects
