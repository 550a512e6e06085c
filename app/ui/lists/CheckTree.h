#pragma once

#include <QSet>
#include <QString>
#include <vector>

#include "app/ui/lists/CheckNode.h"

namespace tovra::ui {

// One visible line of a check group list: a node's row, the loading line under an expanded
// node whose children are not loaded yet, or (in a flattened tree only) the rows of a node's run
// of children, all of them in one line at their own depth.
struct CheckTreeLine {
    const CheckNode* node = nullptr;
    int depth = 0;
    bool loading = false;
    bool run = false;  // `node` holds the run
    friend bool operator==(const CheckTreeLine&, const CheckTreeLine&) = default;
};

namespace CheckTree {

// Rows in display order: each node, then (when its id is expanded) its loaded children one level
// deeper, a run of them as one line. The expandable flag only decides the loading line: an
// expanded node with children shows them whatever the flag says. Pointers are into `nodes`.
std::vector<CheckTreeLine> flatten(const std::vector<CheckNode>& nodes,
                                   const QSet<QString>& expanded);

// A click on the disclosure control: collapses or expands the node. Returns true when the node
// was expanded without children (nor a run of them), so the screen must be asked to load them.
bool toggleExpansion(QSet<QString>& expanded, const CheckNode& node);

}  // namespace CheckTree
}  // namespace tovra::ui
