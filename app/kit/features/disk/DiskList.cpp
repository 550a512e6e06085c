/*
 * Shows the browsed folder's rows as a painted list and turns mouse and keys into calls on the
 * owner's actions. The owner passes rows, ticks and highlight in through show or setMarks; the
 * list keeps copies of the marks and never changes them itself. A click or key calls an action,
 * and the result appears when the owner passes the new marks back. The model serves the row texts
 * and tick states to Qt and accessibility, while paintRow draws straight from the nodes. Ticks and
 * highlight are matched by path, so they survive a new order of rows.
 */
#include "app/kit/features/disk/DiskList.h"

#include "app/ui/lists/HighlightKeys.h"

#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/kit/engine/PathText.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::kit {

namespace P = ui::AppPalette;
using ui::operator""_sym;

namespace {
// Fixed height for each row; the offsets in paintRow are laid out for it.
constexpr qreal diskRowHeight = 48;
}

// Takes a new shared row list with the least disturbance to the view. A null list counts as empty,
// so rows_ can be dereferenced afterwards without a test.
void DiskListModel::setRows(std::shared_ptr<const DiskStore::RowList> rows) {
    if (!rows)
        rows = std::make_shared<const DiskStore::RowList>();
    if (rows == rows_)
        return;
    // The same paths in the same order mean that just sizes or states may differ. Announcing
    // changed data then keeps the scroll position and current row, which a model reset would lose.
    if (rows->size() == rows_->size() &&
        std::equal(rows->begin(), rows->end(), rows_->begin(),
                   [](const auto& a, const auto& b) { return a->path == b->path; })) {
        rows_ = std::move(rows);
        // An empty list has no first or last index to announce.
        if (!rows_->empty())
            emit dataChanged(index(0), index(static_cast<int>(rows_->size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int DiskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

// Supplies the spoken text, the tooltip and the tick state; callbacks that are not set simply
// leave their part out.
QVariant DiskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_->size()))
        return {};
    const auto& n = *(*rows_)[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        // A byte that is not text is read as U+FFFD: the bridge would send its lossless form
        // as "?".
        QString text =
            readablePath(n.name) + QStringLiteral(", ") + (valueText ? valueText(n) : QString());
        if (const QString why = unread ? unread(n) : QString(); !why.isEmpty())
            text += QStringLiteral(", ") + why;
        return text;
    }
    if (role == Qt::ToolTipRole) {
        // The reason a size is not whole goes on a second line under the full path.
        if (const QString why = unread ? unread(n) : QString(); !why.isEmpty())
            return readablePath(n.path) + QLatin1Char('\n') + why;
        return readablePath(n.path);
    }
    if (role == Qt::CheckStateRole)
        return isChecked && isChecked(n) ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags DiskListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_->size()))
        return Qt::NoItemFlags;
    // Rows are not selectable: the highlight is a path kept by the list, not a Qt selection.
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

// Lets assistive technology tick a row. The value passed in is ignored and the row is toggled
// through the owner, so no change is announced here; marksChanged does that when the new ticks
// arrive.
bool DiskListModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() ||
        index.row() >= static_cast<int>(rows_->size()) || !toggle)
        return false;
    toggle(row(index.row()));
    return true;
}

// Announces the tick role alone, since texts and sizes are unchanged.
void DiskListModel::marksChanged() {
    if (!rows_->empty())
        emit dataChanged(index(0), index(static_cast<int>(rows_->size()) - 1),
                         {Qt::CheckStateRole});
}

DiskList::DiskList(Actions actions, QWidget* parent)
    : PaintedListView(parent), actions_(std::move(actions)) {
    setModel(&model_);
    setUniformItemSizes(true);
    setFocusPolicy(Qt::StrongFocus);
    // Reads checked_ at the time of the call, so the model follows the marks without a copy of its
    // own.
    model_.isChecked = [this](const DiskStore::Node& n) { return checked_.count(n.path) > 0; };
    model_.toggle = [this](const DiskStore::Node& n) {
        if (actions_.toggle)
            actions_.toggle(n.path);
    };
}

