#pragma once

// The Clean screen: the category choice, the live scan, the results tree with its summary strip,
// the confirmation, the clean's progress and its summary. Everything it shows is read from the
// CleanStore; every action calls a store command. The content area is rebuilt only when what it
// holds changes shape (phase, open category, notices), so a tick keeps the list where it was.

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/shared/HomeVolume.h"

class QVBoxLayout;

namespace tovra::ui {
class AppConfirmDialog;
class AuroraBackdrop;
class CheckGroupList;
class StageHeader;
class SwitchRow;
}  // namespace tovra::ui

namespace tovra::kit {

class CleanView : public QWidget {
    Q_OBJECT

  public:
    CleanView(CleanStore& store, const QSet<QString>& initiallyExpanded,
              std::function<void()> onHistory, VolumeFacts volume = {}, QWidget* parent = nullptr);
    ~CleanView() override;

    // The group list of the open category, when one is shown.
    ui::CheckGroupList* groupList() const { return groupList_; }
    bool isConfirming() const;
    void setConfirmClean(bool on);
    void setShowSkipped(bool on);
    // Chooses an external volume with the folder panel and scans it.
    void pickExternalVolume();
    // What a check box of the tree does, by node id.
    void toggleNode(const QString& nodeID);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void rebuildHeader();
    void rebuildSummary();
    void rebuildContent();
    void rebuildFooter();
    void updateTreeInPlace();
    QString contentKey() const;
    QWidget* buildTiles();
    QWidget* buildScanningList();
    QWidget* buildTree();
    QWidget* buildDone();
    QWidget* buildDiskCard();
    QWidget* buildShareSummary();
    void rescan();

    CleanStore& store_;
    std::function<void()> onHistory_;
    VolumeFacts volume_;

    ui::AuroraBackdrop* backdrop_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    QWidget* summarySlot_ = nullptr;
    QWidget* contentSlot_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    QWidget* content_ = nullptr;
    QString contentKey_;
    std::map<CleanStore::Category, ui::SwitchRow*> rows_;
    ui::CheckGroupList* groupList_ = nullptr;
    ui::AppConfirmDialog* confirm_ = nullptr;
    QPointer<QWidget> skippedPopup_;
};

}  // namespace tovra::kit
