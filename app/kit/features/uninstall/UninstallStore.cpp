/*
 * Runs the engine's `uninstall` command in three ways and turns its events into the state the
 * screen shows. A `--list` run fills apps_; a `--dry-run` run fills previews_ and runs_ and writes
 * a plan file; an `--apply-plan` run removes what is ticked, from a copy of such a plan with the
 * selection written in. List and dry-run results are gathered apart and taken over when their run
 * finishes without error, while a removal updates the state as its events arrive. The phase
 * decides which calls are accepted, and changed() is emitted through notify() after a step has
 * altered its state.
 */
#include "app/kit/features/uninstall/UninstallStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/NameOrder.h"
#include "app/kit/shared/Refusal.h"

namespace tovra::kit {

namespace {

// A fixed name, unlike the dry-run plans, which carry an id of their own: each removal writes its
// selection over the one before.
constexpr const char* kUninstallSelectedPlan = "uninstall-selected.json";

// Paths of apps and files are bytes; the engine's other texts are UTF-8 and read the same.
QString qs(const std::string& s) {
    // Paths have to find their way back to the engine as the same bytes: writeSelectedPlan() turns
    // them round with pathToBytes().
    return pathFromBytes(s);
}

std::optional<QString> qsOpt(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(qs(*s)) : std::nullopt;
}

// Internet date-times: seconds, a zone, and no fractional part.
std::optional<QDateTime> parseLastUsed(const std::optional<std::string>& text) {
    // "…T10:20:30Z" and "…T10:20:30+02:00" pass; "…T10:20:30.5Z" and a time without a zone do not.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!text)
        return std::nullopt;
    const QString s = qs(*text);
    if (!form.match(s).hasMatch())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    // The pattern checks digits, not ranges: a month 13 gets this far and is turned down here. An
    // app without a readable date then counts as never used.
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

// Spaces and tabs only: a line break typed into the search stays part of it.
QString trimSpacesAndTabs(const QString& s) {
    // b and e close in on the half-open range to keep: "  a b " gives b = 2 and e = 5, so "a b".
    // Text made of blanks alone ends with b == e and yields an empty string.
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

// Each record gets a fresh id, so two skips of the same path stay apart.
UninstallStore::SkippedPath skippedRecord(const EngineEvent::Skipped& s) {
    // rfind with position 0 looks at the start alone, so this is a prefix test. Whatever follows
    // "busy:" is dropped and the reason becomes "in_use"; other reasons pass through unchanged.
    const bool busy = s.reason.rfind("busy:", 0) == 0;
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), qs(s.path),
            busy ? QStringLiteral("in_use") : qs(s.reason), qsOpt(s.detail)};
}

}  // namespace

// ---- enums ------------------------------------------------------------------------------------

const std::vector<UninstallStore::Sort>& UninstallStore::allSorts() {
    // sortFromRaw() searches this list, so a new sort missing here could not be read back from its
    // text.
    static const std::vector<Sort> all{Sort::size, Sort::name, Sort::lastUsed};
    return all;
}

const std::vector<UninstallStore::Filter>& UninstallStore::allFilters() {
    // filterFromRaw() searches this list and filters() keeps its order.
    static const std::vector<Filter> all{Filter::all, Filter::rarelyUsed, Filter::large,
                                         Filter::cask, Filter::steam};
    return all;
}

// sortFromRaw() compares against these texts, so no two sorts may share one.
QString UninstallStore::rawValue(Sort sort) {
    switch (sort) {
        case Sort::size:
            return QStringLiteral("size");
        case Sort::name:
            return QStringLiteral("name");
        case Sort::lastUsed:
            return QStringLiteral("lastUsed");
    }
    return {};
}

QString UninstallStore::rawValue(Filter filter) {
    switch (filter) {
        case Filter::all:
            return QStringLiteral("all");
        case Filter::rarelyUsed:
            return QStringLiteral("rarelyUsed");
        case Filter::large:
            return QStringLiteral("large");
        case Filter::cask:
            return QStringLiteral("cask");
        case Filter::steam:
            return QStringLiteral("steam");
    }
    return {};
}

// The comparison is exact, capitals included; unknown text gives no sort instead of a default,
// which leaves that choice to the caller.
std::optional<UninstallStore::Sort> UninstallStore::sortFromRaw(const QString& raw) {
    for (Sort s : allSorts())
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

std::optional<UninstallStore::Filter> UninstallStore::filterFromRaw(const QString& raw) {
    for (Filter f : allFilters())
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

// ---- construction -----------------------------------------------------------------------------

struct UninstallStore::PreviewTask {
    // Owned here while it works. The finished handler releases it to deleteLater(), since a run
    // must not be destroyed while it is still delivering its own signal.
    std::unique_ptr<EngineRun> run;
    QString planPath;
    std::map<QString, QString> sections;  // section id → app path
    std::map<QString, Preview> previews;  // app path → preview
    // Called once at the end, with the plan's path, or with none when the run failed or wrote no
    // plan.
    PreviewDone done;
};

// A null quitter means the shared one on the session bus is used.
UninstallStore::UninstallStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                               AppQuitting* quitter, QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      clock_(clock),
      quitter_(quitter ? *quitter : SessionBusAppQuitter::shared()) {}

// Defined here, below PreviewTask, because previewTasks_ owns objects of that type and deleting
// them needs its full definition.
UninstallStore::~UninstallStore() = default;

// Methods call this at their end without checking whether they altered anything: takeChanges()
// decides if the signal goes out, so several changes in one step are told together.
void UninstallStore::notify() {
    if (takeChanges())
        emit changed();
}

// Dry runs started by highlight() do not count, as they leave the phase alone.
bool UninstallStore::isBusy() const {
    return phase_.kind == Phase::listing || phase_.kind == Phase::preparing ||
           phase_.kind == Phase::removing;
}

// Nothing is filtered here: visibleApps() works the list out anew from the search, the filter and
// the sort each time it is asked.
void UninstallStore::setSearch(const QString& search) {
    set(search_, search);
    notify();
}

void UninstallStore::setSort(Sort sort) {
    set(sort_, sort);
    notify();
}

void UninstallStore::setFilter(Filter filter) {
    set(filter_, filter);
    notify();
}

void UninstallStore::setShowFiles(bool on) {
    set(showFiles_, on);
    notify();
}

void UninstallStore::setExpandedGroups(std::set<QString> ids) {
    set(expandedGroups_, std::move(ids));
    notify();
}

// ---- derived values ---------------------------------------------------------------------------

std::vector<UninstallStore::App> UninstallStore::checkedApps() const {
    // The result follows the order of apps_, not of the ticks, and a ticked path without a listed
    // app is left out.
    std::vector<App> out;
    for (const App& a : apps_)
        if (checked_.count(a.path))
            out.push_back(a);
    return out;
}

// The pointer leads into apps_, so it holds only until finishList() replaces that list or
// finishRemoval() takes apps out of it. Null means the path is not listed.
const UninstallStore::App* UninstallStore::app(const QString& path) const {
    for (const App& a : apps_)
        if (a.path == path)
            return &a;
    return nullptr;
}

// writeSelectedPlan() applies the same rule when it fills the plan. The two must stay in step, or
// the size shown would differ from what the engine is told to remove.
bool UninstallStore::isSelected(const File& file) const {
    if (file.selectable)
        return selectedFiles_.count(file.path) > 0;
    // The bundle itself always goes; nothing else that cannot be ticked ever does.
    return file.kind == QLatin1String("app");
}

// A previewed app counts its selected files, any other app the size from the list. With a bundle
// of 10, a ticked file of 5 and an unticked one of 3, plus a second app of 40 without a preview,
// the sum is 10 + 5 + 40 = 55. Unknown sizes add nothing, so read the sum together with
// selectedSizeKnown().
qint64 UninstallStore::selectedBytes() const {
    qint64 sum = 0;
    for (const App& a : checkedApps()) {
        if (auto p = previews_.find(a.path); p != previews_.end()) {
            for (const File& f : p->second.files)
                if (isSelected(f) && f.sizeKnown)
                    sum += f.bytes;
        } else if (a.sizeKnown) {
            sum += a.bytes;
        }
    }
    return sum;
}

// Walks the same files and apps as selectedBytes(). Once an app has a preview its listed size no
// longer matters, and an unselected file of unknown size does no harm. With nothing ticked the
// answer is true.
bool UninstallStore::selectedSizeKnown() const {
    for (const App& a : checkedApps()) {
        if (auto p = previews_.find(a.path); p != previews_.end()) {
            for (const File& f : p->second.files)
                if (isSelected(f) && !f.sizeKnown)
                    return false;
        } else if (!a.sizeKnown) {
            return false;
        }
    }
    return true;
}

// remove() checks the same two things, and also that no removal is already waiting to start.
bool UninstallStore::canRemove() const {
    return phase_.kind == Phase::list && !checked_.empty();
}

bool UninstallStore::matches(const App& app, Filter filter) const {
    switch (filter) {
        case Filter::all:
            return true;
        // secsTo() runs from the last use to now, so a use stamped in the future gives a negative
        // number and does not count as rare.
        case Filter::rarelyUsed:
            // An app with no use on record is shown as never used: it is as rarely used as any.
            return !app.lastUsed || app.lastUsed->secsTo(clock_.now()) > kRarelyUsedSeconds;
        case Filter::large:
            // An unknown size is stored as 0 bytes or whatever the engine sent, so sizeKnown has
            // to be asked first.
            return app.sizeKnown && app.bytes > kLargeBytes;
        case Filter::cask:
            return app.source == QLatin1String("cask");
        case Filter::steam:
            return app.source == QLatin1String("steam");
    }
    return false;
}

int UninstallStore::count(Filter filter) const {
    // Counts over the whole list, whatever the search text or the current filter hides.
    return static_cast<int>(std::count_if(apps_.begin(), apps_.end(),
                                          [&](const App& a) { return matches(a, filter); }));
}

std::vector<UninstallStore::Filter> UninstallStore::filters() const {
    std::vector<Filter> out;
    // The two source filters are offered only while some listed app comes from that source; the
    // others stay even at a count of 0.
    for (Filter f : allFilters())
        if ((f != Filter::cask && f != Filter::steam) || count(f) > 0)
            out.push_back(f);
    return out;
}

int UninstallStore::compareNames(const QString& a, const QString& b) {
    return kit::compareNames(a, b);
}

std::vector<UninstallStore::App> UninstallStore::visibleApps() const {
    // Lowered once here and compared with lowered names below, which makes the search ignore case.
    // A search of blanks becomes empty and hides nothing.
    const QString query = trimSpacesAndTabs(search_).toLower();
    std::vector<App> out;
    for (const App& a : apps_) {
        if (!matches(a, filter_))
            continue;
        // An app stays when either its name or its bundle id contains the text.
        if (!query.isEmpty() && !a.name.toLower().contains(query) &&
            !a.bundleId.toLower().contains(query))
            continue;
        out.push_back(a);
    }
    switch (sort_) {
        case Sort::size:
            std::stable_sort(out.begin(), out.end(), [](const App& a, const App& b) {
                // -1 puts unknown sizes below a known 0: sizes 5, unknown and 0 come out as 5, 0,
                // unknown.
                const qint64 sa = a.sizeKnown ? a.bytes : -1, sb = b.sizeKnown ? b.bytes : -1;
                if (sa != sb)
                    return sa > sb;
                return a.name < b.name;  // code points: capitals first
            });
            break;
        case Sort::name:
            std::stable_sort(out.begin(), out.end(), [](const App& a, const App& b) {
                // Names that compare as equal keep the order the engine listed them in, which is
                // what the stable sort is for.
                return compareNames(a.name, b.name) < 0;
            });
            break;
        case Sort::lastUsed:
            std::stable_sort(out.begin(), out.end(), [](const App& a, const App& b) {
                // Apps without a recorded use come first, then the longest unused. Two such apps
                // compare as equal (false both ways), as a sort's ordering must have it.
                if (!a.lastUsed || !b.lastUsed)
                    return !a.lastUsed && b.lastUsed;
                return *a.lastUsed < *b.lastUsed;
            });
            break;
    }
    return out;
}

// ---- list run ---------------------------------------------------------------------------------

void UninstallStore::load() {
    // A call during a listing or a removal is dropped, not kept for later.
    if (isBusy())
        return;
    set(phase_, Phase::of(Phase::listing));
    runList();
    notify();
}

// Clears only what the run gathers. apps_ stays as it is until finishList() has a whole new list,
// so a failed run does not empty it.
void UninstallStore::runList() {
    set(listedPaths_, QStringList{});
    listed_.clear();
    auto run = engine_.run(QStringLiteral("uninstall"), {QStringLiteral("--list")}, {});
    EngineRun* r = run.get();
    if (listTask_)
        listTask_.release()->deleteLater();  // an earlier run is left to end by itself
    listTask_ = std::move(run);
    connect(r, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeListEvent(e);
        notify();
    });
    connect(r, &EngineRun::finished, this, [this, r](const std::optional<EngineError>& e) {
        finishList(e);
        // A later runList() may have put its own run in listTask_ by now; letting go of that one
        // here would lose its owner.
        if (listTask_.get() == r)
            listTask_.release();
        // Deleted on a later turn of the event loop, because this code is still running inside a
        // signal of r.
        r->deleteLater();
        notify();
    });
}

void UninstallStore::consumeListEvent(const EngineEvent& event) {
    const auto* item = event.get<EngineEvent::Item>();
    // An app is known by its path throughout the store, so an item without one cannot be used.
    if (!item || item->section != "apps" || !item->path)
        return;
    App a;
    a.path = qs(*item->path);
    // Without a bundle id the item's own id stands in, so the search has something to match.
    a.bundleId = qs(item->bundleId.value_or(item->id));
    // Only read, never sent back: an AppImage is named by its file, whose bytes need not be
    // text, and every view shows and speaks the name as the row draws it.
    a.name = readablePath(qs(item->label));
    a.bytes = item->bytes.value_or(0);
    a.sizeKnown = item->sizeKnown;
    a.lastUsed = parseLastUsed(item->lastUsed);
    a.source = qs(item->source.value_or("app"));
    // When the engine does not say, an item that cannot be selected is taken as protected, which
    // keeps it from being ticked or previewed.
    a.isProtected = item->protected_.value_or(!item->selectable);
    a.note = qsOpt(item->note);
    // The first event for a path fixes its place and a later one replaces only the record: A, B,
    // then A again gives the new A followed by B.
    if (!listed_.count(a.path)) {
        listedPaths_.append(a.path);
        touch();
    }
    // std::move() is only a cast, so a.path is still whole when it is read as the key; the
    // assignment empties it afterwards.
    listed_[a.path] = std::move(a);
}

void UninstallStore::finishList(const std::optional<EngineError>& error) {
    // Only the phase changes on failure: the previous apps, ticks and highlight remain.
    if (error) {
        set(phase_, Phase::failedWith(QStringLiteral("list")));
        return;
    }
    std::vector<App> apps;
    apps.reserve(listedPaths_.size());
    for (const QString& p : listedPaths_)
        apps.push_back(listed_[p]);
    listed_.clear();
    set(apps_, std::move(apps));
    // Ticks survive a reload only for apps that are still listed and not protected. This has to
    // follow the change of apps_, since app() searches the new list.
    std::set<QString> keep;
    for (const QString& p : checked_)
        if (const App* a = app(p); a && !a->isProtected)
            keep.insert(p);
    set(checked_, std::move(keep));
    if (highlighted_ && !app(*highlighted_))
        set(highlighted_, std::optional<QString>());
    set(phase_, Phase::of(Phase::list));
}

// Works the event loop until no run is left, with no time limit. removalPending_ covers the gap
// between remove() and the engine run, when removalTask_ is still empty.
void UninstallStore::waitUntilIdle() {
    while (listTask_ || removalTask_ || removalPending_ || !previewTasks_.empty())
        awaitEvents(10);
}

// ---- selection and previews -------------------------------------------------------------------

void UninstallStore::toggle(const QString& path) {
    // Ticks are frozen outside the list phase, so they cannot shift between a removal's dry run
    // and the plan written from them.
    if (phase_.kind != Phase::list)
        return;
    const App* a = app(path);
    if (!a || a->isProtected)
        return;
    // erase() reports whether the path was ticked, so one call both tests and unticks.
    if (checked_.erase(path)) {
        touch();
    } else {
        checked_.insert(path);
        touch();
        // Ticking also highlights, which starts the dry run the details and the removal need.
        // Unticking leaves the highlight where it is.
        highlight(path);
    }
    notify();
}

void UninstallStore::highlight(const QString& path) {
    set(highlighted_, std::optional<QString>(path));
    // One dry run per app: none when a preview exists or is under way. After a failed run neither
    // is true, so highlighting the app again tries once more. A protected app is highlighted
    // without a preview.
    if (!previews_.count(path) && !previewing_.count(path)) {
        if (const App* a = app(path); a && !a->isProtected)
            preview({path});
    }
    notify();
}

bool UninstallStore::select(const QString& droppedPath) {
    // Cleaning drops a trailing slash, so "/opt/x/" finds the app "/opt/x". The path as given is
    // compared too, in case the engine's own spelling is not a clean one.
    const QString clean = QDir::cleanPath(droppedPath);
    const App* found = nullptr;
    for (const App& a : apps_) {
        if (a.path == clean || a.path == droppedPath) {
            found = &a;
            break;
        }
    }
    if (!found || found->isProtected)
        return false;
    // Copied, because found points into apps_ and the calls below emit changed().
    const QString path = found->path;
    // toggle() would untick an app that is already ticked, so such an app is only highlighted.
    if (checked_.count(path))
        highlight(path);
    else
        toggle(path);
    return true;
}

// Only selectable files are looked up in selectedFiles_, so the path of any other file entered
// here selects nothing.
void UninstallStore::toggleFile(const QString& path) {
    if (!selectedFiles_.erase(path))
        selectedFiles_.insert(path);
    touch();
    notify();
}

// Changes the previews already held; those that arrive later read withData_ when runPreview()
// takes them over. Ticks the user set by hand on these files are overwritten.
void UninstallStore::setWithData(bool on) {
    set(withData_, on);
    for (const auto& [path, p] : previews_) {
        for (const File& f : p.files) {
            if (!f.selectable || !f.isPersonal() || !f.withData)
                continue;
            // Both calls report whether the set really changed, so a file already in the wanted
            // state marks no change.
            if (on ? selectedFiles_.insert(f.path).second : selectedFiles_.erase(f.path) > 0)
                touch();
        }
    }
    notify();
}

void UninstallStore::preview(const QStringList& paths) {
    // The marks keep highlight() from starting a second dry run for the same app.
    for (const QString& p : paths)
        if (previewing_.insert(p).second)
            touch();
    // The marks go whether or not the run gave a plan, or a failed app could not be tried again.
    // No notify() is needed, as runPreview() calls it after this callback.
    runPreview(paths, [this, paths](const std::optional<QString>&) {
        for (const QString& p : paths)
            if (previewing_.erase(p))
                touch();
    });
}

void UninstallStore::runPreview(const QStringList& paths, PreviewDone done) {
    QDir().mkpath(plansDirectory_);  // a failure shows as a run without a plan
    // A fresh id per run keeps dry runs that overlap from writing to the same plan file.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    auto task = std::make_unique<PreviewTask>();
    task->planPath = QDir(plansDirectory_).filePath(QStringLiteral("uninstall-%1.json").arg(id));
    task->done = std::move(done);
    QStringList args{QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), task->planPath};
    args += paths;
    task->run = engine_.run(QStringLiteral("uninstall"), args, {});
    // Stays valid after the move into previewTasks_: the map owns the pointer, the object itself
    // does not move. It lives until the finished handler takes it out.
    PreviewTask* t = task.get();
    const quint64 key = nextPreviewTask_++;
    previewTasks_[key] = std::move(task);

    connect(t->run.get(), &EngineRun::events, this, [t](const EngineEventBatch& batch) {
        // Gathered apart and applied once at the end: the store sees a dry run whole or not at all.
        for (const EngineEvent& e : batch) {
            if (const auto* s = e.get<EngineEvent::Section>()) {
                if (s->group != "app" || !s->path)
                    continue;
                Preview p;
                p.section = qs(s->id);
                p.appPath = qs(*s->path);
                p.bundleId = qsOpt(s->bundleId);
                p.needsAdmin = s->needsAdmin;
                p.running = s->running.value_or(false);
                // Items and warnings name their section, not their app; this map leads them to the
                // right preview.
                t->sections[p.section] = p.appPath;
                t->previews[p.appPath] = std::move(p);
            } else if (const auto* i = e.get<EngineEvent::Item>()) {
                // An item counts only when its section was announced before it and belongs to an
                // app.
                auto s = t->sections.find(qs(i->section));
                if (s == t->sections.end() || !i->path)
                    continue;
                File f;
                f.itemId = qs(i->id);
                f.path = qs(*i->path);
                f.label = qs(i->label);
                f.bytes = i->bytes.value_or(0);
                f.sizeKnown = i->sizeKnown;
                f.kind = qs(i->kind.value_or("other"));
                f.risk = qs(i->risk);
                f.selectable = i->selectable;
                f.selectedByDefault = i->selectedByDefault;
                f.withData = i->withData.value_or(false);
                f.note = qsOpt(i->note);
                t->previews[s->second].files.push_back(std::move(f));
            } else if (const auto* w = e.get<EngineEvent::Warning>()) {
                if (!w->section)
                    continue;
                // A warning for a section that is not an app's is dropped in the same way.
                if (auto s = t->sections.find(qs(*w->section)); s != t->sections.end())
                    t->previews[s->second].warnings.append(qs(w->message));
            }
        }
    });
    connect(t->run.get(), &EngineRun::finished, this,
            [this, t, key](const std::optional<EngineError>& error) {
                std::optional<QString> plan;
                // A run that ends without an error but leaves no file counts as failed too, and
                // none of what it gathered is taken over.
                if (!error && QFileInfo(t->planPath).isFile()) {
                    plan = t->planPath;
                    // One record is shared by all apps of this run: the plan, the time it ended
                    // and the paths it covers. coveringRun() reads it to see if the plan can be
                    // used again.
                    PreviewRun run{t->planPath, clock_.now(), {}};
                    for (const auto& [path, p] : t->previews)
                        run.apps.insert(path);
                    for (const auto& [path, p] : t->previews) {
                        previews_[path] = p;
                        runs_[path] = run;
                        for (const File& f : p.files) {
                            // Default ticks apply only the first time a path is seen. If the user
                            // unticks a file and the removal then makes a new dry run, the file is
                            // already in seenFiles_ and stays unticked.
                            if (!f.selectable || !seenFiles_.insert(f.path).second)
                                continue;
                            if (f.selectedByDefault || (withData_ && f.isPersonal() && f.withData))
                                selectedFiles_.insert(f.path);
                        }
                    }
                    touch();
                }
                // Taken out of the map before done runs, so the task no longer counts as active
                // there, while owned keeps t alive to the end of this handler.
                auto owned = std::move(previewTasks_[key]);
                previewTasks_.erase(key);
                owned->run.release()->deleteLater();
                // Runs after previews_ and runs_ are filled, because startRemoval() writes its
                // plan from them.
                if (owned->done)
                    owned->done(plan);
                notify();
            });
}

// Finds one recent dry run whose plan holds every ticked app. With A and B previewed one by one,
// A's run covers A alone, so the answer is null and startRemoval() makes a joint run.
const UninstallStore::PreviewRun* UninstallStore::coveringRun() const {
    if (checked_.empty())
        return nullptr;
    // Looking up one app is enough to start from: a run that covers all ticked apps must also
    // cover the first.
    auto r = runs_.find(*checked_.begin());
    if (r == runs_.end())
        return nullptr;
    for (const QString& p : checked_)
        if (!r->second.apps.count(p))
            return nullptr;
    // A run stamped in the future counts as fresh.
    if (r->second.at.secsTo(clock_.now()) >= kReuseSeconds)
        return nullptr;
    // Leads into runs_, so it must be used before another dry run or finishRemoval() alters that
    // map.
    return &r->second;
}

// ---- removal ----------------------------------------------------------------------------------

void UninstallStore::remove(bool permanently) {
    if (phase_.kind != Phase::list || checked_.empty() || removalPending_)
        return;
    set(lastRemovalPermanent_, permanently);
    set(removedApps_, QStringList{});
    set(removedBytes_, qint64(0));
    set(skipped_, std::vector<SkippedPath>{});
    set(progress_, 0.0);
    set(currentApp_, std::optional<QString>());
    set(currentPath_, std::optional<QString>());
    set(removedInfo_, std::vector<App>{});
    set(interruption_, std::optional<QString>());
    set(refusal_, std::optional<QString>());
    set(notReached_, QStringList{});
    // The apps are fixed here and passed along by copy; finishRemoval() compares this same list
    // with what was removed.
    QStringList paths(checked_.begin(), checked_.end());  // a std::set: already ascending
    set(removalPaths_, paths);
    // The work starts on the next turn of the event loop, as the phase stays `list` until then.
    removalPending_ = true;
    QMetaObject::invokeMethod(
        this, [this, paths, permanently] { startRemoval(paths, permanently); },
        Qt::QueuedConnection);
    notify();
}

void UninstallStore::startRemoval(QStringList paths, bool permanently) {
    // The queued start has arrived. Where a dry run is needed first, the flag is raised again
    // below.
    removalPending_ = false;
    const int total = static_cast<int>(paths.size());
    if (const PreviewRun* run = coveringRun()) {
        // The dry run's plan file is left as it is and its selection goes into a second file, so
        // the same plan can serve again.
        const auto selected = writeSelectedPlan(run->planURL);
        if (!selected) {
            set(phase_, Phase::failedWith(QStringLiteral("remove")));
            notify();
            return;
        }
        apply(*selected, permanently, total);
        notify();
        return;
    }
    set(phase_, Phase::of(Phase::preparing));
    // Raised for the length of the dry run, so that dismissDone() and waitUntilIdle() still see a
    // removal on its way.
    removalPending_ = true;
    runPreview(paths, [this, paths, permanently, total](const std::optional<QString>& plan) {
        removalPending_ = false;
        // front() is valid because remove() turns away an empty selection.
        auto r = runs_.find(paths.front());
        // The record must come from this very run. If the dry run said nothing about the first
        // app, runs_ has no entry or an older one, and its plan is not the one just written.
        if (!plan || r == runs_.end() || r->second.planURL != *plan) {
            set(phase_, Phase::failedWith(QStringLiteral("remove")));
            return;
        }
        // Needs no notify() of its own, here or on the failures: runPreview() sends it once this
        // callback returns.
        const auto selected = writeSelectedPlan(*plan);
        if (!selected) {
            set(phase_, Phase::failedWith(QStringLiteral("remove")));
            return;
        }
        apply(*selected, permanently, total);
    });
    notify();
}

// Reads a dry run's plan, replaces its list of selected entries and writes it under the fixed
// name. Gives the new path, or none with the reason in error when reading or writing fails.
std::optional<QString> UninstallStore::writeSelectedPlan(const QString& from, QString* error) {
    auto fail = [&](QString why) -> std::optional<QString> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    auto plan = EnginePlan::read(from);
    if (!plan)
        return fail(plan.error().message);
    std::vector<EnginePlan::Entry> entries;
    for (const QString& path : checked_) {  // ascending
        auto p = previews_.find(path);
        // A ticked app without a preview adds no entries.
        if (p == previews_.end())
            continue;
        for (const File& f : p->second.files) {
            // A selectable file needs its tick; of the rest only the bundle ("app") goes in. This
            // is the rule of isSelected().
            if (f.selectable ? !selectedFiles_.count(f.path) : f.kind != QLatin1String("app"))
                continue;
            // An entry names its section, its item and the path, the path turned back into the
            // engine's bytes.
            entries.push_back(
                {p->second.section.toStdString(), f.itemId.toStdString(), pathToBytes(f.path)});
        }
    }
    plan.value().selected = std::move(entries);
    const QString out = QDir(plansDirectory_).filePath(QLatin1String(kUninstallSelectedPlan));
    if (auto written = plan.value().write(out); !written)
        return fail(written.error().message);
    return out;
}

void UninstallStore::apply(const QString& plan, bool permanently, int total) {
    set(phase_, Phase::of(Phase::removing));
    // Shared with the run: the engine's questions are answered through this object while the run
    // goes on.
    replies_ = std::make_shared<EngineReplies>();
    // The run's events name sections, so this map is rebuilt from the current previews to lead
    // back to app paths.
    removalSections_.clear();
    for (const auto& [path, p] : previews_)
        removalSections_[p.section] = p.appPath;
    // Cleared so the finished handler cannot take an earlier removal's summary for this one's.
    lastSummary_.reset();
    QStringList args{QStringLiteral("--apply-plan"), plan};
    if (permanently)
        args << QStringLiteral("--permanent");
    removalTask_ = engine_.run(QStringLiteral("uninstall"), args, {}, replies_);
    connect(removalTask_.get(), &EngineRun::events, this,
            [this, total](const EngineEventBatch& batch) {
                for (const EngineEvent& e : batch)
                    consumeApplyEvent(e, total);
                notify();
            });
    connect(removalTask_.get(), &EngineRun::finished, this,
            [this](const std::optional<EngineError>& error) {
                const auto summary = lastSummary_;
                set(refusal_, refusalReason(error));
                std::optional<QString> failure;
                // The order matters: a cancelled run is told as stopped even if it also ended with
                // an error. An error after a summary that was not cancelled, unless it is a
                // refusal, sets no failure, so the removal ends as done.
                if (summary && summary->cancelled)
                    failure = QStringLiteral("stopped");
                else if (error && error->get<EngineError::Refused>())
                    failure = QStringLiteral("expired");
                else if (error && !summary)
                    failure = QStringLiteral("engine");
                finishRemoval(summary, failure);
                // Let go only after finishRemoval(), so waitUntilIdle() does not return before the
                // result is in place.
                removalTask_.release()->deleteLater();
                notify();
            });
}

void UninstallStore::consumeApplyEvent(const EngineEvent& event, int total) {
    // At least 1, so the divisions below cannot be by zero.
    const double denominator = std::max(total, 1);
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        auto s = removalSections_.find(qs(p->section));
        const std::optional<QString> path =
            s != removalSections_.end() ? std::optional<QString>(s->second) : std::nullopt;
        set(currentPath_, path);
        // The name from the list is preferred; for an unknown section the engine's own text is
        // shown.
        const App* a = path ? app(*path) : nullptr;
        set(currentApp_, a ? std::optional<QString>(a->name) : qsOpt(p->current));
        set(progress_, static_cast<double>(p->done) / denominator);
    } else if (const auto* s = event.get<EngineEvent::Skipped>()) {
        skipped_.push_back(skippedRecord(*s));
        touch();
    } else if (const auto* n = event.get<EngineEvent::Need>()) {
        // Closing an app is the user's decision, so the prompt is stored until
        // answerClosePrompt(). Any other question is answered "skip" at once, without asking.
        if (n->kind == "close_app") {
            std::optional<QString> bundleId;
            // For this question the id is looked up as a section id, which leads to the app and
            // its bundle id. Without a match the prompt still appears, but no app can be asked to
            // quit.
            if (auto s = removalSections_.find(qs(n->id)); s != removalSections_.end())
                if (auto p = previews_.find(s->second); p != previews_.end())
                    bundleId = p->second.bundleId;
            set(closePrompt_,
                std::optional<ClosePrompt>(ClosePrompt{qs(n->id), qs(n->detail), bundleId}));
        } else if (replies_) {
            replies_->answer(qs(n->id), QStringLiteral("skip"));
        }
    } else if (const auto* end = event.get<EngineEvent::SectionEnd>()) {
        // The end of an app's section counts that app as removed. With 2 of 4 sections ended,
        // progress is 2 / 4 = 0.5.
        if (auto s = removalSections_.find(qs(end->id)); s != removalSections_.end()) {
            removedApps_.append(s->second);
            touch();
            set(progress_, static_cast<double>(removedApps_.size()) / denominator);
        }
    } else if (const auto* summary = event.get<EngineEvent::Summary>()) {
        // Only kept here; the finished handler judges it together with the run's error.
        lastSummary_ = *summary;
    }
}

