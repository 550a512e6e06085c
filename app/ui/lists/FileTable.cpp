/*
 * Shows a table of files as a painted header over a painted list. FileTable holds the rows and
 * optional bindings for selection, sort and highlight; the header, the list and its model read
 * them from the table and keep no copies. Both widgets take their columns from cells(), for
 * painting and for hit tests, so titles, texts and click targets line up. User actions end in a
 * table method or directly in a binding, followed by a repaint. A missing binding turns its
 * feature off, and the table never reorders rows itself: a new order arrives through setRows.
 */
#include "app/ui/lists/FileTable.h"

#include <QAbstractButton>

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/layout/PanelPieces.h"
#include "app/ui/lists/HighlightKeys.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kFileTablePadX = 12;
constexpr qreal kFileTableSpacing = 8;
constexpr qreal kFileTableBox = 16;
constexpr qreal kDetail = 120;
constexpr qreal kDate = 110;
constexpr qreal kSize = 90;
constexpr qreal kHeaderPadY = 8;
// Side of the badge square, and also the width of the leading column once a row has a badge.
constexpr qreal kBadge = 32;

QFont headerFont() {
    return AppFont::withWeight(AppFont::caption(), FontWeight::semibold);
}

// A short type label on a tinted square; the text shrinks to 60 % before it is cut.
}  // namespace

// The rows as an item model: assistive technologies read each row's texts and check state.
class FileTableItems : public QAbstractListModel {
  public:
    explicit FileTableItems(FileTable* table) : QAbstractListModel(table), table_(table) {}
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(table_->rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(table_->rows_.size())) {
            return {};
        }
        const FileTableRow& row = table_->rows_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return row.name;
            case Qt::AccessibleDescriptionRole: {
                QStringList parts = {row.path, row.detailText.value_or(QString()), row.dateText,
                                     row.sizeText};
                // Empty parts are dropped so that no stray commas are read out: a row without a
                // detail gives "path, date, size".
                parts.removeAll(QString());
                return parts.join(QStringLiteral(", "));
            }
            case Qt::ToolTipRole: {
                // The tooltip appears only when some text is cut in the row; an empty variant
                // shows none.
                const QString cut = table_->cutTexts(row);
                return cut.isEmpty() ? QVariant() : QVariant(cut);
            }
            case Qt::CheckStateRole:
                if (!table_->selection_) {
                    // Without a selection no check state is reported at all, matching the missing
                    // checkbox column.
                    return {};
                }
                return table_->selection_->get().contains(row.id) ? Qt::Checked : Qt::Unchecked;
            default:
                return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        if (table_->selection_ && index.isValid() &&
            table_->rows_[std::size_t(index.row())].selectable) {
            f |= Qt::ItemIsUserCheckable;
        }
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override {
        // Other roles and rows that cannot be ticked are refused here, because toggleRow itself
        // does not check. An accepted change takes the same path as a click on the box.
        if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) {
            return false;
        }
        table_->toggleRow(table_->rows_[std::size_t(index.row())].id);
        return true;
    }
    // The rows live in the table, so there is nothing to swap here. The reset makes the view drop
    // its indexes and ask for the count again.
    void reload() {
        beginResetModel();
        endResetModel();
    }

  private:
    FileTable* table_;
};

class FileTableRows : public PaintedListView {
  public:
    explicit FileTableRows(FileTable* table)
        : PaintedListView(table), table_(table), items_(new FileTableItems(table)) {
        // Lets the view measure one row and use that size for the rest, which matters in long
        // lists.
        setUniformItemSizes(true);
        setModel(items_);
    }
    void reload() {
        // The position is read before the reset and put back afterwards, so new rows do not move
        // the reader elsewhere. setValue keeps it within the scroll bar's range.
        const int scroll = verticalScrollBar()->value();
        items_->reload();
        verticalScrollBar()->setValue(scroll);
    }

