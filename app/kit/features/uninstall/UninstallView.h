#pragma once

// The Uninstall screen: the header with search, sort and reload; the app list with its filter
// chips beside the details of the highlighted app (what its removal takes, with the file tree);
// the bottom bar with the selection and the remove buttons behind a confirmation; the removal's
// progress with the close-app question; and its results or failure. Everything shown is read
// from the UninstallStore; every control calls one store operation.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/kit/features/uninstall/UninstallStore.h"

class QLabel;

class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QComboBox;

namespace tovra::ui {
class AppConfirmDialog;
class AppLabel;
class FilterChips;
class GlassShelf;
class IconOrbit;
class MetricValue;
class SearchField;
class StepSegments;
class TrashDrop;
}  // namespace tovra::ui

namespace tovra::kit {

class CloseAppAlert;
class DoneNotice;

class UninstallView : public QWidget {
    Q_OBJECT

  public:
    explicit UninstallView(UninstallStore& store, QWidget* parent = nullptr);
    ~UninstallView() override;

    // Opens the confirmation of a removal to the Trash or, when `permanent`, for good.
    void askToRemove(bool permanent);
    bool isConfirming() const;
    QWidget* confirmSheet() const;
    QTreeWidget* appList() const { return list_; }
    QTreeWidget* fileTree() const { return tree_; }
    QMessageBox* closeAlert() const;
    DoneNotice* doneNotice() const { return notice_; }
    // The pictures of the phases, while their phase is shown.
    ui::IconOrbit* loadingOrbit() const { return orbit_; }
    ui::TrashDrop* removingDrop() const { return drop_; }
    ui::StepSegments* removingSteps() const { return steps_; }
    ui::GlassShelf* removedShelf() const { return shelf_; }
    // Paths of the apps listed in /Applications' counterpart, for the loading orbit.
    static const QStringList& installedApps();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyLook();
    void refresh();
    void rebuildMain();
    void rebuildHeader();
    void rebuildDetails();
    void rebuildBar();
    void fillList();
    void fillTree();
    void syncAlert();
    QString mainKey() const;
    QString detailsKey() const;
    QWidget* buildLoading();
    void updateLoading();
    void updateRemoving();
    QWidget* buildList();
    QWidget* buildEmpty();
    QWidget* buildRemoving();
    QWidget* buildDone();
    QWidget* buildFailed();

    UninstallStore& store_;
    QString home_;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* controls_ = nullptr;
    ui::SearchField* search_ = nullptr;
    QComboBox* sortBox_ = nullptr;
    QVBoxLayout* mainSlot_ = nullptr;
    QWidget* main_ = nullptr;
    QString mainKey_;
    bool lookQueued_ = false;
    bool builtDark_ = false;  // the look the phase's view was built in
    ui::FilterChips* chips_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QVBoxLayout* detailsSlot_ = nullptr;
    QWidget* details_ = nullptr;
    QString detailsKey_;
    QTreeWidget* tree_ = nullptr;
    ui::IconOrbit* orbit_ = nullptr;
    QStringList orbitPaths_;
    ui::MetricValue* orbitCount_ = nullptr;
    ui::AppLabel* orbitWord_ = nullptr;
    ui::TrashDrop* drop_ = nullptr;
    QVBoxLayout* dropSlot_ = nullptr;
    std::optional<QString> dropPath_;
    ui::AppLabel* removingCounter_ = nullptr;
    ui::AppLabel* removingStatus_ = nullptr;
    ui::AppLabel* removingLine_ = nullptr;
    ui::StepSegments* steps_ = nullptr;
    ui::GlassShelf* shelf_ = nullptr;
    QVBoxLayout* barSlot_ = nullptr;
    QWidget* bar_ = nullptr;
    QString barKey_;
    bool filling_ = false;
    bool confirmPermanent_ = false;
    ui::AppConfirmDialog* confirm_ = nullptr;
    CloseAppAlert* alert_ = nullptr;
    DoneNotice* notice_ = nullptr;
};

}  // namespace tovra::kit
