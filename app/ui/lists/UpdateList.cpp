/*
 * Shows a scrolling list of updates, each row with a check box or status mark, an icon, a version
 * line, chips and notes that can fold open. One widget owns the rows, the highlight and the set of
 * notes shown in full; an inner view paints and takes the mouse, and an item model serves
 * assistive technologies, both reading the owner's rows by pointer. Row height, painting and hit
 * tests share one geometry calculation, parts. Ticks and opening notes go out through the actions
 * and show once setRows brings new rows, which resets the model and renews the size hint.
 */
#include "app/ui/lists/UpdateList.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/lists/FileTableModel.h"
#include "app/ui/lists/HighlightKeys.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/lists/UpdatePieces.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kUpdateListPadX = 12;
constexpr qreal kUpdateListPadY = 8;
constexpr qreal kUpdateListGap = 12;
// The check box of 16 and the status mark of 18 are both centred in this frame, so a row that
// changes from one to the other keeps its columns in place.
constexpr qreal kUpdateListMarkFrame = 20;
constexpr qreal kUpdateListMark = 18;
constexpr qreal kUpdateListBox = 16;
constexpr qreal kUpdateListIcon = 32;
constexpr qreal kUpdateListControl = 18;
constexpr qreal kUpdateListNotesInset = 80;
constexpr qreal kUpdateListNotesGap = 4;
constexpr qreal kUpdateListDimmed = 0.6;

QFont updateListNameFont() {
    return AppFont::withWeight(AppFont::body(), FontWeight::semibold);
}

QFont updateListMoreFont() {
    return AppFont::withWeight(AppFont::caption(), FontWeight::medium);
}

qreal updateListCaptionHeight() {
    return QFontMetricsF(AppFont::caption()).height();
}

// Both parts and paintRow call this and pair chips by index, so the order must be the same for the
// same row. The source chip is there in every row.
std::vector<CheckNode::Chip> updateListChipsOf(const UpdateListRow& row) {
    std::vector<CheckNode::Chip> out;
    if (row.adminChip) {
        out.push_back({*row.adminChip, StatusChip::Kind::neutral, "lock"_sym});
    }
    out.push_back({row.sourceChip, StatusChip::Kind::neutral, std::nullopt});
    return out;
}

// Draws the notes as plain text from `top`, wrapped at the rect's width, at most `limit` lines.
void updateListPaintNotes(QPainter& painter, const QRectF& rect, const QString& text, int limit) {
    const QFont font = AppFont::caption();
    qreal y = rect.top();
    int drawn = 0;
    for (const QString& paragraph : ExpandableNotes::lines(text)) {
        // A negative limit means no limit; the count runs over all paragraphs together.
        if (limit >= 0 && drawn >= limit) {
            break;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line needs its width before the next is created, since createLine goes on from
        // where the last one ended. At least 1 keeps a very narrow row from asking for no width.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax<qreal>(1, rect.width()));
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount() && (limit < 0 || drawn < limit); ++i) {
            QTextLine line = layout.lineAt(i);
            // With its position at the origin, the line is placed by the draw point alone, and y
            // carries on from one paragraph to the next.
            line.setPosition(QPointF(0, 0));
            line.draw(&painter, QPointF(rect.left(), y - line.y()));
            y += line.height();
            ++drawn;
        }
        if (layout.lineCount() == 0) {
            y += QFontMetricsF(font).height();
            ++drawn;
        }
    }
}

int updateListNotesLines(const QString& text, qreal width) {
    return ExpandableNotes::laidOutLines(text, AppFont::caption(), width);
}

}  // namespace

