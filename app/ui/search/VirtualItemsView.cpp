#include "app/ui/search/VirtualItemsView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QtMath>
#include <cmath>

#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

VirtualItemsView::VirtualItemsView(Binding<IdSelection> selection, Action onActivate,
                                   std::optional<Action> onSpace, Menu menu, QWidget* parent)
    : QAbstractScrollArea(parent),
      selection_(std::move(selection)),
      onActivate_(std::move(onActivate)),
      onSpace_(std::move(onSpace)),
      menu_(std::move(menu)) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppScrollBarStyle::apply(this);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    lastCursor_ = selection_.get().cursor;
    // A list for assistive technologies; the caller names it, the cells describe themselves.
    AppAccessibility::describe(this, QAccessible::List, QString());
    // The viewport passes no focus on: through the proxy it would claim the list's focus for
    // itself, and assistive technologies would find a nameless pane where the list has it. A
    // press on it still focuses the list, the nearest that takes clicks.
    viewport()->setFocusProxy(nullptr);
}

void VirtualItemsView::setItems(IdList<QString> ids, Build build, Rebind rebind) {
    // The new rebinding turns down the cells it cannot take, so the old ones may all be offered.
    rebind_ = std::move(rebind);
    if (!rebind_) {
        for (QWidget* widget : spare_) {
            discard(widget);
        }
        spare_.clear();
    }
    for (auto& [index, cell] : cells_) {
        park(cell.widget);
    }
    cells_.clear();
    ids_ = ids ? std::move(ids) : makeIdList<QString>({});
    build_ = std::move(build);
    builds_ = 0;
    rebinds_ = 0;
    relayout();
}

bool VirtualItemsView::still() const {
    return AppEnvironment::staticRendering(this);
}

qreal VirtualItemsView::screenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().height() : 600;
}

QRectF VirtualItemsView::cellRect(qsizetype index) const {
    const qsizetype cols = qMax<qsizetype>(1, layout_.columns);
    const qsizetype row = index / cols;
    const qsizetype col = index % cols;
    const qreal s = layout_.spacing;
    const qreal y = s + qreal(row) * (layout_.cell.height() + s);
    if (layout_.stretch) {
        return {0, y, qreal(viewport()->width()), layout_.cell.height()};
    }
    return {s + qreal(col) * (layout_.cell.width() + s), y, layout_.cell.width(),
            layout_.cell.height()};
}

void VirtualItemsView::relayout() {
    const bool isStill = still();
    setVerticalScrollBarPolicy(isStill ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setFocusPolicy(isStill ? Qt::NoFocus : Qt::StrongFocus);
    layout_ = layoutFor(width_);
    const qsizetype n = qsizetype(ids_->size());
    const qsizetype cols = qMax<qsizetype>(1, layout_.columns);
    const qsizetype rows = (n + cols - 1) / cols;
    const qreal s = layout_.spacing;
    const qreal content =
        rows == 0 ? 0 : 2 * s + qreal(rows) * layout_.cell.height() + qreal(rows - 1) * s;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, isStill ? 0 : qMax(0, qCeil(content) - viewport()->height()));
    bar->setPageStep(viewport()->height());
    // A wheel notch (three steps) moves one row of a grid and three rows of a list.
    const qreal pitch = layout_.cell.height() + s;
    bar->setSingleStep(
        qMax(1, qRound(layout_.columns > 1 || !layout_.stretch ? pitch / 3 : pitch)));
    placeCells();
}

std::pair<qsizetype, qsizetype> VirtualItemsView::visibleRange() const {
    const qsizetype n = qsizetype(ids_->size());
    const qsizetype cols = qMax<qsizetype>(1, layout_.columns);
    if (still()) {
        return {0, qMin(n, staticLimit(cols))};
    }
    const qreal pitch = layout_.cell.height() + layout_.spacing;
    if (pitch <= 0 || n == 0) {
        return {0, 0};
    }
    const qreal top = verticalScrollBar()->value() - layout_.spacing;
    const qreal bottom = top + viewport()->height();
    const auto firstRow = qsizetype(qMax<qreal>(0, std::floor(top / pitch)));
    // A row that starts exactly at the bottom edge is not in view.
    const auto lastRow = qsizetype(qMax<qreal>(0, std::ceil(bottom / pitch) - 1));
    return {qMin(n, firstRow * cols), qMin(n, (lastRow + 1) * cols)};
}

