#pragma once

#include <QKeyEvent>

namespace tovra::ui {

// Ctrl+Space: ticks or unticks the keyboard's row of a list whose Space previews it, the
// toolkit's own key for marking the current item without moving.
inline bool isTickKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Space && event.modifiers() == Qt::ControlModifier;
}

// The keys of a list with a keyboard highlight: two arrows move it by one (handled even when
// nothing moves), space acts on it and is handled only when something was done, Ctrl+Space
// ticks it (when the list has boxes), and every other key goes on to other handlers. A list
// without a highlight handles no key at all.
template <typename Move, typename Space, typename Tick>
void handleHighlightKeys(QKeyEvent* event, bool enabled, Qt::Key back, Qt::Key forward, Move&& move,
                         Space&& space, Tick&& tick) {
    if (!enabled) {
        event->ignore();
        return;
    }
    if ((event->key() == back || event->key() == forward) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        move(event->key() == back ? -1 : 1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && space()) {
        event->accept();
        return;
    }
    if (isTickKey(*event) && tick()) {
        event->accept();
        return;
    }
    event->ignore();
}

template <typename Move, typename Space>
void handleHighlightKeys(QKeyEvent* event, bool enabled, Qt::Key back, Qt::Key forward, Move&& move,
                         Space&& space) {
    handleHighlightKeys(event, enabled, back, forward, std::forward<Move>(move),
                        std::forward<Space>(space), [] { return false; });
}

}  // namespace tovra::ui
