#pragma once

#include <QSet>
#include <QString>
#include <cstddef>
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

struct CheckNode;

// The children of a node that has very many of them, described instead of built: `count` rows
// one level below the node, each made only when it is drawn or read, so a group of 100,000 paths
// costs the nodes of a screenful. Every row of a run has the same shape (a subtitle line or
// none), which gives all of them one height without making them.
struct CheckNodeRun {
    std::size_t count = 0;
    bool subtitles = false;
    // Runs under the same node with the same key and count hold the same rows: a new snapshot
    // keeps them in place and only reads their states and texts again.
    QString key;
    // A row's id, and its whole node (a row of a run has no children of its own).
    std::function<QString(std::size_t)> id;
    std::function<CheckNode(std::size_t)> node;
    // The row of an id, for a run that can tell it without making every row's id.
    std::function<std::optional<std::size_t>(const QString&)> find = {};
};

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
    // Loaded children given as a run instead (`children` is then left absent).
    std::shared_ptr<const CheckNodeRun> run;
    std::vector<Chip> chips;
    bool dimmed = false;
    bool subtitleIsPath = false;
    bool subtitleWarning = false;
    bool showsIcon = false;
    // Why the row is as it is, where its lines have no room for it: the row's tooltip, and read
    // out after the rest.
    std::optional<QString> help;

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
