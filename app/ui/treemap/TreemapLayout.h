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
// A large folder lays out a tile for each of its entries: what can be derived is not kept.
struct Tile {
    QString id;  // for a rest tile: the parent's id, U+001F, "rest"
    QRectF rect;
    QString label;
    std::optional<QString> detail;
    int depth = 0;
    bool highlighted = false;
    bool isContainer = false;  // the node's own flag, not whether it was nested
    bool isRest = false;
    bool isNested = false;

    // Where the label goes: a nested container's header strip, or inside a leaf; none for a
    // rest tile and for a tile too small to hold one.
    std::optional<QRectF> labelRect() const;

    friend bool operator==(const Tile&, const Tile&) = default;
};

QString restId(const QString& parentId);

// Pre-order: each nested container comes right before the tiles inside it, siblings largest
// first with the rest tile among them by its size.
std::vector<Tile> tiles(const TreemapNode& root, const QRectF& rect, int maxDepth, double minSide);

// The squarified row-by-row placement: one rectangle per value, same order. Values <= 0 get
// zero-sized rectangles.
std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect);

// The innermost non-rest tile whose rectangle holds the point (right and bottom edges outside).
std::optional<Tile> hit(QPointF point, const std::vector<Tile>& tiles);

}  // namespace tovra::ui::TreemapLayout
