/*
 * Flows child items from left to right and starts a new row when the next one does not fit. The
 * static functions work on plain sizes: arrange() breaks them into rows, and both the measuring
 * and the placing build on its result, so the reported height matches the rows that setGeometry()
 * lays out at the same width. The layout overrides feed them the items' size hints and account for
 * the margins.
 */
#include "app/ui/layout/WrapLayout.h"

#include <QWidget>
#include <QtMath>
#include <limits>

namespace tovra::ui {

WrapLayout::WrapLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, though not the widgets in them; takeAt() returns null once the list
// is empty, which ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

// Greedy and in order. With widths 50, 60 and 40, spacing 8 and a width of 120, the first two need
// 118 and share a row; the third would need 166 and starts the next.
std::vector<WrapLayout::Row> WrapLayout::arrange(const std::vector<QSizeF>& sizes, qreal width,
                                                 qreal spacing) {
    std::vector<Row> rows;
    Row current;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const QSizeF size = sizes[static_cast<std::size_t>(i)];
        const bool empty = current.indices.empty();
        const qreal needed = empty ? size.width() : current.width + spacing + size.width();
        // An item wider than the line is still accepted into an empty row, so no row comes out
        // empty and no item is dropped.
        if (needed > width && !empty) {
            rows.push_back(current);
            current = Row();
        }
        current.width =
            current.indices.empty() ? size.width() : current.width + spacing + size.width();
        current.height = qMax(current.height, size.height());
        current.indices.push_back(i);
    }
    if (!current.indices.empty()) {
        rows.push_back(current);
    }
    return rows;
}

QSizeF WrapLayout::sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<qreal> width,
                                qreal spacing) {
    // Without a width nothing can overflow, so everything lands in one row.
    const qreal limit = width.value_or(std::numeric_limits<qreal>::infinity());
    const std::vector<Row> rows = arrange(sizes, limit, spacing);
    qreal widest = 0;
    qreal height = 0;
    for (const Row& row : rows) {
        widest = qMax(widest, row.width);
        height += row.height;
    }
    // The row count is unsigned: subtracting 1 from zero rows would wrap to a huge number.
    if (!rows.empty()) {
        height += spacing * static_cast<qreal>(rows.size() - 1);
    }
    // A given width is returned as it is, even when the rows are narrower or an item is wider.
    return {width ? *width : widest, height};
}

std::vector<QPointF> WrapLayout::placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                            qreal spacing) {
    // Indexed like `sizes`, not by row, so callers can match points to items directly.
    std::vector<QPointF> points(sizes.size());
    qreal y = bounds.top();
    for (const Row& row : arrange(sizes, bounds.width(), spacing)) {
        qreal x = bounds.left();
        for (int index : row.indices) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            // Centred in its row: a height of 20 in a row of 30 starts 5 lower.
            points[static_cast<std::size_t>(index)] =
                QPointF(x, y + (row.height - size.height()) * 0.5);
            x += size.width() + spacing;
        }
        y += row.height + spacing;
    }
    return points;
}

void WrapLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> WrapLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(items_.size()));
    for (QLayoutItem* item : items_) {
        // An empty item, such as a hidden widget, keeps a zero-sized entry so that indices still
        // match items_.
        sizes.emplace_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    }
    return sizes;
}

int WrapLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // The margins come off the width before the rows are broken and go back onto the height, which
    // is rounded up so no fraction of a row is cut off.
    return qCeil(sizeThatFits(idealSizes(), width - m.left() - m.right(), spacing_).height()) +
           m.top() + m.bottom();
}

QSize WrapLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    // The ideal size is that of a single row holding all the items.
    const QSizeF one = sizeThatFits(idealSizes(), std::nullopt, spacing_);
    return QSize(qCeil(one.width()), qCeil(one.height())).grownBy(m);
}

QSize WrapLayout::minimumSize() const {
    // Narrow enough for the narrowest the widest child can be (a chip elides its text); the
    // height follows heightForWidth.
    qreal widest = 0;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            widest = qMax(widest, qreal(item->minimumSize().width()));
        }
    }
    const QMargins m = contentsMargins();
    return QSize(qCeil(widest), 0).grownBy(m);
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Takes off the same margins as heightForWidth(), so the rows break at the same places.
    const QRectF bounds = QRectF(rect).marginsRemoved(contentsMargins());
    const std::vector<QSizeF> sizes = idealSizes();
    const std::vector<QPointF> points = placements(sizes, bounds, spacing_);
    for (int i = 0; i < items_.size(); ++i) {
        const auto index = static_cast<std::size_t>(i);
        // A child wider than the whole line has it to itself and is narrowed to it.
        const QSize size(qMin(qRound(sizes[index].width()), qFloor(bounds.width())),
                         qRound(sizes[index].height()));
        items_.at(i)->setGeometry(
            QRect(QPoint(qRound(points[index].x()), qRound(points[index].y())), size));
    }
}

}  // namespace tovra::ui
