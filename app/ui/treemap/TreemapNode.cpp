#include "app/ui/treemap/TreemapNode.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace tovra::ui {
namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
    // The 64-bit boost-style combine; good enough for a cache key that is also compared by size.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The standard library's byte hash: several times faster than Qt's seeded string hash, and a
// disk tree has millions of names.
std::size_t hashText(const QString& text) {
    return std::hash<std::u16string_view>{}(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

std::size_t hashNode(const TreemapNode& node, std::size_t seed) {
    seed = mix(seed, hashText(node.id));
    seed = mix(seed, hashText(node.label));
    // -0.0 == 0.0 but their bits differ; fold them so equal trees hash equal.
    const double value = node.value == 0 ? 0.0 : node.value;
    seed = mix(seed, std::bit_cast<std::uint64_t>(value));
    seed = mix(seed, node.detail ? hashText(*node.detail) + 1 : 0);
    seed = mix(seed, (node.highlighted ? 1U : 0U) | (node.isContainer ? 2U : 0U));
    seed = mix(seed, node.children.size());
    for (const TreemapNode& child : node.children) {
        seed = hashNode(child, seed);
    }
    return seed;
}

bool findIn(const TreemapNode& node, const QString& id, std::vector<QString>& path,
            const TreemapNode*& found) {
    path.push_back(node.id);
    if (node.id == id) {
        found = &node;
        return true;
    }
    for (const TreemapNode& child : node.children) {
        if (findIn(child, id, path, found)) {
            return true;
        }
    }
    path.pop_back();
    return false;
}

}  // namespace

TreemapNode::TreemapNode(QString id, QString label, double value, std::optional<QString> detail,
                         bool highlighted, std::optional<bool> isContainer,
                         std::vector<TreemapNode> children)
    : id(std::move(id)),
      label(std::move(label)),
      value(value),
      detail(std::move(detail)),
      highlighted(highlighted),
      isContainer(isContainer.value_or(!children.empty())),
      children(std::move(children)) {}

std::size_t TreemapNode::descendantCount() const {
    std::size_t count = children.size();
    for (const TreemapNode& child : children) {
        count += child.descendantCount();
    }
    return count;
}

std::optional<TreemapNode::Found> TreemapNode::find(const QString& id) const {
    Found result;
    if (!findIn(*this, id, result.path, result.node)) {
        return std::nullopt;
    }
    return result;
}

std::size_t TreemapNode::treeHash() const {
    return hashNode(*this, 0);
}

}  // namespace tovra::ui
