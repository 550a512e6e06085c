/*
 * Derives a parent's check state from its children's, turns lists of actions into context menus
 * and keeps track of the hovered row's id. exec() gets its menu from build() and owns it until the
 * menu has closed.
 */
#include "app/ui/lists/CheckNode.h"

#include <QMenu>
#include <algorithm>
#include <memory>

#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {

CheckState combine(std::span<const CheckState> states) {
    if (states.empty()) {
        return CheckState::off;
    }
    auto all = [&](CheckState s) {
        return std::all_of(states.begin(), states.end(), [s](CheckState e) { return e == s; });
    };
    if (all(CheckState::on)) {
        return CheckState::on;
    }
    if (all(CheckState::off)) {
        return CheckState::off;
    }
    // Reached by on and off together, and also by any mixed child: a single mixed one gives mixed.
    return CheckState::mixed;
}

namespace RowMenu {

std::unique_ptr<QMenu> build(const std::vector<CheckNodeMenuAction>& actions, QWidget* parent) {
    if (actions.empty()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(parent);
    for (const CheckNodeMenuAction& entry : actions) {
        QAction* item = entry.systemImage
                            ? menu->addAction(AppSymbols::icon(*entry.systemImage), entry.title)
                            : menu->addAction(entry.title);
        if (entry.action) {
            // The lambda keeps its own copy of the action, so the menu does not depend on the
            // vector living on.
            QObject::connect(item, &QAction::triggered, menu.get(),
                             [action = entry.action] { action(); });
        }
    }
    return menu;
}

bool exec(const std::vector<CheckNodeMenuAction>& actions, const QPoint& globalPos,
          QWidget* parent) {
    std::unique_ptr<QMenu> menu = build(actions, parent);
    if (!menu) {
        return false;
    }
    // Blocks until the menu closes, so true also covers a menu dismissed without a pick.
    menu->exec(globalPos);
    return true;
}

}  // namespace RowMenu

bool HoverState::enter(const QString& row) {
    if (id == row) {
        return false;
    }
    id = row;
    return true;
}

bool HoverState::leave(const QString& row) {
    // An unset id equals no row, so leaving then reports no change.
    if (id != row) {
        return false;
    }
    id.reset();
    return true;
}

}  // namespace tovra::ui
