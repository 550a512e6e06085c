// The settings store's work beyond the engine's lists: command links and completion,
// fingerprint sudo, the ignored updates and the app's own removal.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/battery/BatteryHelperControl.h"
#include "app/kit/features/settings/SettingsStore.h"
#include "app/kit/platform/DockItem.h"
#include "app/kit/platform/LaunchAtLogin.h"
#include "app/kit/platform/MenuBarHelper.h"
#include "app/kit/shared/L.h"
#include "platform/Paths.h"

namespace tovra::kit {

// ---- command links and completion

QStringList SettingsStore::cliDirs() const {
    // The order carries meaning: cliInstallFolder takes the first entry as the system folder and
    // the last as the user's own. The second path must also stay the same as the one userBinOnPath
    // looks for.
    return {QStringLiteral("/usr/local/bin"), home_ + QStringLiteral("/.local/bin")};
}

// None means either that no link is in the ours state or that the status has not been read yet.
// When both folders hold one, the first in the order of cli_->links wins.
std::optional<QString> SettingsStore::installedCLI() const {
    if (!cli_)
        return std::nullopt;
    for (const CLIStatus::Link& link : cli_->links)
        if (link.state == CLIStatus::Link::State::ours)
            return QString::fromStdString(link.dir) + QStringLiteral("/tovra");
    return std::nullopt;
}

// Compares whole entries as plain text. In "/usr/bin:/usr/local/bin" the folder "/usr/local/bin"
// is found but "/usr/local" is not, and neither is "/usr/local/bin/" with its trailing slash.
bool SettingsStore::pathHolds(const QString& pathVariable, const QString& folder) {
    return pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts).contains(folder);
}

bool SettingsStore::userBinOnPath() const {
    return pathHolds(qEnvironmentVariable("PATH"), home_ + QStringLiteral("/.local/bin"));
}

void SettingsStore::refreshCLI() {
    Job job;
    job.key = QStringLiteral("cliStatus");
    job.edit = false;
    // The work fills this off the main thread and finish reads it afterwards, so the two lambdas
    // share it and the work never touches the store's own fields.
    auto status = std::make_shared<std::optional<CLIStatus>>();
    const QStringList dirs = cliDirs();
    job.prepare = [status, dirs] {
        return [status, dirs](SettingsSource& source) -> std::optional<SettingsError> {
            if (auto read = source.cliStatus(dirs))
                *status = *read;
            return std::nullopt;
        };
    };
    // A failed read leaves the holder empty, so cli_ goes back to none and the old status is not
    // kept.
    job.finish = [this, status](const std::optional<SettingsError>&) { cli_ = *status; };
    enqueue(std::move(job));
}

QString SettingsStore::cliInstallFolder() const {
    return AskpassHelper::isAvailable() ? cliDirs().first() : cliDirs().last();
}

void SettingsStore::installCLI() {
    // Chosen when the user asks, not when the job's turn comes, so a later change in the password
    // helper does not move the link elsewhere.
    const QString folder = cliInstallFolder();
    Job job;
    job.key = QStringLiteral("cli");
    job.prepare = [folder] {
        return [folder](SettingsSource& source) -> std::optional<SettingsError> {
            if (const auto r = source.cliInstall(folder); !r)
                return r.error();
            return std::nullopt;
        };
    };
    enqueue(std::move(job));
    // Queued behind the install, so the serial queue reads the status after the link was made or
    // refused.
    refreshCLI();
}

void SettingsStore::removeCLI() {
    Job job;
    job.key = QStringLiteral("cli");
    job.prepare = [this] {
        // Worked out when the job's turn comes, so a refresh queued earlier has already updated
        // cli_. With no status read the list is empty, and the job removes nothing and reports no
        // error.
        QStringList ours;
        if (cli_)
            for (const CLIStatus::Link& link : cli_->links)
                if (link.state == CLIStatus::Link::State::ours)
                    ours.append(QString::fromStdString(link.dir));
        return [ours](SettingsSource& source) -> std::optional<SettingsError> {
            // Links removed before a failure stay removed. The refresh queued below then shows
            // which are left.
            for (const QString& dir : ours)
                if (const auto r = source.cliRemove(dir); !r)
                    return r.error();  // the first failure stops the rest
            return std::nullopt;
        };
    };
    enqueue(std::move(job));
    refreshCLI();
}