// The rows as an item model: assistive technologies read each row's name, what the row says
// and, while it can be picked, its check state.
class UpdateListItems : public QAbstractListModel {
  public:
    explicit UpdateListItems(UpdateList* list) : QAbstractListModel(list), list_(list) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(list_->rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(list_->rows_.size())) {
            return {};
        }
        const UpdateListRow& row = list_->rows_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return row.name;
            // Says what the row shows beside its name, leaving out what is empty. The status is
            // named only when the row has no check box, since the check state is reported by its
            // own role, and the notes only while they are open.
            case Qt::AccessibleDescriptionRole: {
                QStringList parts{row.from + QStringLiteral(" \u2192 ") + row.to};
                parts << row.requirement.value_or(QString()) << row.skipText.value_or(QString());
                if (row.runningLabel) {
                    parts << row.runningDetail;
                }
                parts << row.adminChip.value_or(QString()) << row.sourceChip;
                if (row.status.kind != TaskStatus::Case::pick) {
                    parts << row.status.caseName();
                }
                if (row.open && row.notes) {
                    parts << *row.notes;
                }
                parts << row.notesHint.value_or(QString());
                parts.removeAll(QString());
                return parts.join(QStringLiteral(", "));
            }
            case Qt::CheckStateRole:
                if (row.status.kind != TaskStatus::Case::pick) {
                    return {};
                }
                return row.status.pickState == CheckState::on ? Qt::Checked : Qt::Unchecked;
            default:
                return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        if (index.isValid() && index.row() < int(list_->rows_.size())) {
            const UpdateListRow& row = list_->rows_[std::size_t(index.row())];
            // The same test that paintRow uses to draw the box enabled, so what is offered here
            // matches what is seen.
            if (row.status.kind == TaskStatus::Case::pick && row.status.pickEnabled &&
                !row.dimmed) {
                f |= Qt::ItemIsUserCheckable;
            }
        }
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant&, int role) override {
        if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) {
            return false;
        }
        const QString id = list_->rows_[std::size_t(index.row())].id;
        if (list_->actions_.toggle) {
            list_->actions_.toggle(id);
        }
        return true;
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }

  private:
    UpdateList* list_;
};

// The view inside UpdateList. It keeps no rows of its own and reads them through list_, so it
// works on the state the owner has at that moment.
class UpdateListRows : public PaintedListView {
  public:
    explicit UpdateListRows(UpdateList* list)
        : PaintedListView(list), list_(list), items_(new UpdateListItems(list)) {
        setModel(items_);
    }
    void reload() {
        // A model reset can lose the scroll position, and it happens on each change of rows, so
        // the value is read before and put back after.
        const int scroll = verticalScrollBar()->value();
        items_->reload();
        verticalScrollBar()->setValue(scroll);
        bool spinning = false;
        for (const UpdateListRow& row : list_->rows_) {
            spinning = spinning || row.status.kind == TaskStatus::Case::running;
        }
        // Only a change is passed on: a second reload with a running row does not subscribe again,
        // and the clock is let go once none is running.
        if (spinning != clocked_) {
            if (spinning) {
                AppFrameClock::shared().subscribe(viewport(), 33);
            } else {
                AppFrameClock::shared().unsubscribe(viewport());
            }
            clocked_ = spinning;
        }
    }

