#include "app/ui/lists/CheckTree.h"

namespace tovra::ui::CheckTree {
namespace {

void walk(const std::vector<CheckNode>& nodes, int depth, const QSet<QString>& expanded,
          std::vector<CheckTreeLine>& out) {
    for (const CheckNode& node : nodes) {
        out.push_back({&node, depth, false});
        if (!expanded.contains(node.id)) {
            continue;
        }
        if (node.children) {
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
    lines.reserve(nodes.size());
    walk(nodes, 0, expanded, lines);
    return lines;
}

bool toggleExpansion(QSet<QString>& expanded, const CheckNode& node) {
    if (expanded.remove(node.id)) {
        return false;
    }
    expanded.insert(node.id);
    return !node.children.has_value();
}

}  // namespace tovra::ui::CheckTree
