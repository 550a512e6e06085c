#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/feedback/StatusChip.h"

class QMenu;
class QPoint;
class QWidget;

namespace tovra::ui {

// The state of a parent whose children have these states: off when there are none.
CheckState combine(std::span<const CheckState> states);

// One node of a checkable tree as a screen describes it: a snapshot the screen builds again
// after every change, never edited by the list that shows it.
struct CheckNode {
    struct Chip {
        QString text;
        StatusChip::Kind kind = StatusChip::Kind::neutral;
        std::optional<QString> systemImage;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString valueText;
    CheckState state = CheckState::off;
    bool selectable = true;
    bool expandable = false;
    // Absent: not loaded yet (expanding asks the screen for them). Empty: loaded, none.
    std::optional<std::vector<CheckNode>> children;
    std::vector<Chip> chips;
    bool dimmed = false;
    bool subtitleIsPath = false;
    bool subtitleWarning = false;
    bool showsIcon = false;

    friend bool operator==(const CheckNode&, const CheckNode&) = default;
};

enum class CheckListStyle { stacked, inline_ };  // `inline` is a keyword

struct CheckNodeMenuAction {
    QString title;
    std::optional<QString> systemImage;
    std::function<void()> action;
};

namespace RowMenu {

// A context menu with one item per action, in order; none at all for an empty list.
std::unique_ptr<QMenu> build(const std::vector<CheckNodeMenuAction>& actions, QWidget* parent);
// Shows the menu at a global position and runs the picked action; false when there is no menu.
bool exec(const std::vector<CheckNodeMenuAction>& actions, const QPoint& globalPos,
          QWidget* parent);

}  // namespace RowMenu

// The hovered id of a list: entering a row takes it, leaving clears it only if that row still
// holds it, so moving straight between rows keeps the newer one whatever order the two events
// arrive in.
struct HoverState {
    std::optional<QString> id;
    // Each returns whether the hovered id changed.
    bool enter(const QString& row);
    bool leave(const QString& row);
};

}  // namespace tovra::ui
