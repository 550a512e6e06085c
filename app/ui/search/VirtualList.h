#pragma once

#include <memory>

#include "app/ui/search/VirtualItemsView.h"

namespace tovra::ui {

// One column of rows of one fixed height, built only while in view, tied to the caller's
// selection: Up, Down, Page Up/Down, Home and End move (Shift extends), clicks select (Shift
// ranges, Ctrl toggles), Return and a double click activate, Space runs `onSpace`, and every row
// has the menu of what an action on it would reach. Left and Right pass on to the parents.
class VirtualList : public VirtualItemsView {
    Q_OBJECT
  public:
    // Items are anything with a QString `id`; `row` draws one, told whether it is selected.
    template <typename Item>
    using Row = std::function<QWidget*(const Item& item, bool selected)>;
    // Shows an item in a row that `row` built for another one; false, changing nothing, when
    // that row is of another kind. Absent: every row that comes into view is built anew.
    template <typename Item>
    using Rebind = std::function<bool(QWidget* row, const Item& item, bool selected)>;

    template <typename Item>
    VirtualList(std::vector<Item> items, qreal rowHeight, Binding<IdSelection> selection,
                Action onActivate, std::optional<Action> onSpace, Menu menu, Row<Item> row,
                Rebind<Item> rebind = {}, QWidget* parent = nullptr)
        : VirtualItemsView(std::move(selection), std::move(onActivate), std::move(onSpace),
                           std::move(menu), parent),
          rowHeight_(rowHeight) {
        setItems(std::move(items), std::move(row), std::move(rebind));
    }

    template <typename Item>
    void setItems(std::vector<Item> items, Row<Item> row, Rebind<Item> rebind = {}) {
        adopt(std::move(items), std::move(row), std::move(rebind));
    }

    qreal rowHeight() const { return rowHeight_; }
    // Rows a page key moves: four fewer than fill the screen's visible height, at least one.
    static qint64 pageSize(qreal screenHeight, qreal rowHeight);

    static constexpr qsizetype staticRows = 20;

  protected:
    Layout layoutFor(qreal width) const override;
    qsizetype staticLimit(qsizetype columns) const override;
    qint64 pageRows() const override;
    bool takesLeftRight() const override { return false; }

  private:
    qreal rowHeight_;
};

// A vertically scrolling grid of equal cells, built only while in view, tied to the caller's
// selection like the list; all four arrows move, a page key moves a screenful of rows less one.
class VirtualGrid : public VirtualItemsView {
    Q_OBJECT
  public:
    template <typename Item>
    using Cell = std::function<QWidget*(const Item& item, bool selected)>;
    template <typename Item>
    using Rebind = VirtualList::Rebind<Item>;

    template <typename Item>
    VirtualGrid(std::vector<Item> items, QSizeF cellSize, qreal spacing,
                Binding<IdSelection> selection, Action onActivate, std::optional<Action> onSpace,
                Menu menu, Cell<Item> cell, Rebind<Item> rebind = {}, QWidget* parent = nullptr)
        : VirtualItemsView(std::move(selection), std::move(onActivate), std::move(onSpace),
                           std::move(menu), parent),
          cellSize_(cellSize),
          spacing_(spacing) {
        setItems(std::move(items), std::move(cell), std::move(rebind));
    }

    template <typename Item>
    void setItems(std::vector<Item> items, Cell<Item> cell, Rebind<Item> rebind = {}) {
        adopt(std::move(items), std::move(cell), std::move(rebind));
    }

    // Cells that fit a width with the gaps between them: at least one.
    static qint64 columns(qreal width, qreal cellWidth, qreal spacing);
    // Rows a page key moves: one less than a screenful of rows, at least one.
    static qint64 pageSize(qreal screenHeight, qreal cellHeight, qreal spacing);
    // The column count at the last measured width (600 before the first).
    qint64 columnCount() const;

    static constexpr qsizetype staticRowCount = 3;

  protected:
    Layout layoutFor(qreal width) const override;
    qsizetype staticLimit(qsizetype columns) const override;
    qint64 pageRows() const override;
    bool takesLeftRight() const override { return true; }

  private:
    QSizeF cellSize_;
    qreal spacing_;
};

}  // namespace tovra::ui
