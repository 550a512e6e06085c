/*
 * Keeps the engine's settings as last read and turns each requested change into a job, run one at
 * a time. enqueue() hands jobs to startNext(), which works out the content, does the reading and
 * writing on a pool thread through the SettingsSource and returns to finishJob() on the
 * application's thread. After an edit the settings are read again, so the accessors show what is
 * stored rather than what was asked for; meanwhile pendingToggle() gives the value on its way. The
 * queue and its counters have no lock, so changes must be requested from the application's thread.
 */
#include "app/kit/features/settings/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <algorithm>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/L.h"

namespace tovra::kit {

namespace {

QStringList toQt(const std::vector<std::string>& list) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& item : list)
        out.append(QString::fromStdString(item));
    return out;
}

// Removes one slash at most, so that ~/.Trash/ and ~/.Trash compare as equal in isTrashEntry().
QString withoutTrailingSlash(QString path) {
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

// setTimeout() ignores any key that is not in this list. The list is built on the first call and
// kept until the program ends, so the returned reference stays valid.
const QStringList& SettingsStore::timeoutKeys() {
    static const QStringList keys = {
        QStringLiteral("TOVRA_TIMEOUT_QUICK_DETECT_SEC"),
        QStringLiteral("TOVRA_TIMEOUT_SHORT_QUERY_SEC"),
        QStringLiteral("TOVRA_TIMEOUT_MEDIUM_PROBE_SEC"),
        QStringLiteral("TOVRA_TIMEOUT_PKG_LIST_SEC"),
        QStringLiteral("TOVRA_TIMEOUT_PKG_CLEANUP_SEC"),
        QStringLiteral("TOVRA_TIMEOUT_DISK_VERIFY_SEC"),
        QStringLiteral("TOVRA_TIMEOUT_HINT_SCAN_SEC"),
        QStringLiteral("TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC"),
    };
    return keys;
}

// Reads no settings yet. Until a read succeeds, settings_ is empty and the accessors fall back:
// empty lists, no timeouts, and true for activityLog() and scanFoldersAreDefault().
SettingsStore::SettingsStore(std::shared_ptr<SettingsSource> source, EngineRunning* engine,
                             QString home, QObject* parent)
    : QObject(parent),
      switchOffs(systemSwitchOffs(engine)),
      source_(std::move(source)),
      engine_(engine),
      home_(std::move(home)) {}

SettingsStore::~SettingsStore() {
    *alive_ = false;
}

// ---- derived state

QStringList SettingsStore::cleanPatterns() const {
    if (!settings_)
        return {};
    // A default list shows the engine's defaults; any other state, unreadable included, shows the
    // patterns that were read.
    const auto& list = settings_->cleanList;
    return toQt(list.state == EngineSettings::ListState::default_ ? list.defaults : list.patterns);
}

bool SettingsStore::cleanListIsDefault() const {
    return settings_ && settings_->cleanList.state == EngineSettings::ListState::default_;
}

bool SettingsStore::cleanListUnreadable() const {
    return settings_ && settings_->cleanList.state == EngineSettings::ListState::unreadable;
}

namespace {
// Accepts three spellings, each with or without one closing slash: the full home path, ~ and the
// literal text $HOME. setKeepTrash(false) uses the same test, so it removes each spelling that
// keepsTrash() counts.
bool isTrashEntry(const QString& entry, const QString& home) {
    const QString bare = withoutTrailingSlash(entry);
    return bare == home + QStringLiteral("/.Trash") || bare == QStringLiteral("~/.Trash") ||
           bare == QStringLiteral("$HOME/.Trash");
}
}  // namespace

// Works on cleanPatterns(), so a Trash entry among the defaults counts while the default list is
// in force.
bool SettingsStore::keepsTrash() const {
    const QStringList patterns = cleanPatterns();
    return std::any_of(patterns.begin(), patterns.end(),
                       [this](const QString& p) { return isTrashEntry(p, home_); });
}

QStringList SettingsStore::neverRunList() const {
    return settings_ ? toQt(settings_->optimizeList.ids) : QStringList();
}

QSet<QString> SettingsStore::neverRun() const {
    const QStringList ids = neverRunList();
    return QSet<QString>(ids.begin(), ids.end());
}

QStringList SettingsStore::scanFolders() const {
    if (!settings_)
        return {};
    // Only a custom list shows its own paths; any other state shows the defaults.
    const auto& list = settings_->purgePaths;
    return toQt(list.state == EngineSettings::ListState::custom ? list.paths : list.defaults);
}

bool SettingsStore::scanFoldersAreDefault() const {
    return !settings_ || settings_->purgePaths.state != EngineSettings::ListState::custom;
}

bool SettingsStore::activityLog() const {
    return !settings_ || settings_->activityLog;
}

// nullopt stands both for no reading yet and for a key the reading does not contain.
std::optional<int> SettingsStore::timeout(const QString& key) const {
    if (!settings_)
        return std::nullopt;
    const auto it = settings_->timeouts.find(key.toStdString());
    if (it == settings_->timeouts.end())
        return std::nullopt;
    return static_cast<int>(it->second);
}

// Looks in the saved configuration, not in the map timeout() uses, so a key can have a timeout
// there without counting as saved.
bool SettingsStore::timeoutIsSaved(const QString& key) const {
    return settings_ && settings_->engineConf.values.count(key.toStdString()) != 0;
}

QString SettingsStore::abbreviate(const QString& path) const {
    if (path == home_)
        return QStringLiteral("~");
    // The added slash keeps sibling folders apart: with home /home/me, /home/me/src becomes ~/src
    // while /home/men/src stays whole. With an empty home, any path starting with / would match,
    // hence the first test.
    if (!home_.isEmpty() && path.startsWith(home_ + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home_.size());
    return path;
}

// Reverses abbreviate() for ~ and for paths starting with ~/. Other forms, such as $HOME/x or
// ~name, come back unchanged.
QString SettingsStore::expand(const QString& path) const {
    if (path == QLatin1String("~"))
        return home_;
    if (path.startsWith(QLatin1String("~/")))
        return home_ + path.mid(1);
    return path;
}

// The value asked for while a job with this key is waiting or running, so a switch can show it
// before the read-back; nullopt once the last such job is done.
std::optional<bool> SettingsStore::pendingToggle(const QString& key) const {
    const auto it = toggles_.find(key);
    if (it == toggles_.end())
        return std::nullopt;
    return it->second;
}

// ---- errors

QString SettingsStore::message(const EngineError& error) {
    // The engine's sentence without the program's name it starts with on a terminal.
    const auto sentence = [](QString text) {
        // The prefix is 7 characters long with its space, so "tovra: no access" becomes "no
        // access".
        if (text.startsWith(QLatin1String("tovra: ")))
            text.remove(0, 7);
        return text;
    };
    if (const auto* e = error.get<EngineError::NotFound>())
        return e->text;
    if (const auto* e = error.get<EngineError::Refused>())
        return sentence(e->text);
    if (const auto* e = error.get<EngineError::Failed>())
        return sentence(e->text);
    // Whatever kind is left is told as a full disk, so a new kind of error needs its own branch
    // above.
    return L::text(QStringLiteral("engine.diskFull.title"));
}

QString SettingsStore::message(const SettingsError& error) {
    if (const auto* e = std::get_if<EngineError>(&error))
        return message(*e);
    if (const auto* e = std::get_if<JsonDecodeError>(&error))
        return L::format(QStringLiteral("settings.error.unreadable"), e->message);
    // std::get throws when the variant holds another type, so a further kind of error must be
    // handled before this line.
    const auto& relative = std::get<RelativeFolderError>(error);
    return L::format(QStringLiteral("settings.error.relative"), relative.path);
}

// Kept apart from errorMessage_, which finishJob() sets or clears after each edit; otherwise the
// next engine change would wipe a preference failure. nullopt clears the message, and listeners
// are notified only when the text differs.
void SettingsStore::reportPreferenceSave(const std::optional<QString>& failure) {
    const std::optional<QString> shown =
        failure ? std::optional<QString>(L::format(QStringLiteral("settings.saveFailed"), *failure))
                : std::nullopt;
    if (shown == preferenceFailure_)
        return;
    preferenceFailure_ = shown;
    notify();
}

// Does not notify; finishJob() does that once the rest of its state is settled.
void SettingsStore::setError(std::optional<QString> message) {
    errorMessage_ = std::move(message);
}

// ---- the queue

void SettingsStore::enqueue(Job job) {
    // Counts jobs per key, since several can wait at once. Two quick flips of one switch make the
    // count 2 and leave the later value in toggles_; finishJob() lowers it to 1 and then to 0, and
    // only then drops the toggle.
    pending_[job.key] += 1;
    if (job.toggle)
        toggles_[job.key] = *job.toggle;
    if (job.edit)
        busy_ = true;
    queue_.push_back(std::move(job));
    notify();
    startNext();
}

void SettingsStore::startNext() {
    // Jobs run singly and in the order asked, so two writes of this store never overlap. While one
    // runs, a new job just waits for finishJob() to call here again.
    if (running_ || queue_.empty())
        return;
    running_ = true;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Worked out now, from what the previous job read back.
    auto work = job.prepare ? job.prepare() : nullptr;
    // Copied now, because job is moved away on the next line.
    const bool readBack = job.edit;
    auto shared = std::make_shared<Job>(std::move(job));
    // The worker uses its own copies and its own hold on the source, as the store may be destroyed
    // meanwhile; work functions must therefore not capture this. alive and self are checked only
    // back on the application's thread.
    std::weak_ptr<bool> alive = alive_;
    QPointer<SettingsStore> self(this);
    std::shared_ptr<SettingsSource> source = source_;
    QThreadPool::globalInstance()->start([=, work = std::move(work)] {
        std::optional<SettingsError> error;
        // An empty work function means prepare() found nothing to write.
        if (work)
            error = work(*source);
        // Read even after a failed write, since part of a job may have gone through: resetAll()
        // can fail at its third list with two already reset.
        std::optional<SettingsResult<EngineSettings>> read;
        if (readBack)
            read = source->read();
        // Queued to the application object, so finishJob() runs from its event loop and can change
        // members without a lock. No job finishes while that loop is blocked.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [=]() mutable {
                if (alive.expired() || self.isNull())
                    return;
                self->finishJob(std::move(*shared), error, read);
            },
            Qt::QueuedConnection);
    });
}

