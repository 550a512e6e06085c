#include "app/ui/treemap/TreemapLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovra::ui::TreemapLayout {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double worstRatio(double sum, double smallest, double largest, double side) {
    if (sum <= 0 || smallest <= 0) {
        return kInfinity;
    }
    const double side2 = side * side;
    const double sum2 = sum * sum;
    return std::max(largest * side2 / sum2, sum2 / (side2 * smallest));
}

// Places areas[begin, end) as one strip along the shorter side of the free rectangle, handing
// each rectangle to `place` in index order.
template <class Place>
void placeRow(const std::vector<double>& areas, std::size_t begin, std::size_t end, double sum,
              QRectF& free, Place& place) {
    constexpr double tiny = std::numeric_limits<double>::min();
    if (free.width() >= free.height()) {
        const double t = sum / free.height();
        double y = free.y();
        for (std::size_t i = begin; i < end; ++i) {
            const double h = areas[i] / std::max(t, tiny);
            place(i, QRectF(free.x(), y, t, h));
            y += h;
        }
        free = QRectF(free.x() + t, free.y(), std::max(free.width() - t, 0.0), free.height());
    } else {
        const double t = sum / free.width();
        double x = free.x();
        for (std::size_t i = begin; i < end; ++i) {
            const double w = areas[i] / std::max(t, tiny);
            place(i, QRectF(x, free.y(), w, t));
            x += w;
        }
        free = QRectF(free.x(), free.y() + t, free.width(), std::max(free.height() - t, 0.0));
    }
}

// The squarified placement of `values` (turned into areas in place), handing every index's
// rectangle to `place` in index order as soon as its row is laid out: a folder of many
// thousand entries keeps no list of rectangles beside its tiles. An index that no row takes
// gets an empty rectangle at the corner.
template <class Place>
void squarifyInto(std::vector<double>& values, const QRectF& rect, Place&& place) {
    std::size_t placed = 0;  // every index below this one has been handed out
    const auto skipTo = [&](std::size_t end) {
        for (; placed < end; ++placed) {
            place(placed, QRectF(rect.x(), rect.y(), 0, 0));
        }
    };
    const auto inOrder = [&](std::size_t i, const QRectF& r) {
        skipTo(i);
        place(i, r);
        placed = i + 1;
    };
    double total = 0;
    for (double v : values) {
        if (v > 0) {
            total += v;
        }
    }
    if (!(total > 0) || !(rect.width() > 0) || !(rect.height() > 0)) {
        skipTo(values.size());
        return;
    }
    const double scale = rect.width() * rect.height() / total;
    std::vector<double>& areas = values;
    for (double& v : areas) {
        v = v > 0 ? v * scale : 0;
    }
    QRectF free = rect;
    double rowSum = 0;
    double rowMin = kInfinity;
    double rowMax = 0;
    std::size_t rowStart = 0;
    std::size_t k = 0;
    while (k < areas.size()) {
        const double area = areas[k];
        if (!(area > 0)) {
            ++k;
            continue;
        }
        if (rowSum == 0) {
            rowSum = rowMin = rowMax = area;
            rowStart = k;
            ++k;
            continue;
        }
        const double side = std::min(free.width(), free.height());
        const double current = worstRatio(rowSum, rowMin, rowMax, side);
        const double candidate =
            worstRatio(rowSum + area, std::min(rowMin, area), std::max(rowMax, area), side);
        if (candidate <= current) {
            rowSum += area;
            rowMin = std::min(rowMin, area);
            rowMax = std::max(rowMax, area);
            ++k;
            continue;
        }
        placeRow(areas, rowStart, k, rowSum, free, inOrder);
        rowSum = 0;
        rowMin = kInfinity;
        rowMax = 0;
        // The same area is visited again and starts the next row.
    }
    if (rowSum > 0) {
        placeRow(areas, rowStart, areas.size(), rowSum, free, inOrder);
    }
    skipTo(areas.size());
}

struct Context {
    int maxDepth;
    double minSide;
    double minTile;
    std::vector<Tile>& out;
};

// The values to place: the first `count` sorted children and, where it is large enough or holds
// folded children, the rest at its place by size. Returns the rest's position.
std::optional<std::size_t> placedValues(const TreemapNode& node,
                                        const std::vector<const TreemapNode*>& kept,
                                        std::size_t count, double total, double keptSum,
                                        std::vector<double>& values) {
    values.clear();
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(kept[i]->value);
    }
    const double rest = total - keptSum;
    const bool folded = count < kept.size();
    if (!(rest > 0.002 * node.value) && !(folded && rest > 0)) {
        return std::nullopt;
    }
    const auto at =
        std::find_if(values.begin(), values.end(), [rest](double v) { return v < rest; });
    const auto restAt = static_cast<std::size_t>(at - values.begin());
    values.insert(at, rest);
    return restAt;
}

