#pragma once

// The Privacy screen: the intro with what the feature never touches, the scan's progress, the
// apps found with their trace options as a tree of check boxes, the confirmation, the removal's
// progress with its close-app questions, and what the removal cleared, skipped or never reached.
// Everything shown is read from the PrivacyStore; every control calls one store operation. The
// decisions live in PrivacyScreenModel.

#include <QString>
#include <QWidget>
#include <functional>
#include <set>

#include "app/kit/features/privacy/PrivacyStore.h"
#include "app/kit/shared/PlanScreenParts.h"
#include "app/ui/layout/StageFrame.h"

class QMessageBox;

namespace tovra::ui {
class CheckGroupList;
}  // namespace tovra::ui

namespace tovra::kit {

class CloseAppAlert;

class PrivacyView : public ui::StageFrame, public PlanScreenParts {
    Q_OBJECT
  public:
    // A non-empty `initiallyExpanded` replaces the store's open apps.
    PrivacyView(PrivacyStore& store, const std::set<QString>& initiallyExpanded,
                std::function<void()> onHistory, QWidget* parent = nullptr);
    ~PrivacyView() override;

    // The tree of apps and options while results are shown.
    ui::CheckGroupList* tree() const { return tree_; }
    // Opens the confirmation of the removal of what is chosen.
    void askToRemove();
    QMessageBox* closeAlert() const;

  private:
    bool showsRescan() const override;
    void scan() override;
    void stop() override;
    void dismissDone() override;
    void confirmed() override;

    void refresh();
    void rebuildHeader();
    void rebuildContent();
    void rebuildFooter();
    QString contentKey() const;
    QWidget* buildIntro();
    QWidget* buildResults();
    QWidget* buildDone();
    QWidget* buildFailure();

    PrivacyStore& store_;
    std::function<void()> onHistory_;
    int shownPhaseKey_ = -1;
    QWidget* contentSlot_ = nullptr;
    QString shownContent_;
    QWidget* list_ = nullptr;  // the results list, dimmed and off while removing
    ui::CheckGroupList* tree_ = nullptr;
    CloseAppAlert* alert_ = nullptr;
};

}  // namespace tovra::kit