// Replaces rows and marks together. The marks are stored before setRows, because its signals can
// make listeners read tick states at once.
void DiskList::show(std::shared_ptr<const DiskStore::RowList> rows, qint64 maxBytes,
                    std::set<QString> checked, std::optional<QString> highlighted) {
    maxBytes_ = maxBytes;
    checked_ = std::move(checked);
    highlighted_ = std::move(highlighted);
    model_.setRows(std::move(rows));
    viewport()->update();
}

// Updates the marks while the rows stay as they are; equal marks cost no repaint.
void DiskList::setMarks(const std::set<QString>& checked,
                        const std::optional<QString>& highlighted) {
    if (checked == checked_ && highlighted == highlighted_)
        return;
    // Compared before checked_ is overwritten; a highlight moving alone then repaints without
    // announcing ticks.
    const bool ticks = checked != checked_;
    checked_ = checked;
    highlighted_ = highlighted;
    if (ticks)
        model_.marksChanged();
    viewport()->update();
}

// Share of the largest row for the size bar, or nothing when the size is provisional, unavailable
// or unknown. With a maximum of 1000, 250 bytes give 0.25; negative bytes count as 0.
std::optional<double> DiskList::fraction(const DiskStore::Node& n, qint64 maxBytes) {
    if (maxBytes <= 0 || n.provisional || n.state == DiskStore::SizeState::unavailable || !n.bytes)
        return std::nullopt;
    return static_cast<double>(std::max<qint64>(*n.bytes, 0)) / static_cast<double>(maxBytes);
}

// Picks a theme icon for a path that exists, trying the exact type, then its generic icon, then
// plain text. A missing path, or a theme with none of these, gets the built-in folder or document
// symbol.
DiskList::FileIcon DiskList::fileIcon(const QString& path, bool isDir) {
    const QFileInfo info(path);
    if (info.exists()) {
        ui::AppSymbols::ensureTheme();
        QStringList names;
        if (info.isDir()) {
            names << QStringLiteral("folder");
        } else {
            // By the name alone: reading every listed file to learn its type would cost a read
            // per row on each paint.
            const QMimeType type =
                QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
            names << type.iconName() << type.genericIconName() << QStringLiteral("text-x-generic");
        }
        for (const QString& name : names)
            if (!name.isEmpty() && QIcon::hasThemeIcon(name))
                return {name, {}};
    }
    return {{}, isDir ? "folder.fill"_sym : "doc.fill"_sym};
}

// The checkbox square, 16 by 16 and centred vertically. Painting and hit testing both use it and
// must pass a row inset by the same amounts.
QRectF DiskList::boxRect(const QRectF& row) {
    return {row.left() + 10, row.center().y() - 8, 16, 16};
}

QSize DiskList::rowSize(const QModelIndex&) const {
    return {viewport()->width(), static_cast<int>(diskRowHeight)};
}

QString DiskList::rowId(const QModelIndex& index) const {
    return model_.row(index.row()).path;
}

std::vector<ui::CheckNodeMenuAction> DiskList::rowMenu(const QModelIndex& index) const {
    if (!actions_.menu)
        return {};
    return actions_.menu(model_.row(index.row()));
}

