// The disk screen's panes of the folder being browsed: the treemap and the list beside it with its
// tabs, search and sort, and the menu of a row.

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/engine/PathText.h"
#include "app/kit/features/disk/DiskList.h"
#include "app/kit/features/disk/DiskView.h"
#include "app/kit/features/disk/DiskViewParts.h"
#include "app/kit/features/disk/FirstThatFits.h"
#include "app/kit/platform/QuickLook.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/treemap/Treemap.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace disk_view;

namespace {

constexpr qreal kScanningMapOpacity = 0.4;

// Hands the folder map's keys to the list, which knows the rows the map shows as tiles.
class DiskMapKeys : public QObject {
  public:
    DiskMapKeys(QWidget* map, DiskList* list) : QObject(map), list_(list) {
        map->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && list_)
            return list_->handleKey(static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<DiskList> list_;
};

// The text of a key made of a fixed prefix and a word of the store.
QString viewKeyed(const char* prefix, const QString& word) {
    const QString key = QString::fromLatin1(prefix) + word;
    return L::text(key);
}

QString nodeDetail(const DiskStore::Node& n) {
    return T::sizeText(n.bytes, n.state, n.provisional);
}

}  // namespace

const std::shared_ptr<const ui::TreemapNode>& TreemapCache::tree(
    const DiskStore& store, const std::function<QString(const DiskStore::Node&)>& detail) {
    const std::pair<int, QString> key{store.version(), store.root()};
    if (key_ && *key_ == key)
        return value_;
    // The old tree goes first: the view still shares it, but the cache no longer holds it while
    // the new one is built.
    value_.reset();
    value_ = std::make_shared<const ui::TreemapNode>(store.treemap(1, detail));
    key_ = key;
    ++builds_;
    return value_;
}

QString DiskView::unreadLine(const DiskStore::Node& n) const {
    if (n.provisional || n.state == DiskStore::SizeState::complete)
        return {};
    const auto unread = store_.unreadBelow(n);
    return unread ? T::unreadText(*unread) : QString();
}

QWidget* DiskView::buildBrowse() {
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    if (store_.scanPartial() && !store_.scanning() && fullDiskAccess_ == false)
        v->addWidget(buildPartialNotice());
    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 16);
    panes->setSpacing(16);

    // The treemap pane.
    auto* mapPanel = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* mapLayout = new QStackedLayout(mapPanel);
    mapLayout->setStackingMode(QStackedLayout::StackAll);
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(8, 8, 8, 8);
    treemap_ = new ui::Treemap(
        cache_.tree(store_, {}), store_.highlighted(), 3, ui::TreemapStyle::cards,
        diskText("disk.treemapLabel"), [this](const QString& id) { store_.setHighlighted(id); },
        [this](const QString& id) { store_.open(id); });
    // A tile's size text is made when the tile shows it, from the node as it is then.
    treemap_->setDetailText([this](const QString& id) -> std::optional<QString> {
        const DiskStore::Node* n = store_.node(id);
        return n ? std::optional(nodeDetail(*n)) : std::nullopt;
    });
    treemap_->setAccessibleName(diskText("disk.treemapLabel"));
    hl->addWidget(treemap_);
    treemapHolder_ = holder;
    auto* overlay = new QWidget;
    auto* ol = new QVBoxLayout(overlay);
    treemapEmpty_ = overlay;
    ol->addStretch(1);
    ol->addWidget(new ui::EmptyState(diskText("disk.empty"), std::nullopt, std::nullopt, {}), 0,
                  Qt::AlignCenter);
    ol->addWidget(new ui::LoadingView(diskText("disk.measuring"), ui::LoadingView::Size::regular),
                  0, Qt::AlignCenter);
    ol->addStretch(1);
    mapLayout->addWidget(holder);
    mapLayout->addWidget(overlay);
    panes->addWidget(mapPanel, 1);

