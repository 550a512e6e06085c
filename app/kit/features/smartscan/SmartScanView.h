#pragma once

// The Smart Scan screen: by the store's phase the idle screen, the animated stage while scanning
// (and for a moment after, before the results replace it), the results with their bar and the
// clean's confirmation, the cleaning sweep, the done screen, or a failure state. Every refresh is
// coalesced to one per frame, however many events the store took in.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/smartscan/SmartScanPanels.h"
#include "app/kit/features/smartscan/SmartScanResults.h"
#include "app/kit/features/smartscan/SmartScanScreenModel.h"
#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/features/smartscan/stage/SmartScanStyleView.h"

namespace tovra::ui {
class AppConfirmDialog;
class AppPhaseSwitch;
class AuroraBackdrop;
}  // namespace tovra::ui

namespace tovra::kit {

class SmartScanView : public QWidget {
    Q_OBJECT
  public:
    SmartScanView(SmartScanStore& store, std::function<void(SmartScanStore::Part)> onReview,
                  std::function<void()> onHistory, std::function<void()> onUpdates,
                  std::function<void()> onPrivacy, QWidget* parent = nullptr);
    ~SmartScanView() override;

    static QString title(SmartScanStore::Part part) { return SmartScanScreenModel::title(part); }

    bool revealed() const { return revealed_; }
    SmartScanScreenModel::Content shownContent() const { return *shownContent_; }
    SmartScanScreenModel::Footer shownFooter() const { return *shownFooter_; }
    SmartScanStyleView* stage() const { return stage_; }
    SmartScanResults* results() const { return results_; }
    SmartScanResultsBar* resultsBar() const { return bar_; }
    void setConfirmClean(bool on);
    bool isConfirming() const;
    QWidget* confirmSheet() const;
    // Draws the pending change now (tests; the screen itself waits for the next frame).
    void refreshNow();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void scheduleRefresh();
    void refresh();
    void phaseChanged(SmartScanStore::Phase from, SmartScanStore::Phase to);
    QWidget* buildContent(SmartScanScreenModel::Content content);
    QWidget* buildStageLayout();
    QWidget* buildFooter(SmartScanScreenModel::Footer footer);
    void refreshStage();

    SmartScanStore& store_;
    std::function<void(SmartScanStore::Part)> onReview_;
    std::function<void()> onHistory_;
    std::function<void()> onUpdates_;
    std::function<void()> onPrivacy_;
    bool revealed_ = true;
    SmartScanStore::Phase shownPhase_;

    ui::AuroraBackdrop* backdrop_ = nullptr;
    ui::AppPhaseSwitch* contentArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    std::optional<SmartScanScreenModel::Content> shownContent_;
    std::optional<SmartScanScreenModel::Footer> shownFooter_;
    QString shownKey_;
    QPointer<SmartScanStyleView> stage_;
    QPointer<SmartScanResults> results_;
    QPointer<SmartScanResultsBar> bar_;
    QPointer<SmartScanIdle> idle_;
    QPointer<SmartScanCleaning> cleaning_;
    QPointer<QWidget> footerLoader_;
    ui::AppConfirmDialog* confirm_ = nullptr;
    QTimer frame_;
    QTimer clock_;  // the stage's progress estimate while scanning
    QTimer reveal_;
};

}  // namespace tovra::kit
