#pragma once

// The Duplicates screen: the header with the folders button and the kind tabs, the content of
// the store's phase (intro, scan, groups or photo sets, stale and failure states, the done
// summary), the floating footer and the confirmation before a run. Everything it shows comes
// from DuplicatesScreenModel over the store; every action calls a store command.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/shared/PlanListScreen.h"
#include "app/ui/controls/AppPopover.h"
#include "app/ui/lists/CheckNode.h"

class QLabel;
class QVBoxLayout;

namespace tovra::ui {
class CheckGroupList;
class SegmentedPills;
}  // namespace tovra::ui

namespace tovra::kit {

class DuplicatesPhotoList;
class Thumbnails;

class DuplicatesView : public PlanListScreen {
    Q_OBJECT

  public:
    DuplicatesView(DuplicatesStore& store, std::function<void()> onHistory = {},
                   QWidget* parent = nullptr, Thumbnails* thumbnails = nullptr);
    ~DuplicatesView() override;

    // The groups list (identical files) or the photo sets, when results are shown.
    ui::CheckGroupList* groupList() const { return groupList_; }
    DuplicatesPhotoList* photoList() const { return photoList_; }
    QWidget* resultsPanel() const { return panel_; }

    // The confirmation of a pending run (what the footer's run buttons ask for).
    void ask(DuplicatesStore::Action action);
    const std::optional<DuplicatesStore::Action>& pending() const { return pending_; }

    // The folders popover.
    void setShowFolders(bool on);
    QWidget* foldersPopover() const { return foldersShown() ? foldersPopup_.data() : nullptr; }
    // Adds folders chosen in the system's folder chooser, which starts in the home folder.
    void pickFolder();

    const std::optional<QString>& highlight() const { return highlight_; }

  private:
    bool foldersShown() const { return foldersPopup_ && foldersPopup_->isVisible(); }
    bool isDone() const override;
    bool isBusy() const override;
    bool doneIsClean() const override;
    QString doneLine() const override;
    void dismissDone() override;
    bool showsRescan() const override;
    void scan() override;
    void stop() override;
    std::optional<double> resultsAge() const override;
    int phaseKey() const override;
    ListContent content() const override;
    QString failureCode() const override;
    QString scanLabel() const override;
    Intro intro() const override;
    Empty empty() override;
    Failure failure() const override;
    void confirmed() override;
    void rebuildHeader() override;
    void forgetContent() override;
    QWidget* buildResults() override;
    QWidget* buildDone() override;
    void updateResults() override;
    void rebuildFooter() override;
    std::vector<ui::CheckNodeMenuAction> actionsFor(const std::string& path) const;
    std::vector<ui::CheckNodeMenuAction> nodeActions(const QString& nodeId) const;

    DuplicatesStore& store_;
    std::function<void()> onHistory_;
    Thumbnails& thumbnails_;

    ui::SegmentedPills* tabs_ = nullptr;
    ui::CheckGroupList* groupList_ = nullptr;
    DuplicatesPhotoList* photoList_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* notes_ = nullptr;
    QPointer<ui::AppPopover> foldersPopup_;
    QPointer<QWidget> foldersButton_;

    std::optional<DuplicatesStore::Action> pending_;
    std::optional<DuplicatesStore::Action> asked_;
    std::optional<QString> highlight_;
};

}  // namespace tovra::kit
