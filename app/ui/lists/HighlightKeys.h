#pragma once

#include <QKeyEvent>

namespace tovra::ui {

// The keys of a list with a keyboard highlight: two arrows move it by one (handled even when
// nothing moves), space acts on it and is handled only when something was done, and every other
// key goes on to other handlers. A list without a highlight handles no key at all.
template <typename Move, typename Space>
void handleHighlightKeys(QKeyEvent* event, bool enabled, Qt::Key back, Qt::Key forward, Move&& move,
                         Space&& space) {
    if (!enabled) {
        event->ignore();
        return;
    }
    if (event->key() == back || event->key() == forward) {
        move(event->key() == back ? -1 : 1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && space()) {
        event->accept();
        return;
    }
    event->ignore();
}

}  // namespace tovra::ui
