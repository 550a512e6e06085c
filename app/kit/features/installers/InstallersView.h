#pragma once

// The Installers screen: the header, the content of the store's phase (intro, scan, the file
// table, stale, empty and failure states, the done summary), the floating footer and the
// confirmation before anything is deleted. Everything it shows comes from InstallersScreen over
// the store; every action calls a store command.

#include <QWidget>
#include <optional>

#include "app/kit/features/installers/InstallersStore.h"
#include "app/kit/shared/PlanListScreen.h"

namespace tovra::ui {
class AppLabel;
class FileTable;
}  // namespace tovra::ui

namespace tovra::kit {

class InstallersView : public PlanListScreen {
    Q_OBJECT

  public:
    explicit InstallersView(InstallersStore& store, QWidget* parent = nullptr);
    ~InstallersView() override;

    ui::FileTable* table() const { return table_; }
    // Raises the confirmation, as the Delete button does (only while deleting is possible).
    void askToDelete();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    bool isDone() const override;
    bool isBusy() const override;
    bool doneIsClean() const override;
    QString doneLine() const override;
    void dismissDone() override;
    bool showsRescan() const override;
    void scan() override;
    void stop() override;
    std::optional<double> resultsAge() const override;
    int phaseKey() const override;
    ListContent content() const override;
    QString failureCode() const override;
    QString scanLabel() const override;
    Intro intro() const override;
    Empty empty() override;
    Failure failure() const override;
    void confirmed() override;
    void rebuildHeader() override;
    void forgetContent() override;
    QWidget* buildResults() override;
    QWidget* buildDone() override;
    void updateResults() override;
    void rebuildFooter() override;

    InstallersStore& store_;
    std::optional<QString> highlight_;
    ui::FileTable* table_ = nullptr;
    QWidget* panel_ = nullptr;
    ui::AppLabel* note_ = nullptr;
};

}  // namespace tovra::kit
