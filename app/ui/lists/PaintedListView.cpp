/*
 * Shows a model's items as rows that the view itself paints, sizes and handles clicks for, and
 * adds a hover fade, a remembered keyboard row and row menus. The delegate passes its requests
 * back to the view's paintRow, rowSize and rowEvent. Pointer moves go through trackPointer to
 * hoverEnter or hoverLeave, which drive two fades, and hoverAmount tells how strongly a row is
 * lit. Hover and keyboard row are kept by row id, not by index, so they survive a reordering.
 * RowText and RowChips measure and draw what a row contains.
 */
#include "app/ui/lists/PaintedListView.h"

#include <utility>

#include <QContextMenuEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/TabularText.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {

// Hands painting, sizing and clicks to the view, which knows its rows.
class ForwardingDelegate : public QStyledItemDelegate {
  public:
    // The view is also the QObject parent, so the delegate is deleted with it and view_ owns
    // nothing.
    explicit ForwardingDelegate(PaintedListView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Keeps a pen, font or clip set by one row from reaching the next, which is painted with
        // the same painter.
        painter->save();
        view_->paintRow(*painter, QRectF(option.rect), index);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return view_->rowSize(index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        return view_->rowEvent(event, QRectF(option.rect), index);
    }

  private:
    PaintedListView* view_;
};

}  // namespace

PaintedListView::PaintedListView(QWidget* parent)
    : QListView(parent),
      hoverIn_(new AnimatedValue(viewport(), 1)),
      hoverOut_(new AnimatedValue(viewport(), 0)) {
    setItemDelegate(new ForwardingDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppScrollBarStyle::apply(this);
    // Without tracking, move events come only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    setUniformItemSizes(false);
    // Row heights come from a few cached measures, so laying out every row at once is cheap and
    // the scroll range is right from the first frame.
    setLayoutMode(QListView::SinglePass);
    // The list draws on whatever is behind it: no base fill of its own.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

// Two rows at most are lit: the hovered one rising and the one left last fading. The hovered row
// is tested first, so a row that is both takes the rising value.
qreal PaintedListView::hoverAmount(const QString& id) const {
    if (hover_.id == id) {
        return hoverIn_->value();
    }
    return fading_ == id ? hoverOut_->value() : 0;
}

void PaintedListView::setHoverAnimation(std::optional<AppAnimation> animation) {
    hoverAnimation_ = std::move(animation);
}

bool PaintedListView::animates() const {
    return isVisible() && !AppEnvironment::staticRendering(this);
}

bool PaintedListView::dark() const {
    return AppAppearance::isDark(this);
}

void PaintedListView::hoverEnter(const QString& id) {
    // Read before enter() can replace it, since this is the row that has to fade out.
    const std::optional<QString> before = hover_.id;
    if (!hover_.enter(id)) {
        return;
    }
    fading_ = before;
    if (hoverAnimation_ && animates()) {
        // The old row's fade starts from the strength it had reached, so this must come before
        // hoverIn_ is reset: a row left at 0.6 fades from 0.6 instead of flashing to full first.
        hoverOut_->jumpTo(before ? hoverIn_->value() : 0);
        hoverOut_->animateTo(0, *hoverAnimation_);
        hoverIn_->jumpTo(0);
        hoverIn_->animateTo(1, *hoverAnimation_);
    } else {
        hoverOut_->jumpTo(0);
        hoverIn_->jumpTo(1);
    }
    viewport()->update();
}

// Takes the id by value because callers pass the string held in hover_ itself, which leave() may
// clear before it is moved into fading_.
void PaintedListView::hoverLeave(QString id) {
    if (!hover_.leave(id)) {
        return;
    }
    fading_ = std::move(id);
    if (hoverAnimation_ && animates()) {
        hoverOut_->jumpTo(hoverIn_->value());
        hoverOut_->animateTo(0, *hoverAnimation_);
    } else {
        hoverOut_->jumpTo(0);
    }
    viewport()->update();
}

// The base answer is that the row used nothing, which the delegate returns as an unhandled event.
bool PaintedListView::rowEvent(QEvent*, const QRectF&, const QModelIndex&) {
    return false;
}

void PaintedListView::trackPointer(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        hoverEnter(rowId(index));
    } else if (hover_.id) {
        hoverLeave(*hover_.id);
    }
}

void PaintedListView::mouseMoveEvent(QMouseEvent* event) {
    trackPointer(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void PaintedListView::leaveEvent(QEvent* event) {
    if (hover_.id) {
        hoverLeave(*hover_.id);
    }
    QListView::leaveEvent(event);
}

bool PaintedListView::viewportEvent(QEvent* event) {
    // The pointer can leave the viewport, for a scroll bar say, while still inside the view;
    // leaveEvent alone would then keep the row lit.
    if (event->type() == QEvent::Leave && hover_.id) {
        hoverLeave(*hover_.id);
    }
    return QListView::viewportEvent(event);
}

void PaintedListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Done after the base class, which may choose a current row of its own on gaining focus. The
    // exchange empties keyRow_, so a remembered row is restored once.
    if (keyRow_) {
        restoreCurrent(*std::exchange(keyRow_, std::nullopt));
    }
    viewport()->update();
}

void PaintedListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // A popup such as a row menu takes focus only for a while, so the current row stays. Any other
    // loss stores its id and clears it, leaving the list without a current row until focus
    // returns.
    if (event->reason() != Qt::PopupFocusReason && currentIndex().isValid() &&
        selectionModel() != nullptr) {
        keyRow_ = rowId(currentIndex());
        selectionModel()->clearCurrentIndex();
    }
    viewport()->update();
}

// Walks the model from the top and asks rowId for each row, so the cost grows with the list; the
// first match wins.
std::optional<int> PaintedListView::rowOf(const QString& id) const {
    if (model() == nullptr) {
        return std::nullopt;
    }
    for (int row = 0, n = model()->rowCount(); row < n; ++row) {
        if (rowId(model()->index(row, 0)) == id) {
            return row;
        }
    }
    return std::nullopt;
}

void PaintedListView::restoreCurrent(const QString& id) {
    // If the row has gone in the meantime, the current index stays as it is.
    if (const std::optional<int> row = rowOf(id)) {
        setCurrentIndex(model()->index(*row, 0));
    }
}

void PaintedListView::contextMenuEvent(QContextMenuEvent* event) {
    // The scroll area hands the viewport's context-menu events on in viewport coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !RowMenu::exec(rowMenu(index), event->globalPos(), this)) {
        event->ignore();
    }
}

