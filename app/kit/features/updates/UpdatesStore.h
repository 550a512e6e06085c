#pragma once

// The Updates screen's model: the app updates the engine's "updates" check found, the user's
// ticks and source filter, the check's progress, and what the last update run did to each row.
// Main thread only; every change of state is told once through changed(), after the command or
// the batch of engine events that made it.
//
// Rows are keyed by the update's id. Ignoring an update goes through the engine's
// "updates ignore" alone: the ignore list belongs to the updates tool.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/shared/StoreFields.h"
#include "base/Expected.h"

class QSettings;

namespace tovra::kit {

class Clock;
class EngineRunning;

class UpdatesStore : public QObject, protected StoreFields {
    Q_OBJECT

  public:
    struct Update {
        QString id;
        QString name;
        std::optional<QString> path;
        QString source;
        QString current;
        QString available;
        std::optional<QString> minimumOS;
        std::optional<QString> releaseNotes;
        bool running = false;
        bool needsAdmin = false;
        bool selectable = false;
        std::optional<QString> note;
        std::optional<QString> icon;
        bool operator==(const Update&) const = default;
    };

    struct Phase {
        enum Kind { failed, idle, checking, results, updating, done };
        Kind kind = idle;
        QString failure;  // "check", "update" or "expired"
        bool operator==(const Phase&) const = default;
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase failedWith(QString word) { return {failed, std::move(word)}; }
    };

    // The last two are this system's own sources: Debian packages and Flatpak apps.
    enum class Filter { all, sparkle, appstore, brew, deb, flatpak };
    static QString rawValue(Filter filter);
    static std::optional<Filter> filterFrom(const QString& raw);

    struct Outcome {
        bool updated = false;
        QString version;  // updated: the version installed
        QString reason;   // skipped: why
        std::optional<QString> detail;
        bool operator==(const Outcome&) const = default;
        static Outcome updatedTo(QString v) { return {true, std::move(v), {}, {}}; }
        static Outcome skipped(QString r, std::optional<QString> d) {
            return {false, {}, std::move(r), std::move(d)};
        }
    };

    struct Status {
        enum Kind { pick, waiting, running, done, skipped, failed };
        Kind kind = pick;
        bool on = false;       // pick: ticked
        bool enabled = false;  // pick: the tick can change now
        bool operator==(const Status&) const = default;
    };

    struct LeftAlone {
        Update update;
        QString reason;
        std::optional<QString> detail;
    };

    // What the last check looked at: how many apps of a source it asked about.
    struct Checked {
        QString source;
        qint64 apps = 0;
        bool operator==(const Checked&) const = default;
    };

    // `record` takes the pending count and its time for the menu bar's summary.
    UpdatesStore(EngineRunning& engine, QString plansDirectory, QSettings& defaults,
                 const Clock& clock, std::function<void(int, const QDateTime&)> record = {},
                 QObject* parent = nullptr);
    ~UpdatesStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<Update>& updates() const { return updates_; }
    const std::set<QString>& selected() const { return selected_; }
    Filter filter() const { return filter_; }
    const std::set<QString>& openNotes() const { return openNotes_; }
    const std::optional<QDateTime>& checkedAt() const { return checkedAt_; }
    qint64 stageDone() const { return stageDone_; }
    std::optional<qint64> stageTotal() const { return stageTotal_; }
    const std::map<QString, Outcome>& outcomes() const { return outcomes_; }
    const std::optional<QString>& currentId() const { return currentId_; }
    const std::optional<QString>& interruption() const { return interruption_; }
    // The engine's reason when it refused the last update before changing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    const std::vector<Checked>& checkedSources() const { return checkedSources_; }
    qint64 checkedApps() const;
    // System packages with updates that no app comes from, which the check leaves to the
    // system's own updater; none when it did not look.
    const std::optional<qint64>& systemUpdates() const { return systemUpdates_; }

    // Written by the screen.
    void setFilter(Filter filter);
    void flipNotes(const QString& id);

    // Derived values, computed on every read.
    std::vector<Update> visible() const;
    std::vector<Filter> filters() const;
    std::vector<Update> chosen() const;
    std::optional<double> resultsAge() const;
    bool isExpired() const;
    bool canUpdate() const;
    int updatedCount() const;
    std::vector<LeftAlone> leftAlone() const;
    Status status(const Update& update) const;
    // Whether the user may pick the row: the tool offers it. A running app may be ticked: the
    // row says to quit it first, and the apply skips it while it still runs rather than update
    // it underneath itself.
    static bool choosable(const Update& update) { return update.selectable; }
    int countOf(Filter filter) const;

    // Commands.
    void toggle(const QString& id);
    void check();
    void checkIfStale();
    void stop();
    void waitUntilIdle();
    // The check's plan with its selection replaced by the chosen rows; its path, or none with
    // the reason in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr);
    // The selected plan made of the check's plan `plan`: every key of it as it was, "selected"
    // replaced by one entry per row of `chosen` in that order; compact, keys sorted.
    static base::Expected<std::string, QString> selectedPlan(const std::string& plan,
                                                             const std::vector<Update>& chosen);
    void update();
    void dismissDone();
    // Leaves this update (`version`: only its offered version) alone from now on.
    void ignore(const Update& update, bool version);

    // Release notes as plain lines; none for missing notes or a link.
    static std::optional<QString> notesText(const std::optional<QString>& text);

  signals:
    void changed();

  private:
    void notify();
    void consumeCheck(const EngineEvent& event);
    void finishCheck(const std::optional<EngineError>& error);
    void consumeUpdate(const EngineEvent& event);
    void finishUpdate(const std::optional<QString>& failure);
    void recordPending(int count, const QDateTime& at);
    bool isBusy() const { return phase_.kind == Phase::checking || phase_.kind == Phase::updating; }

    EngineRunning& engine_;
    QString plansDirectory_;
    QSettings& defaults_;
    const Clock& clock_;
    std::function<void(int, const QDateTime&)> record_;

    Phase phase_;
    std::vector<Update> updates_;
    std::set<QString> selected_;
    Filter filter_ = Filter::all;
    std::set<QString> openNotes_;
    std::optional<QDateTime> checkedAt_;
    qint64 stageDone_ = 0;
    std::optional<qint64> stageTotal_;
    std::map<QString, Outcome> outcomes_;
    std::optional<QString> currentId_;
    std::optional<QString> interruption_;
    std::optional<QString> refusal_;
    std::optional<QString> planURL_;
    std::vector<Checked> checkedSources_;
    std::optional<qint64> systemUpdates_;

    std::unique_ptr<EngineRun> task_;
    std::vector<Update> wanted_;  // the update run's chosen rows
    bool summarySeen_ = false;
    // Ignore runs, kept until they end; they never touch the rows.
    std::vector<std::unique_ptr<EngineRun>> ignores_;
};

}  // namespace tovra::kit