    void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) override {
        const FileTableRow& row = table_->rows_[std::size_t(index.row())];
        const bool dk = dark();
        painter.setRenderHint(QPainter::Antialiasing);
        // The item is rowGap taller than the visible row; leaving that strip at the bottom
        // unpainted separates the rounded fills.
        const QRectF box = rect.adjusted(0, 0, 0, -FileTable::rowGap);
        // With nothing highlighted the binding holds no id, which equals no row's id.
        const bool highlighted = table_->highlight_ && table_->highlight_->get() == row.id;
        if (std::optional<ColorPair> fill =
                FileTable::rowFill(highlighted, hoveredId() == row.id, row.flagged)) {
            painter.fillPath(AppShape::roundedRect(box, 10), fill->resolve(dk));
        }
        const FileTable::Cells c = table_->cells(box);
        if (c.box) {
            // A box cell exists only when there is a selection, so selection_ can be used here
            // without a further test.
            const bool on = table_->selection_->get().contains(row.id);
            TriStateCheckbox::paint(painter, c.box->topLeft(),
                                    on ? CheckState::on : CheckState::off, row.selectable, dk);
        }
        if (c.leading) {
            // A badge wins over a symbol when a row has both. A row with neither leaves the column
            // blank, so its name still lines up with the others.
            if (row.badgeText) {
                const QRectF square(c.leading->center().x() - kBadge / 2,
                                    c.leading->center().y() - kBadge / 2, kBadge, kBadge);
                const QColor tint = row.badgeTint ? *row.badgeTint : AppPalette::chart4.resolve(dk);
                TypeBadge::paint(painter, square, *row.badgeText, tint, dk);
            } else if (row.systemImage) {
                const qreal side = AppSymbols::sideForPointSize(15);
                AppSymbols::paint(painter,
                                  QRectF(c.leading->center().x() - side / 2,
                                         c.leading->center().y() - side / 2, side, side),
                                  *row.systemImage, AppPalette::textSecondary.resolve(dk));
            }
        }
        const QFont nameFont = AppFont::withWeight(AppFont::body(), FontWeight::semibold);
        const qreal nameH = QFontMetricsF(nameFont).height();
        const qreal pathH = QFontMetricsF(AppFont::path()).height();
        // Centres the name and path as one block, with 2 between the two lines.
        const qreal top = box.center().y() - (nameH + 2 + pathH) / 2;
        painter.setFont(nameFont);
        painter.setPen(AppPalette::textPrimary.resolve(dk));
        RowText::draw(painter, QRectF(c.name.left(), top, c.name.width(), nameH), row.name,
                      Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        painter.setFont(AppFont::path());
        painter.setPen(AppPalette::textTertiary.resolve(dk));
        RowText::draw(painter, QRectF(c.name.left(), top + nameH + 2, c.name.width(), pathH),
                      row.path, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        painter.setFont(AppFont::body());
        // Both are needed: the cell exists when the table has a detail title, the text when this
        // row has one.
        if (c.detail && row.detailText) {
            painter.setPen(AppPalette::textSecondary.resolve(dk));
            RowText::draw(painter, *c.detail, *row.detailText, Qt::AlignLeft | Qt::AlignVCenter);
        }
        painter.setPen(
            (row.flagged ? AppPalette::accentWarningDeep : AppPalette::textSecondary).resolve(dk));
        RowText::draw(painter, c.date, row.dateText, Qt::AlignLeft | Qt::AlignVCenter);
        painter.setFont(nameFont);
        painter.setPen(AppPalette::textPrimary.resolve(dk));
        RowText::draw(painter, c.size, row.sizeText, Qt::AlignRight | Qt::AlignVCenter,
                      Qt::ElideRight, true);
    }

    QSize rowSize(const QModelIndex&) const override {
        // The gap is part of the item's height, which is why paintRow and rowEvent both take it
        // off again.
        return {1, int(FileTable::rowHeight + FileTable::rowGap)};
    }

    // A press outside the box moves the highlight, and a release on the box ticks the row. A
    // double click is taken without an action of its own, but its second release still counts, so
    // double-clicking a box ticks and unticks it.
    bool rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonRelease &&
            event->type() != QEvent::MouseButtonDblClick) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const FileTableRow& row = table_->rows_[std::size_t(index.row())];
        const FileTable::Cells c = table_->cells(rect.adjusted(0, 0, 0, -FileTable::rowGap));
        // Four extra points on each side make the 16-point box a 24-point target.
        const bool onBox = c.box && c.box->adjusted(-4, -4, 4, 4).contains(mouse->position());
        if (event->type() == QEvent::MouseButtonRelease) {
            if (onBox && row.selectable) {
                table_->toggleRow(row.id);
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress && !onBox && table_->highlight_) {
            table_->highlight_->set(row.id);
            // The table handles the keys, not the list, so a click has to hand it the focus
            // explicitly.
            table_->setFocus(Qt::MouseFocusReason);
            viewport()->update();
        }
        return true;
    }

  protected:
    QString rowId(const QModelIndex& index) const override {
        // Must be the same id that paintRow compares with hoveredId(), or the hover fill would not
        // appear.
        return table_->rows_[std::size_t(index.row())].id;
    }
    std::vector<CheckNodeMenuAction> rowMenu(const QModelIndex& index) const override {
        return table_->menu_ ? table_->menu_(table_->rows_[std::size_t(index.row())])
                             : std::vector<CheckNodeMenuAction>{};
    }

  private:
    FileTable* table_;
    FileTableItems* items_;
};