namespace RowText {

QString line(const QFont& font, const QString& raw, qreal width, Qt::TextElideMode elide) {
    // Row texts are names and paths as often as not: a line break or a direction control in
    // one is shown, never obeyed.
    const QString text = visibleName(raw);
    const QFontMetricsF fm(font);
    const qsizetype own = text.indexOf(QChar(0x2026));
    if (elide != Qt::ElideMiddle || own < 0 || fm.horizontalAdvance(text) <= width) {
        return fm.elidedText(text, elide, width);
    }
    // A text cut in the middle already ("~/Library/Containers/…/Mail Downloads/x.pkg") gives way
    // around its own ellipsis, so that the one it shows is that one. A path loses whole folder
    // names next to it first, the longer side first, keeping its first and its last name
    // ("~/Library/Containers/…/x.pkg"); then characters go from both sides, whole ones only.
    const qsizetype n = text.size();
    qsizetype left = own;
    qsizetype right = own + 1;
    const auto cutAt = [&](qsizetype l, qsizetype r) {
        return text.left(l) + QChar(0x2026) + text.mid(r);
    };
    // Whole folders can go only when the ellipsis stands between two slashes; in "ab…cd" the cut
    // goes straight to single characters.
    if (own > 0 && text.at(own - 1) == u'/' && right < n && text.at(right) == u'/') {
        for (;;) {
            // The folder before the ellipsis ends where the one before it ends; the one after it
            // reaches to the next slash, short of the last name.
            const qsizetype before = left >= 2 ? text.lastIndexOf(u'/', left - 2) + 1 : 0;
            // In the path above, the slash after the ellipsis is at 22 and the next at 37, so
            // "/Mail Downloads" can go. A slash that ends the text is refused below, as taking it
            // would drop the last name.
            const qsizetype after = text.indexOf(u'/', right + 1);
            const bool canLeft = before > 0 && before < left;
            const bool canRight = after > right && after < n - 1;
            if (!canLeft && !canRight) {
                break;
            }
            // A tie goes to the right: the path above has 21 characters on each side, so "Mail
            // Downloads" goes before "Containers".
            if (canRight && (!canLeft || n - right >= left)) {
                right = after;
            } else {
                left = before;
            }
            if (fm.horizontalAdvance(cutAt(left, right)) <= width) {
                return cutAt(left, right);
            }
        }
    }
    // Trims the longer side one character at a time and measures after each step, down to the
    // ellipsis alone if need be.
    while (left > 0 || right < n) {
        const bool fromLeft = right >= n || (left > 0 && left >= n - right);
        if (fromLeft) {
            // Characters outside the basic plane, such as emoji, take two UTF-16 units; both go
            // together so that no half is left to draw.
            left -= left >= 2 && text.at(left - 1).isLowSurrogate() ? 2 : 1;
        } else {
            right += right + 1 < n && text.at(right).isHighSurrogate() ? 2 : 1;
        }
        const QString cut = cutAt(left, right);
        if (fm.horizontalAdvance(cut) <= width) {
            return cut;
        }
    }
    // Reached only when even the lone ellipsis is too wide.
    return fm.elidedText(text, elide, width);
}

void draw(QPainter& painter, const QRectF& rect, const QString& raw, Qt::Alignment alignment,
          Qt::TextElideMode elide, bool tabular) {
    if (rect.width() <= 0 || raw.isEmpty()) {
        return;
    }
    const QFont font = painter.font();
    if (tabular) {
        const QString text = visibleName(raw);
        // Tabular drawing is used only for a text that fits whole; a wider one falls through to be
        // shortened and drawn as ordinary text.
        if (TabularText::width(font, text) <= rect.width()) {
            TabularText::draw(painter, rect, alignment, text);
            return;
        }
    }
    painter.drawText(rect, int(alignment) | Qt::TextSingleLine,
                     line(font, raw, rect.width(), elide));
}

qreal width(const QFont& font, const QString& raw, bool tabular) {
    // Measures the text as draw() shows it, after visibleName, since the raw text may have another
    // width.
    const QString text = visibleName(raw);
    return tabular ? TabularText::width(font, text) : QFontMetricsF(font).horizontalAdvance(text);
}

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

}  // namespace RowText