void SettingsStore::finishJob(Job job, std::optional<SettingsError> error,
                              std::optional<SettingsResult<EngineSettings>> readBack) {
    // Must be cleared before startNext() below, which returns at once while it is set.
    running_ = false;
    if (job.edit) {
        // The outcome of the write is set first, so that applyRead() can replace it with a read
        // error. A job that is not an edit does not clear the last message.
        setError(error ? std::optional<QString>(message(*error)) : std::nullopt);
        if (readBack)
            applyRead(*readBack);
    }
    // Runs after the settings are updated but while the key still counts as pending.
    if (job.finish)
        job.finish(error);
    if (--pending_[job.key] <= 0) {
        pending_.remove(job.key);
        toggles_.erase(job.key);
    }
    // The finished job has already left the queue, so only edits still waiting keep the store
    // busy.
    busy_ = std::any_of(queue_.begin(), queue_.end(), [](const Job& j) { return j.edit; });
    notify();
    startNext();
}

void SettingsStore::applyRead(const SettingsResult<EngineSettings>& read) {
    if (read) {
        settings_ = *read;
        phase_ = Phase::loaded;
        return;
    }
    // A failed read keeps the last good settings and the loaded phase; the failed phase is for a
    // store that has had no successful read.
    if (phase_ != Phase::loaded)
        phase_ = Phase::failed;
    errorMessage_ = message(read.error());
}

