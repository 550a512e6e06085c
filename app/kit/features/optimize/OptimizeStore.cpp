/*
 * Asks the engine for a dry run of its maintenance tasks, turns the reported events into a sorted
 * task list with a default pick, then runs the picked tasks and records each outcome. check() and
 * adopt() both end in finishCheck(), which replaces the list and makes the phase ready; run()
 * starts only from there. Engine events arrive through signals while job_ holds the process, and
 * the phase keeps a check and a run from overlapping. The protect list is a text file re-read
 * before each check or adoption, and its ids are kept out of the pick.
 */
#include "app/kit/features/optimize/OptimizeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "platform/Paths.h"

namespace tovra::kit {

namespace {

// Beyond the ASCII breaks this covers next line (U+0085), line separator (U+2028) and paragraph
// separator (U+2029). Each fits one UTF-16 unit, so testing single QChars is enough.
bool optimizeIsLineBreak(QChar c) {
    switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

// The non-empty lines of a text, split at every kind of line break (CR LF gives no empty line
// between, since empty lines are dropped anyway).
QStringList protectLines(const QString& text) {
    QStringList lines;
    QString line;
    for (QChar c : text) {
        if (optimizeIsLineBreak(c)) {
            // For "a\r\n\r\nb" the three breaks after the first find an empty line and add
            // nothing, so the result is "a", "b".
            if (!line.isEmpty())
                lines << line;
            line.clear();
        } else {
            line += c;
        }
    }
    // The last line may end without a break and would be lost if only breaks stored lines.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Blanks at both ends; line breaks never remain inside a line.
QString protectTrimmed(const QString& line) {
    qsizetype from = 0, to = line.size();
    // Both loops stop when the ends meet, so a line of blanks only gives an empty string and no
    // index leaves the range.
    while (from < to && line[from].isSpace())
        ++from;
    while (to > from && line[to - 1].isSpace())
        --to;
    return line.mid(from, to - from);
}

// The file as UTF-8, or nothing when it is missing, unreadable or not UTF-8.
std::optional<QString> optimizeReadUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so the error state is what tells a
    // partial read from a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    // The decoder works lazily: the bytes are decoded on conversion to QString, so hasError()
    // means something only after this line.
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

// ---- vocabulary ---------------------------------------------------------------------------

std::optional<OptimizeStore::Outcome> OptimizeStore::outcome(std::string_view word) {
    // The match is exact and case-sensitive. An unknown word gives nothing, and both finishCheck()
    // and consumeRunEvent() then drop that event instead of guessing a state.
    static const std::pair<std::string_view, Outcome> words[] = {
        {"applied", Outcome::applied},         {"unchanged", Outcome::unchanged},
        {"attention", Outcome::attention},     {"skipped", Outcome::skipped},
        {"unavailable", Outcome::unavailable}, {"failed", Outcome::failed}};
    for (const auto& [w, o] : words)
        if (w == word)
            return o;
    return std::nullopt;
}

// The reverse of outcome(): the same six words, so outcome(rawValue(o)) gives o back. A new
// outcome has to be added to both.
QString OptimizeStore::rawValue(Outcome o) {
    switch (o) {
        case Outcome::applied:
            return QStringLiteral("applied");
        case Outcome::unchanged:
            return QStringLiteral("unchanged");
        case Outcome::attention:
            return QStringLiteral("attention");
        case Outcome::skipped:
            return QStringLiteral("skipped");
        case Outcome::unavailable:
            return QStringLiteral("unavailable");
        case Outcome::failed:
            return QStringLiteral("failed");
    }
    return {};
}

// These strings are fixed identifiers and not display text; note the camel case of notRun.
QString OptimizeStore::rawValue(Group g) {
    switch (g) {
        case Group::recommended:
            return QStringLiteral("recommended");
        case Group::attention:
            return QStringLiteral("attention");
        case Group::fine:
            return QStringLiteral("fine");
        case Group::notRun:
            return QStringLiteral("notRun");
        case Group::unavailable:
            return QStringLiteral("unavailable");
    }
    // Reached only for a value outside the enumerators; each named group returns above.
    return {};
}

// Groups by what the check found, never by the run's result, so a row stays in its section while
// and after it runs.
OptimizeStore::Group OptimizeStore::Entry::group() const {
    if (!preview)
        return Group::recommended;
    switch (*preview) {
        case Outcome::applied:
            return Group::recommended;
        case Outcome::unchanged:
            return Group::fine;
        case Outcome::attention:
            return Group::attention;
        // A task whose preview failed sits with the skipped ones. Neither can be picked, since
        // isPickable() accepts only applied and attention.
        case Outcome::skipped:
        case Outcome::failed:
            return Group::notRun;
        case Outcome::unavailable:
            return Group::unavailable;
    }
    return Group::recommended;
}

// Looked up by id in a fixed table, so it tells what the task is known to need and not whether
// rights can be had now; that is adminAvailable_.
bool OptimizeStore::Entry::needsAdmin() const {
    return adminTasks().count(id) > 0;
}

bool OptimizeStore::Entry::reportOnly() const {
    return reportOnlyTasks().count(id) > 0;
}

// The tasks of this system's engine. macOS's own chores that Linux has no counterpart for
// (.DS_Store files on network shares, quarantine records, legacy overrides, network stack
// tuning, the notification database) are not offered, here or in the protect list.
const std::vector<std::string>& OptimizeStore::catalog() {
    // The order matters: finishCheck() lists the tasks this way and checkedInOrder() passes ids to
    // the engine this way. setProtected() also refuses ids that are not here.
    static const std::vector<std::string> ids = {"cache_refresh",
                                                 "saved_state_cleanup",
                                                 "fix_broken_configs",
                                                 "network_optimization",
                                                 "sqlite_vacuum",
                                                 "disk_permissions_repair",
                                                 "spotlight_index_optimize",
                                                 "spotlight_orphan_rules_cleanup",
                                                 "periodic_maintenance",
                                                 "shared_file_list_repair",
                                                 "disk_verify",
                                                 "login_items_audit",
                                                 "launch_agents_cleanup",
                                                 "coreduet_cleanup"};
    return ids;
}

const std::map<std::string, int>& OptimizeStore::estimatedSeconds() {
    // Rough seconds per task, summed by checkedEstimate(). A task left out of this table still
    // counts there, with 5 seconds.
    static const std::map<std::string, int> seconds = {{"cache_refresh", 4},
                                                       {"saved_state_cleanup", 2},
                                                       {"fix_broken_configs", 2},
                                                       {"network_optimization", 3},
                                                       {"sqlite_vacuum", 10},
                                                       {"disk_permissions_repair", 30},
                                                       {"spotlight_index_optimize", 10},
                                                       {"spotlight_orphan_rules_cleanup", 2},
                                                       {"periodic_maintenance", 20},
                                                       {"shared_file_list_repair", 2},
                                                       {"disk_verify", 15},
                                                       {"login_items_audit", 2},
                                                       {"launch_agents_cleanup", 2},
                                                       {"coreduet_cleanup", 3}};
    return seconds;
}

const std::set<std::string>& OptimizeStore::reportOnlyTasks() {
    static const std::set<std::string> ids = {"disk_verify", "login_items_audit",
                                              "launch_agents_cleanup"};
    return ids;
}

const std::set<std::string>& OptimizeStore::adminTasks() {
    // This set may name ids outside catalog(), because finishCheck() keeps tasks the catalog does
    // not know, and those can be picked and run too.
    static const std::set<std::string> ids = {"network_optimization", "network_stack_optimize",
                                              "disk_permissions_repair", "spotlight_index_optimize",
                                              "periodic_maintenance"};
    return ids;
}

// The product's three identifiers keep their names; on this system the apps that hold the
// databases the vacuum task compacts are the mail client and the browsers, known by the
// identifiers the running-app sampler gives them.
const std::vector<std::string>& OptimizeStore::databaseApps() {
    // openDatabaseApps() returns names in this order, whatever order the sampler's set has.
    static const std::vector<std::string> ids = {"com.apple.mail",      "com.apple.Safari",
                                                 "com.apple.MobileSMS", "org.mozilla.Thunderbird",
                                                 "org.mozilla.firefox", "org.chromium.Chromium",
                                                 "com.google.Chrome",   "com.brave.Browser"};
    return ids;
}

QString OptimizeStore::databaseAppName(const std::string& id) {
    static const std::map<std::string, QString> names = {
        {"com.apple.mail", QStringLiteral("Mail")},
        {"com.apple.Safari", QStringLiteral("Safari")},
        {"org.mozilla.Thunderbird", QStringLiteral("Thunderbird")},
        {"org.mozilla.firefox", QStringLiteral("Firefox")},
        {"org.chromium.Chromium", QStringLiteral("Chromium")},
        {"com.google.Chrome", QStringLiteral("Google Chrome")},
        {"com.brave.Browser", QStringLiteral("Brave")}};
    const auto it = names.find(id);
    // com.apple.MobileSMS is the one id of databaseApps() without an entry above and gets its name
    // here. So does any unknown id, which means a new app needs a row in both tables.
    return it == names.end() ? QStringLiteral("Messages") : it->second;
}

QString OptimizeStore::defaultProtectFile() {
    // The engine reads the same file through the same table, so both agree under any
    // XDG_DATA_HOME.
    const auto path = platform::appSupportDir() / "protect/optimize.list";
    // The path's native bytes go through Qt's own file name decoding, so a name with non-ASCII
    // letters still opens the same file through QFile.
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// ---- construction -------------------------------------------------------------------------

OptimizeStore::OptimizeStore(EngineRunning& engine, QString protectFile, bool adminAvailable,
                             SystemInfoSampler systemInfo, RunningAppsSampler runningApps,
                             const Clock& clock, QObject* parent)
    : QObject(parent),
      engine_(engine),
      protectFile_(std::move(protectFile)),
      adminAvailable_(adminAvailable),
      systemInfo_(std::move(systemInfo)),
      runningApps_(std::move(runningApps)),
      clock_(clock) {}

OptimizeStore::~OptimizeStore() = default;

// Commands call this last, after all their set() calls, so a listener never sees a half-made
// change such as the new phase with the old task list.
void OptimizeStore::notify() {
    if (takeChanges())
        emit changed();
}

void OptimizeStore::waitUntilIdle() {
    // job_ is cleared by the finished handlers, which run only while events are processed. With no
    // job under way this returns at once.
    while (job_)
        awaitEvents(10);
}

// ---- check --------------------------------------------------------------------------------

void OptimizeStore::check() {
    // Starting again would replace job_ under a live process. The phase leaves checking or running
    // only in the finished handlers, so it guards job_ as well.
    if (phase_.kind == Phase::checking || phase_.kind == Phase::running)
        return;
    set(phase_, Phase::of(Phase::checking));
    set(protected_, readProtected());
    set(system_, systemInfo_ ? systemInfo_() : std::nullopt);
    // The events of an earlier check must not leak into this one: finishCheck() builds the whole
    // list from what is gathered here.
    checkEvents_.clear();
    checkHasTask_ = false;
    // With --dry-run the engine reports what each task would do, which is why these outcomes are
    // stored as preview and not as result.
    job_ = engine_.run(QStringLiteral("optimize"), {QStringLiteral("--dry-run")});
    connect(job_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch) {
            if (e.get<EngineEvent::TaskResult>())
                checkHasTask_ = true;
            // Events are only gathered here and applied together at the end, so the previous list
            // stays visible while the check runs.
            if (e.get<EngineEvent::TaskResult>() || e.get<EngineEvent::Hint>())
                checkEvents_.push_back(e);
        }
    });
    connect(job_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        // A failed check still shows the tasks it reported before the failure.
        if (!e || checkHasTask_)
            finishCheck(checkEvents_);
        else
            set(phase_, Phase::failedWith(QStringLiteral("engine")));
        checkEvents_.clear();
        // This handler is called from a signal of the job itself, so deleting it here would
        // destroy the sender in mid-call; deleteLater() waits for the event loop. Releasing before
        // notify() also makes busy() false by the time listeners react.
        job_.release()->deleteLater();
        notify();
    });
    notify();
}

// Builds the new list, diagnosis and pick in local variables first and stores them only once at
// least one task proved usable. Callers must have refreshed protected_ before, as the default pick
// depends on it, and must call notify() after.
void OptimizeStore::finishCheck(const std::vector<EngineEvent>& events) {
    std::map<std::string, Entry> found;
    std::vector<Diagnosis> lines;
    for (const EngineEvent& e : events) {
        if (const auto* t = e.get<EngineEvent::TaskResult>()) {
            const auto o = outcome(t->state);
            if (!o)
                continue;
            // Keyed by id, so a task reported twice keeps its last report. The fresh Entry has no
            // result and both sudo flags false, which clears the traces of an earlier run.
            found[t->id] = Entry{t->id, t->title, t->detail.value_or(std::string()), o, {}};
        } else if (const auto* h = e.get<EngineEvent::Hint>()) {
            if (h->section != "optimize")
                continue;
            // Hints without an action word share one key. As only the first hint of each key is
            // kept, at most one of them appears.
            const std::string key = h->action.value_or("diag_other");
            const bool seen = std::any_of(lines.begin(), lines.end(),
                                          [&](const Diagnosis& d) { return d.key == key; });
            if (!seen)
                lines.push_back({key, h->text});
        }
    }
    // Reached when no task came at all or when each had an unknown state word. The earlier tasks
    // and pick are left as they were; only the phase changes.
    if (found.empty()) {
        set(phase_, Phase::failedWith(QStringLiteral("engine")));
        return;
    }
    std::vector<Entry> ordered;
    // Known tasks come first in catalog order and are erased from the map, so what remains for the
    // second loop is exactly the tasks the catalog lacks.
    for (const std::string& id : catalog()) {
        if (auto it = found.find(id); it != found.end()) {
            ordered.push_back(std::move(it->second));
            found.erase(it);
        }
    }
    for (auto& [id, entry] : found)  // the map is in ascending text order
        ordered.push_back(std::move(entry));

    // Only tasks that would change something are picked beforehand. Those with an attention
    // preview can be picked, but the user has to do it.
    std::set<std::string> picked;
    for (const Entry& entry : ordered)
        if (entry.preview == Outcome::applied && !protected_.count(entry.id))
            picked.insert(entry.id);
    set(tasks_, std::move(ordered));
    set(diagnosis_, std::move(lines));
    set(checked_, std::move(picked));
    set(runIds_, std::vector<std::string>{});
    set(checkedAt_, clock_.now());
    set(phase_, Phase::of(Phase::ready));
}

void OptimizeStore::adopt(const std::vector<EngineEvent>& events,
                          std::optional<QDateTime> checkedAt) {
    // Takes over events from a check made elsewhere, without starting the engine. During a check
    // or run of its own the store refuses them, since the finished handler would work on a
    // replaced list.
    if (phase_.kind == Phase::running || phase_.kind == Phase::checking)
        return;
    const bool hasTask = std::any_of(events.begin(), events.end(), [](const EngineEvent& e) {
        return e.get<EngineEvent::TaskResult>() != nullptr;
    });
    if (!hasTask)
        return;
    // The same check offered again while ready is ignored, because finishCheck() would reset the
    // user's pick to the default. Events without a time cannot be recognised and are always
    // adopted.
    if (checkedAt && checkedAt == adoptedAt_ && phase_.kind == Phase::ready)
        return;
    adoptedAt_ = checkedAt;
    set(protected_, readProtected());
    set(system_, systemInfo_ ? systemInfo_() : std::nullopt);
    finishCheck(events);
    // finishCheck() has just stamped the present time; the adopted check was made earlier, so its
    // own time replaces that.
    if (checkedAt)
        set(checkedAt_, checkedAt);
    notify();
}

// ---- selection ----------------------------------------------------------------------------

void OptimizeStore::toggle(const std::string& id) {
    // The pick is open to change only while ready. During a run it must keep matching runIds_, and
    // after one it has been emptied.
    if (phase_.kind != Phase::ready)
        return;
    const Entry* entry = task(id);
    if (!entry || !isPickable(*entry))
        return;
    std::set<std::string> next = checked_;
    // erase() returns how many ids it removed, so 0 means the task was not picked and is added
    // now.
    if (!next.erase(id))
        next.insert(id);
    set(checked_, std::move(next));
    notify();
}

std::vector<OptimizeStore::Entry> OptimizeStore::tasks(Group group) const {
    std::vector<Entry> out;
    for (const Entry& e : tasks_)
        if (e.group() == group)
            out.push_back(e);
    return out;
}

// Walks allGroups and not the tasks, which gives display order and leaves out sections without a
// task.
std::vector<OptimizeStore::Group> OptimizeStore::groups() const {
    std::vector<Group> out;
    for (Group g : allGroups)
        if (std::any_of(tasks_.begin(), tasks_.end(),
                        [g](const Entry& e) { return e.group() == g; }))
            out.push_back(g);
    return out;
}

// The pointer leads into tasks_ and stays valid only until the next check or adoption replaces the
// list. Null means no such task.
const OptimizeStore::Entry* OptimizeStore::task(const std::string& id) const {
    for (const Entry& e : tasks_)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Writes through this pointer must go through set() or be followed by touch(), as in run(), or
// notify() has no change to tell.
OptimizeStore::Entry* OptimizeStore::mutableTask(const std::string& id) {
    for (Entry& e : tasks_)
        if (e.id == id)
            return &e;
    return nullptr;
}

// A protected task is never pickable, whatever the check found. An entry without a preview is not
// pickable either.
bool OptimizeStore::isPickable(const Entry& entry) const {
    return (entry.preview == Outcome::applied || entry.preview == Outcome::attention) &&
           !protected_.count(entry.id);
}

// checked_ is sorted by text, which is not the order tasks are shown in. With sqlite_vacuum,
// cache_refresh and an unknown id picked, the result is cache_refresh, sqlite_vacuum, then the
// unknown one.
std::vector<std::string> OptimizeStore::checkedInOrder() const {
    std::vector<std::string> out;
    for (const std::string& id : catalog())
        if (checked_.count(id))
            out.push_back(id);
    const auto& known = catalog();
    for (const std::string& id : checked_)  // a set: ascending text order
        if (std::find(known.begin(), known.end(), id) == known.end())
            out.push_back(id);
    return out;
}

int OptimizeStore::checkedEstimate() const {
    int sum = 0;
    for (const std::string& id : checked_) {
        const auto it = estimatedSeconds().find(id);
        sum += it == estimatedSeconds().end() ? 5 : it->second;
    }
    // Rounds up to the next multiple of 5: cache_refresh and sqlite_vacuum give 4 + 10 = 14, then
    // (14 + 4) / 5 = 3 in whole numbers, so 15. An empty pick gives 0 here, and the next line
    // raises it to 5.
    const int rounded = 5 * ((sum + 4) / 5);
    return rounded < 6 ? 5 : rounded;
}

bool OptimizeStore::canRun() const {
    return phase_.kind == Phase::ready && !checked_.empty();
}

// Counts the picked tasks that need rights this session cannot ask for. They are still passed to
// the engine by run().
int OptimizeStore::checkedAdminSkipped() const {
    if (adminAvailable_)
        return 0;
    return static_cast<int>(std::count_if(checked_.begin(), checked_.end(), [](const auto& id) {
        return adminTasks().count(id) > 0;
    }));
}

std::vector<QString> OptimizeStore::openDatabaseApps() const {
    // Samples the running apps on each call, so the answer is current but not free. Without a
    // sampler no app counts as open.
    const std::set<std::string> running = runningApps_ ? runningApps_() : std::set<std::string>{};
    std::vector<QString> out;
    for (const std::string& id : databaseApps())
        if (running.count(id))
            out.push_back(databaseAppName(id));
    return out;
}

// ---- run ----------------------------------------------------------------------------------

void OptimizeStore::run() {
    if (!canRun())
        return;
    // Taken once and stored as runIds_: progress(), currentId() and resultCounts() all read this
    // list, and checked_ is emptied when the run ends.
    const std::vector<std::string> ids = checkedInOrder();
    set(runIds_, ids);
    // Results left from an earlier run would make progress() start above 0 and rowState() show old
    // outcomes. The fields are written directly here, so touch() records the change.
    for (Entry& e : tasks_) {
        if (e.result || e.refusedAdmin || e.noSudo) {
            e.result.reset();
            e.refusedAdmin = false;
            e.noSudo = false;
            touch();
        }
    }
    set(appliedCount_, 0);
    set(phase_, Phase::of(Phase::running));

    // The same ids as a set, for the membership tests in consumeRunEvent() and finishRun().
    runSelected_ = std::set<std::string>(ids.begin(), ids.end());
    replies_ = std::make_shared<EngineReplies>();
    // True only if rights can be asked for and at least one picked task needs them, so a pick
    // without such tasks gives the engine no means to prompt.
    const bool asksForAdmin =
        adminAvailable_ && std::any_of(ids.begin(), ids.end(),
                                       [](const auto& id) { return adminTasks().count(id) > 0; });
    EngineEnvironment env;
    if (!asksForAdmin)  // sudo inside the engine then has no way to ask for the password
        env.insert(QStringLiteral("SUDO_ASKPASS"), QString());
    QStringList joined;
    for (const std::string& id : ids)
        joined << QString::fromStdString(id);
    // The ids go as one comma-separated argument, for example "cache_refresh,disk_verify".
    job_ = engine_.run(QStringLiteral("optimize"),
                       {QStringLiteral("--only"), joined.join(QLatin1Char(','))}, env, replies_);
    connect(job_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeRunEvent(e);
        notify();
    });
    connect(job_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        // The outcome is settled while the job still exists, then the reply channel and the job
        // are let go, and listeners hear of it last.
        finishRun(e.has_value());
        replies_.reset();
        job_.release()->deleteLater();
        notify();
    });
    notify();
}

void OptimizeStore::consumeRunEvent(const EngineEvent& event) {
    if (const auto* need = event.get<EngineEvent::Need>()) {
        // A question from the engine is always answered with "skip", without asking the user.
        // replies_ is set before the run starts and reset only when it has finished.
        replies_->answer(QString::fromStdString(need->id), QStringLiteral("skip"));
        return;
    }
    const auto* t = event.get<EngineEvent::TaskResult>();
    // Reports for tasks outside the pick are ignored, so they can change neither a row nor the
    // applied count.
    if (!t || !runSelected_.count(t->id))
        return;
    const auto o = outcome(t->state);
    Entry* entry = mutableTask(t->id);
    if (!o || !entry)
        return;
    set(entry->result, o);
    // The engine's word for a task whose sudo got no rights (no password, or no sudo at all).
    set(entry->refusedAdmin, *o == Outcome::skipped && t->detail == "needs administrator");
    set(entry->noSudo,
        *o == Outcome::skipped && t->detail && t->detail->starts_with("sudo is not installed"));
    // Only applied counts; unchanged or attention is a result, but nothing was done.
    if (*o == Outcome::applied)
        set(appliedCount_, appliedCount_ + 1);
}

void OptimizeStore::finishRun(bool failed) {
    // A run that broke off counts as failed only when no picked task reported. With even one
    // result the phase becomes done, so the user sees what did happen.
    const bool anyReported = std::any_of(tasks_.begin(), tasks_.end(), [this](const Entry& e) {
        return runSelected_.count(e.id) && e.result.has_value();
    });
    if (failed && !anyReported) {
        set(phase_, Phase::failedWith(runFailed));
        return;
    }
    // Tasks the engine never reported are marked skipped, so each entry of the run has a result
    // and resultCounts() covers it. Their sudo flags stay false, as no reason is known.
    for (Entry& e : tasks_)
        if (runSelected_.count(e.id) && !e.result)
            set(e.result, Outcome::skipped);
    set(checked_, std::set<std::string>{});
    set(phase_, Phase::of(Phase::done));
}

// The engine sends no "started" event that is used here, so the current task is inferred as the
// first in run order without a result. If the second of three reports first, the first still
// counts as current.
const std::string* OptimizeStore::currentId() const {
    for (const std::string& id : runIds_) {
        const Entry* e = task(id);
        if (e && !e->result)
            return &id;
    }
    return nullptr;
}

OptimizeStore::RowState OptimizeStore::rowState(const Entry& entry) const {
    const bool inRun = std::find(runIds_.begin(), runIds_.end(), entry.id) != runIds_.end();
    // After a run only its own tasks show an outcome; the rest fall back to the pick state.
    if (phase_.kind == Phase::done)
        return inRun && entry.result ? RowState::of(*entry.result) : RowState::of(RowState::pick);
    if (phase_.kind == Phase::running && inRun) {
        if (entry.result)
            return RowState::of(*entry.result);
        // Exactly one unreported row can be running, the one currentId() names; the others wait.
        const std::string* current = currentId();
        return RowState::of(current && *current == entry.id ? RowState::running
                                                            : RowState::waiting);
    }
    return RowState::of(RowState::pick);
}

double OptimizeStore::progress() const {
    // Also avoids dividing by zero, as finishCheck() empties runIds_.
    if (runIds_.empty())
        return 0;
    int reported = 0;
    for (const std::string& id : runIds_)
        if (const Entry* e = task(id); e && e->result)
            ++reported;
    // With 4 tasks in the run and 1 reported this gives 0.25. Each result counts alike, skipped
    // and failed included, and the estimated seconds play no part.
    return double(reported) / double(runIds_.size());
}

// Null once each task of the run has reported, which can be a moment before the phase becomes
// done.
const OptimizeStore::Entry* OptimizeStore::currentTask() const {
    const std::string* id = currentId();
    return id ? task(*id) : nullptr;
}

std::map<OptimizeStore::Outcome, int> OptimizeStore::resultCounts() const {
    std::map<Outcome, int> counts;
    // Counts over runIds_ and not the whole list. Outcomes that did not occur have no key in the
    // map, so callers should use find() or count().
    for (const std::string& id : runIds_)
        if (const Entry* e = task(id); e && e->result)
            ++counts[*e->result];
    return counts;
}

// ---- protect list -------------------------------------------------------------------------

std::set<std::string> OptimizeStore::readProtected() const {
    // A missing file is the normal case before anything was protected and gives an empty set. Ids
    // the catalog does not know are kept, since finishCheck() may list such tasks.
    std::set<std::string> ids;
    const auto text = optimizeReadUtf8(protectFile_);
    if (!text)
        return ids;
    for (const QString& line : protectLines(*text)) {
        const QString id = protectTrimmed(line);
        // The test comes after trimming, so an indented "#" still starts a comment and a line of
        // blanks is dropped.
        if (!id.isEmpty() && !id.startsWith(QLatin1Char('#')))
            ids.insert(id.toStdString());
    }
    return ids;
}

void OptimizeStore::setProtected(const std::string& id, bool on) {
    const auto& known = catalog();
    if (std::find(known.begin(), known.end(), id) == known.end())
        return;
    // The picked ids have already gone to the engine, so a change now could not take effect for
    // them.
    if (phase_.kind == Phase::running)
        return;
    // The file is edited as lines and not rebuilt from protected_, which would lose the user's
    // comments and unknown ids. Empty lines are not kept.
    QStringList lines = protectLines(optimizeReadUtf8(protectFile_).value_or(QString()));
    if (lines.isEmpty())
        lines << protectHeader;
    const QString qid = QString::fromStdString(id);
    // Removing first, for on as well as off, keeps the id from appearing twice and clears
    // duplicates already in the file.
    lines.removeIf([&](const QString& line) { return protectTrimmed(line) == qid; });
    if (on)
        lines << qid;
    // QSaveFile does not create folders, and on first use the parent may not exist yet.
    if (!QDir().mkpath(QFileInfo(protectFile_).absolutePath()))
        return;
    // Writes to a temporary file and replaces the real one on commit(), so a failed write leaves
    // the old list in place. The early returns leave the store unchanged too.
    QSaveFile file(protectFile_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!file.commit())
        return;
    set(protected_, readProtected());
    // A protected task may not stay picked, or run() would still send it. Lifting the protection
    // does not pick it again; the user does that with toggle().
    if (on && checked_.count(id)) {
        std::set<std::string> next = checked_;
        next.erase(id);
        set(checked_, std::move(next));
    }
    notify();
}

}  // namespace tovra::kit
