#pragma once

#include <QRectF>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/treemap/TreemapLayout.h"

namespace tovra::ui {

// The layout cache of one treemap view: a redraw with an unchanged tree, size and depth costs
// one hash of the tree instead of a layout. The tiles point into the tree they were laid out
// from, so the cache holds that tree as long as it holds the tiles.
class TreemapModel {
  public:
    static constexpr double minSide = 3;

    struct Key {
        QString rootId;
        std::size_t rootHash = 0;
        double width = 0;
        double height = 0;
        int maxDepth = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // The rectangle's origin is not part of the key. A tree equal to the cached one keeps the
    // tiles, which then point into the tree given; one that only hashes alike is laid out.
    // The tree's hash is passed in: a view hashes its tree once when it is given one, not on
    // every redraw (a scanned disk of a million nodes takes a tenth of a second).
    const std::vector<TreemapLayout::Tile>& tiles(std::shared_ptr<const TreemapNode> root,
                                                  std::size_t rootHash, const QRectF& rect,
                                                  int maxDepth);
    // The same for a tree the caller keeps: the cache takes a copy of it when it lays it out.
    const std::vector<TreemapLayout::Tile>& tiles(const TreemapNode& root, const QRectF& rect,
                                                  int maxDepth);

    // Tiles narrower or lower than this add up into their parent's rest tile; set by the view
    // from what its style can draw. A change lays out again.
    void setMinTile(double minTile);
    double minTile() const { return minTile_; }

    const std::optional<Key>& key() const { return key_; }
    const std::vector<TreemapLayout::Tile>& lastTiles() const { return lastTiles_; }
    // How many layouts this cache has run (for tests of hits and misses).
    int layoutCount() const { return layoutCount_; }

  private:
    std::optional<Key> key_;
    std::shared_ptr<const TreemapNode> source_;  // what lastTiles_ point into
    std::vector<TreemapLayout::Tile> lastTiles_;
    int layoutCount_ = 0;
    double minTile_ = 1;
};

}  // namespace tovra::ui
