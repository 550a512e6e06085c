#pragma once

// The one store behind Settings: the engine's settings as the engine reports them, changed only
// through the settings source and read back after every change; the command links and shell
// completion; fingerprint sudo; the ignored updates; the app's own removal.
//
// Every call into the source goes through one serial queue, run off the main thread. An edit
// works out what to write when its turn comes, from the settings the previous edit read back,
// so two quick edits never lose one; while an edit waits or runs, its key is pending and the
// control that made it waits too.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/SettingsSource.h"

namespace tovra::kit {

class EngineRun;
class EngineRunning;

class SettingsStore : public QObject {
    Q_OBJECT
  public:
    enum class Phase { idle, loading, loaded, failed };
    enum class TouchID { unknown, checking, unsupported, enabled, disabled, failed };
    struct TouchIDChange {
        bool enable = false;
        QString file;
        bool operator==(const TouchIDChange&) const = default;
    };

    static const QStringList& timeoutKeys();
    static constexpr int kMinTimeout = 1;
    static constexpr int kMaxTimeout = 3600;
    static inline const QString noOplogKey = QStringLiteral("TOVRA_NO_OPLOG");

    SettingsStore(std::shared_ptr<SettingsSource> source, EngineRunning* engine, QString home,
                  QObject* parent = nullptr);
    ~SettingsStore() override;