// Results arrive as queued events, so awaitEvents() has to let them through between checks; a
// plain sleep would wait in vain. False means time ran out, and the remaining jobs stay queued or
// running.
bool SettingsStore::waitUntilIdle(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (running_ || !queue_.empty() || engineRuns_ > 0) {
        if (clock.elapsed() > timeoutMs)
            return false;
        awaitEvents(20);
    }
    return true;
}

// ---- loading

void SettingsStore::load() {
    // A loaded store keeps its phase during a reload, so the settings already read stay in use.
    if (phase_ != Phase::loaded && phase_ != Phase::loading) {
        phase_ = Phase::loading;
        notify();
    }
    Job read;
    read.key = QStringLiteral("load");
    // Not an edit, so startNext() adds no second read. The work does the reading itself and passes
    // it through result, written on the pool thread and used by finish only after the work has
    // ended.
    read.edit = false;
    auto result = std::make_shared<std::optional<SettingsResult<EngineSettings>>>();
    read.prepare = [result] {
        return [result](SettingsSource& source) -> std::optional<SettingsError> {
            *result = source.read();
            return std::nullopt;
        };
    };
    read.finish = [this, result](const std::optional<SettingsError>&) {
        if (*result)
            applyRead(**result);
    };
    enqueue(std::move(read));
    refreshCLI();
}

// ---- list edits