    void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) override {
        const UpdateListRow& row = list_->rows_[std::size_t(index.row())];
        const bool dk = dark();
        painter.setRenderHint(QPainter::Antialiasing);
        if (index.row() > 0) {
            painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1),
                             AppPalette::strokeHairline.opacity(0.6).resolve(dk));
        }
        const bool highlighted = list_->highlight_ == row.id;
        // The highlight wins over hover. The fill starts 1 point down, which leaves the hairline
        // above it visible.
        if (highlighted || hoveredId() == row.id) {
            const ColorPair fill = highlighted ? AppPalette::bgSelected : AppPalette::bgHover;
            painter.fillPath(AppShape::roundedRect(rect.adjusted(0, 1, 0, 0), 10),
                             fill.resolve(dk));
        }
        // Set after the hairline and the fill, so these keep full strength and only the contents
        // fade. It is put back at the end so that it does not reach later drawing.
        painter.setOpacity(row.dimmed ? kUpdateListDimmed : 1.0);
        const UpdateList::Parts p = list_->parts(row, rect);

        if (row.status.kind == TaskStatus::Case::pick) {
            TriStateCheckbox::paint(
                painter, p.mark.center() - QPointF(kUpdateListBox / 2, kUpdateListBox / 2),
                row.status.pickState, row.status.pickEnabled && !row.dimmed, dk);
        } else {
            const QRectF square(p.mark.center() - QPointF(kUpdateListMark / 2, kUpdateListMark / 2),
                                QSizeF(kUpdateListMark, kUpdateListMark));
            TaskStatusMark::paint(
                painter, square, row.status.kind, dk,
                TaskStatusMark::spinnerAngle(!animates(), AppFrameClock::referenceSeconds()));
        }
        AppIcon::paint(painter, p.icon, row.icon, dk);

        const QFont name = updateListNameFont();
        const qreal nameH = QFontMetricsF(name).height();
        const qreal capH = updateListCaptionHeight();
        // Centres the two lines as one block: with a name height of 16 and a caption height of 14
        // the block is 32 and starts 16 above the middle.
        const qreal top = p.texts.center().y() - (nameH + 2 + capH) / 2;
        painter.setFont(name);
        painter.setPen(AppPalette::textPrimary.resolve(dk));
        RowText::draw(painter, QRectF(p.texts.left(), top, p.texts.width(), nameH), row.name,
                      Qt::AlignLeft | Qt::AlignVCenter);
        // The version line: the change, then what the row must say beside it.
        const qreal lineY = top + nameH + 2 + capH / 2;
        painter.save();
        // VersionChange::paint is given no width, so this clip is what keeps a long version out of
        // the dot and chips at the right.
        painter.setClipRect(QRectF(p.texts.left(), lineY - capH, p.texts.width(), 2 * capH));
        VersionChange::paint(painter, p.texts.left(), lineY, row.from, row.to, dk);
        qreal x = p.texts.left() + VersionChange::width(row.from, row.to) + 8;
        auto say = [&](const QString& text, const ColorPair& color) {
            if (x >= p.texts.right()) {
                return;
            }
            painter.setFont(AppFont::caption());
            painter.setPen(color.resolve(dk));
            const QRectF cell(x, lineY - capH / 2, p.texts.right() - x, capH);
            RowText::draw(painter, cell, text, Qt::AlignLeft | Qt::AlignVCenter);
            // Moves on by the full text width even if the text was cut, so whatever follows a cut
            // text is skipped. With the right edge at 300 and x at 250, a text of 80 is drawn in
            // 50, x becomes 338, and the next call returns at once.
            x += RowText::width(AppFont::caption(), text) + 8;
        };
        if (row.requirement) {
            say(*row.requirement, AppPalette::textTertiary);
        }
        if (row.skipText) {
            say(*row.skipText, AppPalette::textSecondary);
        }
        painter.restore();

        if (p.dot) {
            RunningDot::paint(painter, *p.dot, row.runningLabel, dk);
        }
        const std::vector<CheckNode::Chip> chips = updateListChipsOf(row);
        for (std::size_t i = 0; i < chips.size() && i < p.chips.size(); ++i) {
            RowChips::paint(painter, p.chips[i].left(), p.chips[i].center().y(), {chips[i]}, dk,
                            false);
        }
        if (p.notesControl) {
            const bool link = row.notesControl == UpdateListRow::Notes::link;
            const QRectF c = *p.notesControl;
            const qreal side = AppSymbols::sideForPointSize(13);
            painter.save();
            // Draws around the control's centre, so the quarter turn of an open row's chevron
            // leaves it in place. A link has nothing to unfold and does not turn.
            painter.translate(c.center());
            if (row.open && !link) {
                painter.rotate(90);
            }
            AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side),
                              link ? "arrow.up.right.square"_sym : "chevron.right"_sym,
                              AppPalette::textTertiary.resolve(dk));
            painter.restore();
        }
        if (p.notesBody && row.notes) {
            painter.setFont(AppFont::caption());
            painter.setPen(AppPalette::textSecondary.resolve(dk));
            // parts reserved the height with the same test; a different limit here would draw past
            // the body or leave it partly empty.
            const bool all = list_->notesExpanded(row.id);
            updateListPaintNotes(painter, *p.notesBody, *row.notes,
                                 all ? -1 : UpdateList::notesLineLimit);
            if (p.moreButton) {
                painter.setFont(updateListMoreFont());
                painter.setPen(AppPalette::textSecondary.resolve(dk));
                RowText::draw(painter, *p.moreButton, all ? list_->lessLabel_ : list_->moreLabel_,
                              Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
        painter.setOpacity(1.0);
    }

    // A list view asks for room for its scroll bars at the least; this one never shows them,
    // and a list of one row is as tall as that row.
    QSize minimumSizeHint() const override { return {0, qCeil(UpdateList::mainHeight)}; }

    QSize rowSize(const QModelIndex& index) const override {
        const qreal width = viewport()->width() > 0 ? viewport()->width() : 600;
        return {1, qCeil(list_->rowHeight(list_->rows_[std::size_t(index.row())], width))};
    }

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
        // A copy, since the actions may bring new rows while it is still in use.
        const UpdateListRow row = list_->rows_[std::size_t(index.row())];
        if (event->type() == QEvent::MouseButtonPress) {
            list_->highlight_ = row.id;
            // Focus goes to UpdateList and not to this view, because the keys are handled there.
            list_->setFocus(Qt::MouseFocusReason);
            viewport()->update();
            return true;
        }
        // A double click does nothing itself; the release after it acts like any other, so a row
        // is toggled a second time.
        if (event->type() != QEvent::MouseButtonRelease) {
            return true;
        }
        const UpdateList::Parts p = list_->parts(row, rect);
        const QPointF at = mouse->position();
        // The hit area is 4 points larger on each side, 26 for a control of 18. The control and
        // the more button are tested before the row, or a click on them would count as one on the
        // row.
        if (p.notesControl && p.notesControl->adjusted(-4, -4, 4, 4).contains(at)) {
            if (list_->actions_.notes) {
                list_->actions_.notes(row.id);
            }
        } else if (p.moreButton && p.moreButton->contains(at)) {
            list_->flipExpanded(row.id);
        } else if (list_->actions_.toggle) {
            // The whole row takes the click; the screen ignores rows that cannot be picked.
            list_->actions_.toggle(row.id);
        }
        return true;
    }

    void resizeEvent(QResizeEvent* event) override {
        PaintedListView::resizeEvent(event);
        // Open notes wrap anew at another width.
        if (std::any_of(list_->rows_.begin(), list_->rows_.end(),
                        [](const UpdateListRow& r) { return r.open; })) {
            scheduleDelayedItemsLayout();
        }
    }

  protected:
    QString rowId(const QModelIndex& index) const override {
        return list_->rows_[std::size_t(index.row())].id;
    }
    std::vector<CheckNodeMenuAction> rowMenu(const QModelIndex& index) const override {
        return list_->actions_.menu
                   ? list_->actions_.menu(list_->rows_[std::size_t(index.row())].id)
                   : std::vector<CheckNodeMenuAction>{};
    }

  private:
    UpdateList* list_;
    UpdateListItems* items_;
    bool clocked_ = false;
};

