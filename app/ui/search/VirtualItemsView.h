#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/ui/lists/Binding.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/search/ListSelection.h"

namespace tovra::ui {

// What the kit's list and grid share: items laid out in equal cells, each cell a widget the
// caller builds and only while it is in view, all keys and clicks applied to the caller's
// selection. The view draws nothing of its own: no fill, no focus ring, no separators.
class VirtualItemsView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // Builds the cell of item `index`, told whether it is selected.
    using Build = std::function<QWidget*(qsizetype index, bool selected)>;
    // Shows item `index` in a cell built before for another item (or the same item with another
    // selected state). False, with the widget untouched, when it is of another kind or size.
    using Rebind = std::function<bool(QWidget* widget, qsizetype index, bool selected)>;
    using Action = std::function<void(const IdSet& ids)>;
    using Menu = std::function<std::vector<CheckNodeMenuAction>(const IdSet& ids)>;

    // Replaces the items: their ids in display order and how to build the cell of each. With
    // `rebind`, cells that leave the view are kept and given to the items that come into it.
    void setItems(IdList<QString> ids, Build build, Rebind rebind = {});
    const IdList<QString>& ids() const { return ids_; }
    // Reads the selection again (after the caller changed it): re-builds the cells whose
    // selected state changed and scrolls to a cursor that moved.
    void refresh();

    // The cells alive now, by item index.
    std::vector<qsizetype> builtIndexes() const;
    // How many cells were built, and how many rebound, since the items were set (tests count
    // lazy building and reuse).
    qint64 buildCount() const { return builds_; }
    qint64 rebindCount() const { return rebinds_; }
    // Cells kept out of view for reuse.
    std::size_t spareCount() const { return spare_.size(); }
    QWidget* cellWidget(qsizetype index) const;
    // The rectangle of item `index` in content coordinates (before scrolling).
    QRectF cellRect(qsizetype index) const;
    bool focusedByUser() const { return focused_; }

    // The height of the visible frame of the main screen (600 when there is none).
    static qreal screenHeight();

  protected:
    VirtualItemsView(Binding<IdSelection> selection, Action onActivate,
                     std::optional<Action> onSpace, Menu menu, QWidget* parent);

    struct Layout {
        qsizetype columns = 1;
        QSizeF cell;
        qreal spacing = 0;     // between cells and around the whole grid
        bool stretch = false;  // a cell takes the viewport's full width (the list)
    };
    virtual Layout layoutFor(qreal width) const = 0;
    // Takes items with a QString `id` and a function drawing one of them.
    template <typename Item, typename Draw, typename Redraw>
    void adopt(std::vector<Item> items, Draw draw, Redraw redraw) {
        std::vector<QString> ids;
        ids.reserve(items.size());
        for (const Item& item : items) {
            ids.push_back(item.id);
        }
        auto held = std::make_shared<const std::vector<Item>>(std::move(items));
        Rebind rebind;
        if (redraw) {
            rebind = [held, redraw = std::move(redraw)](QWidget* w, qsizetype i, bool selected) {
                return redraw(w, (*held)[std::size_t(i)], selected);
            };
        }
        setItems(
            makeIdList(std::move(ids)),
            [held, draw = std::move(draw)](qsizetype i, bool selected) {
                return draw((*held)[std::size_t(i)], selected);
            },
            std::move(rebind));
    }
    // The item count of the still rendering, given the columns.
    virtual qsizetype staticLimit(qsizetype columns) const = 0;
    // Items per row and rows per page for a key press; whether left and right are taken.
    virtual qint64 pageRows() const = 0;
    virtual bool takesLeftRight() const = 0;
    qreal measuredWidth() const { return width_; }

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool still() const;
    void relayout();
    void placeCells();
    void watch(QWidget* widget, qsizetype index);
    void dropCell(qsizetype index);
    void park(QWidget* widget);
    void discard(QWidget* widget);
    QWidget* reuse(qsizetype index, bool selected);
    void write(const IdSelection& changed);
    void scrollTo(qsizetype index);
    std::optional<qsizetype> indexOf(QObject* watched) const;
    std::pair<qsizetype, qsizetype> visibleRange() const;
    // Tells assistive technologies which cell the keyboard stands on, while the view has focus.
    void markCurrent();

    Binding<IdSelection> selection_;
    Action onActivate_;
    std::optional<Action> onSpace_;
    Menu menu_;
    IdList<QString> ids_ = makeIdList<QString>({});
    Build build_;
    Rebind rebind_;
    // Cells out of view, hidden, waiting for an item that comes into view.
    std::vector<QWidget*> spare_;
    struct Cell {
        QWidget* widget = nullptr;
        bool selected = false;
    };
    std::map<qsizetype, Cell> cells_;
    std::optional<QString> lastCursor_;
    // The cell marked as the keyboard's, and the item it showed then.
    QPointer<QWidget> current_;
    qsizetype currentIndex_ = -1;
    Layout layout_;
    qreal width_ = 600;
    bool measured_ = false;
    bool focused_ = false;
    qint64 builds_ = 0;
    qint64 rebinds_ = 0;
};

}  // namespace tovra::ui