void layoutChildren(const TreemapNode& node, const QRectF& rect, int depth, Context& ctx) {
    if (depth > ctx.maxDepth || rect.width() < ctx.minSide || rect.height() < ctx.minSide) {
        return;
    }
    std::vector<const TreemapNode*> kept;
    kept.reserve(node.children.size());
    double sum = 0;
    for (const TreemapNode& child : node.children) {
        if (child.value > 0) {
            kept.push_back(&child);
            sum += child.value;
        }
    }
    if (kept.empty()) {
        return;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TreemapNode* a, const TreemapNode* b) {
        return a->value > b->value;
    });
    // Children too small to be drawn are gathered into the rest tile rather than dropped, so a
    // folder of many small files shows them as one tile instead of nothing. A child's area does
    // not depend on what is folded (the rest keeps the whole); its shape does, so a fold is
    // checked again against the squarified rectangles a few times.
    std::size_t count = kept.size();
    double keptSum = sum;
    const auto foldFrom = [&](std::size_t first) {
        count = first;
        keptSum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            keptSum += kept[i]->value;
        }
    };
    const double total = std::max(node.value, sum);
    const double perValue = total > 0 ? rect.width() * rect.height() / total : 0;
    const double minArea = ctx.minTile * ctx.minTile;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]->value * perValue < minArea) {
            foldFrom(i);
            break;
        }
    }
    std::vector<double> values;
    values.reserve(count + 1);
    const std::size_t mark = ctx.out.size();
    // A layout that meets a child too small to draw folds it and the smaller ones, and starts
    // again; the last try keeps what it has and drops what does not fit.
    for (int pass = 0;; ++pass) {
        const std::optional<std::size_t> restAt =
            placedValues(node, kept, count, total, keptSum, values);
        const bool lastTry = pass == 4 || count == 0;
        std::optional<std::size_t> small;
        std::size_t next = 0;
        squarifyInto(values, rect, [&](std::size_t i, const QRectF& r) {
            if (small) {
                return;
            }
            if (restAt == i) {
                if (r.width() >= 1 && r.height() >= 1) {
                    ctx.out.push_back(
                        Tile{.node = &node, .rect = r, .depth = depth, .isRest = true});
                }
                return;
            }
            const std::size_t at = next++;
            const TreemapNode& child = *kept[at];
            if (!lastTry && (r.width() < ctx.minTile || r.height() < ctx.minTile)) {
                small = at;
                return;
            }
            if (r.width() < 1 || r.height() < 1) {
                return;
            }
            const bool nested = depth < ctx.maxDepth && !child.children.empty() && r.width() > 10 &&
                                r.height() > 10;
            ctx.out.push_back(Tile{.node = &child, .rect = r, .depth = depth, .isNested = nested});
            if (nested) {
                // Below the header strip when the tile has one (the same test as its label's).
                const QRectF inner =
                    r.width() > 40 && r.height() > 32
                        ? QRectF(r.x() + inset, r.y() + headerHeight, r.width() - 2 * inset,
                                 r.height() - headerHeight - inset)
                        : r.adjusted(inset, inset, -inset, -inset);
                layoutChildren(child, inner, depth + 1, ctx);
            }
        });
        if (!small) {
            return;
        }
        ctx.out.resize(mark);
        foldFrom(*small);
    }
}

}  // namespace

QString Tile::id() const {
    if (!node) {
        return {};
    }
    return isRest ? restId(node->id) : node->id;
}

bool Tile::hasId(const QString& other) const {
    return node && !isRest ? node->id == other : id() == other;
}

const QString& Tile::label() const {
    static const QString none;
    return node && !isRest ? node->label : none;
}

const std::optional<QString>& Tile::detail() const {
    static const std::optional<QString> none;
    return node && !isRest ? node->detail : none;
}

bool Tile::highlighted() const {
    return node && !isRest && node->highlighted;
}

bool Tile::isContainer() const {
    return node && !isRest && node->isContainer;
}

bool operator==(const Tile& a, const Tile& b) {
    return a.rect == b.rect && a.depth == b.depth && a.isRest == b.isRest &&
           a.isNested == b.isNested && a.id() == b.id() && a.label() == b.label() &&
           a.detail() == b.detail() && a.highlighted() == b.highlighted() &&
           a.isContainer() == b.isContainer();
}

std::optional<QRectF> Tile::labelRect() const {
    const QRectF& r = rect;
    if (isRest) {
        return std::nullopt;
    }
    if (isNested) {
        if (r.width() > 40 && r.height() > 32) {
            return QRectF(r.x() + 4, r.y() + 1, r.width() - 8, 14);
        }
        return std::nullopt;
    }
    if (r.width() > 44 && r.height() > 22) {
        return r.adjusted(4, 3, -4, -3);
    }
    return std::nullopt;
}

QString restId(const QString& parentId) {
    return parentId + QChar(0x1F) + QStringLiteral("rest");
}

std::vector<Tile> tiles(const TreemapNode& root, const QRectF& rect, int maxDepth, double minSide,
                        double minTile) {
    std::vector<Tile> out;
    out.reserve(root.descendantCount() + 8);
    Context ctx{maxDepth, minSide, minTile, out};
    layoutChildren(root, rect, 1, ctx);
    return out;
}

std::vector<QRectF> squarify(const std::vector<double>& values, const QRectF& rect) {
    std::vector<QRectF> out;
    out.reserve(values.size());
    std::vector<double> areas = values;
    squarifyInto(areas, rect, [&](std::size_t, const QRectF& r) { out.push_back(r); });
    return out;
}

std::optional<Tile> hit(QPointF point, const std::vector<Tile>& tiles) {
    const Tile* best = nullptr;
    for (const Tile& tile : tiles) {
        if (tile.isRest) {
            continue;
        }
        const QRectF& r = tile.rect;
        const bool inside = point.x() >= r.left() && point.x() < r.right() &&
                            point.y() >= r.top() && point.y() < r.bottom();
        if (inside && (best == nullptr || tile.depth >= best->depth)) {
            best = &tile;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return *best;
}

}  // namespace tovra::ui::TreemapLayout
