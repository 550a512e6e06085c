#pragma once

// The Optimize feature's model: the engine's maintenance tasks as one check found them, the
// user's pick among them, the protect list of tasks that never run, and the run of the pick
// with each task's outcome. The app never decides what a task does; it knows tasks by id only.
// Main thread only; every change is told once through changed(), after the command or the
// batch of engine events that made it.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/shared/StoreFields.h"
#include "platform/DiskSpace.h"

namespace tovra::kit {

class Clock;
class EngineReplies;
class EngineRunning;

class OptimizeStore : public QObject, private StoreFields {
    Q_OBJECT

  public:
    // What the engine reports for one task; any other word is no outcome.
    enum class Outcome { applied, unchanged, attention, skipped, unavailable, failed };
    static std::optional<Outcome> outcome(std::string_view word);
    static QString rawValue(Outcome outcome);

    // The sections of the task list, in display order.
    enum class Group { recommended, attention, fine, notRun, unavailable };
    static constexpr Group allGroups[] = {Group::recommended, Group::attention, Group::fine,
                                          Group::notRun, Group::unavailable};
    static QString rawValue(Group group);

    struct Entry {
        std::string id;
        std::string title;
        std::string detail;
        std::optional<Outcome> preview;  // what the check found
        std::optional<Outcome> result;   // what the latest run reported
        // The run skipped it because sudo gave no administrator rights.
        bool refusedAdmin = false;
        bool noSudo = false;  // skipped: this machine has no sudo at all
        Group group() const;
        bool needsAdmin() const;
        bool reportOnly() const;
        bool operator==(const Entry&) const = default;
    };

    struct Diagnosis {
        std::string key;  // the hint's action word, or "diag_other"
        std::string text;
        bool healthy() const { return key == "diag_ok"; }
        bool operator==(const Diagnosis&) const = default;
    };

    struct SystemInfo {
        qint64 memoryUsed = 0;
        qint64 memoryTotal = 0;
        double uptime = 0;                        // seconds
        std::optional<platform::DiskSpace> disk;  // the home folder's volume
        bool operator==(const SystemInfo&) const = default;
    };

    // How the screen shows one row: an outcome, a box to pick, or its place in a running pass.
    struct RowState {
        enum Kind { outcome, pick, waiting, running };
        Kind kind = pick;
        Outcome shown = Outcome::applied;  // meaningful for `outcome` only
        static RowState of(Outcome o) { return {outcome, o}; }
        static RowState of(Kind k) { return {k, Outcome::applied}; }
        bool operator==(const RowState&) const = default;
    };

    struct Phase {
        enum Kind { failed, idle, checking, ready, running, done };
        Kind kind = idle;
        QString failure;  // of `failed`: "engine" or "run"
        bool operator==(const Phase&) const = default;
        static Phase failedWith(QString code) { return {failed, std::move(code)}; }
        static Phase of(Kind k) { return {k, {}}; }
    };

    static const std::vector<std::string>& catalog();
    static const std::map<std::string, int>& estimatedSeconds();
    static const std::set<std::string>& reportOnlyTasks();
    static const std::set<std::string>& adminTasks();
    // The apps whose databases the vacuum task compacts, mail first; their names.
    static const std::vector<std::string>& databaseApps();
    static QString databaseAppName(const std::string& id);
    static inline const QString runFailed = QStringLiteral("run");
    static inline const QString protectHeader = QStringLiteral(
        "# Tovra Optimization Whitelist - These checks will be skipped during optimization");
    static QString defaultProtectFile();

    using SystemInfoSampler = std::function<std::optional<SystemInfo>()>;
    using RunningAppsSampler = std::function<std::set<std::string>()>;

    // Starts nothing and reads no file.
    OptimizeStore(EngineRunning& engine, QString protectFile, bool adminAvailable,
                  SystemInfoSampler systemInfo, RunningAppsSampler runningApps, const Clock& clock,
                  QObject* parent = nullptr);
    ~OptimizeStore() override;

    // State.
    const Phase& phase() const { return phase_; }
    const std::vector<Entry>& tasks() const { return tasks_; }
    const std::set<std::string>& checked() const { return checked_; }
    const std::vector<Diagnosis>& diagnosis() const { return diagnosis_; }
    const std::optional<SystemInfo>& system() const { return system_; }
    const std::optional<QDateTime>& checkedAt() const { return checkedAt_; }
    const std::set<std::string>& protectedIds() const { return protected_; }
    const std::vector<std::string>& runIds() const { return runIds_; }
    int appliedCount() const { return appliedCount_; }
    bool adminAvailable() const { return adminAvailable_; }
    const QString& protectFile() const { return protectFile_; }
    bool busy() const { return job_ != nullptr; }

    // Commands.
    void check();
    void adopt(const std::vector<EngineEvent>& events, std::optional<QDateTime> checkedAt);
    void toggle(const std::string& id);
    void run();
    void setProtected(const std::string& id, bool on);
    std::set<std::string> readProtected() const;
    // Spins the event loop until the latest check or run has ended.
    void waitUntilIdle();

    // Derived values.
    std::vector<Entry> tasks(Group group) const;
    std::vector<Group> groups() const;
    const Entry* task(const std::string& id) const;
    bool isPickable(const Entry& entry) const;
    std::vector<std::string> checkedInOrder() const;
    int checkedEstimate() const;
    bool canRun() const;
    int checkedAdminSkipped() const;
    std::vector<QString> openDatabaseApps() const;
    RowState rowState(const Entry& entry) const;
    double progress() const;
    const Entry* currentTask() const;
    std::map<Outcome, int> resultCounts() const;

  signals:
    void changed();

  private:
    void finishCheck(const std::vector<EngineEvent>& events);
    void consumeRunEvent(const EngineEvent& event);
    void finishRun(bool failed);
    const std::string* currentId() const;
    Entry* mutableTask(const std::string& id);
    void notify();

    EngineRunning& engine_;
    QString protectFile_;
    bool adminAvailable_;
    SystemInfoSampler systemInfo_;
    RunningAppsSampler runningApps_;
    const Clock& clock_;

    Phase phase_;
    std::vector<Entry> tasks_;
    std::set<std::string> checked_;
    std::vector<Diagnosis> diagnosis_;
    std::optional<SystemInfo> system_;
    std::optional<QDateTime> checkedAt_;
    std::set<std::string> protected_;
    std::vector<std::string> runIds_;
    int appliedCount_ = 0;
    std::optional<QDateTime> adoptedAt_;

    // The check or run under way: its events so far (a check) or its selected ids and reply
    // channel (a run).
    std::unique_ptr<EngineRun> job_;
    std::vector<EngineEvent> checkEvents_;
    bool checkHasTask_ = false;
    std::set<std::string> runSelected_;
    std::shared_ptr<EngineReplies> replies_;
};

}  // namespace tovra::kit
