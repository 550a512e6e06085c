#include "app/ui/lists/CheckGroupList.h"

#include "app/ui/material/AppFocusRing.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QtMath>
#include <algorithm>
#include <climits>

#include "app/ui/lists/UpdatePieces.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kCheckGroupListPadX = 12;
constexpr qreal kCheckGroupListSpacing = 8;
constexpr qreal kDisclosure = 14;
constexpr qreal kCheckGroupListBox = 16;
constexpr qreal kMinSpacer = 12;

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

QFont titleFont(CheckListStyle style, int depth) {
    if (style == CheckListStyle::stacked) {
        return depth == 0 ? AppFont::withWeight(AppFont::body(), FontWeight::semibold)
                          : AppFont::body();
    }
    return AppFont::withWeight(AppFont::body(),
                               depth == 0 ? FontWeight::bold : FontWeight::semibold);
}

QFont subtitleFont(CheckListStyle style, const CheckNode& node) {
    if (node.subtitleIsPath) {
        return AppFont::path();
    }
    return style == CheckListStyle::stacked ? AppFont::caption() : AppFont::body();
}

QFont valueFont(CheckListStyle style, int depth) {
    if (style == CheckListStyle::inline_ && depth == 0) {
        return AppFont::withWeight(AppFont::body(), FontWeight::bold);
    }
    return AppFont::body();
}

// A row accessory's button: Space, as every button, and Return press it.
class AccessoryButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

// The flattened lines as an item model: assistive technologies read each row's title, value
// and tri-state check state from it, and can toggle a row through it.
class CheckGroupListModel : public QAbstractListModel {
  public:
    explicit CheckGroupListModel(CheckGroupList* list) : QAbstractListModel(list), list_(list) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_->shownRows();
    }
    // Asked for once per row or more by each layout, so without the base class's round of
    // virtual calls.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override {
        return !parent.isValid() && column == 0 && row >= 0 && row < list_->shownRows()
                   ? createIndex(row, 0)
                   : QModelIndex();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const std::optional<CheckTreeLine> line = at(index);
        if (!line) {
            return {};
        }
        const CheckNode& node = *line->node;
        if (line->loading) {
            return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(loading)
                                                                             : QVariant();
        }
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return node.title;
            case Qt::AccessibleDescriptionRole: {
                QStringList parts;
                if (node.subtitle) {
                    parts << *node.subtitle;
                }
                for (const CheckNode::Chip& chip : node.chips) {
                    parts << chip.text;
                }
                parts << node.valueText;
                parts.removeAll(QString());
                return parts.join(QStringLiteral(", "));
            }
            case Qt::CheckStateRole:
                return node.state == CheckState::on      ? Qt::Checked
                       : node.state == CheckState::mixed ? Qt::PartiallyChecked
                                                         : Qt::Unchecked;
            default:
                return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const std::optional<CheckTreeLine> line = at(index);
        if (!line || line->loading) {
            return Qt::ItemIsEnabled;
        }
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        if (CheckGroupList::checkboxEnabled(*line->node)) {
            f |= Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate;
        }
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override {
        const std::optional<CheckTreeLine> line = at(index);
        if (role != Qt::CheckStateRole || !line || line->loading ||
            !CheckGroupList::checkboxEnabled(*line->node) || !toggle) {
            return false;
        }
        toggle(*line->node, std::size_t(index.row()));
        return true;
    }

    using QAbstractListModel::beginInsertRows;
    using QAbstractListModel::beginRemoveRows;
    using QAbstractListModel::beginResetModel;
    using QAbstractListModel::dataChanged;
    using QAbstractListModel::endInsertRows;
    using QAbstractListModel::endRemoveRows;
    using QAbstractListModel::endResetModel;

    QString loading;
    std::function<void(const CheckNode&, std::size_t row)> toggle;

  private:
    std::optional<CheckTreeLine> at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() >= list_->shownRows()) {
            return std::nullopt;
        }
        return list_->line(std::size_t(index.row()));
    }
    CheckGroupList* list_;
};

ColorPair CheckGroupList::subtitleColorOf(const CheckNode& node) {
    // The warning's deep yellow, deepened until it reads as text on a hovered row.
    static const ColorPair warning = AppContrast::legibleOnTint(
        AppPalette::accentWarningDeep, AppPalette::bgHover, AppContrast::text);
    return node.subtitleWarning ? warning : AppPalette::textTertiary;
}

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

QRectF CheckGroupList::accessoryBox(const QRectF& row, qreal width) {
    return {row.right() - kCheckGroupListPadX - width, row.top(), width, row.height()};
}