// Reduces the engine's terminal output to the lines worth showing. Colour codes go first, because
// they would otherwise hide the prefixes tested below: a green "✓ Done" starts with an escape
// character until it is stripped. Indentation is lost as well, since both ends of a line are
// trimmed.
QString SettingsStore::plain(const QString& text) {
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    QString bare = text;
    bare.remove(colour);
    QStringList kept;
    for (const QString& raw : bare.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        qsizetype from = 0, to = raw.size();
        while (from < to && (raw[from] == QLatin1Char(' ') || raw[from] == QLatin1Char('\t')))
            ++from;
        while (to > from && (raw[to - 1] == QLatin1Char(' ') || raw[to - 1] == QLatin1Char('\t')))
            --to;
        const QString line = raw.mid(from, to - from);
        // Drops blank lines, dry-run notices and success ticks, leaving the text of the change
        // itself. The tests are case-sensitive.
        if (line.isEmpty() || line.contains(QLatin1String("DRY RUN")) ||
            line.startsWith(QLatin1String("Dry run")) || line.startsWith(QStringLiteral("✓")))
            continue;
        kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}

void SettingsStore::previewCompletion() {
    Job job;
    job.key = QStringLiteral("completion");
    job.edit = false;
    // Two layers: the outer optional tells whether the work ran at all, the inner result whether
    // the engine gave text or an error. Hence the stars below: *text is the optional, **text the
    // result, ***text the string.
    auto text = std::make_shared<std::optional<SettingsResult<QString>>>();
    const QStringList dirs = cliDirs();
    job.prepare = [text, dirs] {
        return [text, dirs](SettingsSource& source) -> std::optional<SettingsError> {
            *text = source.completion(true, dirs);
            return std::nullopt;
        };
    };
    job.finish = [this, text](const std::optional<SettingsError>&) {
        // This job is not an edit, so its error is set and cleared here. The work itself returns
        // no error.
        if (*text && **text) {
            completionPreview_ = plain(***text);
            errorMessage_.reset();
        } else {
            completionPreview_.reset();
            if (*text)
                errorMessage_ = message((*text)->error());
        }
    };
    enqueue(std::move(job));
}

void SettingsStore::installCompletion() {
    Job job;
    // Shares its key with the preview, so the control waits for either one.
    job.key = QStringLiteral("completion");
    const QStringList dirs = cliDirs();
    job.prepare = [dirs] {
        return [dirs](SettingsSource& source) -> std::optional<SettingsError> {
            if (const auto r = source.completion(false, dirs); !r)
                return r.error();
            return std::nullopt;
        };
    };
    // The preview goes whether or not the install worked. A failure is returned by the work as the
    // job's error.
    job.finish = [this](const std::optional<SettingsError>&) { completionPreview_.reset(); };
    enqueue(std::move(job));
}

void SettingsStore::cancelCompletion() {
    if (!completionPreview_)
        return;
    completionPreview_.reset();
    notify();
}

// ---- fingerprint sudo

SettingsStore::TouchID SettingsStore::touchIDState(
    const std::optional<EngineEvent::TaskResult>& task) {
    // The order of tests matters: "unavailable" is decided by the state alone, before a missing
    // detail would turn it into failed. After that only the detail counts, so a task with detail
    // "enabled" gives enabled whatever its state, and an unknown detail gives failed.
    if (!task)
        return TouchID::failed;
    if (task->state == "unavailable")
        return TouchID::unsupported;
    if (!task->detail)
        return TouchID::failed;
    if (*task->detail == "enabled")
        return TouchID::enabled;
    if (*task->detail == "disabled")
        return TouchID::disabled;
    return TouchID::failed;
}

// Runs the engine directly, outside the source's queue, and hands `done` the last touchid task and
// hint it saw. The engine must not be null; the callers check that first.
void SettingsStore::runTouchID(
    const QStringList& arguments,
    std::function<void(std::optional<EngineEvent::TaskResult>, std::optional<EngineEvent::Hint>)>
        done) {
    std::unique_ptr<EngineRun> owned = engine_->run(QStringLiteral("touchid"), arguments);
    EngineRun* run = owned.release();
    // The store owns the run from here, so a run still going is deleted along with the store. A
    // finished one deletes itself below.
    run->setParent(this);
    ++engineRuns_;
    auto task = std::make_shared<std::optional<EngineEvent::TaskResult>>();
    auto hint = std::make_shared<std::optional<EngineEvent::Hint>>();
    connect(run, &EngineRun::events, this, [task, hint](const EngineEventBatch& batch) {
        for (const EngineEvent& event : batch) {
            // A later event replaces an earlier one, so the last word from the engine stands.
            // Events for other ids or sections are ignored.
            if (const auto* t = event.get<EngineEvent::TaskResult>(); t && t->id == "touchid")
                *task = *t;
            else if (const auto* h = event.get<EngineEvent::Hint>(); h && h->section == "touchid")
                *hint = *h;
        }
    });
    connect(run, &EngineRun::finished, this,
            [this, run, task, hint, done = std::move(done)](const std::optional<EngineError>&) {
                // A run that failed counts only for the events it sent before.
                --engineRuns_;
                // Deferred, because the run is still emitting the signal that led here.
                run->deleteLater();
                // Before notify, so listeners already see the new state. The count was lowered
                // earlier because `done` may start another run, as applyTouchID does after a
                // failure.
                done(*task, *hint);
                notify();
            });
}

void SettingsStore::checkTouchID() {
    if (engine_ == nullptr) {
        touchID_ = TouchID::failed;
        notify();
        return;
    }
    touchID_ = TouchID::checking;
    notify();
    runTouchID({QStringLiteral("status")},
               [this](auto task, auto) { touchID_ = touchIDState(task); });
}

void SettingsStore::previewTouchID(bool enable) {
    if (engine_ == nullptr)
        return;
    runTouchID({enable ? QStringLiteral("enable") : QStringLiteral("disable"),
                QStringLiteral("--dry-run")},
               [this](auto task, auto hint) {
                   // A hint with an action means the dry run found something to change, so it is
                   // kept for the user to confirm: "touchid_add" becomes enable = true, another
                   // action enable = false. Without one there is nothing to confirm, and the task
                   // gives the current state.
                   if (hint && hint->action) {
                       touchIDChange_ = TouchIDChange{*hint->action == "touchid_add",
                                                      QString::fromStdString(hint->text)};
                   } else {
                       touchIDChange_.reset();
                       touchID_ = touchIDState(task);
                   }
               });
}

void SettingsStore::applyTouchID(bool enable) {
    if (engine_ == nullptr)
        return;
    touchIDChange_.reset();
    busy_ = true;
    pending_[QStringLiteral("touchid")] += 1;
    notify();
    runTouchID({enable ? QStringLiteral("enable") : QStringLiteral("disable")},
               [this](auto task, auto) {
                   pending_.remove(QStringLiteral("touchid"));
                   // Not simply false: a source job may be running or queued while the engine
                   // worked, and it must keep the store busy.
                   busy_ = running_ || !queue_.empty();
                   if (task && task->state == "failed") {
                       errorMessage_ = L::text(QStringLiteral("settings.touchid.failed"));
                       // After a failure the real state is asked for again. The check leaves
                       // errorMessage_ alone, so the message stays on show.
                       checkTouchID();
                   } else {
                       errorMessage_.reset();
                       touchID_ = touchIDState(task);
                   }
               });
}

void SettingsStore::cancelTouchIDChange() {
    if (!touchIDChange_)
        return;
    touchIDChange_.reset();
    notify();
}

// ---- ignored updates

QString SettingsStore::ignoreListPath() const {
    const QString configured = qEnvironmentVariable("TOVRA_CONFIG_DIR");
    // An empty variable counts as unset, so the path never becomes "/updates-ignore.list" at the
    // root.
    const QString folder = configured.isEmpty()
                               ? QString::fromStdString(platform::appSupportDir().string())
                               : configured;
    return folder + QStringLiteral("/updates-ignore.list");
}

QStringList SettingsStore::parseIgnoreList(const QString& text) {
    QStringList entries;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        qsizetype from = 0, to = line.size();
        while (from < to && (line[from] == QLatin1Char(' ') || line[from] == QLatin1Char('\t')))
            ++from;
        // The carriage return is trimmed too, so a file with Windows line ends gives the same
        // entries.
        while (to > from &&
               (line[to - 1] == QLatin1Char(' ') || line[to - 1] == QLatin1Char('\t') ||
                line[to - 1] == QLatin1Char('\r')))
            --to;
        const QString entry = line.mid(from, to - from);
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            entries.append(entry);
    }
    return entries;
}

