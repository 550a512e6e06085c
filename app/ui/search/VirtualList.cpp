/*
 * Supplies the cell geometry and page-key distances that the shared items view asks for, once for
 * a single full-width column and once for a grid. The static functions hold the arithmetic, and
 * the overrides feed them the sizes.
 */
#include "app/ui/search/VirtualList.h"

#include <cmath>

namespace tovra::ui {

qint64 VirtualList::pageSize(qreal screenHeight, qreal rowHeight) {
    return std::max<qint64>(qint64(std::trunc(screenHeight / rowHeight)) - 4, 1);
}

VirtualItemsView::Layout VirtualList::layoutFor(qreal width) const {
    return {1, QSizeF(width, rowHeight_), 0, true};
}

qsizetype VirtualList::staticLimit(qsizetype) const {
    return staticRows;
}

qint64 VirtualList::pageRows() const {
    return pageSize(screenHeight(), rowHeight_);
}

qint64 VirtualGrid::columns(qreal width, qreal cellWidth, qreal spacing) {
    // N cells have only N - 1 gaps between them, so one spacing is added to the width first: 560
    // wide with cells of 170 and gaps of 20 gives 580 / 190, so 3 columns.
    return std::max<qint64>(1, qint64(std::trunc((width + spacing) / (cellWidth + spacing))));
}

qint64 VirtualGrid::pageSize(qreal screenHeight, qreal cellHeight, qreal spacing) {
    const auto rows = qint64(std::trunc(screenHeight / (cellHeight + spacing)));
    return std::max<qint64>(1, rows - 1);
}

qint64 VirtualGrid::columnCount() const {
    return columns(measuredWidth() - 2 * spacing_, cellSize_.width(), spacing_);
}

VirtualItemsView::Layout VirtualGrid::layoutFor(qreal width) const {
    return {qsizetype(columns(width - 2 * spacing_, cellSize_.width(), spacing_)), cellSize_,
            spacing_, false};
}

qsizetype VirtualGrid::staticLimit(qsizetype columns) const {
    return columns * staticRowCount;
}

qint64 VirtualGrid::pageRows() const {
    return pageSize(screenHeight(), cellSize_.height(), spacing_);
}

}  // namespace tovra::ui
