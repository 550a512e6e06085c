/*
 * Turns a tree of check nodes and a set of expanded ids into the flat list of lines to show, and
 * adds or removes an id when a node is opened or closed.
 */
#include "app/ui/lists/CheckTree.h"

namespace tovra::ui::CheckTree {
namespace {

void walk(const std::vector<CheckNode>& nodes, int depth, const QSet<QString>& expanded,
          std::vector<CheckTreeLine>& out) {
    for (const CheckNode& node : nodes) {
        out.push_back({&node, depth, false});
        // A leaf has nothing to show under it: its id is not looked up (a loaded group may hold
        // 100,000 of them).
        const bool leaf = node.run        ? node.run->count == 0
                          : node.children ? node.children->empty()
                                          : !node.expandable;
        if (leaf || !expanded.contains(node.id)) {
            continue;
        }
        // A run is tested before the children, here as in the leaf test, so a node with both shows
        // only its run.
        if (node.run) {
            out.push_back({&node, depth + 1, false, true});
        } else if (node.children) {
            walk(*node.children, depth + 1, expanded, out);
        } else if (node.expandable) {
            out.push_back({&node, depth, true});
        }
    }
}

}  // namespace

std::vector<CheckTreeLine> flatten(const std::vector<CheckNode>& nodes,
                                   const QSet<QString>& expanded) {
    std::vector<CheckTreeLine> lines;
    std::size_t all = nodes.size();
    for (const CheckNode& node : nodes) {
        if ((node.children || node.run) && expanded.contains(node.id)) {
            // Counts the top two levels only: 3 nodes, one open with 100 children, reserve 103.
            // Deeper lines make the vector grow.
            all += node.run ? 1 : node.children->size();
        }
    }
    lines.reserve(all);
    walk(nodes, 0, expanded, lines);
    return lines;
}

bool toggleExpansion(QSet<QString>& expanded, const CheckNode& node) {
    if (expanded.remove(node.id)) {
        return false;
    }
    expanded.insert(node.id);
    // Children that are loaded but empty still count as loaded, so no new request is made.
    return !node.children && !node.run;
}

}  // namespace tovra::ui::CheckTree
