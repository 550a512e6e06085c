/*
 * Paints laid-out treemap tiles either as nested coloured boxes or as separate rounded cards.
 * Nested painting works in layers over the whole tile list: fills from shallow to deep, highlight
 * outlines, hover and selection, then labels, so no later fill covers a label. Card painting
 * finishes one tile before starting the next and numbers the tiles as it goes, which makes the
 * order of the list part of its input. Both wrap their painter changes in save and restore.
 */
#include "app/ui/treemap/TreemapRenderer.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui::TreemapRenderer {
namespace {

using ChartColor::withAlpha;

using TreemapLayout::Tile;

// Takes d off each side, so width and height fall by 2d. A smaller rect comes out with a negative
// size, which the fill loops test for.
QRectF insetBy(const QRectF& r, double d) {
    return r.adjusted(d, d, -d, -d);
}

bool isSelected(const Tile& tile, const Input& input) {
    return input.selection && tile.hasId(*input.selection);
}

// One line from the box's top-left corner, cut at the end when too wide.
void drawLine(QPainter& painter, const QRectF& box, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.save();
    // Eliding limits only the width; the clip also cuts what is taller than the box. Intersecting
    // keeps any clip the painter already had.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

}  // namespace

// The square case returns exactly 0, because nestedShape and paintNested compare the result with
// ==.
double nestedCornerRadius(const QRectF& r) {
    const double side = std::min(r.width(), r.height());
    if (side < 10) {
        return 0;
    }
    return side >= 80 ? 6 : side >= 30 ? 4 : 3;
}

QPainterPath nestedShape(const QRectF& r) {
    const double radius = nestedCornerRadius(r);
    if (radius == 0) {
        QPainterPath path;
        path.addRect(r);
        return path;
    }
    return AppShape::roundedRect(r, radius);
}

ColorPair depthColor(int depth) {
    static const std::array<ColorPair, 4> ramp = {AppPalette::chart6, AppPalette::chart5,
                                                  AppPalette::chart4, AppPalette::chart3};
    return ramp[static_cast<std::size_t>(std::clamp(depth - 1, 0, 3))];
}

ColorPair nestedLabelColor(int depth, bool selectedLeaf) {
    if (selectedLeaf) {
        return AppPalette::white;
    }
    return depth <= 2 ? AppPalette::textPrimary : AppPalette::bgWindow;
}

void paintNested(QPainter& painter, const Input& input) {
    const bool dark = input.dark;
    // Tiles are batched per colour, but filled one shape at a time: Qt's rasterizer is much
    // slower on one path of thousands of subpaths than on thousands of small paths.
    std::array<std::vector<QRectF>, 4> byDepth;
    std::vector<QRectF> rest;
    std::vector<QRectF> highlight;
    for (const Tile& tile : input.tiles) {
        // Half a point off each side leaves a one-point gap between neighbours. A tile 1 point
        // wide ends at 0 and is skipped; the negated test also drops NaN sizes.
        const QRectF r = insetBy(tile.rect, 0.5);
        if (!(r.width() > 0 && r.height() > 0)) {
            continue;
        }
        if (tile.isRest) {
            rest.push_back(r);
            continue;
        }
        if (isSelected(tile, input) && !tile.isNested) {
            continue;  // painted in the selection pass only
        }
        byDepth[static_cast<std::size_t>(std::clamp(tile.depth - 1, 0, 3))].push_back(r);
        if (tile.highlighted()) {
            highlight.push_back(insetBy(r, 1));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    auto fillAll = [&painter](const std::vector<QRectF>& rects, const QColor& color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const QRectF& r : rects) {
            const double radius = nestedCornerRadius(r);
            if (radius == 0) {
                painter.drawRect(r);
            } else {
                painter.drawRoundedRect(r, radius, radius);
            }
        }
    };
    fillAll(rest, withAlpha(AppPalette::chart6.resolve(dark), 0.55));
    // Shallow depths go first, so a child's fill lands on top of the container around it. Depths
    // from 4 on share the last batch and keep their list order there.
    for (int i = 0; i < 4; ++i) {
        fillAll(byDepth[static_cast<std::size_t>(i)], depthColor(i + 1).resolve(dark));
    }
    painter.setBrush(Qt::NoBrush);
    const QColor accent = AppPalette::accentConfirm.resolve(dark);
    for (const QRectF& r : highlight) {
        painter.strokePath(nestedShape(r), QPen(accent, 1.5));
    }

    for (const Tile& tile : input.tiles) {
        const bool selected = isSelected(tile, input);
        const bool hovered = input.hoveredId && tile.hasId(*input.hoveredId);
        if (!selected && !hovered) {
            continue;
        }
        const QPainterPath shape = nestedShape(insetBy(tile.rect, 0.5));
        // Selection wins over hover: a tile that is both gets only the selected look.
        if (!selected) {
            painter.fillPath(shape, AppPalette::bgHover.resolve(dark));
        } else if (tile.isNested) {
            // The children are already painted, so a container gets a thin tint that lets them
            // show through. The 2.5 pen centred 1.5 inside the tile keeps its outer edge 0.25
            // inside.
            painter.fillPath(shape, withAlpha(accent, 0.22));
            painter.strokePath(nestedShape(insetBy(tile.rect, 1.5)), QPen(accent, 2.5));
        } else {
            // The gradient fades to 0.6 opacity, so a depth fill underneath would show through;
            // the first loop left it out for this tile. The 1.5 pen centred 1.25 inside the tile
            // has its outer edge at 0.5, right on the edge of the filled shape.
            QLinearGradient gradient(tile.rect.topLeft(), tile.rect.bottomRight());
            gradient.setColorAt(0, accent);
            gradient.setColorAt(1, withAlpha(accent, 0.6));
            painter.fillPath(shape, gradient);
            painter.strokePath(nestedShape(insetBy(tile.rect, 1.25)),
                               QPen(withAlpha(Qt::white, 0.55), 1.5));
        }
    }

    const QFont top = AppFont::system(11, FontWeight::semibold);
    const QFont deeper = AppFont::system(10, FontWeight::medium);
    for (const Tile& tile : input.tiles) {
        const std::optional<QRectF> labelRect = tile.labelRect();
        if (!labelRect || tile.label().isEmpty()) {
            continue;
        }
        const bool selectedLeaf = isSelected(tile, input) && !tile.isNested;
        painter.setFont(tile.depth == 1 ? top : deeper);
        painter.setPen(nestedLabelColor(tile.depth, selectedLeaf).resolve(dark));
        // Two points more inside the label box, so the text clears the tile's rounded corner.
        drawLine(painter, labelRect->adjusted(2, 0, -2, 0), tile.label());
    }
    painter.restore();
}

// A null pointer and an empty function both count as no callback, and a rest tile never asks for
// one. The callback may itself return nothing, so callers must still test the result.
std::optional<QString> detailOf(const Tile& tile, const DetailText* detailText) {
    if (tile.detail() || tile.isRest || !detailText || !*detailText) {
        return tile.detail();
    }
    return (*detailText)(tile.id());
}

// An 8-point tile keeps 2 points after the card inset, above the limit of more than 1 in
// paintCards. A change to that inset or limit has to be matched here.
double smallestTile(TreemapStyle style) {
    return style == TreemapStyle::cards ? 8 : 1;
}

// Each rank loses 0.015: rank 0 gets 0.16 and rank 1 gets 0.145. At rank 8 the formula gives 0.04,
// so the floor of 0.05 holds from there on.
double cardTintOpacity(int rank) {
    return std::max(0.16 - 0.015 * rank, 0.05);
}

double cardCornerRadius(const QRectF& card) {
    return std::min(std::min(card.width(), card.height()) * 0.25, 12.0);
}

// Both lines are placed up from the bottom edge. A 100 by 60 card of rank 3 with a detail has a
// pad of 12 and a text width of 76; its detail fills the 14 points above the pad, and its title
// box runs from 44 to 28 above the bottom, 2 clear of the detail.
std::optional<CardText> cardText(const QRectF& r, int rank, bool hasLabel, bool hasDetail) {
    if (!(r.width() > 56 && r.height() > 34) || !hasLabel) {
        return std::nullopt;
    }
    const bool large = rank == 0 && r.width() > 160 && r.height() > 90;
    const double pad = r.width() > 90 ? 12 : 8;
    const double width = r.width() - 2 * pad;
    CardText text;
    text.titleSize = large ? 17 : 12;
    if (hasDetail && r.height() > (large ? 58 : 46)) {
        const double h = large ? 22 : 16;
        text.detail = QRectF(r.left() + pad, r.bottom() - pad - 14, width, 14);
        text.title = QRectF(r.left() + pad, r.bottom() - pad - 16 - h, width, h);
    } else {
        text.title = QRectF(r.left() + pad, r.bottom() - pad - 16, width, 16);
    }
    return text;
}

std::optional<QRectF> cardDot(const QRectF& r) {
    if (!(r.width() > 24 && r.height() > 24)) {
        return std::nullopt;
    }
    return QRectF(r.right() - 14, r.top() + 8, 6, 6);
}

void paintCards(QPainter& painter, const Input& input) {
    const bool dark = input.dark;
    int nextRank = 0;  // a tile's position among the non-rest tiles: largest first
    const QColor primary = AppPalette::textPrimary.resolve(dark);
    const QColor accent = AppPalette::accentConfirm.resolve(dark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Tile& tile : input.tiles) {
        // Taken before the size check, so a card too small to paint still uses up its rank.
        // Nothing is sorted here: tint and large title rely on the caller's order.
        const int rank = tile.isRest ? 0 : nextRank++;
        const QRectF r = insetBy(tile.rect, 3);
        if (!(r.width() > 1 && r.height() > 1)) {
            continue;
        }
        const double radius = cardCornerRadius(r);
        const QPainterPath card = AppShape::roundedRect(r, radius);
        if (tile.isRest) {
            painter.fillPath(card, withAlpha(primary, 0.04));
            painter.strokePath(card, QPen(withAlpha(primary, 0.08), 1));
            continue;
        }
        const bool selected = isSelected(tile, input);
        if (!selected) {
            painter.fillPath(card, withAlpha(primary, cardTintOpacity(rank)));
            painter.strokePath(card, QPen(withAlpha(primary, 0.08), 1));
            if (input.hoveredId && tile.hasId(*input.hoveredId)) {
                painter.fillPath(card, AppPalette::bgHover.resolve(dark));
            }
        } else {
            QLinearGradient gradient(r.topLeft(), r.bottomRight());
            gradient.setColorAt(0, withAlpha(accent, 0.85));
            gradient.setColorAt(1, withAlpha(accent, 0.4));
            painter.fillPath(card, gradient);
            // Lying 0.75 inside, the 1.5 pen stays within the card, and the radius shrinks by as
            // much to keep the two curves parallel. On tiny cards max stops it from going
            // negative.
            painter.strokePath(
                AppShape::roundedRect(insetBy(r, 0.75), std::max(radius - 0.75, 0.0)),
                QPen(withAlpha(Qt::white, 0.55), 1.5));
        }
        if (tile.highlighted()) {
            if (const auto dot = cardDot(r)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(accent);
                painter.drawEllipse(*dot);
            }
        }
        // Only a card that shows texts asks for its detail: a large folder has a tile for every
        // entry and a text for few of them.
        if (!cardText(r, rank, !tile.label().isEmpty(), true)) {
            continue;
        }
        const std::optional<QString> detail = detailOf(tile, input.detailText);
        const auto text = cardText(r, rank, !tile.label().isEmpty(), detail.has_value());
        if (!text) {
            continue;
        }
        painter.setFont(AppFont::system(text->titleSize, FontWeight::bold));
        painter.setPen(selected ? QColor(Qt::white) : primary);
        drawLine(painter, text->title, tile.label());
        if (text->detail) {
            painter.setFont(AppFont::system(11, FontWeight::medium));
            painter.setPen(selected ? withAlpha(Qt::white, 0.85)
                                    : AppPalette::textSecondary.resolve(dark));
            const QString shown = QFontMetricsF(painter.font())
                                      .elidedText(*detail, Qt::ElideRight, text->detail->width());
            TabularText::draw(painter, *text->detail, Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
    }
    painter.restore();
}

}  // namespace tovra::ui::TreemapRenderer