UpdateList::UpdateList(std::vector<UpdateListRow> rows, QString moreLabel, QString lessLabel,
                       Actions actions, QWidget* parent)
    : QWidget(parent),
      moreLabel_(std::move(moreLabel)),
      lessLabel_(std::move(lessLabel)),
      actions_(std::move(actions)),
      list_(new UpdateListRows(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(list_);
    setFocusPolicy(Qt::TabFocus);  // clicks take focus themselves
    setRows(std::move(rows));
}

UpdateList::~UpdateList() = default;

void UpdateList::setRows(std::vector<UpdateListRow> rows) {
    rows_ = std::move(rows);
    // Notes start cut to their lines each time they open.
    for (auto it = expanded_.begin(); it != expanded_.end();) {
        // Runs against the new rows, so an id is dropped both when its row has closed and when it
        // has gone.
        const bool open = std::any_of(rows_.begin(), rows_.end(), [&](const UpdateListRow& r) {
            return r.id == *it && r.open;
        });
        it = open ? std::next(it) : expanded_.erase(it);
    }
    list_->reload();
    updateGeometry();
}

qreal UpdateList::rowHeight(const UpdateListRow& row, qreal width) const {
    if (!row.open) {
        return mainHeight;  // the common case, asked for every row on each layout
    }
    // parts lays everything out from the top, so the 10000 is only a height that is not read. With
    // caption lines of 14 and three lines of notes without a button, the notes run from 8 + 32 + 4
    // = 44 to 86, and the row is 94 high.
    const Parts p = parts(row, QRectF(0, 0, width, 10000));
    if (!p.notesBody) {
        return mainHeight;
    }
    return (p.moreButton ? p.moreButton->bottom() : p.notesBody->bottom()) + kUpdateListPadY;
}

bool UpdateList::notesAreLong(const QString& notes, qreal width) {
    // The wrapped lines are counted only if isLong says no. Because of that count the answer
    // depends on the width, so the button can come and go as the list is resized.
    return ExpandableNotes::isLong(notes, notesLineLimit) ||
           updateListNotesLines(notes, width) > notesLineLimit;
}

// Fixed parts are placed inwards from both edges, and the texts get what is left between. For a
// rect 600 wide at x 0, the mark is at 12 to 32, the icon at 44 to 76 and the notes control at 570
// to 588; a chip of 50 then lies at 508 to 558.
UpdateList::Parts UpdateList::parts(const UpdateListRow& row, const QRectF& rect) const {
    Parts p;
    const QRectF inner =
        rect.adjusted(kUpdateListPadX, kUpdateListPadY, -kUpdateListPadX, -kUpdateListPadY);
    const qreal mainTop = inner.top();
    // Counted from the top and not from the rect's middle, so the main line stays put when open
    // notes make the row taller.
    const qreal cy = mainTop + kUpdateListIcon / 2;
    qreal left = inner.left();
    p.mark =
        QRectF(left, cy - kUpdateListMarkFrame / 2, kUpdateListMarkFrame, kUpdateListMarkFrame);
    left += kUpdateListMarkFrame + kUpdateListGap;
    p.icon = QRectF(left, cy - kUpdateListIcon / 2, kUpdateListIcon, kUpdateListIcon);
    left += kUpdateListIcon + kUpdateListGap;
    qreal right = inner.right();
    if (row.notesControl != UpdateListRow::Notes::none) {
        p.notesControl = QRectF(right - kUpdateListControl, cy - kUpdateListControl / 2,
                                kUpdateListControl, kUpdateListControl);
        right -= kUpdateListControl + kUpdateListGap;
    }
    const std::vector<CheckNode::Chip> chips = updateListChipsOf(row);
    std::vector<QRectF> placed;
    // Goes from the last chip to the first because room is taken from the right edge; inserting at
    // the front restores the order that paintRow pairs by index.
    for (auto it = chips.rbegin(); it != chips.rend(); ++it) {
        const qreal w = RowChips::width({*it});
        placed.insert(placed.begin(),
                      QRectF(right - w, cy - RowChips::height() / 2, w, RowChips::height()));
        right -= w + kUpdateListGap;
    }
    p.chips = std::move(placed);
    if (row.runningLabel) {
        const qreal w = RunningDot::width(row.runningLabel);
        p.dot = QRectF(right - w, cy - updateListCaptionHeight() / 2, w, updateListCaptionHeight());
        right -= w + kUpdateListGap;
    }
    // The last part placed at the right has already taken a gap of 12 off; it is given back and 8
    // taken instead. With a chip starting at 508, right is 496 and the texts run from 88 to 500, 8
    // short of the chip. A row without room gets width 0, not less.
    p.texts =
        QRectF(left, mainTop, qMax<qreal>(0, right - 8 + kUpdateListGap - left), kUpdateListIcon);
    if (row.open && row.notes && row.notesControl == UpdateListRow::Notes::inline_) {
        const qreal width = qMax<qreal>(1, inner.width() - kUpdateListNotesInset);
        const int lines = updateListNotesLines(*row.notes, width);
        const int shown = notesExpanded(row.id) ? lines : qMin(lines, notesLineLimit);
        const qreal top = mainTop + kUpdateListIcon + kUpdateListNotesGap;
        p.notesBody = QRectF(inner.left() + kUpdateListNotesInset, top, width,
                             shown * QFontMetricsF(AppFont::caption()).height());
        // The button stays while the notes are expanded, since it is also the way back; its label,
        // and so its width, changes with the state.
        if (notesAreLong(*row.notes, width)) {
            const QString label = notesExpanded(row.id) ? lessLabel_ : moreLabel_;
            p.moreButton = QRectF(p.notesBody->left(), p.notesBody->bottom() + kUpdateListNotesGap,
                                  RowText::width(updateListMoreFont(), label) + 1,
                                  QFontMetricsF(updateListMoreFont()).height());
        }
    }
    return p;
}

QRectF UpdateList::rowRect(int row) const {
    const QRect r = list_->visualRect(list_->model()->index(row, 0));
    return QRectF(r.translated(list_->viewport()->mapTo(this, QPoint(0, 0))));
}

QWidget* UpdateList::rowsViewport() const {
    return list_->viewport();
}

QSize UpdateList::sizeHint() const {
    const qreal width = list_->viewport()->width() > 0 ? list_->viewport()->width() : 600;
    qreal height = 0;
    for (const UpdateListRow& row : rows_) {
        // Rounded up row by row as rowSize does, so the sum matches the heights the view is given.
        height += qCeil(rowHeight(row, width));
        if (height > 4000) {
            break;  // far past any room: the rows scroll
        }
    }
    return {600, int(qMax<qreal>(height, mainHeight))};
}

void UpdateList::flipExpanded(const QString& id) {
    // erase returns how many it removed: 0 means the notes were cut, so they are now expanded. The
    // row's height can change either way, hence the reload.
    if (!expanded_.erase(id)) {
        expanded_.insert(id);
    }
    list_->reload();
    updateGeometry();
}

void UpdateList::move(int step) {
    std::vector<QString> ids;
    ids.reserve(rows_.size());
    for (const UpdateListRow& row : rows_) {
        ids.push_back(row.id);
    }
    highlight_ = FileTableRules::moved(highlight_, step, ids);
    if (highlight_) {
        const auto found = std::find(ids.begin(), ids.end(), *highlight_);
        list_->scrollTo(list_->model()->index(int(found - ids.begin()), 0));
    }
    list_->viewport()->update();
}

// Null without a highlight or when its row has gone, as setRows leaves highlight_ alone. The
// pointer leads into rows_ and holds only until the next setRows.
const UpdateListRow* UpdateList::highlighted() const {
    if (!highlight_) {
        return nullptr;
    }
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [this](const UpdateListRow& r) { return r.id == *highlight_; });
    return it == rows_.end() ? nullptr : &*it;
}

