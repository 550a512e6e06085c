#include "app/ui/lists/CheckGroupList.h"

#include "app/ui/material/AppFocusRing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "app/ui/lists/CheckGroupListModel.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {
namespace {

QString lineKey(const CheckTreeLine& line) {
    if (line.run) {
        return line.node->id + QLatin1Char('\x1f') + line.node->run->key + QLatin1Char('\x1f') +
               QString::number(line.node->run->count);
    }
    return line.loading ? line.node->id + QLatin1Char('\t') : line.node->id;
}

std::size_t rowsOfLine(const CheckTreeLine& line) {
    return line.run ? line.node->run->count : 1;
}

}  // namespace

CheckGroupList::CheckGroupList(
    std::vector<CheckNode> nodes, Binding<QSet<QString>> expanded, QString loadingText,
    CheckListStyle style, NodeAction onToggle, NodeAction onExpand,
    std::function<std::vector<CheckNodeMenuAction>(const CheckNode&)> menu,
    std::function<QImage(const CheckNode&)> icon,
    std::function<std::optional<Accessory>(const CheckNode&)> accessory, QWidget* parent)
    : PaintedListView(parent),
      expanded_(std::move(expanded)),
      loadingText_(std::move(loadingText)),
      style_(style),
      onToggle_(std::move(onToggle)),
      onExpand_(std::move(onExpand)),
      menu_(std::move(menu)),
      icon_(std::move(icon)),
      accessory_(std::move(accessory)),
      model_(new CheckGroupListModel(this)),
      appear_(new AnimatedValue(viewport(), 1)),
      turn_(new AnimatedValue(viewport(), 1)),
      box_(new AnimatedValue(viewport(), 1)),
      leave_(new AnimatedValue(viewport(), 0)) {
    connect(leave_, &AnimatedValue::valueChanged, this, [this](qreal v) {
        if (v <= 0) {
            finishLeaving();
        }
    });
    model_->loading = loadingText_;
    model_->toggle = [this](const CheckNode& node, std::size_t row) {
        toggled_ = Toggled{node.id, node.state, row};
        if (onToggle_) {
            onToggle_(node);
        }
    };
    setHoverAnimation(AppMotion::easeOut(0.18));
    rebuild(std::move(nodes), false);
    setModel(model_);
    setFocusPolicy(Qt::StrongFocus);
    AppFocusRing::setDrawsOwnFocus(this, true);  // on the keyboard's row, not round the list
}

void CheckGroupList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    PaintedListView::currentChanged(current, previous);
    if (current.isValid()) {
        current_ = rowId(current);
    }
    viewport()->update();
}

void CheckGroupList::keyPressEvent(QKeyEvent* event) {
    showAll();  // End, the page keys and the arrows go by every row
    const QModelIndex index = currentIndex();
    const int row = index.isValid() ? index.row() : -1;
    CheckTreeLine at;
    if (row >= 0 && std::size_t(row) < lineCount() && !isLeaving(row)) {
        at = this->line(std::size_t(row));
    }
    // The keyboard's row, unless it is a loading line.
    const CheckTreeLine* line = at.node != nullptr && !at.loading ? &at : nullptr;
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        PaintedListView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Space:
            if (line != nullptr && checkboxEnabled(*line->node)) {
                model_->setData(index, {}, Qt::CheckStateRole);
                event->accept();
            } else {
                event->ignore();
            }
            return;
        case Qt::Key_Right:
        case Qt::Key_Left: {
            event->accept();
            if (line == nullptr) {
                return;
            }
            const bool open = line->node->expandable && expandedNow_.contains(line->node->id);
            if (event->key() == Qt::Key_Right) {
                if (line->node->expandable && !open) {
                    toggleExpansion(*line->node);
                } else if (open && std::size_t(row + 1) < lineCount()) {
                    setCurrentIndex(model_->index(row + 1));
                }
            } else if (open) {
                toggleExpansion(*line->node);
            } else {
                // Up to the nearest row above at a lesser depth (the rows of a run before this
                // one are at its own).
                for (std::size_t up = lineOf(std::size_t(row)); up-- > 0;) {
                    if (lines_[up].depth < line->depth) {
                        setCurrentIndex(model_->index(int(firstRows_[up + 1]) - 1));
                        break;
                    }
                }
            }
            return;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            PaintedListView::keyPressEvent(event);
            event->accept();
            return;
        default:
            event->ignore();
    }
}

