/*
 * Maps Qt key codes one to one onto the moves that QueryField::handleKey() reports and
 * ListSelection::move() carries out.
 */
#include "app/ui/search/ListSelection.h"

#include <Qt>

namespace tovra::ui {

std::optional<SelectionKey> selectionKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Up:
            return SelectionKey::up;
        case Qt::Key_Down:
            return SelectionKey::down;
        case Qt::Key_Left:
            return SelectionKey::left;
        case Qt::Key_Right:
            return SelectionKey::right;
        case Qt::Key_PageUp:
            return SelectionKey::pageUp;
        case Qt::Key_PageDown:
            return SelectionKey::pageDown;
        case Qt::Key_Home:
            return SelectionKey::home;
        case Qt::Key_End:
            return SelectionKey::end;
        // Any other key gives no move, which QueryField::handleKey() answers by leaving the key to
        // the editor.
        default:
            return std::nullopt;
    }
}

}  // namespace tovra::ui
