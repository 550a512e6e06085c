// The Clean screen's categories: the tiles that choose what a scan looks at, the live sizes while
// it runs, and the results tree of category rows with the open category's group list.

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/kit/features/clean/CleanView.h"
#include "app/kit/features/clean/CleanViewParts.h"
#include "app/kit/features/clean/RollingFigure.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/controls/SelectTile.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace clean_view;

namespace {

// The list scrolls by itself past ten rows (a group may hold 100,000 paths); below that it is as
// tall as its rows, so the page scrolls instead.
void fitListHeight(ui::CheckGroupList* list) {
    // The row count is held between 1 and 10, at 50 pixels a row plus 8. An empty list therefore
    // keeps the height of one row: 0 lines give 58, 3 give 158, and 10 or more give 508.
    const auto rows = std::min<std::size_t>(std::max<std::size_t>(list->lineCount(), 1), 10);
    list->setMinimumHeight(static_cast<int>(rows) * 50 + 8);
}

// The category tiles in as many columns as the width holds; the columns share the width.
class CleanTileGrid final : public QWidget {
  public:
    // Adding the tiles to a layout installed on this widget makes them its children, so they are
    // deleted with it. They are placed in one column at once, so the grid has contents and a size
    // hint before its first resize tells how many columns fit.
    explicit CleanTileGrid(std::vector<QWidget*> tiles) : tiles_(std::move(tiles)) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 104);
        grid_->setSpacing(12);
        place(1);
    }
    int columns() const { return columns_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A resize that leaves the column count as it was costs nothing more, because place()
        // returns early.
        place(CleanScreenModel::tileColumns(width()));
    }

  private:
    // Lays the tiles out afresh for a new column count. The count is a divisor here and must be at
    // least 1, which tileColumns() ensures even for a very narrow width.
    void place(int columns) {
        if (columns == columns_)
            return;
        for (QWidget* tile : tiles_)
            grid_->removeWidget(tile);
        // QGridLayout does not forget columns once used. Going from three columns to two without
        // this reset, the empty third column would keep its stretch and hold a third of the width.
        for (int c = 0; c < grid_->columnCount(); ++c)
            grid_->setColumnStretch(c, 0);
        // The tiles fill row by row in their given order: with three columns, tile 4 lands in row
        // 1, column 1.
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            grid_->addWidget(tiles_[i], int(i) / columns, int(i) % columns);
        for (int c = 0; c < columns; ++c)
            grid_->setColumnStretch(c, 1);
        columns_ = columns;
    }

    std::vector<QWidget*> tiles_;
    QGridLayout* grid_;
    // Zero matches no real layout, so the constructor's place(1) is not taken for a repeat and
    // skipped.
    int columns_ = 0;
};

}  // namespace

// Makes one tile per category. The tiles keep no choice of their own: each binding reads the
// store's scan set and writes back to it, so the store stays the one source of what a scan looks
// at.
QWidget* CleanView::buildTiles() {
    std::vector<QWidget*> tiles;
    int i = 0;
    for (Category c : CleanStore::allCategories) {
        const auto look = CleanTree::presentation(c);
        auto* tile = new ui::SelectTile(
            CleanTree::title(c), CleanTree::note(c), look.symbol, look.tint,
            ui::ValueBinding<bool>{[this, c] { return store_.scanCategories().count(c) > 0; },
                                   [this, c](const bool& on) {
                                       // The set is copied, changed and handed back whole, so a
                                       // tile's change reaches the store through its setter and
                                       // leaves the other categories as they are.
                                       auto set = store_.scanCategories();
                                       if (on)
                                           set.insert(c);
                                       else
                                           set.erase(c);
                                       store_.setScanCategories(set);
                                   }});
        ui::StaggeredAppear::attach(tile, i++, 12);
        tiles.push_back(tile);
    }
    return new CleanTileGrid(std::move(tiles));
}

