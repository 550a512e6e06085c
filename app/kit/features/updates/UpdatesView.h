#pragma once

// The Updates screen: the header, the content of the store's phase (the check, the list of
// updates by source with its filter chips, stale, empty and failure states, the done summary)
// and the footer with the check's stop, the update button or the run's progress. Everything it
// shows is read from the store; every action calls a store command.

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/updates/UpdatesStore.h"
#include "app/kit/shared/PlanListScreen.h"
#include "app/ui/lists/UpdateList.h"

namespace tovra::ui {
class AppLabel;
class FilterChips;
class SurfaceBox;
}  // namespace tovra::ui

namespace tovra::kit {

class UpdatesView : public PlanListScreen {
    Q_OBJECT

  public:
    explicit UpdatesView(UpdatesStore& store, std::function<void()> onHistory = {},
                         QWidget* parent = nullptr);
    ~UpdatesView() override;

    ui::UpdateList* list() const { return list_; }
    ui::FilterChips* chips() const { return chips_; }

    // The rows the list shows, one per visible update.
    static std::vector<ui::UpdateListRow> rows(const UpdatesStore& store);
    static ui::UpdateListRow row(const UpdatesStore& store, const UpdatesStore::Update& u);
    // The release notes as the row shows them: plain lines, no longer than `maxNotes`
    // characters, without control characters.
    static std::optional<QString> shownNotes(const std::optional<QString>& releaseNotes);
    static constexpr qsizetype maxNotes = 4000;
    // The page that notes made of a link lead to: an http or https address with a host.
    static std::optional<QUrl> notesLink(const std::optional<QString>& releaseNotes);
    static QString checkingText(const UpdatesStore& store);
    // What the last check looked at ("Checked 5 apps at 14:02: 3 from Debian packages, …"), and
    // the system packages with updates it leaves to the system's updater; none before a check.
    static std::optional<QString> checkedText(const UpdatesStore& store);
    static std::optional<QString> systemText(const UpdatesStore& store);
    // The words under a row's versions: the system version the update needs, or why it cannot
    // be chosen, as the tool says it.
    static std::optional<QString> requirement(const UpdatesStore::Update& u);
    // A row's context menu: skip this version, never update, show the file, copy the notes.
    std::vector<ui::CheckNodeMenuAction> rowMenu(const QString& id);

  protected:
    void showEvent(QShowEvent* event) override;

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
    void notesPressed(const QString& id);

    UpdatesStore& store_;
    std::function<void()> onHistory_;
    ui::UpdateList* list_ = nullptr;
    ui::FilterChips* chips_ = nullptr;
    QWidget* chipsSlot_ = nullptr;
    QString chipsKey_;
    ui::SurfaceBox* panel_ = nullptr;
    ui::AppLabel* checked_ = nullptr;
};

}  // namespace tovra::kit
