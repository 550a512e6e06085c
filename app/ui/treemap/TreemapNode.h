#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace tovra::ui {

// One node of a tree of sizes. `value` includes every child plus whatever is not listed.
struct TreemapNode {
    QString id;
    QString label;
    double value = 0;
    std::optional<QString> detail;
    bool highlighted = false;
    bool isContainer = false;
    std::vector<TreemapNode> children;

    TreemapNode() = default;
    // Without an explicit flag a node is a container exactly when it has children.
    TreemapNode(QString id, QString label, double value, std::optional<QString> detail = {},
                bool highlighted = false, std::optional<bool> isContainer = {},
                std::vector<TreemapNode> children = {});

    // Every node below this one, not counting itself.
    std::size_t descendantCount() const;

    struct Found {
        const TreemapNode* node = nullptr;
        std::vector<QString> path;  // ids from this node down to the found one, both included
    };
    // The first node with the id in a pre-order walk that starts at this node.
    std::optional<Found> find(const QString& id) const;

    // Covers every field of every node; equal trees hash equal.
    std::size_t treeHash() const;

    friend bool operator==(const TreemapNode&, const TreemapNode&) = default;
};

}  // namespace tovra::ui
