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

#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/features/clean/CleanTree.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/ui/controls/AppPopover.h"

class QVBoxLayout;

namespace tovra::ui {
class AppConfirmDialog;
class AppPhaseSwitch;
class AppReveal;
class AuroraBackdrop;
class CheckGroupList;
class StageHeader;
class SwitchRow;
}  // namespace tovra::ui

namespace tovra::kit {

class RollingFigure;

class CleanView : public QWidget {
    Q_OBJECT

  public:
    CleanView(CleanStore& store, const QSet<QString>& initiallyExpanded,
              std::function<void()> onHistory, VolumeFacts volume = {}, QWidget* parent = nullptr);
    ~CleanView() override;

    // The group list of the open category, when one is shown.
    ui::CheckGroupList* groupList() const { return groupList_; }
    bool isConfirming() const;
    // The confirmation sheet and the skipped-paths popover while they are shown.
    QWidget* confirmSheet() const;
    ui::AppPopover* skippedPopover() const { return skippedPopup_; }
    void setConfirmClean(bool on);
    void setShowSkipped(bool on);
    // Chooses an external volume with the folder panel and scans it.
    void pickExternalVolume();
    // What a check box of the tree does, by node id.
    void toggleNode(const QString& nodeID);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void switchPhase();
    void rebuildHeader();
    void rebuildSummary();
    void rebuildContent();
    void rebuildFooter();
    bool updateFooter(CleanScreenModel::Footer kind);
    void updateTreeInPlace();
    QString contentKey() const;
    void updateLiveSizes();
    QWidget* buildTiles();
    QWidget* buildScanningList();
    QWidget* buildTree();
    QWidget* buildGroupList(CleanStore::Category category);
    void switchOpenCategory();
    QWidget* buildDone();
    QWidget* buildDiskCard();
    QWidget* buildShareSummary();
    void rescan();

    CleanStore& store_;
    std::function<void()> onHistory_;
    VolumeFacts volume_;

    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    std::optional<QString> headerKey_;
    // The phase area (summary strip and content) fades in when the phase step changes; the bar
    // fades in on every change of phase.
    ui::AppPhaseSwitch* phaseArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    std::optional<int> shownStep_;
    std::optional<CleanStore::Phase> shownFooterPhase_;
    QWidget* summarySlot_ = nullptr;
    QWidget* contentSlot_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    // The bar is built once per kind of footer and updated in place after: a rebuilt bar would
    // leave the old one's Escape or Return alive beside the new one's until it is deleted, and
    // two live holders of a key make Qt run neither.
    std::optional<int> footerKind_;
    std::size_t footerSkipped_ = 0;
    QPointer<QWidget> footerLabel_;
    QPointer<QWidget> footerButton_;
    QWidget* content_ = nullptr;
    QString contentKey_;
    // Figures that count up in place while they stay on screen.
    QPointer<RollingFigure> headline_;
    QWidget* shareSlot_ = nullptr;
    std::map<CleanStore::Category, QPointer<RollingFigure>> liveSizes_;
    std::map<CleanStore::Category, ui::SwitchRow*> rows_;
    ui::CheckGroupList* groupList_ = nullptr;
    // The category panel's column, the open category it shows and that category's list.
    QVBoxLayout* panel_ = nullptr;
    std::optional<CleanStore::Category> shownOpen_;
    ui::AppReveal* openList_ = nullptr;
    ui::AppConfirmDialog* confirm_ = nullptr;
    QPointer<ui::AppPopover> skippedPopup_;
    QPointer<QWidget> skippedPill_;  // what opens the popover
};

}  // namespace tovra::kit
