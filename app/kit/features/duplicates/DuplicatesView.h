#pragma once

// The Duplicates screen: the header with the folders button and the kind tabs, the content of
// the store's phase (intro, scan, groups or photo sets, stale and failure states, the done
// summary), the floating footer and the confirmation before a run. Everything it shows comes
// from DuplicatesScreenModel over the store; every action calls a store command. The content is
// rebuilt only when its shape changes, so a tick keeps the list where it was.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/ui/lists/CheckNode.h"

class QLabel;
class QVBoxLayout;

namespace tovra::ui {
class AppConfirmDialog;
class AppPhaseSwitch;
class AuroraBackdrop;
class CheckGroupList;
class SegmentedPills;
}  // namespace tovra::ui

namespace tovra::kit {

class DoneNotice;
class DuplicatesPhotoList;
class Thumbnails;

class DuplicatesView : public QWidget {
    Q_OBJECT

  public:
    DuplicatesView(DuplicatesStore& store, std::function<void()> onHistory = {},
                   QWidget* parent = nullptr, Thumbnails* thumbnails = nullptr);
    ~DuplicatesView() override;

    // The groups list (identical files) or the photo sets, when results are shown.
    ui::CheckGroupList* groupList() const { return groupList_; }
    DuplicatesPhotoList* photoList() const { return photoList_; }
    QWidget* resultsPanel() const { return panel_; }
    QWidget* footerBar() const;
    DoneNotice* doneNotice() const { return doneNotice_; }

    // The confirmation of a pending run (what the footer's run buttons ask for).
    void ask(DuplicatesStore::Action action);
    const std::optional<DuplicatesStore::Action>& pending() const { return pending_; }
    bool isConfirming() const;
    QWidget* confirmSheet() const;
    void cancelConfirm();

    // The folders popover.
    void setShowFolders(bool on);
    QWidget* foldersPopover() const { return foldersPopup_; }
    // Adds folders chosen in the system's folder chooser, which starts in the home folder.
    void pickFolder();

    const std::optional<QString>& highlight() const { return highlight_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void refreshOnce();
    void rebuildHeader();
    void rebuildContent();
    void updateResultsInPlace();
    void rebuildFooter();
    QString contentKey() const;
    QWidget* buildResults();
    QWidget* buildDone();
    QWidget* buildFailed();
    std::vector<ui::CheckNodeMenuAction> actionsFor(const std::string& path) const;
    std::vector<ui::CheckNodeMenuAction> nodeActions(const QString& nodeId) const;

    DuplicatesStore& store_;
    std::function<void()> onHistory_;
    Thumbnails& thumbnails_;

    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    ui::AppPhaseSwitch* phaseArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    QWidget* scanSlot_ = nullptr;
    ui::SegmentedPills* tabs_ = nullptr;
    ui::CheckGroupList* groupList_ = nullptr;
    DuplicatesPhotoList* photoList_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* notes_ = nullptr;
    ui::AppConfirmDialog* confirm_ = nullptr;
    DoneNotice* doneNotice_ = nullptr;
    QPointer<QWidget> foldersPopup_;
    QPointer<QWidget> foldersButton_;

    QString headerKey_;
    QString contentKey_;
    QString footerKey_;
    QString scanLabel_;
    std::optional<DuplicatesStore::Action> pending_;
    std::optional<DuplicatesStore::Action> asked_;
    std::optional<QString> highlight_;
    bool refreshing_ = false;
    bool again_ = false;
};

}  // namespace tovra::kit
