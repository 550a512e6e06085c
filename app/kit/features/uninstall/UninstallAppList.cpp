/*
 * Shows the store's visible apps as painted rows and turns clicks and keys into callbacks that the
 * panel routes to the store. The store holds the ticks, the highlight and the filter; the model
 * holds only a copy of the visible apps, so that row numbers stay those the view was last told of.
 * After a change refresh() carries the result back: it updates the chips, reloads the model,
 * follows the highlight if the list has focus, and shows or hides the line for an empty list.
 * Painting and row heights both come from the same rowLook(), with the time of the last reload.
 */
#include "app/kit/features/uninstall/UninstallAppList.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/uninstall/UninstallScreenModel.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/lists/CheckRow.h"
#include "app/ui/lists/HighlightKeys.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace {

using Store = UninstallStore;
namespace USM = UninstallScreen;

constexpr int kListPadding = 4;  // around the rows, inside the panel

QString listText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

}  // namespace

// ---- model -----------------------------------------------------------------------------------

UninstallAppModel::UninstallAppModel(const UninstallStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(store) {}

// Rows are compared by path and order alone. When an app's size or name changes, its row stays and
// dataChanged is sent; when an app appears, goes or moves, the model is reset, which also drops
// the view's current index.
void UninstallAppModel::reload(const QDateTime& now) {
    now_ = now;
    std::vector<Store::App> apps = store_.visibleApps();
    // The sizes are compared first because std::equal with three iterators reads as many elements
    // from apps_ as apps has, and would run past the end of a shorter one.
    const bool same = apps.size() == apps_.size() &&
                      std::equal(apps.begin(), apps.end(), apps_.begin(),
                                 [](const auto& a, const auto& b) { return a.path == b.path; });
    if (same) {
        // The copies are replaced even though the paths match, as their other fields may have
        // changed. An empty list has no first and last row to report.
        apps_ = std::move(apps);
        if (!apps_.empty())
            emit dataChanged(index(0), index(int(apps_.size()) - 1));
        return;
    }
    beginResetModel();
    apps_ = std::move(apps);
    endResetModel();
}

// A path that the search or the filter hides has no row, so a highlighted app can give nullopt
// here.
std::optional<int> UninstallAppModel::rowOf(const QString& path) const {
    for (std::size_t i = 0; i < apps_.size(); ++i)
        if (apps_[i].path == path)
            return int(i);
    return std::nullopt;
}

int UninstallAppModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: rows have no children of their own.
    return parent.isValid() ? 0 : int(apps_.size());
}

QVariant UninstallAppModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(apps_.size()))
        return {};
    const Store::App& a = apps_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return a.name;
        case Qt::AccessibleDescriptionRole: {
            const ui::CheckRowLook look = USM::rowLook(store_, a, now_);
            // The parts come from the look that is painted. Empty ones are removed before joining,
            // so a subtitle "A", no chips, a value "B" and no caption read as "A, B" with no stray
            // comma.
            QStringList parts{look.subtitle.value_or(QString())};
            for (const auto& chip : look.chips)
                parts << chip.text;
            parts << look.valueText << look.caption.value_or(QString());
            parts.removeAll(QString());
            return parts.join(QStringLiteral(", "));
        }
        case Qt::ToolTipRole:
            if (auto help = USM::rowHelp(a))
                return *help;
            return {};
        case Qt::CheckStateRole:
            // An empty value tells Qt that the row has no check box, in step with flags(), which
            // leaves out Qt::ItemIsUserCheckable for the same apps.
            if (a.isProtected)
                return {};
            return store_.checked().count(a.path) ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

Qt::ItemFlags UninstallAppModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= int(apps_.size()))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!apps_[std::size_t(index.row())].isProtected)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// The value passed in is not read: the callback gets only the path. No dataChanged is sent from
// here either; it comes from reload() once the screen refreshes after the store's change.
bool UninstallAppModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(apps_.size()) ||
        apps_[std::size_t(index.row())].isProtected || !toggle)
        return false;
    toggle(apps_[std::size_t(index.row())].path);
    return true;
}

// ---- list ------------------------------------------------------------------------------------

UninstallAppList::UninstallAppList(const UninstallStore& store, Actions actions, QWidget* parent)
    : PaintedListView(parent), store_(store), actions_(std::move(actions)), model_(store) {
    setModel(&model_);
    setFocusPolicy(Qt::StrongFocus);
    setViewportMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    setSpacing(1);  // rows stand 2 points apart
    setAccessibleName(listText("uninstall.appList"));
    // The highlighted row shows where the keyboard is.
    ui::AppFocusRing::setDrawsOwnFocus(this, true);
    model_.toggle = [this](const QString& path) {
        if (actions_.toggle)
            actions_.toggle(path);
    };
}