QAbstractButton* CheckGroupList::accessoryButton(const QString& id) const {
    const auto found = accessoryButtons_.constFind(id);
    return found == accessoryButtons_.constEnd() ? nullptr : found->data();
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

void CheckGroupList::placeAccessories() {
    QSet<QString> placed;
    if (accessory_ && QListView::model() == model_) {
        const QRect view = viewport()->rect();
        for (QModelIndex index = indexAt(QPoint(1, view.top())); index.isValid();
             index = model_->index(index.row() + 1)) {
            const QRect row = visualRect(index);
            if (row.top() > view.bottom() || std::size_t(index.row()) >= lineCount()) {
                break;
            }
            const CheckTreeLine& line = lines_[lineOf(std::size_t(index.row()))];
            if (line.loading || line.run || isLeaving(index.row())) {
                continue;
            }
            const std::optional<Accessory> acc = accessory_(*line.node);
            if (!acc || !acc->press) {
                continue;
            }
            QPointer<QAbstractButton>& button = accessoryButtons_[line.node->id];
            if (button == nullptr) {
                // A clear button over the painted accessory: the row draws it, the button takes
                // the presses and the focus (whose ring the application draws around it).
                auto* made = new AccessoryButton(viewport());
                made->setFlat(true);
                button = made;
                button->setCursor(Qt::PointingHandCursor);
                button->setFocusPolicy(Qt::StrongFocus);
                button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
                connect(button, &QAbstractButton::clicked, this, [this, id = line.node->id] {
                    for (const CheckTreeLine& l : lines_) {
                        if (!l.loading && !l.run && l.node->id == id) {
                            if (std::optional<Accessory> a = accessory_(*l.node); a && a->press) {
                                a->press();
                            }
                            return;
                        }
                    }
                });
            }
            const QRectF box = accessoryBox(QRectF(row), acc->width);
            const qreal side = qMin(box.height(), qMax<qreal>(acc->width, 24));
            button->setGeometry(QRectF(box.center().x() - qMax(box.width(), side) / 2,
                                       box.center().y() - side / 2, qMax(box.width(), side), side)
                                    .toAlignedRect());
            button->setAccessibleName(acc->name.isEmpty() ? line.node->title : acc->name);
            button->show();
            placed.insert(line.node->id);
        }
    }
    for (auto it = accessoryButtons_.begin(); it != accessoryButtons_.end();) {
        if (placed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value() != nullptr) {
            it.value()->deleteLater();
        }
        it = accessoryButtons_.erase(it);
    }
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

std::optional<ColorPair> CheckGroupList::rowFill(CheckListStyle style, int depth, bool hovered) {
    if (hovered) {
        return AppPalette::bgHover;
    }
    if (style == CheckListStyle::inline_ || depth == 0) {
        return std::nullopt;
    }
    return AppPalette::bgSubtle.opacity(0.35);
}

qreal CheckGroupList::rowHeight(CheckListStyle style, int depth, bool hasSubtitle) {
    const qreal titleLine = qMax(RowText::lineHeight(titleFont(style, depth)), RowChips::height());
    if (style == CheckListStyle::inline_) {
        return qMax(depth == 0 ? 52.0 : 46.0, qMax(titleLine, 22.0));
    }
    const qreal block = titleLine + (hasSubtitle ? 1 + RowText::lineHeight(AppFont::caption()) : 0);
    const qreal pad = depth == 0 ? 8 : 5;
    return qCeil(2 * pad + qMax(block, depth == 0 ? 22.0 : kCheckGroupListBox));
}

CheckGroupList::RowBoxes CheckGroupList::boxes(const QRectF& row, int depth, bool showsIcon) {
    RowBoxes b;
    const qreal cy = row.center().y();
    const qreal left = row.left() + kCheckGroupListPadX + depth * indent;
    b.disclosure = QRectF(left, cy - kDisclosure / 2, kDisclosure, kDisclosure);
    b.checkbox = QRectF(b.disclosure.right() + kCheckGroupListSpacing, cy - kCheckGroupListBox / 2,
                        kCheckGroupListBox, kCheckGroupListBox);
    qreal right = b.checkbox.right();
    if (showsIcon) {
        const qreal side = depth == 0 ? 22 : 16;
        b.icon = QRectF(right + kCheckGroupListSpacing, cy - side / 2, side, side);
        right = b.icon->right();
    }
    b.textLeft = right + kCheckGroupListSpacing;
    return b;
}

int CheckGroupList::lineHeight(const CheckTreeLine& line) const {
    if (heights_.empty()) {
        // Root and deeper rows, without and with a subtitle, and the loading line.
        heights_ = {qCeil(rowHeight(style_, 0, false)), qCeil(rowHeight(style_, 0, true)),
                    qCeil(rowHeight(style_, 1, false)), qCeil(rowHeight(style_, 1, true)),
                    qCeil(RowText::lineHeight(AppFont::caption()) + 8)};
    }
    if (line.loading) {
        return heights_[4];
    }
    const bool subtitle = line.run ? line.node->run->subtitles : line.node->subtitle.has_value();
    return heights_[(line.depth == 0 ? 0 : 2) + (subtitle ? 1 : 0)];
}

QSize CheckGroupList::rowSize(const QModelIndex& index) const {
    return {1, lineHeight(lines_[lineOf(std::size_t(index.row()))])};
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

void CheckGroupList::paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) {
    const CheckTreeLine line = this->line(std::size_t(index.row()));
    painter.setRenderHint(QPainter::Antialiasing);
    if (appearing_ && std::size_t(index.row()) >= appearing_->first &&
        std::size_t(index.row()) < appearing_->second) {
        const qreal t = appear_->value();
        painter.setOpacity(t);
        const qreal offset = AppAppearance::reduceMotion() ? 0 : -8 * (1 - t);
        painter.translate(0, offset);
    }
    if (isLeaving(index.row())) {
        painter.setOpacity(leave_->value());
    }
    if (line.loading) {
        paintLoading(painter, rect, line);
    } else {
        paintNode(painter, rect, line);
    }
    if (hasFocus() && index == currentIndex()) {
        // The keyboard's row: the focus ring, inside the row so that neighbours do not cover it.
        const qreal inset = AppFocusRing::width / 2 + 1;
        painter.setOpacity(1);
        painter.setPen(QPen(AppFocusRing::color(dark()), AppFocusRing::width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), 6, 6);
    }
}

void CheckGroupList::paintLoading(QPainter& painter, const QRectF& rect,
                                  const CheckTreeLine& line) {
    painter.setFont(AppFont::caption());
    painter.setPen(AppPalette::textTertiary.resolve(dark()));
    const qreal left = rect.left() + loadingIndent(line.depth);
    RowText::draw(painter, QRectF(left, rect.top() + 4, rect.right() - left, rect.height() - 8),
                  loadingText_, Qt::AlignLeft | Qt::AlignVCenter);
}

void CheckGroupList::paintNode(QPainter& painter, const QRectF& rect, const CheckTreeLine& line) {
    const CheckNode& node = *line.node;
    const int depth = line.depth;
    const bool dk = dark();
    const bool stacked = style_ == CheckListStyle::stacked;
    const qreal radius = stacked ? 0 : 10;
    const QPainterPath shape = AppShape::roundedRect(rect, radius);
    // The hover fill takes the place of the resting fill as it fades in.
    const qreal hover = hoverAmount(node.id);
    if (std::optional<ColorPair> resting = rowFill(style_, depth, false)) {
        painter.fillPath(shape, resting->opacity(1 - hover).resolve(dk));
    }
    if (hover > 0) {
        painter.fillPath(shape, AppPalette::bgHover.opacity(hover).resolve(dk));
    }
    if (depth == 0) {
        if (stacked) {
            painter.fillRect(
                QRectF(rect.left(), rect.bottom() - 1 + 1, rect.width(), 1).translated(0, -1),
                AppPalette::strokeHairline.resolve(dk));
        } else if (nodes_.empty() || nodes_.front().id != node.id) {
            painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1),
                             AppPalette::strokeHairline.opacity(0.6).resolve(dk));
        }
    }

    const RowBoxes b = boxes(rect, depth, node.showsIcon);
    const bool expanded = expandedNow_.contains(node.id);
    if (node.expandable) {
        qreal angle = expanded ? 90 : 0;
        if (turning_ == node.id) {
            const qreal t = turn_->value();
            angle = expanded ? 90 * t : 90 * (1 - t);
        }
        painter.save();
        painter.translate(b.disclosure.center());
        painter.rotate(angle);
        const qreal side = AppSymbols::sideForPointSize(10);
        AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), "chevron.right"_sym,
                          AppPalette::textTertiary.resolve(dk));
        painter.restore();
    }
    const bool boxAnimates = boxChange_ && boxChange_->first == node.id && box_->value() < 1;
    TriStateCheckbox::paint(painter, b.checkbox.topLeft(), node.state, checkboxEnabled(node), dk,
                            boxAnimates ? box_->value() : 1,
                            boxAnimates ? boxChange_->second : node.state);
    if (b.icon) {
        painter.save();
        painter.setOpacity(painter.opacity() * (node.dimmed ? 0.5 : 1));
        AppIcon::paint(painter, *b.icon, icon_ ? icon_(node) : QImage(), dk);
        painter.restore();
    }

    qreal right = rect.right() - kCheckGroupListPadX;
    if (accessory_) {
        if (std::optional<Accessory> acc = accessory_(node); acc && acc->paint) {
            const QRectF box = accessoryBox(rect, acc->width);
            painter.save();
            acc->paint(painter, box, dk);
            painter.restore();
        }
    }
    if (accessoryColumn_ > 0) {
        right -= accessoryColumn_ + kCheckGroupListSpacing;
    }
    const ColorPair titleColor = node.dimmed ? AppPalette::textTertiary : AppPalette::textPrimary;
    const ColorPair subtitleColor = subtitleColorOf(node);
    const QFont tFont = titleFont(style_, depth);
    const QFont vFont = valueFont(style_, depth);
    const qreal valueWidth = RowText::width(vFont, node.valueText, true);
    const qreal cy = rect.center().y();
    const qreal titleWidth = RowText::width(tFont, node.title);
    const qreal chipsWidth = RowChips::width(node.chips);
    const bool reduceGlass = AppEnvironment::reduceGlass(this);

    if (stacked) {
        const ColorPair valueColor =
            node.dimmed ? AppPalette::textTertiary : AppPalette::textSecondary;
        const QRectF valueBox(right - valueWidth, rect.top(), valueWidth, rect.height());
        painter.setFont(vFont);
        painter.setPen(valueColor.resolve(dk));
        RowText::draw(painter, valueBox, node.valueText, Qt::AlignRight | Qt::AlignVCenter,
                      Qt::ElideRight, true);
        const qreal available = valueBox.left() - kMinSpacer - b.textLeft;
        const qreal titleLine = qMax(RowText::lineHeight(tFont), RowChips::height());
        const qreal subH = node.subtitle ? 1 + RowText::lineHeight(AppFont::caption()) : 0;
        const qreal top = cy - (titleLine + subH) / 2;
        const qreal chipsRoom = node.chips.empty() ? 0 : chipsWidth + 4;
        const qreal tw = qMax<qreal>(0, qMin(titleWidth, available - chipsRoom));
        painter.setFont(tFont);
        painter.setPen(titleColor.resolve(dk));
        RowText::draw(painter, QRectF(b.textLeft, top, tw, titleLine), node.title,
                      Qt::AlignLeft | Qt::AlignVCenter);
        if (!node.chips.empty()) {
            painter.save();
            painter.setClipRect(
                QRectF(b.textLeft, rect.top(), qMax<qreal>(0, available), rect.height()));
            RowChips::paint(painter, b.textLeft + tw + 4, top + titleLine / 2, node.chips, dk,
                            reduceGlass);
            painter.restore();
        }
        if (node.subtitle) {
            painter.setFont(subtitleFont(style_, node));
            painter.setPen(subtitleColor.resolve(dk));
            RowText::draw(painter,
                          QRectF(b.textLeft, top + titleLine + 1, qMax<qreal>(0, available),
                                 RowText::lineHeight(AppFont::caption())),
                          *node.subtitle, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        }
        return;
    }

    // Inline: title, subtitle, spacer, chips, value, accessory on one line.
    const ColorPair valueColor = node.dimmed  ? AppPalette::textTertiary
                                 : depth == 0 ? AppPalette::textPrimary
                                              : AppPalette::textSecondary;
    const qreal valueBoxWidth = qMax<qreal>(70, valueWidth);
    const QRectF valueBox(right - valueBoxWidth, rect.top(), valueBoxWidth, rect.height());
    painter.setFont(vFont);
    painter.setPen(valueColor.resolve(dk));
    RowText::draw(painter, valueBox, node.valueText, Qt::AlignRight | Qt::AlignVCenter,
                  Qt::ElideRight, true);
    qreal end = valueBox.left() - kCheckGroupListSpacing;
    if (!node.chips.empty()) {
        const qreal chipsLeft = qMax(b.textLeft, end - chipsWidth);
        painter.save();
        painter.setClipRect(QRectF(chipsLeft, rect.top(), end - chipsLeft, rect.height()));
        RowChips::paint(painter, chipsLeft, cy, node.chips, dk, reduceGlass);
        painter.restore();
        end = chipsLeft;
    }
    const qreal available = qMax<qreal>(0, end - kMinSpacer - b.textLeft);
    const qreal wantTitle = depth > 0 ? qMax<qreal>(120, titleWidth) : titleWidth;
    const qreal tw = qMin(wantTitle, available);
    painter.setFont(tFont);
    painter.setPen(titleColor.resolve(dk));
    RowText::draw(painter, QRectF(b.textLeft, rect.top(), tw, rect.height()), node.title,
                  Qt::AlignLeft | Qt::AlignVCenter);
    if (node.subtitle) {
        const qreal left = b.textLeft + tw + kCheckGroupListSpacing;
        painter.setFont(subtitleFont(style_, node));
        painter.setPen(subtitleColor.resolve(dk));
        RowText::draw(
            painter,
            QRectF(left, rect.top(), qMax<qreal>(0, end - kMinSpacer - left), rect.height()),
            *node.subtitle, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    }
}

}  // namespace tovra::ui
