#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "app/ui/treemap/TreemapNode.h"

namespace tovra::ui::TreemapLayout {

inline constexpr double headerHeight = 16;  // top strip of a container that shows a header
inline constexpr double inset = 2;          // between a container's edge and its children

// One laid-out rectangle. The root gets none; its children are depth 1.
// A large folder lays out a tile for each of its entries, so a tile points at its node instead
// of copying its texts: it is valid while the tree it was laid out from lives.
struct Tile {
    // The node drawn; for a rest tile, the node whose smallest children it gathers.
    const TreemapNode* node = nullptr;
    QRectF rect;
    int depth = 0;
    bool isRest = false;
    bool isNested = false;

    // A rest tile's id is the parent's id, U+001F, "rest"; it has no label and no detail.
    QString id() const;
    // Whether the tile's id is `other`, without making the id of a tile that has its node's.
    bool hasId(const QString& other) const;
    const QString& label() const;
    const std::optional<QString>& detail() const;
    bool highlighted() const;
    bool isContainer() const;  // the node's own flag, not whether it was nested

    // Where the label goes: a nested container's header strip, or inside a leaf; none for a
    // rest tile and for a tile too small to hold one.
    std::optional<QRectF> labelRect() const;

    // Tiles are equal when they are drawn alike, whichever copy of a tree they point into.
    friend bool operator==(const Tile& a, const Tile& b);
};

QString restId(const QString& parentId);

// Pre-order: each nested container comes right before the tiles inside it, siblings largest
// first with the rest tile among them by its size. Children whose tile would be narrower or
// lower than `minTile` add up into the rest tile.
// The tiles point into `root`, which must outlive them.
std::vector<Tile> tiles(const TreemapNode& root, const QRectF& rect, int maxDepth, double minSide,
                        double minTile = 1);
std::vector<Tile> tiles(const TreemapNode&& root, const QRectF& rect, int maxDepth, double minSide,
                        double minTile = 1) = delete;

// The squarified row-by-row placement: one rectangle per value, same order. Values <= 0 get
// zero-sized rectangles.
std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect);

// The innermost non-rest tile whose rectangle holds the point (right and bottom edges outside).
std::optional<Tile> hit(QPointF point, const std::vector<Tile>& tiles);

}  // namespace tovra::ui::TreemapLayout