// Draws one row from left to right: highlight, checkbox, icon, title with subtitle, then the size
// above its bar. The size is measured first because the title gets the width it leaves.
void DiskList::paintRow(QPainter& p, const QRectF& rect, const QModelIndex& index) {
    const auto& n = model_.row(index.row());
    const bool isDark = dark();
    const QRectF row = rect.adjusted(4, 1, -4, -1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = highlighted_ && *highlighted_ == n.path;
    // The highlight wins over hover; hover fades in by its current amount.
    if (lit || hoverAmount(n.path) > 0) {
        QPainterPath shape;
        shape.addRoundedRect(row, 10, 10);
        QColor fill = lit ? P::accentConfirm.resolve(isDark) : P::bgHover.resolve(isDark);
        if (lit)
            fill.setAlphaF(0.16);
        else
            fill.setAlphaF(fill.alphaF() * hoverAmount(n.path));
        p.fillPath(shape, fill);
    }
    ui::TriStateCheckbox::paint(p, boxRect(row).topLeft(),
                                checked_.count(n.path) ? ui::CheckState::on : ui::CheckState::off,
                                true, isDark);
    const QRectF iconBox(row.left() + 34, row.center().y() - 11, 22, 22);
    const FileIcon icon = fileIcon(n.path, n.isDir);
    if (!icon.themeName.isEmpty()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QIcon::fromTheme(icon.themeName).paint(&p, iconBox.toRect());
    } else {
        ui::AppSymbols::paint(p, iconBox, icon.symbol,
                              (n.isDir ? P::accentInfo : P::textTertiary).resolve(isDark));
    }

    const QString value = model_.valueText ? model_.valueText(n) : QString();
    QFont valueFont = ui::AppFont::body();
    const qreal valueWidth = ui::RowText::width(valueFont, value, true) + 4;
    const qreal textLeft = iconBox.right() + 10;
    const qreal textRight = row.right() - valueWidth - 12;
    const QString subtitle = model_.subtitle ? model_.subtitle(n) : QString();
    QFont title = ui::AppFont::body();
    title.setWeight(QFont::Medium);
    p.setFont(title);
    p.setPen(P::textPrimary.resolve(isDark));
    // Without a subtitle the 18-point title is centred. With one, in a 46-point inset row, the
    // title covers 5 to 23 and the subtitle 24 to 40.
    const qreal top = subtitle.isEmpty() ? row.center().y() - 9 : row.top() + 5;
    ui::RowText::draw(p, QRectF(textLeft, top, textRight - textLeft, 18), n.name,
                      Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    if (!subtitle.isEmpty()) {
        p.setFont(ui::AppFont::caption());
        p.setPen(P::textSecondary.resolve(isDark));
        ui::RowText::draw(p, QRectF(textLeft, top + 19, textRight - textLeft, 16), subtitle,
                          Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    }
    p.setFont(valueFont);
    p.setPen(P::textSecondary.resolve(isDark));
    ui::RowText::draw(p, QRectF(row.right() - valueWidth - 8, row.top() + 5, valueWidth, 18), value,
                      Qt::AlignRight | Qt::AlignVCenter, Qt::ElideNone, true);
    // Rows without a usable size get no bar at all, which sets them apart from a size of zero.
    if (const auto share = fraction(n, maxBytes_)) {
        const QRectF track(row.right() - valueWidth - 8, row.top() + 29, valueWidth, 4);
        QPainterPath t;
        t.addRoundedRect(track, 2, 2);
        p.fillPath(t, P::bgSubtle.resolve(isDark));
        QRectF fill = track;
        // At least 3 points wide so that a tiny share stays visible: 0.01 of an 80-point track
        // would be 0.8 and is drawn as 3. The clamp keeps a size above the maximum inside the
        // track.
        fill.setWidth(std::max(3.0, track.width() * std::clamp(*share, 0.0, 1.0)));
        QPainterPath f;
        f.addRoundedRect(fill, 2, 2);
        p.fillPath(f, (lit ? P::accentConfirm : P::accentInfo).resolve(isDark));
    }
    p.restore();
}

// Handles left-button events and returns whether the row used them. A click acts on release; the
// press is merely claimed.
bool DiskList::rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) {
    const auto& n = model_.row(index.row());
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse || mouse->button() != Qt::LeftButton)
        return false;
    // The same inset as in paintRow, so the clickable box lies where it is drawn.
    const QRectF row = rect.adjusted(4, 1, -4, -1);
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (actions_.open)
            actions_.open(n);
        return true;
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return event->type() == QEvent::MouseButtonPress;
    setFocus(Qt::MouseFocusReason);
    // Six extra points on each side make the target 28 by 28, easier to hit than the drawn box. A
    // click there toggles the tick and leaves the highlight alone.
    if (boxRect(row).adjusted(-6, -6, 6, 6).contains(mouse->position())) {
        if (actions_.toggle)
            actions_.toggle(n.path);
    } else if (actions_.highlight) {
        actions_.highlight(n.path);
    }
    return true;
}

// Maps Return, Enter, Right and Ctrl+Down to open, and Left and Ctrl+Up to back. The keypad flag
// is removed first, otherwise the keypad's Enter and arrows would count as modified keys.
DiskList::BrowseKey DiskList::browseKey(const QKeyEvent& event) {
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (mods == Qt::NoModifier) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Right)
            return BrowseKey::open;
        if (key == Qt::Key_Left)
            return BrowseKey::back;
    }
    if (mods == Qt::ControlModifier) {
        if (key == Qt::Key_Down)
            return BrowseKey::open;
        if (key == Qt::Key_Up)
            return BrowseKey::back;
    }
    return BrowseKey::none;
}