void VirtualItemsView::placeCells() {
    const auto [first, last] = visibleRange();
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->first < first || it->first >= last) {
            park(it->second.widget);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    const int top = still() ? 0 : verticalScrollBar()->value();
    std::optional<IdSelection> selection;
    for (qsizetype i = first; i < last; ++i) {
        auto found = cells_.find(i);
        if (found == cells_.end()) {
            if (!build_) {
                break;
            }
            if (!selection) {
                selection = selection_.get();
            }
            const bool selected = selection->selected.containsAt(ids_, i);
            QWidget* widget = reuse(i, selected);
            if (widget == nullptr) {
                widget = build_(i, selected);
                ++builds_;
                widget->setParent(viewport());
            }
            watch(widget, i);
            found = cells_.emplace(i, Cell{widget, selected}).first;
        }
        QWidget* cell = found->second.widget;
        cell->setGeometry(cellRect(i).translated(0, -top).toRect());
        if (cell->isHidden()) {
            cell->show();  // showing a shown widget still costs a pass over its children
        }
    }
    // A jump leaves every cell in view rebound and the pool empty; a wheel step leaves the few
    // rows that scrolled out. Keep a little more than that, not a second screenful.
    const std::size_t keep = std::size_t(qMax<qsizetype>(8, 2 * layout_.columns));
    while (spare_.size() > keep) {
        discard(spare_.front());
        spare_.erase(spare_.begin());
    }
    // Parked cells are hidden only now: one rebound in the same pass never leaves the screen,
    // which spares a hide and a show (and their events) per cell on a jump.
    for (QWidget* widget : spare_) {
        widget->hide();
    }
    markCurrent();
}

void VirtualItemsView::markCurrent() {
    QWidget* want = nullptr;
    qsizetype at = -1;
    if (hasFocus() && lastCursor_) {
        const auto [position, unused] = IdSelection::positions(lastCursor_, std::nullopt, *ids_);
        if (position) {
            want = cellWidget(*position);
            at = want != nullptr ? *position : -1;
        }
    }
    if (want == current_ && at == currentIndex_) {
        return;
    }
    if (current_) {
        AppAccessibility::setCurrent(current_, false);
    }
    current_ = want;
    currentIndex_ = at;
    if (want != nullptr) {
        AppAccessibility::setCurrent(want, true);
    }
}

void VirtualItemsView::park(QWidget* widget) {
    if (widget == current_) {
        AppAccessibility::setCurrent(widget, false);
        current_ = nullptr;
        currentIndex_ = -1;
    }
    if (widget->isAncestorOf(QApplication::focusWidget())) {
        // Hiding the focused widget would hand focus on to whatever comes next in the chain.
        if (focusPolicy() != Qt::NoFocus) {
            setFocus(Qt::OtherFocusReason);
        } else {
            QApplication::focusWidget()->clearFocus();
        }
    }
    if (!rebind_) {
        discard(widget);
        return;
    }
    // Hidden by placeCells(), which always follows, unless it is rebound there first.
    spare_.push_back(widget);
}