CheckGroupList::~CheckGroupList() = default;

void CheckGroupList::setNodes(std::vector<CheckNode> nodes) {
    rebuild(std::move(nodes), true);
}

void CheckGroupList::setFill(std::function<void(CheckNode&)> fill) {
    fill_ = std::move(fill);
    filled_.assign(lines_.size(), false);
    viewport()->update();
}

std::size_t CheckGroupList::lineOf(std::size_t row) const {
    // Layouts and paints ask for rows in order: the line of the row before, or the next one.
    for (std::size_t l = lastLine_; l < lastLine_ + 2 && l + 1 < firstRows_.size(); ++l) {
        if (firstRows_[l] <= row && row < firstRows_[l + 1]) {
            return lastLine_ = l;
        }
    }
    const auto after = std::upper_bound(firstRows_.begin(), firstRows_.end(), row);
    return lastLine_ = std::size_t(after - firstRows_.begin()) - 1;
}

const CheckNode& CheckGroupList::nodeAt(std::size_t row) const {
    const std::size_t l = lineOf(row);
    const CheckTreeLine& line = lines_[l];
    if (line.run) {
        const CheckNodeRun* run = line.node->run.get();
        const std::size_t index = row - firstRows_[l];
        auto made = made_.find({run, index});
        if (made == made_.end()) {
            made = made_.emplace(MadeKey{run, index}, run->node(index)).first;
        }
        return made->second;
    }
    if (fill_ && !line.loading) {
        if (filled_.size() != lines_.size()) {
            filled_.assign(lines_.size(), false);
        }
        if (!filled_[l]) {
            filled_[l] = true;
            // The list owns its nodes; filling only adds what the screen left out.
            fill_(const_cast<CheckNode&>(*line.node));
        }
    }
    return *line.node;
}

CheckTreeLine CheckGroupList::line(std::size_t row) const {
    const CheckTreeLine& at = lines_[lineOf(row)];
    return {&nodeAt(row), at.depth, at.loading, false};
}

QString CheckGroupList::rowKey(std::size_t row) const {
    const std::size_t l = lineOf(row);
    const CheckTreeLine& line = lines_[l];
    return line.run ? line.node->run->id(row - firstRows_[l]) : keys_[l];
}

CheckGroupList::Rows CheckGroupList::rowsOf(std::vector<CheckTreeLine> lines) {
    Rows rows;
    rows.first.reserve(lines.size() + 1);
    rows.keys.reserve(lines.size());
    for (const CheckTreeLine& line : lines) {
        rows.first.push_back(rows.first.back() + rowsOfLine(line));
        rows.keys.push_back(lineKey(line));
    }
    rows.lines = std::move(lines);
    return rows;
}

void CheckGroupList::adoptRows(Rows rows) {
    lines_ = std::move(rows.lines);
    firstRows_ = std::move(rows.first);
    keys_ = std::move(rows.keys);
    lastLine_ = 0;
    fullHeight_.reset();
    filled_.clear();
}

void CheckGroupList::refresh() {
    rebuild(std::nullopt, true);
}

AppAnimation CheckGroupList::expandAnimation() const {
    return AppAppearance::reduceMotion() ? AppMotion::reducedFade() : AppMotion::easeOut(0.18);
}