QString SettingsStore::ignoredId(const QString& entry) {
    const QStringList pieces = entry.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? entry : pieces.first();
}

void SettingsStore::loadIgnoredUpdates() {
    QFile file(ignoreListPath());
    QString text;
    // A file that cannot be opened counts as an empty list, without an error.
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    const QStringList entries = parseIgnoreList(text);
    if (entries == ignoredUpdates_)
        return;
    ignoredUpdates_ = entries;
    notify();
}

void SettingsStore::unignoreUpdate(const QString& entry) {
    if (engine_ == nullptr)
        return;
    // The key holds the entry, so one row waits while the others stay usable.
    const QString key = QStringLiteral("unignore.") + entry;
    pending_[key] += 1;
    notify();
    std::unique_ptr<EngineRun> owned =
        engine_->run(QStringLiteral("updates"), {QStringLiteral("unignore"), ignoredId(entry)});
    EngineRun* run = owned.release();
    run->setParent(this);
    ++engineRuns_;
    connect(run, &EngineRun::finished, this,
            [this, run, key](const std::optional<EngineError>& error) {
                --engineRuns_;
                run->deleteLater();
                // Cleared before the reload, so a notification from there no longer shows the row
                // as pending.
                pending_.remove(key);
                if (error)
                    qWarning("Tovra settings: updates unignore failed: %s",
                             qPrintable(debugText(*error)));
                // Read again even after an error, so the list shows what the file holds and not
                // what was asked for.
                loadIgnoredUpdates();
                // Still needed, as the reload stays silent when the list is unchanged, yet the
                // pending key is gone.
                notify();
            });
}