// Makes a row for each category in the scan set and keeps its size figure in liveSizes_, so
// updateLiveSizes() can change the numbers while the scan runs without building the rows again.
QWidget* CleanView::buildScanningList() {
    auto* panel = glassPanel(nullptr);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(0);
    QFont bold = ui::AppFont::cardTitle();
    bold.setWeight(QFont::Bold);
    for (Category c : CleanStore::allCategories) {
        if (!store_.scanCategories().count(c))
            continue;
        const auto look = CleanTree::presentation(c);
        auto* row = new QWidget;
        row->setMinimumHeight(64);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 0, 12, 0);
        h->setSpacing(12);
        h->addWidget(new ui::IconCircle(look.symbol, look.tint, 36));
        h->addWidget(
            new ui::AppLabel(CleanTree::title(c), ui::AppFont::cardTitle(), P::textPrimary));
        h->addStretch(1);
        auto* live = new RollingFigure(bold, P::textSecondary);
        liveSizes_[c] = live;
        h->addWidget(live);
        v->addWidget(row);
    }
    // Fills the figures now, or they would stand blank until the next update.
    updateLiveSizes();
    auto* wrap = new QWidget;
    auto* outer = new QVBoxLayout(wrap);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    // The stretch takes the spare height, so the panel stays at the top and its rows are not
    // pulled apart.
    outer->addStretch(1);
    return wrap;
}

void CleanView::updateLiveSizes() {
    for (auto& [c, figure] : liveSizes_) {
        if (!figure)
            continue;
        const qint64 live = store_.liveBytes(c);
        // A category with nothing found yet shows an ellipsis in the secondary colour; from the
        // first byte on it shows its size in the primary colour. Sizes are whole numbers, so the
        // two tests change over together: 0 is waiting, 1 is a size.
        figure->setText(live >= 1 ? ui::SizeText::format(live) : QStringLiteral("\u2026"));
        figure->setColor(live > 0 ? P::textPrimary : P::textSecondary);
    }
}

