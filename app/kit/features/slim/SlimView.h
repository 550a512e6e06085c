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

class QMessageBox;

namespace tovra::ui {
class AppConfirmDialog;
class AppPhaseSwitch;
class AuroraBackdrop;
class CheckRow;
}  // namespace tovra::ui

namespace tovra::kit {

class CloseAppAlert;
class DoneNotice;

class SlimView : public QWidget {
    Q_OBJECT
  public:
    explicit SlimView(SlimStore& store, QWidget* parent = nullptr);
    ~SlimView() override;

    // The row of an app, by its path, while the list is shown.
    ui::CheckRow* row(const QString& path) const;
    // The results list while shown (off while slimming).
    QWidget* list() const { return list_; }
    void askToSlim();
    bool isConfirming() const;
    QWidget* confirmSheet() const;
    QMessageBox* closeAlert() const;
    DoneNotice* doneNotice() const { return notice_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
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
    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    QString headerKey_;
    ui::AppPhaseSwitch* contentArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    int shownPhaseKey_ = -1;
    QWidget* contentSlot_ = nullptr;
    QString shownContent_;
    QWidget* list_ = nullptr;
    std::map<QString, ui::CheckRow*> rows_;
    QString shownFooterPhase_;
    QWidget* footerSlot_ = nullptr;
    QString shownFooter_;
    ui::AppConfirmDialog* confirm_ = nullptr;
    CloseAppAlert* alert_ = nullptr;
    DoneNotice* notice_ = nullptr;
};

}  // namespace tovra::kit
