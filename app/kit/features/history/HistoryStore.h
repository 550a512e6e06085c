#pragma once

// The History screen's model: the engine's most recent runs (dry runs left out) with the raw
// report kept for export, the command filter and its counts, a search the engine performs after
// a pause in typing, the runs grouped by day, the details of the one open run, and the CSV text.
// Requests to the source run on threads of their own; every result comes back on the main
// thread, and a load or search that was replaced drops its result.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/kit/shell/TovraScreen.h"
#include "app/kit/sources/HistoryRecords.h"
#include "app/kit/sources/HistorySource.h"

namespace tovra::kit {

class HistoryStore : public QObject {
    Q_OBJECT
  public:
    static constexpr int limit = 200;
    static inline const std::string allCommands;  // the filter that shows every command

    enum class Phase { idle, loading, loaded, failed };

    struct Details {
        enum class Kind { loading, loaded, failed, unavailable };
        Kind kind = Kind::loading;
        HistoryRun run;  // when loaded
        friend bool operator==(const Details&, const Details&) = default;
    };

    struct Day {
        QDateTime start;  // the day's first moment, or distantPast() for runs without a time
        std::vector<HistorySession> sessions;
        friend bool operator==(const Day&, const Day&) = default;
    };
    static QDateTime distantPast();

    // `zone` sets where one day ends and the next begins.
    HistoryStore(std::shared_ptr<HistorySource> source, int searchDelayMs,
                 QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~HistoryStore() override;

    Phase phase() const { return phase_; }
    const std::vector<HistorySession>& sessions() const { return sessions_; }
    const QByteArray& reportData() const { return reportData_; }
    // Lines of the engine's log the last report left out as unreadable.
    std::int64_t unreadableLines() const { return unreadableLines_; }
    const std::string& filter() const { return filter_; }
    void setFilter(const std::string& command);
    const QString& search() const { return search_; }
    // A different text starts the delayed search; the same text does nothing.
    void setSearch(const QString& text);
    const std::optional<std::set<std::string>>& matches() const { return matches_; }
    bool searching() const { return searching_; }
    const std::optional<std::string>& expanded() const { return expanded_; }
    const std::map<std::string, Details>& details() const { return details_; }

    // Starts a load, replacing a running one; a loaded list stays until the new one arrives.
    void load();
    // Opens the session's details (fetching them when not there or failed), or closes them.
    void toggle(const HistorySession& session);

    const HistorySession* session(const std::string& id) const;
    // Shown under the current filter and search.
    bool visible(const HistorySession& session) const;
    qsizetype count(const std::string& command) const;
    std::vector<std::string> commands() const;  // most frequent first, then by name
    std::vector<HistorySession> visibleSessions() const;
    std::int64_t visibleBytes() const;  // freed: what went to the Trash is not
    std::vector<Day> days() const;      // newest first; runs without a time last
    // Every loaded run by day, filter and search aside, as indexes into sessions().
    struct DayIndexes {
        QDateTime start;
        std::vector<std::size_t> sessions;
    };
    std::vector<DayIndexes> allDays() const;
    qsizetype visibleCount() const;

    // Bumped when the loaded runs change, when which of them show changes (filter, matches),
    // and when the open run or any run's details change: the view rebuilds only what moved, so
    // a keystroke in the search field costs nothing until the engine's answer arrives.
    std::uint64_t sessionsRevision() const { return sessionsRevision_; }
    std::uint64_t visibilityRevision() const { return visibilityRevision_; }
    std::uint64_t detailsRevision() const { return detailsRevision_; }
    // Every loaded run, filter and search aside: 17 columns, CR LF after every line.
    QString csv() const;

    // The screen a command belongs to ("purge" and "purge-dry-run" are Projects); none for
    // commands without a screen of their own.
    static std::optional<TovraScreen> screen(const std::string& command);

    // Spins the event loop until no request is in flight and no search waits; false on timeout.
    bool waitUntilIdle(int timeoutMs = 30000);

  signals:
    void changed();

  private:
    QDateTime dayOf(const HistorySession& session) const;
    void scheduleSearch();
    void fetchDetails(const HistorySession& session);
    void loaded(std::uint64_t generation, EngineCommand::Result result);
    template <typename R>
    void request(std::function<R(HistorySource&)> ask, std::function<void(R)> done);

    std::shared_ptr<HistorySource> source_;
    int searchDelayMs_;
    QTimeZone zone_;
    QTimer searchTimer_;

    Phase phase_ = Phase::idle;
    std::vector<HistorySession> sessions_;
    QByteArray reportData_;
    std::int64_t unreadableLines_ = 0;
    std::string filter_;
    QString search_;
    std::optional<std::set<std::string>> matches_;
    bool searching_ = false;
    std::optional<std::string> expanded_;
    std::map<std::string, Details> details_;

    std::uint64_t sessionsRevision_ = 0, visibilityRevision_ = 0, detailsRevision_ = 0;
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t searchGeneration_ = 0;
    int inFlight_ = 0;
};

// One CSV cell: a cell a spreadsheet would run as a formula (=, +, - or @ first) gets a leading
// ', and a cell with a comma, quote or line break is quoted with its quotes doubled.
QString csvCell(const QString& text);

}  // namespace tovra::kit