// ---- the app's own removal

SettingsStore::SwitchOffs SettingsStore::systemSwitchOffs(EngineRunning* engine) {
    SwitchOffs s;
    s.menuBarEnabled = [] { return MenuBarHelper::isEnabled(); };
    s.disableMenuBar = [] {
        MenuBarHelper::setEnabled(false);
        // Success is judged by reading the state back after the change.
        return !MenuBarHelper::isEnabled();
    };
    s.launchAtLoginEnabled = [] { return LaunchAtLogin::isEnabled(); };
    s.disableLaunchAtLogin = [] { return LaunchAtLogin::set(false); };
    s.batteryHelperStatus = [] { return SystemBatteryHelper().status(); };
    s.unregisterBatteryHelper = [engine](std::function<void(bool)> done) {
        if (engine == nullptr) {
            done(false);
            return;
        }
        EngineRun* run = unregisterBatteryHelper(*engine).release();
        // The run is its own context and deletes itself when finished, so this hook does not
        // depend on a store being alive.
        QObject::connect(run, &EngineRun::finished, run,
                         [run, done = std::move(done)](const std::optional<EngineError>& error) {
                             run->deleteLater();
                             done(!error.has_value());
                         });
    };
    s.removeDockTile = [](const QString& app) {
        DockItem::remove(QStringLiteral("app.corvane.tovra"), app);
    };
    s.exists = [](const QString& path) { return QFileInfo::exists(path); };
    return s;
}

void SettingsStore::clearUninstallPreview() {
    ++previewGeneration_;  // a preview still running no longer counts
    if (uninstallPreview_.isEmpty() && !uninstallPreviewChoice_ && !uninstallPreviewError_)
        return;
    uninstallPreview_.clear();
    uninstallPreviewChoice_.reset();
    uninstallPreviewError_.reset();
    notify();
}