void VirtualItemsView::discard(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

QWidget* VirtualItemsView::reuse(qsizetype index, bool selected) {
    if (!rebind_) {
        return nullptr;
    }
    // The most recently parked first: the likeliest to be of the kind just scrolled past.
    for (auto it = spare_.rbegin(); it != spare_.rend(); ++it) {
        QWidget* widget = *it;
        if (rebind_(widget, index, selected)) {
            spare_.erase(std::next(it).base());
            ++rebinds_;
            return widget;
        }
    }
    return nullptr;
}

void VirtualItemsView::watch(QWidget* widget, qsizetype) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

std::optional<qsizetype> VirtualItemsView::indexOf(QObject* watched) const {
    for (QObject* o = watched; o != nullptr; o = o->parent()) {
        if (o->parent() == viewport()) {
            for (const auto& [index, cell] : cells_) {
                if (cell.widget == o) {
                    return index;
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<qsizetype> VirtualItemsView::builtIndexes() const {
    std::vector<qsizetype> out;
    for (const auto& [index, cell] : cells_) {
        out.push_back(index);
    }
    return out;
}

QWidget* VirtualItemsView::cellWidget(qsizetype index) const {
    const auto found = cells_.find(index);
    return found == cells_.end() ? nullptr : found->second.widget;
}

void VirtualItemsView::dropCell(qsizetype index) {
    const auto found = cells_.find(index);
    if (found != cells_.end()) {
        park(found->second.widget);
        cells_.erase(found);
    }
}

void VirtualItemsView::refresh() {
    const IdSelection selection = selection_.get();
    std::vector<qsizetype> stale;
    for (const auto& [index, cell] : cells_) {
        // With a rebinding the stale cell is parked and rebound by placeCells() below.
        if (selection.selected.containsAt(ids_, index) != cell.selected) {
            stale.push_back(index);
        }
    }
    for (qsizetype index : stale) {
        dropCell(index);
    }
    if (selection.cursor != lastCursor_) {
        lastCursor_ = selection.cursor;
        if (selection.cursor && !still()) {
            const auto [at, unused] = IdSelection::positions(selection.cursor, std::nullopt, *ids_);
            if (at) {
                scrollTo(*at);
            }
        }
    }
    placeCells();
}

void VirtualItemsView::scrollTo(qsizetype index) {
    const QRectF rect = cellRect(index);
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int height = viewport()->height();
    if (rect.top() < top) {
        bar->setValue(qFloor(rect.top()));
    } else if (rect.bottom() > top + height) {
        bar->setValue(qCeil(rect.bottom() - height));
    }
}

void VirtualItemsView::write(const IdSelection& changed) {
    selection_.set(changed);
    refresh();
}

void VirtualItemsView::keyPressEvent(QKeyEvent* event) {
    if (still()) {
        event->ignore();
        return;
    }
    const IdSelection current = selection_.get();
    if (const auto key = selectionKey(event->key())) {
        const bool sideways = *key == SelectionKey::left || *key == SelectionKey::right;
        if (!sideways || takesLeftRight()) {
            IdSelection copy = current;
            copy.move(*key, event->modifiers().testFlag(Qt::ShiftModifier), ids_, layout_.columns,
                      pageRows());
            write(copy);
            event->accept();
            return;
        }
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!current.selected.empty()) {
            if (onActivate_) {
                onActivate_(current.selected);
            }
            event->accept();
            return;
        }
    } else if (event->key() == Qt::Key_Space) {
        if (onSpace_ && *onSpace_ && !current.selected.empty()) {
            (*onSpace_)(current.selected);
            event->accept();
            return;
        }
    }
    event->ignore();
}

bool VirtualItemsView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick &&
        type != QEvent::ContextMenu) {
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    const std::optional<qsizetype> index = indexOf(watched);
    if (!index) {
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    const QString id = (*ids_)[std::size_t(*index)];
    if (type == QEvent::ContextMenu) {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const auto actions =
            menu_ ? menu_(selection_.get().target(id)) : decltype(menu_(IdSet{})){};
        return RowMenu::exec(actions, menuEvent->globalPos(), this);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (type == QEvent::MouseButtonRelease) {
        if (widget != nullptr && !widget->rect().contains(mouse->position().toPoint())) {
            return false;  // released outside: no click
        }
        IdSelection copy = selection_.get();
        copy.click(id, mouse->modifiers().testFlag(Qt::ShiftModifier),
                   mouse->modifiers().testFlag(Qt::ControlModifier), ids_);
        write(copy);
        focused_ = true;
        if (focusPolicy() != Qt::NoFocus) {
            setFocus(Qt::MouseFocusReason);
        }
        return false;
    }
    if (onActivate_) {
        onActivate_(selection_.get().target(id));
    }
    return false;
}

void VirtualItemsView::focusInEvent(QFocusEvent* event) {
    focused_ = true;
    QAbstractScrollArea::focusInEvent(event);
    markCurrent();
}

void VirtualItemsView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    markCurrent();
}

void VirtualItemsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    width_ = viewport()->width();
    measured_ = true;
    relayout();
}

void VirtualItemsView::scrollContentsBy(int, int) {
    // Every cell moves or shows another item: the whole viewport is redrawn anyway. Marked first
    // as one rectangle, the repaint takes each cell's rectangle as already inside it instead of
    // uniting them and their gaps, cell by cell, into the region to paint and flush.
    viewport()->update();
    placeCells();
}

bool VirtualItemsView::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent() ||
        event->type() == QEvent::ParentChange) {
        relayout();
    }
    return QAbstractScrollArea::event(event);
}

}  // namespace tovra::ui
