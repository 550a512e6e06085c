#pragma once

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/tokens/AppPalette.h"
#include "app/ui/treemap/TreemapLayout.h"

class QPainter;
class QPainterPath;

namespace tovra::ui {

enum class TreemapStyle { nested, cards };

// The two ways of painting laid-out tiles. Painting reads only its inputs; every measure and
// colour decision is one of the pure functions below.
namespace TreemapRenderer {

// The detail text of a tile whose node carries none, asked for only when the tile shows one.
using DetailText = std::function<std::optional<QString>(const QString& id)>;

struct Input {
    const std::vector<TreemapLayout::Tile>& tiles;
    std::optional<QString> selection;
    std::optional<QString> hoveredId;
    bool dark = false;
    const DetailText* detailText = nullptr;
};

// A tile's own detail, else the one `detailText` gives for its id.
std::optional<QString> detailOf(const TreemapLayout::Tile& tile, const DetailText* detailText);

// Nested style.
// Corner radius of a tile's shape: 0 (square) under 10 points on the short side, else 3, 4 or 6.
double nestedCornerRadius(const QRectF& r);
QPainterPath nestedShape(const QRectF& r);
// The fill of a tile at a depth: chart6, chart5, chart4, then chart3 for every deeper level.
ColorPair depthColor(int depth);
ColorPair nestedLabelColor(int depth, bool selectedLeaf);
void paintNested(QPainter& painter, const Input& input);

// The narrowest tile a style draws anything of: a card is inset by 3 on every side.
double smallestTile(TreemapStyle style);

// Cards style.
double cardTintOpacity(int rank);
double cardCornerRadius(const QRectF& card);
struct CardText {
    QRectF title;
    double titleSize = 12;
    std::optional<QRectF> detail;
    friend bool operator==(const CardText&, const CardText&) = default;
};
// Where a card's texts go; none when the card is too small or the label empty.
std::optional<CardText> cardText(const QRectF& card, int rank, bool hasLabel, bool hasDetail);
// The card's marker dot for highlighted tiles; none when the card is 24 points or less.
std::optional<QRectF> cardDot(const QRectF& card);
void paintCards(QPainter& painter, const Input& input);

}  // namespace TreemapRenderer
}  // namespace tovra::ui