// Builds the results from the store's present state: notices first, then the panel of category
// rows. It also fills rows_, panel_, openList_ and shownOpen_, and through buildGroupList()
// groupList_, which switchOpenCategory() and updateTreeInPlace() need to change the tree later
// without a rebuild.
QWidget* CleanView::buildTree() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 104);
    v->setSpacing(12);
    if (store_.stoppedEarly())
        v->addWidget(new ui::NoticeBox(t("smart.stopped"), ui::NoticeBox::Kind::info));
    // After an unlock that got no rights the card says so, or the same card looks as if the
    // button did nothing.
    // Where no rights can be had at all (no sudo, no password exchange) the card says why, and
    // offers no unlock that could not work.
    const QString unavailable = AdminPrompt::unavailableText(store_.noSudo());
    // At most one of the two system cards appears, and neither does once the system category has
    // groups. The first also needs that category to be part of the scan, so nobody is told about a
    // lock on something they did not ask for.
    if (!unavailable.isEmpty() && store_.adminMissing() &&
        store_.scanCategories().count(Category::system) > 0 &&
        store_.groups(Category::system).empty())
        v->addWidget(new ui::StateCard(ui::StateCard::Kind::locked, t("admin.systemLocked"),
                                       unavailable, {}));
    else if (store_.canUnlock() && store_.groups(Category::system).empty())
        v->addWidget(new ui::StateCard(
            ui::StateCard::Kind::locked, t("admin.systemLocked"),
            store_.adminDeclined() ? AdminPrompt::withWhyDeclined(t("clean.unlockDeclined"))
                                   : t("clean.unlockHelp"),
            {ui::StateCard::Action(t("clean.unlock"), false, [this] { store_.unlockSystem(); })}));
    if (store_.fullDiskAccess() == false)
        v->addWidget(new ui::StateCard(
            ui::StateCard::Kind::permission, t("clean.fda"), t("clean.fdaDetail"),
            {ui::StateCard::Action(t("clean.fdaOpen"), false,
                                   [] { FullDiskAccessGuide::shared().open(); })}));

    auto* panel = glassPanel(nullptr);
    auto* p = new QVBoxLayout(panel);
    p->setContentsMargins(8, 8, 8, 8);
    p->setSpacing(0);
    bool first = true;
    for (Category c : store_.visibleCategories()) {
        // The divider goes in before each row but the first, so three rows get two lines and none
        // trails at the end.
        if (!first) {
            auto* line = new QWidget;
            line->setFixedHeight(1);
            // A plain QWidget does not fill itself with its palette colour unless this is on, and
            // the line would not be seen.
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, ui::toQColor(P::strokeHairline.light));
            line->setPalette(pal);
            p->addWidget(line);
        }
        first = false;
        const auto look = CleanTree::presentation(c);
        const bool can = store_.canToggle(c);
        // Just the system row gets an unlock button, and just while the store can unlock. It stays
        // available there when system groups exist and the card above is left out.
        std::optional<ui::SwitchRow::Action> action;
        if (c == Category::system && store_.canUnlock())
            action =
                ui::SwitchRow::Action{t("clean.unlock"), QStringLiteral("lock.fill"),
                                      t("clean.unlockHelp"), [this] { store_.unlockSystem(); }};
        const QString title = CleanTree::title(c);
        // The size is asked for according to whether the category is on, and updateTreeInPlace()
        // asks in the same way, so a later refresh shows the same kind of figure.
        auto* row = new ui::SwitchRow(
            title, CleanTree::rowNote(store_, c, can),
            ui::SizeText::format(store_.bytes(c, store_.isOn(c))), look.symbol, look.tint,
            store_.isOn(c), L::format(QStringLiteral("clean.include"), title), can, action,
            L::format(QStringLiteral("clean.reviewKind"), title), store_.openCategory() == c,
            [this, c] {
                // Pressing the open category's row closes it, and pressing another moves the
                // opening there, so at most one category is open.
                store_.setOpenCategory(store_.openCategory() == c ? std::nullopt
                                                                  : std::optional(c));
            });
        connect(row, &ui::SwitchRow::toggled, this,
                [this, c](bool on) { store_.setCategory(c, on); });
        rows_[c] = row;
        p->addWidget(row);
        if (store_.openCategory() == c) {
            // Built hidden, it is shown at once: the screen's own fade brings it in.
            auto* reveal = new ui::AppReveal(buildGroupList(c), CSM::openingCurve());
            reveal->reveal();
            p->addWidget(reveal);
            openList_ = reveal;
        }
    }
    panel_ = p;
    // The store holds the category that should be open, while shownOpen_ holds the one on screen.
    // switchOpenCategory() needs the old value to find the row to collapse.
    shownOpen_ = store_.openCategory();
    const bool cleaning = store_.phase().kind == Kind::cleaning;
    // Disabling the panel disables every row and list inside it, so the selection can't be changed
    // by hand while a clean is running.
    panel->setEnabled(!cleaning);
    if (cleaning) {
        auto* fade = new QGraphicsOpacityEffect(panel);
        fade->setOpacity(0.75);
        panel->setGraphicsEffect(fade);
    }
    v->addWidget(panel);
    v->addStretch(1);
    return box;
}

