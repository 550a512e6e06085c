#pragma once

// The History screen: every recorded run by day, with a command filter, a search the engine
// performs, the entries of the one open run, a footer with the total of what is shown and an
// export of everything loaded as JSON or CSV. It reads the HistoryStore and calls its commands;
// the decisions (titles, summaries, rows, menus, file names) are static functions for tests.

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "app/kit/features/history/HistoryStore.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/FileTableModel.h"

class QVBoxLayout;

namespace tovra::ui {
class AppLabel;
class FilterChips;
class AuroraBackdrop;
class SearchField;
class AppScrollView;
}  // namespace tovra::ui

namespace tovra::kit {

class HistoryView : public QWidget {
    Q_OBJECT
  public:
    // Where an export is written; the default asks with a save dialog (none: cancelled).
    using AskPath = std::function<std::optional<QString>(const QString& proposedName, bool json)>;

    explicit HistoryView(HistoryStore& store, AskPath askPath = {}, QWidget* parent = nullptr);
    ~HistoryView() override;

    static QString commandTitle(const std::string& command);
    static QString summary(const HistorySession& session);
    static QString timeText(const HistorySession& session);
    static QString dayTitle(const QDateTime& dayStart, const QDateTime& now);
    // 0 idle or loading, 1 failed, 2 loaded without runs, 3 loaded with runs.
    static int phaseKey(const HistoryStore& store);
    static QString subtitle(const HistoryStore& store);
    static std::vector<ui::FileTableRow> rows(const HistoryRun& run, const QString& home);
    static QString actionSymbol(const std::string& action);
    static QString actionText(const HistoryEntry& entry);
    // The row menu's actions: open the Trash (trashed entries), show the path or its folder
    // (when either exists), copy the path.
    static std::vector<ui::CheckNodeMenuAction> menu(const ui::FileTableRow& row,
                                                     const QString& home);
    static QString exportFileName(const QDateTime& now, bool json);
    // Where the save dialog opens: the user's Documents, or home when there is none.
    static QString exportFolder();

    // Writes the JSON or CSV export to the path the user picks; false when it could not be
    // written (the user is told) or was cancelled.
    bool exportTo(bool json);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void rebuildHeader();
    void rebuildContent();
    void rebuildList();
    void rebuildChips();
    void rebuildFooter();
    // Shows and hides the built rows for the current filter and search, without building any.
    void applyVisibility();
    // Builds again the rows whose open state or details changed.
    void refreshOpenRows();
    QWidget* buildRow(const HistorySession& session);
    QWidget* buildDetails(const HistorySession& session);

    HistoryStore& store_;
    AskPath askPath_;
    std::optional<QString> highlight_;
    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    QWidget* contentSlot_ = nullptr;
    QWidget* footerSlot_ = nullptr;
    int shownKey_ = -1;
    // While runs are shown: the bar's slot for the chips, the search field and the list.
    QWidget* chipsSlot_ = nullptr;
    QPointer<ui::FilterChips> chips_;
    ui::SearchField* searchField_ = nullptr;
    QWidget* listSlot_ = nullptr;
    QPointer<ui::AppScrollView> scroll_;

    // The built list: one section per day of every loaded run, each run's row kept while the
    // runs stay the same; filter and search only hide rows.
    struct Section {
        QWidget* widget = nullptr;
        QWidget* label = nullptr;
        qint64 shownCount = -1;
        QDateTime start;
        std::vector<std::size_t> sessions;  // indexes into the store's runs
    };
    std::vector<Section> sections_;
    std::vector<QWidget*> rowWidgets_;  // by the run's index
    ui::AppLabel* listNote_ = nullptr;
    std::optional<std::string> openRow_;  // the run built open
    // What the built pieces show, as the store's revisions.
    std::uint64_t builtSessions_ = 0, builtVisibility_ = 0, builtDetails_ = 0;
    std::string builtFilter_;
    std::optional<bool> builtSearching_;
    std::optional<std::tuple<int, bool, std::uint64_t, std::int64_t>> builtHeader_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> builtFooter_;
};

}  // namespace tovra::kit