bool UpdateList::space() {
    const UpdateListRow* row = highlighted();
    if (row == nullptr || !actions_.toggle) {
        return false;
    }
    const QString id = row->id;  // the callback may hand the list new rows
    actions_.toggle(id);
    return true;
}

// Returns whether the key was used. One action serves both opening and closing and is not told
// which, so inline notes send it only when the row is not yet as asked: on open notes Right
// returns false and Left calls it.
bool UpdateList::openNotes(bool open) {
    const UpdateListRow* row = highlighted();
    if (row == nullptr || !actions_.notes) {
        return false;
    }
    // Right asks for notes that are a link as a press on its control does; Left has nothing
    // to close there.
    const bool opens =
        row->notesControl == UpdateListRow::Notes::link
            ? open
            : row->notesControl == UpdateListRow::Notes::inline_ && row->open != open;
    if (!opens) {
        return false;
    }
    const QString id = row->id;
    actions_.notes(id);
    return true;
}

// Inline notes are given whether open or not, and may be absent; for a link it is the link itself.
std::optional<QString> UpdateList::notesToCopy(const UpdateListRow& row) {
    switch (row.notesControl) {
        case UpdateListRow::Notes::inline_:
            return row.notes;
        case UpdateListRow::Notes::link:
            return row.notesLink;
        case UpdateListRow::Notes::none:
            break;
    }
    return std::nullopt;
}