    // The list pane.
    auto* listColumn = new QWidget;
    auto* lv = new QVBoxLayout(listColumn);
    listColumn->setProperty("tovraKeepsTogether", true);
    lv->setContentsMargins(4, 4, 4, 4);
    lv->setSpacing(4);
    QList<ui::SegmentedPills::Option> tabOptions;
    for (auto t : DiskStore::allTabs)
        tabOptions.append({QVariant(int(t)), viewKeyed("disk.tab.", DiskStore::rawValue(t))});
    tabs_ = new ui::SegmentedPills(
        tabOptions, ui::ValueBinding<QVariant>{
                        [this] { return QVariant(int(store_.tab())); },
                        [this](const QVariant& v) { store_.setTab(DiskStore::Tab(v.toInt())); }});
    lv->addWidget(tabs_);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(4, 0, 4, 0);
    searchRow->setSpacing(8);
    search_ = new ui::SearchField(store_.search(), diskText("disk.search"), diskText("disk.clear"));
    search_->setAccessibleName(diskText("disk.search"));
    connect(search_, &ui::SearchField::textEdited, this,
            [this](const QString& text) { store_.setSearch(text); });
    searchRow->addWidget(search_, 1);
    auto* sort = new QToolButton;
    sort->setAccessibleName(diskText("disk.sort"));
    sort->setToolTip(diskText("disk.sort"));
    sort->setPopupMode(QToolButton::InstantPopup);
    sort->setAutoRaise(true);
    sort->setFont(ui::AppFont::caption());
    styleInLook(sort, P::textSecondary, QStringLiteral("QToolButton{border:none;color:%1;}"));
    auto* sortMenu = new QMenu(sort);
    for (auto s : DiskStore::allSorts) {
        auto* a = sortMenu->addAction(viewKeyed("disk.sort.", DiskStore::rawValue(s)), this,
                                      [this, s] { store_.setSort(s); });
        a->setCheckable(true);
        a->setData(int(s));
    }
    connect(sortMenu, &QMenu::aboutToShow, sortMenu, [this, sortMenu] {
        for (QAction* a : sortMenu->actions())
            a->setChecked(a->data().toInt() == int(store_.sort()));
    });
    sort->setMenu(sortMenu);
    sortButton_ = sort;
    searchRow->addWidget(sort);
    lv->addLayout(searchRow);

    DiskList::Actions actions;
    actions.toggle = [this](const QString& p) { store_.toggle(p); };
    actions.highlight = [this](const QString& p) { store_.setHighlighted(p); };
    actions.open = [this](const DiskStore::Node& n) {
        if (n.isDir && store_.tab() == DiskStore::Tab::folders)
            store_.open(n.path);
    };
    actions.menu = [this](const DiskStore::Node& n) { return rowMenu(n); };
    actions.space = [this] {
        if (store_.highlighted())
            QuickLook::shared().toggle(*store_.highlighted());
    };
    actions.back = [this] { back(); };
    list_ = new DiskList(std::move(actions));
    // The folder map is in the Tab order and takes the list's keys: the highlight it moves is
    // the list's, and Return opens the highlighted folder there as here.
    treemap_->setFocusPolicy(Qt::StrongFocus);
    new DiskMapKeys(treemap_, list_);
    list_->setAccessibleName(diskText("disk.list"));
    list_->listModel().valueText = nodeDetail;
    list_->listModel().unread = [this](const DiskStore::Node& n) { return unreadLine(n); };
    list_->listModel().subtitle = [this](const DiskStore::Node& n) -> QString {
        if (store_.tab() == DiskStore::Tab::largest)
            return T::abbreviate(n.parent.value_or(QFileInfo(n.path).absolutePath()), home_);
        // A size that is not whole says why in place of when the item was last opened.
        if (n.state != DiskStore::SizeState::complete && !n.provisional)
            if (const auto unread = store_.unreadBelow(n))
                return T::unreadBrief(*unread);
        return T::lastOpened(n, QDateTime::currentDateTimeUtc()).value_or(QString());
    };
    auto* emptyText = new ui::AppLabel(QString(), ui::AppFont::body(), P::textTertiary);
    emptyText->setContentsMargins(16, 16, 16, 16);
    emptyText_ = emptyText;
    lv->addWidget(emptyText);
    lv->addWidget(list_, 1);
    // While the list is hidden (no rows) its room stays under the note, at the pane's foot.
    lv->addStretch(0);
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(listColumn);
    panel->setFixedWidth(340);
    panes->addWidget(panel, 0);
    v->addLayout(panes, 1);
    return body;
}

