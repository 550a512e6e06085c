#include "app/ui/treemap/TreemapModel.h"

#include <utility>

namespace tovra::ui {
namespace {

using TreemapLayout::Tile;

// Points tiles laid out from `from` at the same nodes of `to`, a tree equal to it. Tiles come in
// pre-order, each nested container right before the tiles inside it, so the containers above
// the current tile form a stack; a node's place among its siblings is its offset in the
// parent's list of children, the same in both trees.
void moveTilesOnto(std::vector<Tile>& tiles, const TreemapNode& from, const TreemapNode& to) {
    std::vector<std::pair<const TreemapNode*, const TreemapNode*>> parents{{&from, &to}};
    for (Tile& tile : tiles) {
        parents.resize(static_cast<std::size_t>(tile.depth));
        const auto [oldParent, newParent] = parents.back();
        if (tile.isRest) {
            tile.node = newParent;
            continue;
        }
        const TreemapNode* old = tile.node;
        tile.node = newParent->children.data() + (old - oldParent->children.data());
        if (tile.isNested) {
            parents.emplace_back(old, tile.node);
        }
    }
}

}  // namespace

const std::vector<Tile>& TreemapModel::tiles(const TreemapNode& root, const QRectF& rect,
                                             int maxDepth) {
    const std::size_t hash = root.treeHash();
    if (source_ && key_ == Key{root.id, hash, rect.width(), rect.height(), maxDepth} &&
        (source_.get() == &root || *source_ == root)) {
        return lastTiles_;
    }
    return tiles(std::make_shared<const TreemapNode>(root), hash, rect, maxDepth);
}

const std::vector<Tile>& TreemapModel::tiles(std::shared_ptr<const TreemapNode> root,
                                             std::size_t rootHash, const QRectF& rect,
                                             int maxDepth) {
    if (!root) {
        root = std::make_shared<const TreemapNode>();
    }
    Key key{root->id, rootHash, rect.width(), rect.height(), maxDepth};
    if (source_ && key_ == key) {
        if (source_ == root) {
            return lastTiles_;
        }
        // Equal hashes only suggest an equal tree; the walk over both proves it.
        if (*source_ == *root) {
            moveTilesOnto(lastTiles_, *source_, *root);
            source_ = std::move(root);
            return lastTiles_;
        }
    }
    // The old tiles and the tree they point into go before the new ones are laid out: a large
    // tree's would double the peak.
    lastTiles_ = {};
    source_.reset();
    lastTiles_ = TreemapLayout::tiles(*root, rect, maxDepth, minSide, minTile_);
    source_ = std::move(root);
    key_ = std::move(key);
    ++layoutCount_;
    return lastTiles_;
}

void TreemapModel::setMinTile(double minTile) {
    if (minTile == minTile_) {
        return;
    }
    minTile_ = minTile;
    key_.reset();
    source_.reset();
    lastTiles_ = {};
}

}  // namespace tovra::ui