void UpdateList::copyToClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

bool UpdateList::copyNotes() {
    const UpdateListRow* row = highlighted();
    const std::optional<QString> text = row ? notesToCopy(*row) : std::nullopt;
    if (!text) {
        return false;  // the clipboard keeps what it held
    }
    copyToClipboard(*text);
    return true;
}

void UpdateList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) &&
        event->modifiers() == Qt::NoModifier) {
        // A held Right would open the page once per repeat.
        const UpdateListRow* row = highlighted();
        // Accepted without acting, so the repeat does not travel on to the parent either.
        if (event->isAutoRepeat() && row != nullptr &&
            row->notesControl == UpdateListRow::Notes::link) {
            event->accept();
            return;
        }
        if (openNotes(event->key() == Qt::Key_Right)) {
            event->accept();
            return;
        }
    }
    if (event->matches(QKeySequence::Copy)) {
        if (copyNotes()) {
            event->accept();
        } else {
            // Ignored, so the key can reach a parent widget that has its own use for Copy.
            event->ignore();
        }
        return;
    }
    // Space ticks here (the list previews nothing); Ctrl+Space, the tick key of the lists
    // whose Space previews, ticks too, so one key ticks in every check list.
    handleHighlightKeys(
        event, true, Qt::Key_Up, Qt::Key_Down, [this](int step) { move(step); },
        [this] { return space(); }, [this] { return space(); });
}

}  // namespace tovra::ui