std::optional<QString> SettingsStore::editRefusal(SettingsList list) const {
    // A list is written only from what was read of it: without a reading, or from the empty
    // view of an unreadable file, a write would drop every entry the file holds.
    if (!settings_)
        return L::text(QStringLiteral("settings.error.notRead"));
    const bool unreadable =
        (list == SettingsList::cleanList &&
         settings_->cleanList.state == EngineSettings::ListState::unreadable) ||
        (list == SettingsList::optimizeList &&
         settings_->optimizeList.state == EngineSettings::ListState::unreadable);
    if (unreadable)
        return L::text(QStringLiteral("settings.protection.locked"));
    return std::nullopt;
}

void SettingsStore::editList(const QString& key, SettingsList list,
                             std::function<std::optional<QStringList>()> lines,
                             std::optional<bool> toggle) {
    Job job;
    job.key = key;
    job.toggle = toggle;
    // lines is called when the job's turn comes, so it builds on what the previous edit read back.
    // Two patterns added in quick succession are thus both kept; content taken at the time of the
    // call would let the second write drop the first.
    job.prepare = [this, list, lines = std::move(lines)]()
        -> std::function<std::optional<SettingsError>(SettingsSource&)> {
        // The refusal becomes an ordinary job error, so it reaches errorMessage_ through
        // finishJob() just like a failed write.
        if (const std::optional<QString> refusal = editRefusal(list)) {
            return [refusal = *refusal](SettingsSource&) -> std::optional<SettingsError> {
                return EngineError{EngineError::Refused{refusal}};
            };
        }
        const std::optional<QStringList> content = lines();
        if (!content)
            return nullptr;  // nothing to write: the state already is what was asked
        return [list, content = *content](SettingsSource& source) -> std::optional<SettingsError> {
            const auto result = source.write(list, content);
            if (!result)
                return result.error();
            return std::nullopt;
        };
    };
    enqueue(std::move(job));
}

// Takes nothing from the old content, so it needs no editRefusal() and also works on a list that
// is unread or unreadable.
void SettingsStore::resetList(const QString& key, SettingsList list) {
    Job job;
    job.key = key;
    job.prepare = [list] {
        return [list](SettingsSource& source) -> std::optional<SettingsError> {
            const auto result = source.reset(list);
            if (!result)
                return result.error();
            return std::nullopt;
        };
    };
    enqueue(std::move(job));
}

void SettingsStore::addCleanPatterns(const QStringList& paths) {
    editList(QStringLiteral("cleanList"), SettingsList::cleanList,
             [this, paths]() -> std::optional<QStringList> {
                 // The whole list is written, not just the additions: starting from a default
                 // list, the defaults go in along with the new paths.
                 QStringList lines = cleanPatterns();
                 const qsizetype before = lines.size();
                 for (const QString& path : paths)
                     if (!lines.contains(path))
                         lines.append(path);
                 // Nothing new: the list stays as it is (a default list stays the default).
                 if (lines.size() == before)
                     return std::nullopt;
                 return lines;
             });
}

void SettingsStore::removeCleanPattern(const QString& pattern) {
    editList(QStringLiteral("cleanList"), SettingsList::cleanList,
             [this, pattern]() -> std::optional<QStringList> {
                 QStringList lines = cleanPatterns();
                 lines.removeAll(pattern);
                 return lines;
             });
}

void SettingsStore::resetCleanList() {
    resetList(QStringLiteral("cleanList"), SettingsList::cleanList);
}

void SettingsStore::setKeepTrash(bool keep) {
    // The second test matters while an earlier flip is waiting: keepsTrash() still tells the old
    // state then. With on queued, a request for off matches that old state but must be queued all
    // the same, or on would win.
    if (keepsTrash() == keep && !isPending(QStringLiteral("keepTrash")))
        return;
    editList(
        QStringLiteral("keepTrash"), SettingsList::cleanList,
        [this, keep]() -> std::optional<QStringList> {
            // Asked again at the job's turn, when earlier jobs have been read back; if the state
            // already fits, nothing is written.
            if (keepsTrash() == keep)
                return std::nullopt;
            QStringList lines = cleanPatterns();
            if (keep) {
                lines.append(home_ + QStringLiteral("/.Trash"));
            } else {
                lines.erase(
                    std::remove_if(lines.begin(), lines.end(),
                                   [this](const QString& p) { return isTrashEntry(p, home_); }),
                    lines.end());
            }
            return lines;
        },
        keep);
}

void SettingsStore::setNeverRun(const QString& id, bool never) {
    if (!settings_)
        return;
    // The id is part of the key, so each switch has a pending state of its own.
    editList(
        QStringLiteral("neverRun.") + id, SettingsList::optimizeList,
        [this, id, never]() -> std::optional<QStringList> {
            QStringList ids = neverRunList();
            // Removing before appending keeps an id from appearing twice; one already listed moves
            // to the end.
            ids.removeAll(id);
            if (never)
                ids.append(id);
            return ids;
        },
        never);
}

