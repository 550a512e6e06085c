#pragma once

// The Projects screen: the header with the scan folders button, the content of the store's phase
// (intro, scan, the project tree with its search and switches, stale, empty and failure states,
// the done summary), the floating footer and the confirmation before anything is deleted.
// Everything it shows comes from ProjectsScreen over the store; every action calls a store
// command. The content is rebuilt only when its shape changes, so a tick keeps the list where
// it was.

#include <QPointer>
#include <QWidget>

#include "app/kit/features/projects/ProjectsStore.h"
#include "app/ui/controls/AppPopover.h"

namespace tovra::ui {
class AppConfirmDialog;
class AppLabel;
class AppPhaseSwitch;
class AuroraBackdrop;
class CheckGroupList;
class SearchField;
}  // namespace tovra::ui

namespace tovra::kit {

class DoneNotice;

class ProjectsView : public QWidget {
    Q_OBJECT

  public:
    explicit ProjectsView(ProjectsStore& store, QWidget* parent = nullptr);
    ~ProjectsView() override;

    ui::CheckGroupList* projectList() const { return list_; }
    bool isConfirming() const;
    QWidget* confirmSheet() const;
    // Raises the confirmation, as the Delete button does (only while deleting is possible).
    void askToDelete();
    void cancelConfirm();
    // Opens or closes the scan folders popover under the header's folders button.
    void setShowFolders(bool on);
    QWidget* foldersPopover() const { return foldersShown() ? foldersPopup_.data() : nullptr; }
    // What a click on a row of the tree does, by node id.
    void toggleNode(const QString& nodeId);
    // Runs the folder chooser and adds what the user chose.
    void pickFolder();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool foldersShown() const { return foldersPopup_ && foldersPopup_->isVisible(); }
    void refresh();
    void refreshOnce();
    void rebuildHeader();
    void rebuildContent();
    void rebuildFooter();
    void updateInPlace();
    QString contentKey() const;
    QWidget* buildResults();
    QWidget* buildDone();
    QWidget* buildFailed();

    ProjectsStore& store_;
    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    ui::AppPhaseSwitch* phaseArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    QWidget* scanSlot_ = nullptr;
    QString scanLabel_;
    QPointer<QWidget> foldersButton_;
    QPointer<ui::AppPopover> foldersPopup_;
    ui::CheckGroupList* list_ = nullptr;
    QWidget* panel_ = nullptr;
    ui::AppLabel* noMatch_ = nullptr;
    QWidget* toolbarSlot_ = nullptr;
    ui::SearchField* search_ = nullptr;
    QString toolbarKey_;
    QString headerKey_;
    QString contentKey_;
    QString footerKey_;
    bool refreshing_ = false;
    bool again_ = false;
    ui::AppConfirmDialog* confirm_ = nullptr;
    DoneNotice* doneNotice_ = nullptr;
};

}  // namespace tovra::kit
