#pragma once

// The Optimize screen: a card with this computer's facts and the check's diagnosis beside the
// list of maintenance tasks by group; pick tasks, protect one so it never runs, run the pick and
// read each task's outcome. It reads the OptimizeStore and calls four of its operations; its
// only state of its own is whether the "already fine" group is open. The decisions live in
// OptimizeScreenModel.

#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "app/kit/features/optimize/OptimizeSamplers.h"
#include "app/kit/features/optimize/OptimizeStore.h"
#include "app/ui/layout/StageFrame.h"

class QVBoxLayout;
class QVariantAnimation;

namespace tovra::ui {
class AppScaleFade;
class StageHeader;
class TaskRow;
}  // namespace tovra::ui

namespace tovra::kit {

class OptimizeView : public ui::StageFrame {
    Q_OBJECT
  public:
    explicit OptimizeView(OptimizeStore& store, MachineFacts machine = MachineFacts::current(),
                          QWidget* parent = nullptr);
    ~OptimizeView() override;

    bool showFine() const { return showFine_; }
    // The row of a task as shown now (none when the task has no row).
    ui::TaskRow* row(const std::string& id) const;
    // The header's check-again pill, in its coming and going.
    ui::AppScaleFade* checkAgainPill() const { return pill_; }
    // The screen's own move on a change of stage (the bottom bar's room easing to its new
    // height); it runs only when the stage changes.
    const QVariantAnimation* stageMotion() const { return stageMotion_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void rebuildHeader(bool stageChanged);
    void moveToStage(int barHeightBefore);
    void rebuildCard();
    void rebuildList();
    void rebuildBar();
    QWidget* buildRow(const OptimizeStore::Entry& entry);
    QWidget* buildSection(OptimizeStore::Group group, bool first);
    QString listKey() const;

    OptimizeStore& store_;
    MachineFacts machine_;
    bool showFine_ = false;
    ui::StageHeader* header_ = nullptr;
    ui::AppScaleFade* pill_ = nullptr;
    int stage_ = -1;
    QVariantAnimation* stageMotion_ = nullptr;
    int contentKey_ = -1;
    QString barKey_;
    QWidget* cardSlot_ = nullptr;
    QWidget* listSlot_ = nullptr;
    QWidget* barSlot_ = nullptr;
    QString shownListKey_;
    std::map<std::string, ui::TaskRow*> rows_;
};

}  // namespace tovra::kit