// Builds the open category's list inside an indented wrapper and returns the wrapper, while
// groupList_ keeps the list itself for later updates. Ticks go to toggleNode(), and a node's
// children are asked of the store by id when the list wants them.
QWidget* CleanView::buildGroupList(Category c) {
    const QString title = CleanTree::title(c);
    auto* list = new ui::CheckGroupList(
        CleanTree::groupNodes(store_, c),
        ui::Binding<QSet<QString>>{[this] {
                                       // The store keeps ids as std::string and the list as
                                       // QString. Both directions convert through UTF-8, so an id
                                       // comes back unchanged and still matches its group.
                                       QSet<QString> ids;
                                       for (const auto& id : store_.expandedGroups())
                                           ids.insert(QString::fromStdString(id));
                                       return ids;
                                   },
                                   [this](QSet<QString> ids) {
                                       std::set<std::string> s;
                                       for (const QString& id : ids)
                                           s.insert(id.toStdString());
                                       store_.setExpandedGroups(std::move(s));
                                   }},
        t("clean.loading"), ui::CheckListStyle::stacked,
        [this](const ui::CheckNode& node) { toggleNode(node.id); },
        [this](const ui::CheckNode& node) { store_.loadChildren(node.id.toStdString()); });
    list->setAccessibleName(L::format(QStringLiteral("clean.reviewKind"), title));
    fitListHeight(list);
    auto* inset = new QWidget;
    auto* h = new QHBoxLayout(inset);
    h->setContentsMargins(48, 0, 8, 8);
    h->addWidget(list);
    groupList_ = list;
    return inset;
}

// Opening a category closes the one open before: its list fades and slides up out of sight,
// then goes, while the new one comes down from under its row.
void CleanView::switchOpenCategory() {
    if (shownOpen_ && rows_.count(*shownOpen_))
        rows_[*shownOpen_]->setExpanded(false);
    if (openList_) {
        // The old list lives on until its closing motion ends, so it is held here and the members
        // are cleared first. Otherwise updateTreeInPlace() would go on filling the leaving list,
        // and the new list could not take its place in openList_.
        QPointer<ui::AppReveal> leaving = openList_;
        groupList_ = nullptr;
        openList_ = nullptr;
        // The whole tree may be gone before the motion ends, which the QPointer shows by turning
        // null. deleteLater() waits for the event loop, so the widget is not destroyed inside its
        // own callback.
        leaving->conceal([leaving] {
            if (leaving)
                leaving->deleteLater();
        });
    }
    // Recorded before the early return, so closing the last open category also leaves shownOpen_
    // matching the screen.
    shownOpen_ = store_.openCategory();
    if (!shownOpen_ || !rows_.count(*shownOpen_))
        return;
    ui::SwitchRow* row = rows_[*shownOpen_];
    row->setExpanded(true);
    auto* reveal = new ui::AppReveal(buildGroupList(*shownOpen_), CSM::openingCurve());
    // The place is looked up afresh because dividers and a list still closing also take up
    // positions. With row, divider, row at 0, 1 and 2, opening the second row inserts the list at
    // 3.
    panel_->insertWidget(panel_->indexOf(row) + 1, reveal);
    // Here the panel is already on screen, unlike in buildTree(), so the new widget is shown
    // explicitly before its motion starts.
    reveal->show();
    reveal->reveal();
    openList_ = reveal;
}

void CleanView::toggleNode(const QString& nodeID) {
    // The id is resolved against the store's current groups, and one that no longer matches is
    // ignored. With a path it toggles that single item, without one the whole group.
    const auto ref = CleanTree::splitNodeID(nodeID, store_.groups());
    if (!ref)
        return;
    if (ref->path)
        store_.togglePath(*ref->path);
    else
        store_.toggleGroup(ref->group);
}

// Refreshes switches, sizes and the open list on the existing widgets, so a tick does not rebuild
// the tree or interrupt its motion.
void CleanView::updateTreeInPlace() {
    for (auto& [c, row] : rows_) {
        row->setOn(store_.isOn(c));
        row->setValue(ui::SizeText::format(store_.bytes(c, store_.isOn(c))));
    }
    // The nodes come from the store's open category, not from shownOpen_. After a change of
    // category switchOpenCategory() must run first, or the old list would be filled with the new
    // category's groups.
    if (groupList_ && store_.openCategory()) {
        groupList_->setNodes(CleanTree::groupNodes(store_, *store_.openCategory()));
        // Expanding, collapsing or loading changes the line count, so the height is fitted again.
        fitListHeight(groupList_);
    }
}
}  // namespace tovra::kit
