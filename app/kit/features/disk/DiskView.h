#pragma once

// The disk explorer screen: header with the volume picker, breadcrumbs, the overview (ring and
// place cards) or the browse panes (treemap and list), the Trash bar, its confirmation and result
// line. Everything it shows is read from the DiskStore; every action calls a store command.
// The treemap is rebuilt only when the store's tree version or the shown folder changes.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include "app/kit/features/disk/DiskStore.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/treemap/Treemap.h"

class QDBusConnection;
class QVBoxLayout;

namespace tovra::ui {
class AppConfirmDialog;
class AppPhaseSwitch;
class AuroraBackdrop;
class SearchField;
class SegmentedPills;
}  // namespace tovra::ui

namespace tovra::kit {

class DiskList;
class FirstThatFits;

// What the treemap was last built from; a new tree only for a new version or folder. The tree is
// shared with the treemap view that shows it, so a large folder's tree is held once.
class TreemapCache {
  public:
    const std::shared_ptr<const ui::TreemapNode>& tree(
        const DiskStore& store, const std::function<QString(const DiskStore::Node&)>& detail);
    int builds() const { return builds_; }
    const std::shared_ptr<const ui::TreemapNode>& last() const { return value_; }

  private:
    std::optional<std::pair<int, QString>> key_;
    std::shared_ptr<const ui::TreemapNode> value_ = std::make_shared<const ui::TreemapNode>();
    int builds_ = 0;
};

// Shows `path` selected in the desktop's file manager (the FileManager1 service on `bus`), or
// opens the folder holding it with xdg-open when no file manager answers. `done` learns which
// of the two it was, once the request has gone out.
void showInFileManager(const QString& path, const QDBusConnection& bus,
                       std::function<void(bool byFileManager)> done = {});
void showInFileManager(const QString& path);

class DiskView : public QWidget {
    Q_OBJECT

  public:
    DiskView(DiskStore& store, std::function<void()> onClean, QWidget* parent = nullptr);
    ~DiskView() override;

    bool isConfirming() const;
    void setConfirm(bool on);
    // What went elsewhere leaves the lists, the bar and an open confirmation at once.
    void followRemovals();
    DiskList* list() const;
    ui::Treemap* treemap() const { return treemap_; }
    ui::UsageRing* ring() const { return ring_; }
    const TreemapCache& cache() const { return cache_; }
    // The home folder that paths are shortened against ("~").
    QString home() const { return home_; }
    // The last Full Disk Access probe: none until it has answered.
    std::optional<bool> fullDiskAccess() const { return fullDiskAccess_; }
    ui::AppPhaseSwitch* barPhase() const { return barPhase_; }
    ui::AppPhaseSwitch* bodyPhase() const { return bodyPhase_; }
    ui::StageHeader* header() const { return header_; }

    // Columns of the overview cards: as many of at least 230 points, 12 apart, as fit.
    static int cardColumns(int width);

    // How long a finished move's result stays before the bar goes back; a result on show
    // starts its wait again.
    void setResultDismissDelay(std::chrono::milliseconds delay);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void rebuildHeader();
    void rebuildCrumbs();
    void rebuildBody();
    void updateBrowse();
    void rebuildBar();
    void back();
    QWidget* buildOverview();
    QWidget* buildRingCard();
    QWidget* buildOverviewCard(const DiskStore::OverviewRow& row, qint64 largest);
    // Why a row's size is not whole, in words; "" when it is.
    QString unreadLine(const DiskStore::Node& n) const;
    QWidget* buildBrowse();
    FirstThatFits* buildPartialNotice();
    QString bodyKey() const;
    QString barKey() const;
    std::vector<ui::CheckNodeMenuAction> rowMenu(const DiskStore::Node& node);

    DiskStore& store_;
    std::function<void()> onClean_;
    QString home_;
    std::optional<bool> fullDiskAccess_;

    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    QPointer<ui::StageHeader> header_;
    QWidget* crumbsSlot_ = nullptr;
    ui::AppPhaseSwitch* barPhase_ = nullptr;
    ui::AppPhaseSwitch* bodyPhase_ = nullptr;
    QWidget* bodySlot_ = nullptr;  // inside the body's phase content
    std::optional<DiskStore::Mode> shownMode_;
    QWidget* barSlot_ = nullptr;  // inside the bar's phase content
    std::optional<DiskStore::TrashPhase> shownBarPhase_;
    // Overview cards that have made their entrance; a card rebuilt with new figures does not
    // enter again.
    std::set<QString> appeared_;
    QString bodyKey_;
    QString barKey_;
    QString headerKey_;
    QString crumbsKey_;
    ui::AppConfirmDialog* confirm_ = nullptr;
    QTimer dismiss_;
    DiskStore::TrashPhase lastPhase_ = DiskStore::TrashPhase::idle;

    // The browse panes, while shown.
    QPointer<DiskList> list_;
    // What the list's rows were last drawn from.
    struct ListKey {
        int version;
        QString root;
        DiskStore::Tab tab;
        DiskStore::Sort sort;
        QString search;
        bool operator==(const ListKey&) const = default;
    };
    std::optional<ListKey> listKey_;
    QPointer<ui::Treemap> treemap_;
    QPointer<ui::UsageRing> ring_;
    QPointer<QWidget> treemapHolder_;
    QPointer<QWidget> treemapEmpty_;
    QPointer<QWidget> emptyText_;
    QPointer<ui::SearchField> search_;
    QPointer<ui::SegmentedPills> tabs_;
    QPointer<QWidget> sortButton_;
    TreemapCache cache_;
};

}  // namespace tovra::kit
