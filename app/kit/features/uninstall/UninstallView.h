#pragma once

// The Uninstall screen on the stage every feature screen stands on: the header with its search
// field, sort menu and reload button; the app list with its filter chips beside the details of
// the highlighted app; the bottom bar with the selection and the remove buttons behind a
// confirmation; the removal's progress with the close-app question; and its results or
// failure. Everything shown is read from the UninstallStore; every control calls one store
// operation. The list, the details and the run's views are their own pieces (UninstallAppList,
// UninstallDetails, UninstallPhases); this frame places them by phase.

#include <QMessageBox>
#include <QStringList>

#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/shared/PlanScreenParts.h"
#include "app/ui/layout/StageFrame.h"

namespace tovra::ui {
class CheckGroupList;
class GlassPillMenu;
class GlassShelf;
class IconOrbit;
class SearchField;
class StepSegments;
class TrashDrop;
}  // namespace tovra::ui

namespace tovra::kit {

class CloseAppAlert;
class UninstallAppList;
class UninstallDetails;
class UninstallListPanel;
class UninstallLoading;
class UninstallRemoving;

class UninstallView : public ui::StageFrame, public PlanScreenParts {
    Q_OBJECT

  public:
    explicit UninstallView(UninstallStore& store, QWidget* parent = nullptr);
    ~UninstallView() override;

    // Opens the confirmation of a removal to the Trash or, when `permanent`, for good.
    void askToRemove(bool permanent);
    QMessageBox* closeAlert() const;
    // The pieces while their phase shows them.
    UninstallAppList* appList() const;
    UninstallDetails* details() const { return details_; }
    ui::CheckGroupList* fileTree() const;
    ui::SearchField* searchField() const { return search_; }
    ui::IconOrbit* loadingOrbit() const;
    ui::TrashDrop* removingDrop() const;
    ui::StepSegments* removingSteps() const;
    ui::GlassShelf* removedShelf() const { return shelf_; }
    static const QStringList& installedApps();

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    bool showsRescan() const override;
    void scan() override;
    void stop() override {}
    void dismissDone() override;
    void confirmed() override;

    void refresh();
    void rebuildHeader();
    void rebuildContent();
    void rebuildFooter();
    QString contentKey() const;
    QWidget* buildList();
    QWidget* buildDone();
    QWidget* buildFailure();

    UninstallStore& store_;
    QString home_;
    int shownPhaseKey_ = -1;
    QWidget* contentSlot_ = nullptr;
    QString shownContent_;
    ui::SearchField* search_ = nullptr;
    ui::GlassPillMenu* sortMenu_ = nullptr;
    UninstallListPanel* listPanel_ = nullptr;
    UninstallDetails* details_ = nullptr;
    UninstallLoading* loading_ = nullptr;
    UninstallRemoving* removing_ = nullptr;
    ui::GlassShelf* shelf_ = nullptr;
    bool confirmPermanent_ = false;
    bool refreshQueued_ = false;
    CloseAppAlert* alert_ = nullptr;
};

}  // namespace tovra::kit