void UninstallAppList::refresh(const QDateTime& now) {
    // The reload comes first, since followHighlight() looks the highlighted path up in the model's
    // copy.
    model_.reload(now);
    if (hasFocus())
        followHighlight();
    viewport()->update();
}

// With no highlight, or one that is filtered out, the current row and the scroll position are left
// as they are.
void UninstallAppList::followHighlight() {
    const auto& h = store_.highlighted();
    if (const auto row = h ? model_.rowOf(*h) : std::nullopt) {
        if (currentIndex().row() != *row)
            setCurrentIndex(model_.index(*row));
        scrollTo(model_.index(*row));
    }
}

QSize UninstallAppList::rowSize(const QModelIndex& index) const {
    // The spacing lies on both sides of a row, so a viewport 300 wide gives rows of 298.
    const int width = viewport()->width() - 2 * spacing();
    if (!index.isValid() || index.row() >= model_.rowCount({}))
        return {width, 44};
    const auto& a = model_.apps()[std::size_t(index.row())];
    // The height is worked out from the look that paintRow() draws, so a change in one must reach
    // the other or the contents no longer fit the row.
    return {width, int(ui::CheckRow::heightOf(USM::rowLook(store_, a, model_.now())))};
}

QString UninstallAppList::rowId(const QModelIndex& index) const {
    // The path is a row's identity, also for hoverAmount(). The index is not checked here, so it
    // must be a current row of the model.
    return model_.apps()[std::size_t(index.row())].path;
}

std::optional<int> UninstallAppList::rowOf(const QString& id) const {
    return model_.rowOf(id);
}

std::vector<ui::CheckNodeMenuAction> UninstallAppList::rowMenu(const QModelIndex&) const {
    return {};
}

void UninstallAppList::paintRow(QPainter& p, const QRectF& rect, const QModelIndex& index) {
    const Store::App& a = model_.apps()[std::size_t(index.row())];
    const ui::CheckRowLook look = USM::rowLook(store_, a, model_.now());
    const bool isDark = dark();
    // The hover tint goes under the row's contents, so it is painted first; a highlighted row
    // takes none. Its alpha is scaled by the hover amount: a colour of alpha 0.08 at an amount of
    // 0.5 is filled with 0.04.
    if (!look.highlighted && hoverAmount(a.path) > 0) {
        QColor hover = ui::AppPalette::bgHover.resolve(isDark);
        hover.setAlphaF(hover.alphaF() * hoverAmount(a.path));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(rect, 8, 8);
        p.fillPath(shape, hover);
        p.restore();
    }
    ui::CheckRow::paint(p, rect, look, isDark, ui::AppEnvironment::reduceGlass(this));
    // The box stands in the same boxRect() that rowEvent() tests clicks against. Its state is read
    // from the store, not from the model's copy.
    ui::TriStateCheckbox::paint(
        p, ui::CheckRow::boxRect(rect).topLeft(),
        store_.checked().count(a.path) ? ui::CheckState::on : ui::CheckState::off, !a.isProtected,
        isDark);
    const QRectF icon = ui::CheckRow::iconRect(rect);
    // Saving and restoring keeps the faded opacity from reaching whatever is painted next.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A protected app's icon fades as the widget row's does.
    if (a.isProtected)
        p.setOpacity(0.45);
    p.drawImage(icon, AppIconView::image(a.path));
    p.restore();
}

bool UninstallAppList::rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) {
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse || mouse->button() != Qt::LeftButton)
        return false;
    // Presses and double-clicks are claimed but do nothing; the action waits for the release. A
    // double-click has two releases, so on a box it calls toggle twice.
    if (event->type() != QEvent::MouseButtonRelease)
        return event->type() == QEvent::MouseButtonPress ||
               event->type() == QEvent::MouseButtonDblClick;
    const Store::App& a = model_.apps()[std::size_t(index.row())];
    // Copied, because a refresh set off by the callback replaces the vector that a refers into.
    const QString path = a.path;
    // The box takes clicks up to 6 points outside its edges. Such a click never moves the
    // highlight, and on a protected app it is used up without effect.
    if (ui::CheckRow::boxRect(rect).adjusted(-6, -6, 6, 6).contains(mouse->position())) {
        if (!a.isProtected && actions_.toggle)
            actions_.toggle(path);
        return true;
    }
    if (actions_.highlight)
        actions_.highlight(path);
    // The highlight is written before focus is taken, so that followHighlight(), called from
    // focusInEvent(), looks for the clicked app and not the previous one.
    setFocus(Qt::MouseFocusReason);
    return true;
}

void UninstallAppList::focusInEvent(QFocusEvent* event) {
    PaintedListView::focusInEvent(event);
    // Coming in by Tab with nothing highlighted, the keyboard starts on the first app.
    const bool byKeys =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byKeys && !store_.highlighted() && !model_.apps().empty() && actions_.highlight)
        actions_.highlight(model_.apps().front().path);
    // Runs after the first app may have been highlighted, as it reads the highlight back from the
    // store.
    followHighlight();
}