void CheckGroupList::rebuild(std::optional<std::vector<CheckNode>> incoming, bool animateInserts) {
    showAll();  // the changes below are told to the view against every row
    finishLeaving();
    expandedNow_ = expanded_.get ? expanded_.get() : QSet<QString>{};
    // Without new nodes the lines point into the ones kept, which a refresh does not copy.
    Rows next = rowsOf(CheckTree::flatten(incoming ? *incoming : nodes_, expandedNow_));
    // Rows without an accessory keep the widest one's column, so values stay in one column. The
    // rows of a run have none.
    accessoryColumn_ = 0;
    if (accessory_) {
        for (const CheckTreeLine& line : next.lines) {
            if (line.loading || line.run) {
                continue;
            }
            if (std::optional<Accessory> acc = accessory_(*line.node); acc && acc->paint) {
                accessoryColumn_ = qMax(accessoryColumn_, acc->width);
            }
        }
    }
    // The clicked box animates from the state it showed to the one the screen now gives it: the
    // row clicked, or the node of that id wherever the new rows put it.
    if (toggled_) {
        std::optional<CheckState> now;
        const std::size_t l =
            std::size_t(std::upper_bound(next.first.begin(), next.first.end(), toggled_->row) -
                        next.first.begin()) -
            1;
        if (toggled_->row < next.first.back()) {
            const CheckTreeLine& at = next.lines[l];
            const std::size_t index = toggled_->row - next.first[l];
            if (at.run && at.node->run->id(index) == toggled_->id) {
                now = at.node->run->node(index).state;
            } else if (!at.run && !at.loading && at.node->id == toggled_->id) {
                now = at.node->state;
            }
        }
        for (std::size_t i = 0; !now && i < next.lines.size(); ++i) {
            const CheckTreeLine& at = next.lines[i];
            if (!at.loading && !at.run && at.node->id == toggled_->id) {
                now = at.node->state;
            }
        }
        if (now && *now != toggled_->state) {
            boxChange_ = std::pair{toggled_->id, toggled_->state};
            box_->jumpTo(0);
            if (animates()) {
                box_->animateTo(1, AppMotion::spring(0.25, 0.7));
            } else {
                box_->jumpTo(1);
            }
        }
        toggled_.reset();
    }

    // The lines both snapshots begin and end with; a run's line stands for all its rows.
    const std::size_t oldLines = keys_.size();
    const std::size_t newLines = next.keys.size();
    std::size_t prefix = 0;
    while (prefix < oldLines && prefix < newLines && keys_[prefix] == next.keys[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < oldLines - prefix && suffix < newLines - prefix &&
           keys_[oldLines - 1 - suffix] == next.keys[newLines - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t oldN = firstRows_.back();
    const std::size_t newN = next.first.back();
    const std::size_t prefixRows = firstRows_[prefix];
    const std::size_t suffixRows = oldN - firstRows_[oldLines - suffix];
    const std::size_t removed = oldN - prefixRows - suffixRows;
    const std::size_t inserted = newN - prefixRows - suffixRows;
    // Rows kept in place may still change height (a subtitle comes or goes); the old lines are
    // still valid here, their nodes live in `incoming` or `nodes_` until this call returns.
    bool heightsChanged = false;
    auto kind = [](const CheckTreeLine& line) {
        if (line.run) {
            return line.node->run->subtitles ? 4 : 3;
        }
        return line.loading ? 2 : (line.node->subtitle.has_value() ? 1 : 0);
    };
    for (std::size_t i = 0; i < prefix && !heightsChanged; ++i) {
        heightsChanged = kind(lines_[i]) != kind(next.lines[i]);
    }
    for (std::size_t i = 0; i < suffix && !heightsChanged; ++i) {
        heightsChanged = kind(lines_[oldLines - 1 - i]) != kind(next.lines[newLines - 1 - i]);
    }
    auto adopt = [&] {
        if (incoming) {
            std::swap(nodes_, *incoming);  // the old nodes live until the end of this call
            made_.clear();
        }
        adoptRows(std::move(next));
    };
    const bool attached = QListView::model() == model_;
    if (!attached) {
        adopt();
        return;
    }
    appearing_.reset();
    if (removed == 0 && inserted == 0) {
        // The same rows with new states or texts: no structural change, so the scroll position
        // and the laid-out rows stay.
        adopt();
        if (newN > 0) {
            emit model_->dataChanged(model_->index(0), model_->index(int(newN) - 1));
        }
    } else if (removed == 0) {
        model_->beginInsertRows({}, int(prefixRows), int(prefixRows + inserted - 1));
        appearing_ = std::pair{prefixRows, prefixRows + inserted};
        adopt();
        model_->endInsertRows();
        if (animateInserts && animates()) {
            appear_->jumpTo(0);
            appear_->animateTo(1, expandAnimation());
        } else {
            appearing_.reset();
        }
    } else if (inserted == 0 && !incoming && animateInserts && animates()) {
        // A collapse: the rows fade out where they are, then leave. The kept nodes stay as they
        // are meanwhile, so the leaving lines stay valid.
        leaving_ = Leaving{prefixRows, removed, std::move(next)};
        leave_->jumpTo(1);
        leave_->animateTo(0, expandAnimation());
    } else if (inserted == 0) {
        model_->beginRemoveRows({}, int(prefixRows), int(prefixRows + removed - 1));
        adopt();
        model_->endRemoveRows();
    } else {
        const int scroll = verticalScrollBar()->value();
        model_->beginResetModel();
        adopt();
        // Laying out 100,000 rows holds up the first frame for milliseconds: the view takes the
        // rows down to a screenful past the kept position now, and the rest in the next turn of
        // the event loop.
        if (newN > std::size_t(wholeLayoutRows) && isVisible()) {
            const qint64 bottom = qint64(scroll) + 2 * viewport()->height();
            std::size_t rows = 0;
            qint64 y = 0;
            for (std::size_t l = 0; l < lines_.size() && y <= bottom; ++l) {
                const qint64 h = lineHeight(lines_[l]);
                const std::size_t n = rowsOfLine(lines_[l]);
                const std::size_t fit =
                    std::min<std::size_t>(n, std::size_t((bottom - y) / qMax<qint64>(h, 1)) + 1);
                rows += fit;
                y += qint64(fit) * h;
            }
            if (rows < newN) {
                cap_ = int(rows);
                QMetaObject::invokeMethod(this, &CheckGroupList::showAll, Qt::QueuedConnection);
            }
        }
        model_->endResetModel();
        doItemsLayout();
        verticalScrollBar()->setValue(scroll);
        heightsChanged = false;  // laid out afresh just now
    }
    if (heightsChanged) {
        const int scroll = verticalScrollBar()->value();
        doItemsLayout();
        verticalScrollBar()->setValue(scroll);
    }
    if (hasFocus() && current_ && !currentIndex().isValid()) {
        restoreCurrent(*current_);
    }
    viewport()->update();
    // Once the rows are laid out.
    QMetaObject::invokeMethod(this, &CheckGroupList::placeAccessories, Qt::QueuedConnection);
}

void CheckGroupList::finishLeaving() {
    if (!leaving_) {
        return;
    }
    Leaving done = std::move(*leaving_);
    leaving_.reset();
    model_->beginRemoveRows({}, int(done.first), int(done.first + done.count - 1));
    adoptRows(std::move(done.rows));
    model_->endRemoveRows();
    viewport()->update();
}

void CheckGroupList::updateGeometries() {
    PaintedListView::updateGeometries();
    if (cap_ >= 0) {
        // The rows still to come count: the range does not grow under the person's hand, and a
        // kept scroll position deep in the list is not cut back meanwhile.
        if (!fullHeight_) {
            fullHeight_ = 0;
            for (const CheckTreeLine& line : lines_) {
                *fullHeight_ += qint64(lineHeight(line)) * qint64(rowsOfLine(line));
            }
        }
        verticalScrollBar()->setRange(
            0, int(std::clamp<qint64>(*fullHeight_ - viewport()->height(), 0, INT_MAX)));
    }
    placeAccessories();
}

void CheckGroupList::scrollContentsBy(int dx, int dy) {
    PaintedListView::scrollContentsBy(dx, dy);
    // Scrolled past the rows taken so far (the range is already the whole list's).
    if (cap_ >= 0 && !indexAt(QPoint(1, viewport()->height() - 1)).isValid()) {
        showAll();
    }
    placeAccessories();
}

void CheckGroupList::toggleExpansion(const CheckNode& node) {
    const CheckNode clicked = node;  // `node` may live in the nodes a rebuild replaces
    QSet<QString> expanded = expanded_.get ? expanded_.get() : QSet<QString>{};
    const bool load = CheckTree::toggleExpansion(expanded, clicked);
    if (expanded_.set) {
        expanded_.set(expanded);
    }
    turning_ = clicked.id;
    turn_->jumpTo(0);
    if (animates()) {
        turn_->animateTo(1, expandAnimation());
    } else {
        turn_->jumpTo(1);
    }
    rebuild(std::nullopt, true);
    if (load && onExpand_) {
        onExpand_(clicked);
    }
}

int CheckGroupList::shownRows() const {
    return cap_ >= 0 ? cap_ : int(lineCount());
}

void CheckGroupList::showAll() {
    if (cap_ < 0) {
        return;
    }
    const int from = cap_;
    model_->beginInsertRows({}, from, int(lineCount()) - 1);
    cap_ = -1;
    model_->endInsertRows();
    const int scroll = verticalScrollBar()->value();
    doItemsLayout();
    verticalScrollBar()->setValue(scroll);
}

void CheckGroupList::focusInEvent(QFocusEvent* event) {
    showAll();  // the keyboard's row may be among the rows still to come
    PaintedListView::focusInEvent(event);
}

QSize CheckGroupList::sizeHint() const {
    qreal h = 0;
    for (std::size_t i = 0; i < lines_.size() && h < 2000; ++i) {
        // A run counts only as many rows as reach the cap.
        const int each = lineHeight(lines_[i]);
        const std::size_t rows = std::min<std::size_t>(
            rowsOfLine(lines_[i]), std::size_t(qCeil((2000 - h) / qMax(each, 1))));
        h += each * qreal(rows);
    }
    return {520, qMax(40, qCeil(h))};
}

QString CheckGroupList::rowId(const QModelIndex& index) const {
    return rowKey(std::size_t(index.row()));
}

std::optional<int> CheckGroupList::rowOf(const QString& id) const {
    for (std::size_t l = 0; l < lines_.size(); ++l) {
        const CheckTreeLine& line = lines_[l];
        if (!line.run) {
            if (keys_[l] == id) {
                return int(firstRows_[l]);
            }
            continue;
        }
        const CheckNodeRun& run = *line.node->run;
        if (run.find) {
            if (const std::optional<std::size_t> i = run.find(id); i && *i < run.count) {
                return int(firstRows_[l] + *i);
            }
            continue;
        }
        for (std::size_t i = 0; i < run.count; ++i) {
            if (run.id(i) == id) {
                return int(firstRows_[l] + i);
            }
        }
    }
    return std::nullopt;
}

std::vector<CheckNodeMenuAction> CheckGroupList::rowMenu(const QModelIndex& index) const {
    const CheckTreeLine line = this->line(std::size_t(index.row()));
    if (line.loading || !menu_) {
        return {};
    }
    return menu_(*line.node);
}

bool CheckGroupList::rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) {
    const CheckTreeLine line = this->line(std::size_t(index.row()));
    if (isLeaving(index.row())) {
        return true;  // a row on its way out takes no clicks
    }
    if (line.loading) {
        return false;
    }
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (!press && event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    const RowBoxes b = boxes(rect, line.depth, line.node->showsIcon);
    const QPointF at = mouse->position();
    const bool onChevron =
        line.node->expandable && b.disclosure.adjusted(-3, -3, 3, 3).contains(at);
    const bool onBox = b.checkbox.adjusted(-3, -3, 3, 3).contains(at);
    if (!onChevron && !onBox) {
        return false;
    }
    if (press) {
        return true;
    }
    const CheckNode node = *line.node;
    if (onChevron) {
        toggleExpansion(node);
    } else if (checkboxEnabled(node)) {
        model_->setData(index, {}, Qt::CheckStateRole);
    }
    return true;
}

}  // namespace tovra::ui