    // ---- state
    Phase phase() const { return phase_; }
    const std::optional<EngineSettings>& settings() const { return settings_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool busy() const { return busy_; }
    const QString& home() const { return home_; }
    EngineRunning* engine() const { return engine_; }

    QStringList cleanPatterns() const;
    bool cleanListIsDefault() const;
    bool cleanListUnreadable() const;
    // Why the clean or optimize list cannot be edited now (not read, or unreadable); none when
    // it can. Every edit of those lists is refused with this text, nothing written.
    std::optional<QString> editRefusal(SettingsList list) const;
    bool keepsTrash() const;
    QSet<QString> neverRun() const;
    QStringList neverRunList() const;
    QStringList scanFolders() const;
    bool scanFoldersAreDefault() const;
    bool activityLog() const;
    std::optional<int> timeout(const QString& key) const;
    bool timeoutIsSaved(const QString& key) const;

    QString abbreviate(const QString& path) const;
    QString expand(const QString& path) const;

    // An edit under `key` is queued or running: its control waits.
    bool isPending(const QString& key) const { return pending_.contains(key); }
    // The value a switch was set to while its edit is pending.
    std::optional<bool> pendingToggle(const QString& key) const;

    // Why the last change of the app's own preferences (not the engine's) could not be saved;
    // none once one was. The window's bottom bar shows it.
    const std::optional<QString>& preferenceFailure() const { return preferenceFailure_; }
    void reportPreferenceSave(const std::optional<QString>& failure);

    // ---- loading
    void load();

    // ---- edits of the engine's lists and configuration
    void addCleanPatterns(const QStringList& paths);
    void removeCleanPattern(const QString& pattern);
    void resetCleanList();
    void setKeepTrash(bool keep);
    void setNeverRun(const QString& id, bool never);
    void addScanFolders(const QStringList& paths);
    void removeScanFolder(const QString& path);
    void resetScanFolders();
    void setActivityLog(bool on);
    void setTimeout(const QString& key, std::optional<int> seconds);
    void resetAll();

    // The engine configuration lines for a set of values: keys in ascending order, KEY=VALUE.
    static QStringList confLines(const std::map<std::string, std::int64_t>& values);
    static int clampTimeout(int seconds);

    // ---- command links and completion
    const std::optional<CLIStatus>& cli() const { return cli_; }
    const std::optional<QString>& completionPreview() const { return completionPreview_; }
    QStringList cliDirs() const;
    std::optional<QString> installedCLI() const;
    // Where Install links the command: the system folder when the password helper can ask for
    // administrator rights, else the user's own.
    QString cliInstallFolder() const;
    bool userBinOnPath() const;
    static bool pathHolds(const QString& pathVariable, const QString& folder);
    void refreshCLI();
    void installCLI();
    void removeCLI();
    void previewCompletion();
    void installCompletion();
    void cancelCompletion();
    static QString plain(const QString& text);

    // ---- fingerprint sudo
    TouchID touchID() const { return touchID_; }
    const std::optional<TouchIDChange>& touchIDChange() const { return touchIDChange_; }
    void checkTouchID();
    void previewTouchID(bool enable);
    void applyTouchID(bool enable);
    void cancelTouchIDChange();
    static TouchID touchIDState(const std::optional<EngineEvent::TaskResult>& task);

    // ---- ignored updates
    const QStringList& ignoredUpdates() const { return ignoredUpdates_; }
    QString ignoreListPath() const;
    void loadIgnoredUpdates();
    void unignoreUpdate(const QString& entry);
    static QStringList parseIgnoreList(const QString& text);
    static QString ignoredId(const QString& entry);

    // ---- the app's own removal
    const QStringList& uninstallPreview() const { return uninstallPreview_; }
    // The choice the preview on show was made for; none after a failure or a clear.
    const std::optional<UninstallChoice>& uninstallPreviewChoice() const {
        return uninstallPreviewChoice_;
    }
    bool uninstalling() const { return uninstalling_; }
    // Why the last preview gave no list (the engine's refusal); none after one did.
    const std::optional<QString>& uninstallPreviewError() const { return uninstallPreviewError_; }
    bool removesDockTile = true;
    void clearUninstallPreview();
    void previewUninstall(const QString& app, const UninstallChoice& choice);
    // Runs once at a time: a second call while one runs is refused (false, nothing started).
    // `done` gets true when the app is gone.
    bool uninstall(const QString& app, const UninstallChoice& choice,
                   std::function<void(bool)> done);
    // What turning the helpers off reported; the sheet and the General pane tell the user.
    const QStringList& switchOffFailures() const { return switchOffFailures_; }

    // Hooks the app's removal uses to turn the login items and the battery helper off; tests
    // replace them. Each returns false when it failed.
    struct SwitchOffs {
        std::function<bool()> menuBarEnabled;
        std::function<bool()> disableMenuBar;
        std::function<bool()> launchAtLoginEnabled;
        std::function<bool()> disableLaunchAtLogin;
        std::function<QString()> batteryHelperStatus;
        // Reports through its callback, on the main thread.
        std::function<void(std::function<void(bool)>)> unregisterBatteryHelper;
        std::function<void(const QString& app)> removeDockTile;
        std::function<bool(const QString& path)> exists;
    };
    SwitchOffs switchOffs;
    static SwitchOffs systemSwitchOffs(EngineRunning* engine);

    // Spins the event loop until nothing is queued, running or pending.
    bool waitUntilIdle(int timeoutMs = 60000);
    static QString message(const SettingsError& error);
    static QString message(const EngineError& error);

  signals:
    void changed();

  private:
    struct Job {
        QString key;
        std::optional<bool> toggle;
        bool edit = true;  // busy while running; error message and read-back after it
        // Made when the job's turn comes: the work to run off the main thread.
        std::function<std::function<std::optional<SettingsError>(SettingsSource&)>()> prepare;
        std::function<void(const std::optional<SettingsError>&)> finish;
    };
    void enqueue(Job job);
    void startNext();
    void finishJob(Job job, std::optional<SettingsError> error,
                   std::optional<SettingsResult<EngineSettings>> readBack);
    void editList(const QString& key, SettingsList list,
                  std::function<std::optional<QStringList>()> lines,
                  std::optional<bool> toggle = std::nullopt);
    void resetList(const QString& key, SettingsList list);
    void writeConf(const QString& key, std::function<std::map<std::string, std::int64_t>()> values,
                   std::optional<bool> toggle = std::nullopt);
    void applyRead(const SettingsResult<EngineSettings>& read);
    void setError(std::optional<QString> message);
    void runTouchID(const QStringList& arguments,
                    std::function<void(std::optional<EngineEvent::TaskResult>,
                                       std::optional<EngineEvent::Hint>)>
                        done);
    void notify() { emit changed(); }

    std::shared_ptr<SettingsSource> source_;
    EngineRunning* engine_;
    QString home_;
    Phase phase_ = Phase::idle;
    std::optional<EngineSettings> settings_;
    std::optional<QString> errorMessage_;
    std::optional<QString> preferenceFailure_;
    bool busy_ = false;
    std::optional<CLIStatus> cli_;
    std::optional<QString> completionPreview_;
    TouchID touchID_ = TouchID::unknown;
    std::optional<TouchIDChange> touchIDChange_;
    QStringList ignoredUpdates_;
    QStringList uninstallPreview_;
    std::optional<UninstallChoice> uninstallPreviewChoice_;
    std::optional<QString> uninstallPreviewError_;
    quint64 previewGeneration_ = 0;
    bool uninstalling_ = false;
    QStringList switchOffFailures_;

    std::deque<Job> queue_;
    bool running_ = false;
    QMap<QString, int> pending_;
    std::map<QString, bool> toggles_;
    int engineRuns_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovra::kit
