#pragma once

#include <QListView>
#include <optional>
#include <vector>

#include "app/ui/lists/CheckNode.h"
#include "app/ui/motion/AppMotion.h"

namespace tovra::ui {

class AnimatedValue;

// A list whose rows are painted, never built as widgets: only the rows in view are drawn, so
// a list of 100,000 rows scrolls as smoothly as one of ten. Subclasses paint a row, size it and
// answer its clicks; this class keeps the hovered row, the row menus and the look of the list
// (no frame, no own background, no selection of its own).
class PaintedListView : public QListView {
    Q_OBJECT
  public:
    explicit PaintedListView(QWidget* parent = nullptr);

    const std::optional<QString>& hoveredId() const { return hover_.id; }
    // How far the row's hover fill has faded in (0…1).
    qreal hoverAmount(const QString& id) const;
    // Hover enter and leave as the pointer reports them (see HoverState). The row left is taken
    // by value: the caller's is often the hovered id itself, which leaving clears.
    void hoverEnter(const QString& id);
    void hoverLeave(QString id);

    // The painting, sizing and clicks of one row; the delegate forwards to these.
    virtual void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) = 0;
    virtual QSize rowSize(const QModelIndex& index) const = 0;
    // A mouse event inside a row; true when the row used it.
    virtual bool rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index);

    // Whether changes run their animations now (not under static rendering, not while hidden).
    bool animates() const;
    bool dark() const;

  protected:
    virtual QString rowId(const QModelIndex& index) const = 0;
    virtual std::vector<CheckNodeMenuAction> rowMenu(const QModelIndex& index) const = 0;
    // The fade of the hover fill, or none for an instant change.
    void setHoverAnimation(std::optional<AppAnimation> animation);

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The keyboard's row (the current index) exists only while the list has focus, so that a
    // screen reader never reads a row as focused while the keyboard is elsewhere; it comes back
    // on the same row, found by id, when the focus returns.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The current row by id, for a subclass that rebuilds its rows.
    void restoreCurrent(const QString& id);
    // The row of an id; by default every row's id is asked for in turn.
    virtual std::optional<int> rowOf(const QString& id) const;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void trackPointer(const QPoint& pos);

    std::optional<QString> keyRow_;  // the keyboard's row while the focus is away
    HoverState hover_;
    std::optional<QString> fading_;  // the row whose hover fill fades out
    AnimatedValue* hoverIn_;
    AnimatedValue* hoverOut_;
    std::optional<AppAnimation> hoverAnimation_;
};

// One line of text in a painted row.
namespace RowText {
// Draws `text` on one line in `rect`, cut with an ellipsis at `elide` when too long, in the
// painter's font and pen; `tabular` keeps digits in equal cells. Line breaks and direction
// controls in it show as escapes (visibleName), and width() measures it so.
void draw(QPainter& painter, const QRectF& rect, const QString& text, Qt::Alignment alignment,
          Qt::TextElideMode elide = Qt::ElideRight, bool tabular = false);
// The line draw() shows of `text` in `width`: cut in the middle, a text that holds an ellipsis
// of its own is cut around that one, which stays its only one.
QString line(const QFont& font, const QString& text, qreal width, Qt::TextElideMode elide);
qreal width(const QFont& font, const QString& text, bool tabular = false);
qreal lineHeight(const QFont& font);
}  // namespace RowText

// Chips drawn in a painted row by the chip rule: one tinted status chip per chip, in order.
namespace RowChips {
inline constexpr qreal gap = 4;
qreal width(const std::vector<CheckNode::Chip>& chips);
qreal height();
// Draws them from `left`, vertically centred on `centerY`; returns the right edge.
qreal paint(QPainter& painter, qreal left, qreal centerY, const std::vector<CheckNode::Chip>& chips,
            bool dark, bool reduceGlass);
}  // namespace RowChips

}  // namespace tovra::ui