void SettingsStore::previewUninstall(const QString& app, const UninstallChoice& choice) {
    // Numbers this request so that finish can tell whether it is still the latest. If preview 1 is
    // running when preview 2 starts, the counter is 2, and the result of 1 is dropped when it
    // arrives.
    const quint64 generation = ++previewGeneration_;
    if (uninstallPreviewChoice_ && *uninstallPreviewChoice_ != choice) {
        uninstallPreviewChoice_.reset();  // what is on show was for another choice
        notify();
    }
    Job job;
    job.key = QStringLiteral("uninstallPreview");
    job.edit = false;
    auto paths = std::make_shared<std::optional<SettingsResult<QStringList>>>();
    job.prepare = [paths, app, choice] {
        return [paths, app, choice](SettingsSource& source) -> std::optional<SettingsError> {
            *paths = source.uninstallTovra(app, choice, true);
            return std::nullopt;
        };
    };
    job.finish = [this, paths, generation, choice](const std::optional<SettingsError>&) {
        if (generation != previewGeneration_)
            return;  // a newer preview or a clear came after this one
        if (*paths && **paths) {
            uninstallPreview_ = ***paths;
            uninstallPreviewChoice_ = choice;
            uninstallPreviewError_.reset();
        } else {
            uninstallPreview_.clear();
            uninstallPreviewChoice_.reset();
            // The engine's own words (it removes only what the user may): the sheet shows them
            // where the list would be.
            uninstallPreviewError_ = *paths ? message((*paths)->error())
                                            : L::text(QStringLiteral("settings.uninstall.failed"));
        }
    };
    enqueue(std::move(job));
}

bool SettingsStore::uninstall(const QString& app, const UninstallChoice& choice,
                              std::function<void(bool)> done) {
    if (uninstalling_)
        return false;
    // Reset only when the removal fails. After a success it stays set, so another call is refused.
    uninstalling_ = true;
    switchOffFailures_.clear();
    // A helper that cannot be turned off is noted for the user and does not stop the removal.
    if (switchOffs.menuBarEnabled() && !switchOffs.disableMenuBar())
        switchOffFailures_.append(L::text(QStringLiteral("settings.uninstall.menuBarStillOn")));
    if (switchOffs.launchAtLoginEnabled() && !switchOffs.disableLaunchAtLogin())
        switchOffFailures_.append(L::text(QStringLiteral("settings.uninstall.loginStillOn")));
    busy_ = true;
    notify();

    // Kept as a function because it runs either at once or after the battery helper has answered.
    auto removal = [this, app, choice, done = std::move(done)]() mutable {
        Job job;
        job.key = QStringLiteral("uninstall");
        job.edit = false;
        auto paths = std::make_shared<std::optional<SettingsResult<QStringList>>>();
        job.prepare = [paths, app, choice] {
            return [paths, app, choice](SettingsSource& source) -> std::optional<SettingsError> {
                *paths = source.uninstallTovra(app, choice, false);
                return std::nullopt;
            };
        };
        job.finish = [this, paths, app, done](const std::optional<SettingsError>&) {
            const bool ran = *paths && **paths;
            // A failure after the app itself went still counts as its removal.
            const bool gone = ran || !switchOffs.exists(app);
            if (gone) {
                if (removesDockTile)
                    switchOffs.removeDockTile(app);
            } else {
                errorMessage_ = *paths ? message((*paths)->error())
                                       : L::text(QStringLiteral("settings.uninstall.failed"));
                uninstalling_ = false;
            }
            // Queued, so `done` runs after this job's finish has returned. It is dropped if the
            // store is destroyed first.
            QMetaObject::invokeMethod(
                this, [done, gone] { done(gone); }, Qt::QueuedConnection);
        };
        enqueue(std::move(job));
        // Set again after queueing, because a job that is not an edit does not make the store busy
        // by itself.
        busy_ = true;
    };

    const QString battery = switchOffs.batteryHelperStatus();
    // Both states mean there is a helper to unregister, and the removal is queued only after that
    // has reported back. With other states it is queued straight away.
    if (battery == QLatin1String("enabled") || battery == QLatin1String("needs_approval")) {
        // Counts the wait as an engine run, since nothing is in the queue for it yet.
        ++engineRuns_;
        switchOffs.unregisterBatteryHelper([this, removal = std::move(removal)](bool ok) mutable {
            --engineRuns_;
            if (!ok)
                switchOffFailures_.append(
                    L::text(QStringLiteral("settings.uninstall.batteryStillOn")));
            removal();
        });
    } else {
        removal();
    }
    // Says only that the removal was started; its outcome goes to `done`.
    return true;
}

}  // namespace tovra::kit
