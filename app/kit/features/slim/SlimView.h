#pragma once

// The Slim screen: the intro, the check of the apps, the apps that can be slimmed (largest
// saving first) and those left alone with the reason, the confirmation, the run's progress with
// its close-app questions, and what it slimmed, skipped or never reached. Everything shown is
// read from the SlimStore; every control calls one store operation. The decisions live in
// SlimScreenModel.

#include <QString>
#include <QWidget>
#include <map>

#include "app/kit/features/slim/SlimStore.h"
#include "app/kit/shared/PlanScreenParts.h"
#include "app/ui/layout/StageFrame.h"

class QMessageBox;

namespace tovra::ui {
class CheckRow;
}  // namespace tovra::ui

namespace tovra::kit {

class CloseAppAlert;

class SlimView : public ui::StageFrame, public PlanScreenParts {
    Q_OBJECT
  public:
    explicit SlimView(SlimStore& store, QWidget* parent = nullptr);
    ~SlimView() override;

    // The row of an app, by its path, while the list is shown.
    ui::CheckRow* row(const QString& path) const;
    // The results list while shown (off while slimming).
    QWidget* list() const { return list_; }
    void askToSlim();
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

    SlimStore& store_;
    int shownPhaseKey_ = -1;
    QWidget* contentSlot_ = nullptr;
    QString shownContent_;
    QWidget* list_ = nullptr;
    std::map<QString, ui::CheckRow*> rows_;
    CloseAppAlert* alert_ = nullptr;
};

}  // namespace tovra::kit