void DiskView::updateBrowse() {
    if (!list_ || !treemap_)
        return;
    // The rows follow the tree's version, as the treemap does, not every batch of events: a
    // folder of 100,000 would otherwise be sorted anew hundreds of times while it streams.
    const ListKey key{store_.version(), store_.root(), store_.tab(), store_.sort(),
                      store_.search()};
    if (!listKey_ || *listKey_ != key) {
        listKey_ = key;
        auto rows = store_.sharedRows();
        qint64 max = 0;
        for (const auto& n : *rows)
            max = std::max(max, n->weight());
        list_->show(std::move(rows), max, store_.checked(), store_.highlighted());
    } else {
        list_->setMarks(store_.checked(), store_.highlighted());
    }
    const bool empty = list_->listModel().rows().empty();
    list_->setVisible(!empty);
    if (auto* label = qobject_cast<QLabel*>(emptyText_.data())) {
        QString text;
        if (empty && !store_.scanning())
            text = !store_.search().isEmpty()                ? diskText("disk.noMatch")
                   : store_.tab() == DiskStore::Tab::largest ? diskText("disk.largestEmpty")
                                                             : diskText("disk.empty");
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
    if (search_ && search_->text() != store_.search())
        search_->setText(store_.search());
    if (tabs_)
        tabs_->refresh();
    if (auto* sort = qobject_cast<QToolButton*>(sortButton_.data()))
        sort->setText(viewKeyed("disk.sort.", DiskStore::rawValue(store_.sort())) +
                      QStringLiteral(" \u25BE"));

    // A tree the cache did not rebuild is the one the treemap holds: comparing the two would
    // walk a large folder's every tile on each refresh.
    const int builds = cache_.builds();
    const auto& tree = cache_.tree(store_, {});
    if (cache_.builds() != builds)
        treemap_->setRoot(tree);
    treemap_->setSelection(store_.highlighted());
    const bool hasTiles = !tree->children.empty();
    treemapHolder_->setVisible(hasTiles);
    // Old tiles stay visible but faded under the loader while a scan runs. The map fades its
    // own kept picture: an opacity effect would paint every card again into a pixmap on each
    // frame of the window.
    treemap_->setOpacity(store_.scanning() ? kScanningMapOpacity : 1.0);
    // The overlay: the loader while measuring, over the faded tiles when there are some (clicks
    // pass through to them), the empty note after a scan without tiles.
    const auto overlayChildren = treemapEmpty_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : overlayChildren) {
        if (qobject_cast<ui::EmptyState*>(w))
            w->setVisible(!hasTiles && !store_.scanning());
        else if (qobject_cast<ui::LoadingView*>(w))
            w->setVisible(store_.scanning());
    }
    treemapEmpty_->setVisible(!hasTiles || store_.scanning());
    treemapEmpty_->setAttribute(Qt::WA_TransparentForMouseEvents, hasTiles);
}

std::vector<ui::CheckNodeMenuAction> DiskView::rowMenu(const DiskStore::Node& n) {
    std::vector<ui::CheckNodeMenuAction> items;
    items.push_back({diskText("disk.open"), std::nullopt, [this, n] {
                         if (n.isDir && store_.tab() == DiskStore::Tab::folders)
                             store_.open(n.path);
                         else
                             QDesktopServices::openUrl(fileUrl(n.path));
                     }});
    items.push_back({diskText("disk.showInFileManager"), std::nullopt,
                     [path = n.path] { showInFileManager(path); }});
    items.push_back({diskText("disk.moveToTrash"), std::nullopt, [this, path = n.path] {
                         if (!store_.checked().count(path))
                             store_.toggle(path);
                         setConfirm(true);
                     }});
    return items;
}
}  // namespace tovra::kit