void DiskList::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event))
        PaintedListView::keyPressEvent(event);
}

// Shared by the list and the treemap, whose event filter passes its key presses here. Highlight
// keys are tried first, then the browsing keys; false leaves the key to the caller.
bool DiskList::handleKey(QKeyEvent* event) {
    const auto& rows = model_.rows();
    // Finds the highlighted path's row, or -1 when nothing is highlighted or the path is not among
    // the rows, for instance filtered out by a search.
    auto at = [&]() -> int {
        for (std::size_t i = 0; highlighted_ && i < rows.size(); ++i)
            if (rows[i]->path == *highlighted_)
                return static_cast<int>(i);
        return -1;
    };
    ui::handleHighlightKeys(
        event, true, Qt::Key_Up, Qt::Key_Down,
        [&](int step) {
            if (rows.empty() || !actions_.highlight)
                return;
            const int from = at();
            // Without a highlighted row, down starts at the first row and up at the last.
            // Otherwise the step stops at the ends: from row 4 of five, one step down stays at 4.
            const int to = from < 0 ? (step > 0 ? 0 : static_cast<int>(rows.size()) - 1)
                                    : std::clamp(from + step, 0, static_cast<int>(rows.size()) - 1);
            actions_.highlight(rows[static_cast<std::size_t>(to)]->path);
            // The current index follows, so that a screen reader reads the row moved to.
            setCurrentIndex(model_.index(to));
            scrollTo(model_.index(to));
        },
        [&] {
            if (!highlighted_ || !actions_.space)
                return false;
            actions_.space();
            return true;
        },
        [&] {
            // A highlight outside the shown rows is not toggled, so the key cannot tick an item
            // the list does not show.
            const int row = at();
            if (row < 0 || !actions_.toggle)
                return false;
            actions_.toggle(rows[static_cast<std::size_t>(row)]->path);
            return true;
        });
    // The accepted flag tells whether the highlight keys used the event.
    if (event->isAccepted())
        return true;
    switch (browseKey(*event)) {
        case BrowseKey::open: {
            // The highlighted row, else the keyboard's row, which a screen reader reads as the
            // focused one.
            int row = at();
            // The current row stands in only while the list itself has focus; a key coming from
            // the treemap must not open a row the user is not on.
            if (row < 0 && hasFocus() && currentIndex().isValid())
                row = currentIndex().row();
            // A file or another tab's row opens nothing; the key is used all the same, so a
            // Return meant for the folder never presses a button of the window instead.
            if (row >= 0 && actions_.open)
                actions_.open(*rows[static_cast<std::size_t>(row)]);
            event->accept();
            return true;
        }
        // Used even without a back action, like the open keys, so it goes no further.
        case BrowseKey::back:
            if (actions_.back)
                actions_.back();
            event->accept();
            return true;
        case BrowseKey::none:
            break;
    }
    return false;
}

}  // namespace tovra::kit