void SettingsStore::addScanFolders(const QStringList& paths) {
    editList(QStringLiteral("scanFolders"), SettingsList::purgePaths,
             [this, paths]() -> std::optional<QStringList> {
                 QStringList lines = scanFolders();
                 for (const QString& path : paths) {
                     // Compared and stored in the short form, so /home/me/src is not added beside
                     // an existing ~/src.
                     const QString shown = abbreviate(path);
                     if (!lines.contains(shown))
                         lines.append(shown);
                 }
                 return lines;
             });
}

void SettingsStore::removeScanFolder(const QString& path) {
    editList(QStringLiteral("scanFolders"), SettingsList::purgePaths,
             [this, path]() -> std::optional<QStringList> {
                 QStringList lines = scanFolders();
                 // path must be the entry exactly as scanFolders() gives it; unlike in
                 // addScanFolders(), it is not shortened first.
                 lines.removeAll(path);
                 return lines;
             });
}

void SettingsStore::resetScanFolders() {
    resetList(QStringLiteral("scanFolders"), SettingsList::purgePaths);
}

// ---- engine configuration

int SettingsStore::clampTimeout(int seconds) {
    return std::clamp(seconds, kMinTimeout, kMaxTimeout);
}

QStringList SettingsStore::confLines(const std::map<std::string, std::int64_t>& values) {
    QStringList lines;
    for (const auto& [key, value] : values)  // std::map: ascending key order
        lines.append(QString::fromStdString(key) + QLatin1Char('=') + QString::number(value));
    return lines;
}

// values must return the complete set, not one change, because all lines are written together. It
// is called at the job's turn, like lines in editList(), so its callers start from the latest
// saved values and change one key.
void SettingsStore::writeConf(const QString& key,
                              std::function<std::map<std::string, std::int64_t>()> values,
                              std::optional<bool> toggle) {
    Job job;
    job.key = key;
    job.toggle = toggle;
    job.prepare = [values = std::move(values)] {
        const QStringList lines = confLines(values());
        return [lines](SettingsSource& source) -> std::optional<SettingsError> {
            // Removing the last saved value resets the file rather than writing an empty one.
            const auto result = lines.isEmpty() ? source.reset(SettingsList::engineConf)
                                                : source.write(SettingsList::engineConf, lines);
            if (!result)
                return result.error();
            return std::nullopt;
        };
    };
    enqueue(std::move(job));
}

void SettingsStore::setActivityLog(bool on) {
    writeConf(
        QStringLiteral("activityLog"),
        [this, on] {
            auto values =
                settings_ ? settings_->engineConf.values : std::map<std::string, std::int64_t>{};
            // The saved key switches the log off, so on is expressed by having no entry at all
            // rather than by a 0.
            if (on)
                values.erase(noOplogKey.toStdString());
            else
                values[noOplogKey.toStdString()] = 1;
            return values;
        },
        on);
}

void SettingsStore::setTimeout(const QString& key, std::optional<int> seconds) {
    if (!timeoutKeys().contains(key))
        return;
    writeConf(QStringLiteral("timeout.") + key, [this, key, seconds] {
        auto values =
            settings_ ? settings_->engineConf.values : std::map<std::string, std::int64_t>{};
        // A number is brought into the range kMinTimeout to kMaxTimeout before it is saved;
        // nullopt removes the key from the saved values.
        if (seconds)
            values[key.toStdString()] = clampTimeout(*seconds);
        else
            values.erase(key.toStdString());
        return values;
    });
}

void SettingsStore::resetAll() {
    Job job;
    job.key = QStringLiteral("resetAll");
    job.prepare = [] {
        return [](SettingsSource& source) -> std::optional<SettingsError> {
            // Stops at the first failure: lists before it are already reset, those after it are
            // untouched.
            for (SettingsList list : {SettingsList::cleanList, SettingsList::optimizeList,
                                      SettingsList::purgePaths, SettingsList::engineConf}) {
                if (const auto result = source.reset(list); !result)
                    return result.error();
            }
            return std::nullopt;
        };
    };
    // finish is called whether or not the work failed, so the app's own preferences are reset in
    // either case, and their outcome is reported separately from the engine's.
    job.finish = [this](const std::optional<SettingsError>&) {
        reportPreferenceSave(AppPreferences::resetAppPreferences());
    };
    enqueue(std::move(job));
}

}  // namespace tovra::kit