namespace RowChips {

qreal width(const std::vector<CheckNode::Chip>& chips) {
    qreal w = 0;
    for (const CheckNode::Chip& chip : chips) {
        w += StatusChip::size(chip.text, chip.systemImage.value_or(QString())).width() + gap;
    }
    // The loop adds a gap after each chip, so the last one is taken off: widths 40 and 30 give 70
    // plus one gap. No chips give 0, not a negative gap.
    return chips.empty() ? 0 : w - gap;
}

qreal height() {
    return StatusChip::size(QStringLiteral("X"), {}).height();
}

// Centres each chip on centerY by its own height and returns the right edge of the last one, which
// is left plus width(chips). Without chips it returns left, so what follows can start there.
qreal paint(QPainter& painter, qreal left, qreal centerY, const std::vector<CheckNode::Chip>& chips,
            bool dark, bool reduceGlass) {
    qreal x = left;
    for (const CheckNode::Chip& chip : chips) {
        const QString symbol = chip.systemImage.value_or(QString());
        const QSizeF size = StatusChip::size(chip.text, symbol);
        StatusChip::paint(painter, QRectF(QPointF(x, centerY - size.height() / 2), size), chip.text,
                          chip.kind, symbol, StatusChip::Style::tinted, dark, reduceGlass);
        x += size.width() + gap;
    }
    return chips.empty() ? left : x - gap;
}

}  // namespace RowChips
}  // namespace tovra::ui
