#include "app/ui/treemap/TreemapModel.h"

namespace tovra::ui {

const std::vector<TreemapLayout::Tile>& TreemapModel::tiles(const TreemapNode& root,
                                                            const QRectF& rect, int maxDepth) {
    return tiles(root, root.treeHash(), rect, maxDepth);
}

const std::vector<TreemapLayout::Tile>& TreemapModel::tiles(const TreemapNode& root,
                                                            std::size_t rootHash,
                                                            const QRectF& rect, int maxDepth) {
    Key key{root.id, rootHash, rect.width(), rect.height(), maxDepth};
    if (key_ == key) {
        return lastTiles_;
    }
    // The old tiles go before the new ones are laid out: a large tree's would double the peak.
    lastTiles_ = {};
    lastTiles_ = TreemapLayout::tiles(root, rect, maxDepth, minSide);
    key_ = std::move(key);
    ++layoutCount_;
    return lastTiles_;
}

}  // namespace tovra::ui
