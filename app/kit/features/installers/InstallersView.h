#pragma once

// The Installers screen: the header, the content of the store's phase (intro, scan, the file
// table, stale, empty and failure states, the done summary), the floating footer and the
// confirmation before anything is deleted. Everything it shows comes from InstallersScreen over
// the store; every action calls a store command. The content is rebuilt only when its shape
// changes, so a tick keeps the table where it was.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/kit/features/installers/InstallersStore.h"

namespace tovra::ui {
class AppConfirmDialog;
class AppPhaseSwitch;
class AuroraBackdrop;
class AppLabel;
class FileTable;
class SurfaceBox;
}  // namespace tovra::ui

namespace tovra::kit {

class DoneNotice;

class InstallersView : public QWidget {
    Q_OBJECT

  public:
    explicit InstallersView(InstallersStore& store, QWidget* parent = nullptr);
    ~InstallersView() override;

    ui::FileTable* table() const { return table_; }
    bool isConfirming() const;
    QWidget* confirmSheet() const;
    // Raises the confirmation, as the Delete button does (only while deleting is possible).
    void askToDelete();
    void cancelConfirm();
    DoneNotice* doneNotice() const { return doneNotice_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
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

    InstallersStore& store_;
    std::optional<QString> highlight_;
    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    ui::AppPhaseSwitch* phaseArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    QWidget* scanSlot_ = nullptr;
    QString scanLabel_;
    ui::FileTable* table_ = nullptr;
    QWidget* panel_ = nullptr;
    ui::AppLabel* note_ = nullptr;
    QString headerKey_;
    QString contentKey_;
    QString footerKey_;
    bool refreshing_ = false;
    bool again_ = false;
    ui::AppConfirmDialog* confirm_ = nullptr;
    DoneNotice* doneNotice_ = nullptr;
};

}  // namespace tovra::kit
