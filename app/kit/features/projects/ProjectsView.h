#pragma once

// The Projects screen: the header with the scan folders button, the content of the store's phase
// (intro, scan, the project tree with its search and switches, stale, empty and failure states,
// the done summary), the floating footer and the confirmation before anything is deleted.
// Everything it shows comes from ProjectsScreen over the store; every action calls a store
// command.

#include <QPointer>
#include <QWidget>

#include "app/kit/features/projects/ProjectsStore.h"
#include "app/kit/shared/PlanListScreen.h"
#include "app/ui/controls/AppPopover.h"

namespace tovra::ui {
class AppLabel;
class CheckGroupList;
class SearchField;
}  // namespace tovra::ui

namespace tovra::kit {

class ProjectsView : public PlanListScreen {
    Q_OBJECT

  public:
    explicit ProjectsView(ProjectsStore& store, QWidget* parent = nullptr);
    ~ProjectsView() override;

    ui::CheckGroupList* projectList() const { return list_; }
    // Raises the confirmation, as the Delete button does (only while deleting is possible).
    void askToDelete();
    // Opens or closes the scan folders popover under the header's folders button.
    void setShowFolders(bool on);
    QWidget* foldersPopover() const { return foldersShown() ? foldersPopup_.data() : nullptr; }
    // What a click on a row of the tree does, by node id.
    void toggleNode(const QString& nodeId);
    // Runs the folder chooser and adds what the user chose.
    void pickFolder();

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

    ProjectsStore& store_;
    QPointer<QWidget> foldersButton_;
    QPointer<ui::AppPopover> foldersPopup_;
    ui::CheckGroupList* list_ = nullptr;
    QWidget* panel_ = nullptr;
    ui::AppLabel* noMatch_ = nullptr;
    QWidget* toolbarSlot_ = nullptr;
    ui::SearchField* search_ = nullptr;
    QString toolbarKey_;
};

}  // namespace tovra::kit