void UninstallStore::finishRemoval(const std::optional<EngineEvent::Summary>& summary,
                                   std::optional<QString> failure) {
    set(closePrompt_, std::optional<ClosePrompt>());
    replies_.reset();
    set(currentApp_, std::optional<QString>());
    const std::set<QString> removed(removedApps_.begin(), removedApps_.end());
    // Copied before the apps leave apps_ below, since app() would no longer find them afterwards.
    std::vector<App> info;
    for (const QString& p : removedApps_)
        if (const App* a = app(p))
            info.push_back(*a);
    qint64 bytes = 0;
    // The engine's own total is used when there is one. Without it the listed sizes are added up:
    // removed apps of 30, 12 and an unknown size give 42.
    if (summary) {
        bytes = summary->bytes;
    } else {
        for (const App& a : info)
            if (a.sizeKnown)
                bytes += a.bytes;
    }
    set(removedInfo_, std::move(info));
    set(removedBytes_, bytes);
    set(currentPath_, std::optional<QString>());
    if (!removed.empty()) {
        // The previews and run records go with the apps, so a later removal does not build on a
        // dry run of something already gone.
        for (const QString& p : removed) {
            checked_.erase(p);
            previews_.erase(p);
            runs_.erase(p);
        }
        std::erase_if(apps_, [&](const App& a) { return removed.count(a.path) > 0; });
        touch();
        if (highlighted_ && removed.count(*highlighted_))
            set(highlighted_, std::optional<QString>());
    }
    // Keeps the order of removalPaths_, which is ascending.
    QStringList missing;
    for (const QString& p : removalPaths_)
        if (!removed.count(p))
            missing.append(p);
    // A stopped run is told as stopped even when it had not reached anything yet: read as a
    // failure, the user would try again something they had just stopped. A stop that came once
    // every app was finished left nothing undone: the removal ended as a whole one does.
    if (failure == QLatin1String("stopped") && missing.isEmpty())
        failure.reset();
    const bool stopped = failure == QLatin1String("stopped");
    if (failure) {
        // A failure that did nothing and skipped nothing is shown as failed. Otherwise the results
        // are shown with the reason: if the engine breaks off after 1 of 3 apps, the phase is
        // done, interruption_ is "engine" and notReached_ holds the other 2.
        if (!stopped && removedApps_.isEmpty() && skipped_.empty()) {
            set(phase_,
                Phase::failedWith(*failure == QLatin1String("expired") ? QStringLiteral("expired")
                                                                       : QStringLiteral("remove")));
            return;
        }
        set(notReached_, std::move(missing));
        set(interruption_, failure);
    } else {
        set(progress_, 1.0);
    }
    set(phase_, Phase::of(Phase::done));
}

void UninstallStore::answerClosePrompt(bool quit) {
    if (!closePrompt_)
        return;
    // Copied because the next step clears closePrompt_, and its id is still needed for the reply.
    const ClosePrompt prompt = *closePrompt_;
    set(closePrompt_, std::optional<ClosePrompt>());
    // Only the app the engine named is asked, and only to quit the way its own Quit does.
    if (quit && prompt.bundleId)
        quitter_.requestQuit(*prompt.bundleId);
    // Sent after the quit request, so the engine does not try again before the app has been asked.
    // Without a bundle id, "retry" is still sent, for a user who closes the app by hand.
    if (replies_)
        replies_->answer(prompt.id, quit ? QStringLiteral("retry") : QStringLiteral("skip"));
    notify();
}

void UninstallStore::dismissDone() {
    // A removal waiting to start still has the phase `list`, so the flag has to be checked as
    // well.
    if (phase_.kind == Phase::removing || phase_.kind == Phase::preparing || removalPending_)
        return;
    set(phase_, Phase::of(Phase::list));
    // Reads the apps afresh. As the phase was just set to `list`, isBusy() does not hold this call
    // back.
    load();
    notify();
}

}  // namespace tovra::kit