void UninstallAppList::keyPressEvent(QKeyEvent* event) {
    const auto& apps = model_.apps();
    // Gives -1 both when nothing is highlighted and when the highlighted app is not among the
    // rows.
    const auto at = [&]() -> int {
        const auto& h = store_.highlighted();
        return h ? model_.rowOf(*h).value_or(-1) : -1;
    };
    ui::handleHighlightKeys(
        event, true, Qt::Key_Up, Qt::Key_Down,
        [&](int step) {
            if (apps.empty() || !actions_.highlight)
                return;
            const int from = at();
            const int last = int(apps.size()) - 1;
            // Without a visible highlight, Down starts at the first row and Up at the last.
            // Otherwise the step stops at the ends: with 5 apps, Down on row 4 stays on row 4.
            const int to = from < 0 ? (step > 0 ? 0 : last) : std::clamp(from + step, 0, last);
            actions_.highlight(apps[std::size_t(to)].path);
            setCurrentIndex(model_.index(to));
            scrollTo(model_.index(to));
        },
        [&] {
            // Space previews the highlighted app; with none it goes on unhandled.
            const auto& h = store_.highlighted();
            if (!h || !actions_.quickLook)
                return false;
            actions_.quickLook(*h);
            return true;
        },
        [&] {
            const int row = at();
            // A protected or hidden app cannot be ticked by key either; false reports the key as
            // not used.
            if (row < 0 || apps[std::size_t(row)].isProtected || !actions_.toggle)
                return false;
            actions_.toggle(apps[std::size_t(row)].path);
            return true;
        });
    // Space and Return that the list did not use go on to the screen and the window (the
    // list view's own would take them for its selection).
    const bool passes = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                        event->key() == Qt::Key_Enter;
    if (!event->isAccepted() && !passes)
        PaintedListView::keyPressEvent(event);
}

// ---- panel -----------------------------------------------------------------------------------

UninstallListPanel::UninstallListPanel(UninstallStore& store,
                                       std::function<void(const QString&)> quickLook,
                                       QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The chips are replaced whole when they change, so a slot keeps their place above the panel.
    chipsSlot_ = ui::newStageSlot();
    column->addWidget(chipsSlot_);

    auto* inside = new QWidget;
    auto* v = new QVBoxLayout(inside);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    noMatch_ = new ui::AppLabel(listText("uninstall.noMatch"), ui::AppFont::body(),
                                ui::AppPalette::textTertiary);
    noMatch_->setContentsMargins(16 + kListPadding, 16 + kListPadding, 16, 16);
    noMatch_->setAccessibleName(noMatch_->text());
    v->addWidget(noMatch_);
    list_ = new UninstallAppList(
        store_, {[this](const QString& path) { store_.toggle(path); },
                 [this](const QString& path) { store_.highlight(path); }, std::move(quickLook)});
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    v->addWidget(list_, 1);
    inside->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* panel = new ui::AppGlassScrollPanel(inside, false, 20);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(panel, 1);
    // Must come last: it uses the slot, the list and the label made above.
    refresh();
}

void UninstallListPanel::rebuildChips() {
    std::vector<ui::FilterChips::Option> options;
    QString key;
    for (Store::Filter f : store_.filters()) {
        const QString raw = Store::rawValue(f);
        const QString title = QStringLiteral("uninstall.filter.") + raw;
        options.push_back({raw, L::text(title), qint64(store_.count(f))});
        // Filters x and y with counts 12 and 3 give "x12|y3|". The selected filter is not part of
        // the key, so choosing another one does not rebuild the chips.
        key += raw + QString::number(store_.count(f)) + u'|';
    }
    // New chips only when their choices or counts changed: a press keeps the chips and their
    // keyboard focus.
    if (key != chipsKey_ || !chips_) {
        chipsKey_ = key;
        chips_ = new ui::FilterChips(std::move(options), Store::rawValue(store_.filter()));
        chips_->setAccessibleName(listText("uninstall.filters"));
        connect(chips_, &ui::FilterChips::selectionWritten, this, [this](const QVariant& id) {
            // An id that names no filter is ignored. The choice goes only to the store; the next
            // refresh() sets the chips from it.
            if (auto f = Store::filterFromRaw(id.toString()))
                store_.setFilter(*f);
        });
        ui::replaceInSlot(chipsSlot_, chips_);
    } else {
        // The selection is set even when the chips are kept, since the filter may have changed in
        // the store while the counts did not.
        chips_->setSelection(Store::rawValue(store_.filter()));
    }
}

void UninstallListPanel::refresh() {
    rebuildChips();
    // One time is taken for the whole refresh and kept by the model, so that all rows are
    // described against the same moment.
    list_->refresh(QDateTime::currentDateTimeUtc());
    noMatch_->setVisible(list_->appModel().apps().empty());
}

}  // namespace tovra::kit