// One cell of the header as assistive technologies see it: the column's title, pressable to
// sort by it. It draws nothing and leaves the pointer to the header, which paints the cells.
class FileTableHeaderCell : public QAbstractButton {
  public:
    FileTableHeaderCell(const QString& title, std::function<void()> press, QWidget* parent)
        : QAbstractButton(parent) {
        setAccessibleName(title);
        // Keeps the titles out of the tab order; the table as a whole is the one that takes focus.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(this, &QAbstractButton::clicked, this, [press = std::move(press)] { press(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

class FileTableHeader : public QWidget {
  public:
    // Reads the table's titles at once, so headers_ must be set before the header is built.
    explicit FileTableHeader(FileTable* table) : QWidget(table), table_(table) {
        setFixedHeight(qCeil(QFontMetricsF(headerFont()).height() + 2 * kHeaderPadY));
        AppAccessibility::describe(this, QAccessible::ColumnHeader, QString());
        auto cell = [this](const QString& title, FileTableColumn column) {
            return new FileTableHeaderCell(
                title, [this, column] { table_->clickHeader(column); }, this);
        };
        name_ = cell(table_->headers_.name, FileTableColumn::name);
        // Without a detail title there is no such cell; detail_ stays null and resizeEvent skips
        // it.
        if (table_->headers_.detail) {
            detail_ = cell(*table_->headers_.detail, FileTableColumn::detail);
        }
        date_ = cell(table_->headers_.date, FileTableColumn::date);
        size_ = cell(table_->headers_.size, FileTableColumn::size);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const FileTable::Cells c = table_->cells(QRectF(rect()));
        auto place = [this](QWidget* w, const std::optional<QRectF>& cell) {
            if (w != nullptr && cell) {
                // The cell is placed over the painted title at the header's full height, so
                // assistive technologies report the area that a pointer can click.
                w->setGeometry(QRectF(cell->left(), 0, cell->width(), height()).toRect());
            }
        };
        place(name_, c.name);
        place(detail_, c.detail);
        place(date_, c.date);
        place(size_, c.size);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dk = AppAppearance::isDark(this);
        const FileTable::Cells c = table_->cells(QRectF(rect()));
        if (c.box) {
            // The state is worked out from the rows and the selection on every paint, so toggling
            // a row has to repaint the header too.
            const CheckState state =
                FileTable::headerState(table_->rows_, table_->selection_->get());
            TriStateCheckbox::paint(painter, c.box->topLeft(), state, anySelectable(), dk);
        }
        title(painter, c.name, FileTableColumn::name, table_->headers_.name, false, dk);
        if (c.detail) {
            title(painter, *c.detail, FileTableColumn::detail, *table_->headers_.detail, false, dk);
        }
        title(painter, c.date, FileTableColumn::date, table_->headers_.date, false, dk);
        title(painter, c.size, FileTableColumn::size, table_->headers_.size, true, dk);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const FileTable::Cells c = table_->cells(QRectF(rect()));
        const QPointF at = event->position();
        // The box is tested first, with the same margin as in the rows. When no row can be
        // selected the click is swallowed and does not fall through to sorting.
        if (c.box && c.box->adjusted(-4, -4, 4, 4).contains(at)) {
            if (anySelectable()) {
                table_->selectAll();
            }
            return;
        }
        const std::pair<std::optional<QRectF>, FileTableColumn> titles[] = {
            {c.name, FileTableColumn::name},
            {c.detail, FileTableColumn::detail},
            {c.date, FileTableColumn::date},
            {c.size, FileTableColumn::size}};
        for (const auto& [cell, column] : titles) {
            // A click in the space between two columns matches no title and does nothing.
            if (cell && QRectF(cell->left(), 0, cell->width(), height()).contains(at)) {
                table_->clickHeader(column);
                return;
            }
        }
    }

  private:
    QWidget* name_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* date_ = nullptr;
    QWidget* size_ = nullptr;

    bool anySelectable() const {
        return std::any_of(table_->rows_.begin(), table_->rows_.end(),
                           [](const FileTableRow& r) { return r.selectable; });
    }

    // Only the sorted column has an arrow, and its text gives up room for it. In a right-aligned
    // cell ending at 888, with a 10-point arrow, a gap of 3 and text 40 wide, the text starts at
    // 835 and the arrow fills 878 to 888.
    void title(QPainter& painter, const QRectF& cell, FileTableColumn column, const QString& text,
               bool trailing, bool dk) {
        const bool active = table_->sort_ && table_->sort_->get().column == column;
        const QFont font = headerFont();
        painter.setFont(font);
        painter.setPen((active ? AppPalette::textPrimary : AppPalette::textTertiary).resolve(dk));
        const qreal arrow = active ? AppSymbols::sideForPointSize(8) : 0;
        const qreal gap = active ? 3 : 0;
        const qreal textWidth =
            qMin(QFontMetricsF(font).horizontalAdvance(text), cell.width() - arrow - gap);
        const qreal left = trailing ? cell.right() - arrow - gap - textWidth : cell.left();
        RowText::draw(painter, QRectF(left, cell.top(), textWidth, cell.height()), text,
                      Qt::AlignLeft | Qt::AlignVCenter);
        if (active) {
            const QString symbol =
                table_->sort_->get().ascending ? "chevron.up"_sym : "chevron.down"_sym;
            AppSymbols::paint(
                painter,
                QRectF(left + textWidth + gap, cell.center().y() - arrow / 2, arrow, arrow), symbol,
                AppPalette::textSecondary.resolve(dk));
        }
    }

    FileTable* table_;
};

FileTable::FileTable(std::vector<Row> rows, Headers headers,
                     std::optional<Binding<QSet<QString>>> selection,
                     std::optional<Binding<Sort>> sort,
                     std::optional<Binding<std::optional<QString>>> highlight,
                     QString selectAllLabel, Menu menu, std::function<void(const Row&)> onSpace,
                     QWidget* parent)
    : QWidget(parent),
      headers_(std::move(headers)),
      selection_(std::move(selection)),
      sort_(std::move(sort)),
      highlight_(std::move(highlight)),
      selectAllLabel_(std::move(selectAllLabel)),
      menu_(std::move(menu)),
      onSpace_(std::move(onSpace)) {
    // The order matters: build() reads the titles and the highlight binding set above, and
    // setRows() needs the header and list that build() creates. Until then the model simply
    // reports no rows.
    build();
    setRows(std::move(rows));
}

// A plain table: no checkboxes, no sorting, no highlight and no keyboard focus. The size title
// comes before the date title in the parameters but after it in Headers, so the two swap places
// here.
FileTable::FileTable(std::vector<Row> rows, const QString& nameHeader, const QString& sizeHeader,
                     const QString& dateHeader, QWidget* parent)
    : FileTable(std::move(rows), Headers{nameHeader, std::nullopt, dateHeader, sizeHeader},
                std::nullopt, std::nullopt, std::nullopt, QString(), {}, {}, parent) {}

FileTable::~FileTable() = default;

void FileTable::build() {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new FileTableHeader(this);
    // The header's own accessible name is the label for selecting everything, as its checkbox is
    // painted and has no widget to carry one.
    header_->setAccessibleName(selectAllLabel_);
    list_ = new FileTableRows(this);
    stack->addWidget(header_);
    stack->addWidget(list_, 1);
    // Keys belong to the table as a whole, and only when it has a highlight to move.
    setFocusPolicy(highlight_ ? Qt::TabFocus : Qt::NoFocus);  // clicks take focus themselves
}

// The ids and the leading width are derived from the rows, so they are renewed before anything
// repaints. The bindings are left alone: ids of rows that are gone stay in the selection until its
// owner removes them.
void FileTable::setRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    ids_ = FileTableRules::ids(rows_);
    leadingWidth_ = leadingWidth(rows_);
    list_->reload();
    header_->update();
}

void FileTable::refresh() {
    header_->update();
    // A scroll area paints its content on the viewport, so updating the list widget itself would
    // not redraw the rows.
    list_->viewport()->update();
}

// One width for the whole table, so names align: a single badge anywhere makes it 32, otherwise a
// single symbol makes it 22. With neither, the column is left out.
std::optional<qreal> FileTable::leadingWidth(std::span<const Row> rows) {
    bool symbol = false;
    for (const Row& row : rows) {
        if (row.badgeText) {
            return kBadge;
        }
        symbol = symbol || row.systemImage.has_value();
    }
    return symbol ? std::optional<qreal>(22) : std::nullopt;
}

// Highlight beats hover, and hover beats the flag, so a flagged row loses its faint warning tint
// while the pointer is on it.
std::optional<ColorPair> FileTable::rowFill(bool highlighted, bool hovered, bool flagged) {
    if (highlighted) {
        return AppPalette::bgSelected;
    }
    if (hovered) {
        return AppPalette::bgHover;
    }
    if (flagged) {
        return AppPalette::accentWarning.opacity(0.06);
    }
    return std::nullopt;
}

// Fixed columns are taken from both ends and the name gets the rest. For a line from 0 to 900 with
// a box, badges and a detail column: box 12 to 28, leading 36 to 68, size 798 to 888, date 680 to
// 790, detail 552 to 672, name 76 to 544. On a narrow line the name shrinks to 0, and the other
// columns keep their widths.
FileTable::Cells FileTable::cells(const QRectF& line) const {
    Cells c;
    qreal left = line.left() + kFileTablePadX;
    qreal right = line.right() - kFileTablePadX;
    const qreal cy = line.center().y();
    if (selection_) {
        c.box = QRectF(left, cy - kFileTableBox / 2, kFileTableBox, kFileTableBox);
        left += kFileTableBox + kFileTableSpacing;
    }
    if (leadingWidth_) {
        c.leading = QRectF(left, line.top(), *leadingWidth_, line.height());
        left += *leadingWidth_ + kFileTableSpacing;
    }
    c.size = QRectF(right - kSize, line.top(), kSize, line.height());
    right = c.size.left() - kFileTableSpacing;
    c.date = QRectF(right - kDate, line.top(), kDate, line.height());
    right = c.date.left() - kFileTableSpacing;
    if (headers_.detail) {
        c.detail = QRectF(right - kDetail, line.top(), kDetail, line.height());
        right = c.detail->left() - kFileTableSpacing;
    }
    c.name = QRectF(left, line.top(), qMax<qreal>(0, right - left), line.height());
    return c;
}

QString FileTable::cutTexts(const FileTableRow& row) const {
    // Uses the viewport's width, which a visible scroll bar makes smaller than the table's. The
    // height has no effect on the widths.
    const Cells c = cells(QRectF(0, 0, list_->viewport()->width(), rowHeight));
    const qreal whole = 1e6;  // wider than any line
    QStringList out;
    // The fonts and cuts the row is painted with.
    const auto add = [&](const QFont& font, const QString& text, qreal width,
                         Qt::TextElideMode elide) {
        // Compares the line at the real width with the same line given endless room, so a
        // difference can only come from the cut.
        if (RowText::line(font, text, width, elide) != RowText::line(font, text, whole, elide))
            out << text;
    };
    add(AppFont::withWeight(AppFont::body(), FontWeight::semibold), row.name, c.name.width(),
        Qt::ElideMiddle);
    add(AppFont::path(), row.path, c.name.width(), Qt::ElideMiddle);
    if (c.detail && row.detailText)
        add(AppFont::body(), *row.detailText, c.detail->width(), Qt::ElideRight);
    return out.join(u'\n');
}

QRectF FileTable::rowRect(int row) const {
    const QRect r = list_->visualRect(list_->model()->index(row, 0));
    // The list reports the row in viewport coordinates; this shifts it into the table's. The
    // rectangle includes the gap under the row.
    return QRectF(r.translated(list_->viewport()->mapTo(this, QPoint(0, 0))));
}

QWidget* FileTable::rowsViewport() const {
    return list_->viewport();
}

void FileTable::move(int step) {
    if (!highlight_) {
        return;
    }
    const std::optional<QString> next = moved(highlight_->get(), step, ids_);
    highlight_->set(next);
    if (next) {
        // The position in ids_ is used as the row number, so ids_ must hold one id per row, in row
        // order.
        const auto found = std::find(ids_.begin(), ids_.end(), *next);
        list_->scrollTo(list_->model()->index(int(found - ids_.begin()), 0));
    }
    list_->viewport()->update();
}

// Returns false when there is no callback, no highlight binding or no row with the highlighted id,
// for example after that row was removed.
bool FileTable::space() {
    if (!onSpace_ || !highlight_) {
        return false;
    }
    const Row* row = FileTableRules::highlighted(rows_, highlight_->get());
    if (row == nullptr) {
        return false;
    }
    const Row chosen = *row;  // the callback may hand the table new rows
    onSpace_(chosen);
    return true;
}

// Does for the highlighted row what a click on its box does, and likewise refuses rows that are
// not selectable.
bool FileTable::tick() {
    if (!selection_ || !highlight_) {
        return false;
    }
    const Row* row = FileTableRules::highlighted(rows_, highlight_->get());
    if (row == nullptr || !row->selectable) {
        return false;
    }
    toggleRow(row->id);
    return true;
}

void FileTable::selectAll() {
    if (!selection_) {
        return;
    }
    // One copy serves both the header state and the new set, so the two are worked out from the
    // same selection.
    const QSet<QString> current = selection_->get();
    selection_->set(FileTableRules::selectAll(rows_, current, headerState(rows_, current)));
    refresh();
}

// Does not look at whether the row is selectable. Its callers check that first, and a new caller
// must do so too.
void FileTable::toggleRow(const QString& id) {
    if (!selection_) {
        return;
    }
    // A new set is written through the binding instead of changing the old one in place, so its
    // owner gets to see the change.
    selection_->set(FileTableRules::toggled(selection_->get(), id));
    refresh();
}

void FileTable::clickHeader(Column column) {
    if (!sort_) {
        return;
    }
    // Guards calls made for a column this table does not show.
    if (column == Column::detail && !headers_.detail) {
        return;
    }
    // Only the wish to sort is recorded and the arrow redrawn. The rows keep their order until the
    // owner passes them in again, sorted.
    sort_->set(sort_->get().toggled(column));
    header_->update();
}

void FileTable::keyPressEvent(QKeyEvent* event) {
    // Up and Down become steps for move(). The other two callbacks report whether they acted on a
    // row.
    handleHighlightKeys(
        event, highlight_.has_value(), Qt::Key_Up, Qt::Key_Down, [this](int step) { move(step); },
        [this] { return space(); }, [this] { return tick(); });
}

}  // namespace tovra::ui
