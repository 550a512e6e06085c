/*
 * Holds the state of the updates screen and drives the engine's updates command through two kinds
 * of run, a dry-run check and an apply. check() fills the list and the plan from the run's events,
 * ticks pick from that list, and update() writes the ticked rows into a second plan and applies
 * it. Both kinds share task_, and their finished handlers settle the next phase and let the run
 * go. Events change fields first; notify() then signals once for the batch. Ignore runs are kept
 * apart in ignores_.
 */
#include "app/kit/features/updates/UpdatesStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/NameOrder.h"
#include "app/kit/shared/Refusal.h"
#include "base/AtomicFile.h"

namespace tovra::kit {

namespace {

// The check writes the first plan and the update applies the second, so a selection does not
// overwrite the plan it was made from.
constexpr const char* kPlan = "updates.json";
constexpr const char* kSelectedPlan = "updates-selected.json";
// Results up to 900 seconds old can be applied. From 3600 seconds on checkIfStale() replaces them,
// so results aged 1000 seconds stay listed while canUpdate() is false.
constexpr qint64 kFreshSeconds = 900;
constexpr qint64 kRecheckSeconds = 3600;

QString uq(const std::string& s) {
    return QString::fromStdString(s);
}

std::optional<QString> uq(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(uq(*s)) : std::nullopt;
}

}  // namespace

// These strings are compared with Update::source as the engine sent it, so a changed spelling
// would empty that filter.
QString UpdatesStore::rawValue(Filter filter) {
    switch (filter) {
        case Filter::all:
            return QStringLiteral("all");
        case Filter::sparkle:
            return QStringLiteral("sparkle");
        case Filter::appstore:
            return QStringLiteral("appstore");
        case Filter::brew:
            return QStringLiteral("brew");
        case Filter::deb:
            return QStringLiteral("deb");
        case Filter::flatpak:
            return QStringLiteral("flatpak");
    }
    return {};
}

namespace {
// The order here is the order in which filters() offers the sources. Filter::all stands for no
// single source, so filterFrom() and filters() handle it on their own.
constexpr UpdatesStore::Filter kSources[] = {
    UpdatesStore::Filter::sparkle, UpdatesStore::Filter::appstore, UpdatesStore::Filter::brew,
    UpdatesStore::Filter::deb, UpdatesStore::Filter::flatpak};
}  // namespace

// The inverse of rawValue(): "brew" gives Filter::brew, and an unknown or differently cased string
// gives nullopt.
std::optional<UpdatesStore::Filter> UpdatesStore::filterFrom(const QString& raw) {
    if (raw == rawValue(Filter::all))
        return Filter::all;
    for (Filter f : kSources)
        if (rawValue(f) == raw)
            return f;
    return std::nullopt;
}

UpdatesStore::UpdatesStore(EngineRunning& engine, QString plansDirectory, QSettings& defaults,
                           const Clock& clock, std::function<void(int, const QDateTime&)> record,
                           QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      defaults_(defaults),
      clock_(clock),
      record_(std::move(record)) {}

UpdatesStore::~UpdatesStore() = default;

// Lets a caller change several fields and cause one signal. Containers edited in place bypass
// set(), so they need touch() before this call.
void UpdatesStore::notify() {
    if (takeChanges())
        emit changed();
}

// ---- screen-written fields ------------------------------------------------------------------

void UpdatesStore::setFilter(Filter filter) {
    set(filter_, filter);
    notify();
}

void UpdatesStore::flipNotes(const QString& id) {
    // erase() returns how many ids it removed; zero means the notes were closed, so the id is
    // added.
    if (!openNotes_.erase(id))
        openNotes_.insert(id);
    touch();
    notify();
}

// ---- derived values -------------------------------------------------------------------------

std::vector<UpdatesStore::Update> UpdatesStore::visible() const {
    if (filter_ == Filter::all)
        return updates_;
    // The list's order is kept. An update whose source has no filter of its own appears under
    // Filter::all alone.
    std::vector<Update> out;
    const QString raw = rawValue(filter_);
    for (const Update& u : updates_)
        if (u.source == raw)
            out.push_back(u);
    return out;
}

// Filter::all is offered even with no updates, a source only while an update has it. Two brew
// updates and one deb give all, brew, deb.
std::vector<UpdatesStore::Filter> UpdatesStore::filters() const {
    std::vector<Filter> out{Filter::all};
    for (Filter f : kSources)
        if (countOf(f) > 0)
            out.push_back(f);
    return out;
}

int UpdatesStore::countOf(Filter filter) const {
    if (filter == Filter::all)
        return static_cast<int>(updates_.size());
    const QString raw = rawValue(filter);
    return static_cast<int>(std::count_if(updates_.begin(), updates_.end(),
                                          [&](const Update& u) { return u.source == raw; }));
}

// Walks the list rather than selected_, so the result follows the list's order and drops ids that
// have no row or cannot be chosen.
std::vector<UpdatesStore::Update> UpdatesStore::chosen() const {
    std::vector<Update> out;
    for (const Update& u : updates_)
        if (choosable(u) && selected_.count(u.id))
            out.push_back(u);
    return out;
}

std::optional<double> UpdatesStore::resultsAge() const {
    if (!checkedAt_)
        return std::nullopt;
    return static_cast<double>(checkedAt_->msecsTo(clock_.now())) / 1000.0;
}

// Without a completed check there is no age and so no expiry; canUpdate() is then held back by the
// phase.
bool UpdatesStore::isExpired() const {
    const auto age = resultsAge();
    return age && *age > static_cast<double>(kFreshSeconds);
}

bool UpdatesStore::canUpdate() const {
    return phase_.kind == Phase::results && !chosen().empty() && !isExpired();
}

int UpdatesStore::updatedCount() const {
    return static_cast<int>(std::count_if(outcomes_.begin(), outcomes_.end(),
                                          [](const auto& e) { return e.second.updated; }));
}

std::vector<UpdatesStore::LeftAlone> UpdatesStore::leftAlone() const {
    std::vector<LeftAlone> out;
    for (const Update& u : updates_) {
        const auto it = outcomes_.find(u.id);
        if (it != outcomes_.end() && !it->second.updated)
            out.push_back({u, it->second.reason, it->second.detail});
    }
    return out;
}

// An outcome wins over the phase, so a finished row shows its result while the run goes on.
// Otherwise a ticked row is running or waiting during an update, and the remaining rows are picks
// that can be ticked only in the results phase.
UpdatesStore::Status UpdatesStore::status(const Update& update) const {
    if (const auto it = outcomes_.find(update.id); it != outcomes_.end()) {
        if (it->second.updated)
            return {Status::done};
        const QString& r = it->second.reason;
        // These three reasons count as failures; any other reason shows as skipped.
        const bool failed = r == QLatin1String("failed") || r == QLatin1String("signature") ||
                            r == QLatin1String("team_id");
        return {failed ? Status::failed : Status::skipped};
    }
    const bool ticked = choosable(update) && selected_.count(update.id) > 0;
    if (phase_.kind == Phase::updating && ticked)
        return {currentId_ == update.id ? Status::running : Status::waiting};
    return {Status::pick, ticked, choosable(update) && phase_.kind == Phase::results};
}

// ---- selection ------------------------------------------------------------------------------

void UpdatesStore::toggle(const QString& id) {
    // Ticks are frozen outside the results phase, so they cannot drift from the plan being
    // applied.
    if (phase_.kind != Phase::results)
        return;
    const auto it =
        std::find_if(updates_.begin(), updates_.end(), [&](const Update& u) { return u.id == id; });
    if (it == updates_.end() || !choosable(*it))
        return;
    if (!selected_.erase(id))
        selected_.insert(id);
    touch();
    notify();
}

// ---- the check ------------------------------------------------------------------------------

void UpdatesStore::checkIfStale() {
    if (!checkedAt_ || checkedAt_->secsTo(clock_.now()) >= kRecheckSeconds) {
        check();
        return;
    }
    // Recent results stay, ticks included. Other phases, for instance a failed update soon after a
    // check, go on to a new check, which returns at once if the store is busy.
    if (phase_.kind == Phase::results || phase_.kind == Phase::done)
        return;
    check();
}

// Everything tied to the earlier check is emptied before the run starts, so old rows, ticks and
// outcomes cannot mix with new ones.
void UpdatesStore::check() {
    if (isBusy())
        return;
    set(updates_, std::vector<Update>{});
    set(selected_, std::set<QString>{});
    set(outcomes_, std::map<QString, Outcome>{});
    set(openNotes_, std::set<QString>{});
    planURL_.reset();
    set(checkedSources_, std::vector<Checked>{});
    set(systemUpdates_, std::optional<qint64>());
    set(checkedAt_, std::optional<QDateTime>());
    set(stageDone_, qint64(0));
    set(stageTotal_, std::optional<qint64>());
    set(interruption_, std::optional<QString>());
    set(currentId_, std::optional<QString>());
    set(phase_, Phase::of(Phase::checking));

    (void)EnginePlan::preparePlansFolder(plansDirectory_);  // the engine reports what it cannot
    const QString plan = QDir(plansDirectory_).filePath(QLatin1String(kPlan));
    QFile::remove(plan);  // a plan of an earlier check never stands for this one
    task_ = engine_.run(QStringLiteral("updates"),
                        {QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan});
    // Notifying after the loop gives one refresh for a batch, however many updates it holds.
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeCheck(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this,
            [this, plan](const std::optional<EngineError>& error) {
                // Set before finishCheck(), which clears it again if the check failed or was
                // stopped empty. Without a file on disk it stays unset and writeSelectedPlan()
                // fails with "no plan".
                if (!error && QFileInfo::exists(plan))
                    planURL_ = plan;
                finishCheck(error);
                // The run is the sender of this signal, so its deletion is left to the event loop.
                // release() empties task_ at once, which lets waitUntilIdle() end. finishCheck()
                // has to come first because it still asks task_ whether it was stopped.
                task_.release()->deleteLater();
                notify();
            });
    notify();
}

void UpdatesStore::consumeCheck(const EngineEvent& event) {
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(stageDone_, static_cast<qint64>(p->done));
        set(stageTotal_, p->total ? std::optional<qint64>(*p->total) : std::nullopt);
        return;
    }
    const auto* i = event.get<EngineEvent::Item>();
    if (i && i->section == "updates_checked") {
        // A source reported again replaces its earlier count, so checkedApps() does not add it
        // twice: brew with 10 and then 12 counts as 12.
        std::erase_if(checkedSources_, [&](const Checked& c) { return c.source == uq(i->id); });
        checkedSources_.push_back({uq(i->id), static_cast<qint64>(i->count)});
        touch();
        return;
    }
    if (i && i->section == "updates_elsewhere" && i->id == "system_packages") {
        set(systemUpdates_, std::optional<qint64>(i->count));
        return;
    }
    if (!i || i->section != "updates")
        return;
    Update u;
    u.id = uq(i->id);
    u.name = uq(i->label);
    u.path = uq(i->path);
    u.source = uq(i->source.value_or(""));
    u.current = uq(i->current.value_or(""));
    u.available = uq(i->available.value_or(""));
    u.minimumOS = uq(i->minimumOS);
    u.releaseNotes = uq(i->releaseNotes);
    u.running = i->running.value_or(false);
    u.needsAdmin = i->needsAdmin.value_or(false);
    u.selectable = i->selectable;
    u.note = uq(i->note);
    u.icon = uq(i->icon);
    // Ids stay unique in updates_: a repeated item replaces the older row.
    std::erase_if(updates_, [&](const Update& old) { return old.id == u.id; });
    updates_.push_back(std::move(u));
    touch();
}

void UpdatesStore::finishCheck(const std::optional<EngineError>& error) {
    if (error) {
        planURL_.reset();
        set(phase_, Phase::failedWith(QStringLiteral("check")));
        return;
    }
    // A check stopped before it found anything returns to idle with checkedAt_ unset, so
    // checkIfStale() starts over. One stopped with rows already found falls through and shows them
    // as results.
    if (task_ && task_->isStopped() && updates_.empty()) {
        planURL_.reset();
        set(phase_, Phase::of(Phase::idle));
        return;
    }
    // Stable, so apps whose names compare equal keep the order in which the engine reported them.
    std::stable_sort(updates_.begin(), updates_.end(), [](const Update& a, const Update& b) {
        return compareNames(a.name, b.name) < 0;
    });
    touch();
    const QDateTime at = clock_.now();
    set(checkedAt_, std::optional<QDateTime>(at));
    // Only selectable rows count as pending, the same rule finishUpdate() applies, so the two
    // recorded numbers are comparable.
    const int n = static_cast<int>(std::count_if(updates_.begin(), updates_.end(),
                                                 [](const Update& u) { return u.selectable; }));
    recordPending(n, at);
    set(phase_, Phase::of(Phase::results));
}

void UpdatesStore::recordPending(int count, const QDateTime& at) {
    defaults_.setValue(QStringLiteral("updates.lastCount"), count);
    defaults_.setValue(QStringLiteral("updates.lastCheck"), at);
    defaults_.sync();
    if (record_)
        record_(count, at);
}

void UpdatesStore::stop() {
    // The phase is not touched here; the run's finished handler settles it.
    if (task_)
        task_->stop();
}

void UpdatesStore::waitUntilIdle() {
    // The finished handlers clear task_ and ignores_, and they need events delivered, so this
    // waits in the event loop until the last run has ended.
    while (task_ || !ignores_.empty())
        awaitEvents(10);
}

// ---- the update run -------------------------------------------------------------------------

qint64 UpdatesStore::checkedApps() const {
    qint64 n = 0;
    for (const Checked& c : checkedSources_)
        n += c.apps;
    return n;
}

base::Expected<std::string, QString> UpdatesStore::selectedPlan(const std::string& plan,
                                                                const std::vector<Update>& chosen) {
    // The tool reads the plan; every key it wrote goes back as it was, whatever this app makes
    // of it.
    nlohmann::json doc = nlohmann::json::parse(plan, nullptr, false);
    // With exceptions turned off, parse() returns a discarded value for bad input, so failure is
    // tested here and not caught.
    if (doc.is_discarded())
        return base::unexpected(QStringLiteral("the plan is not JSON"));
    if (!doc.is_object())
        return base::unexpected(QStringLiteral("plan"));
    nlohmann::json selected = nlohmann::json::array();
    for (const Update& u : chosen) {
        // The path is added only if known. Choosing a with path /x and b without one gives two
        // entries, the first with id and path, the second with id alone. They replace any
        // "selected" key already in the plan.
        nlohmann::json entry = {{"id", u.id.toStdString()}};
        if (u.path)
            entry["path"] = u.path->toStdString();
        selected.push_back(std::move(entry));
    }
    doc["selected"] = std::move(selected);
    try {
        // dump() throws on strings that are not valid UTF-8; the exception is turned into an error
        // value.
        return doc.dump();
    } catch (const nlohmann::json::exception& e) {
        return base::unexpected(QString::fromUtf8(e.what()));
    }
}

// Joins the check's plan with the current ticks and returns the path of the new file. Any failing
// step returns nullopt, with the reason in `error` if the caller passed one.
std::optional<QString> UpdatesStore::writeSelectedPlan(QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!planURL_)
        return fail(QStringLiteral("no plan"));
    const auto bytes = base::readRegularFile(QFile::encodeName(*planURL_).toStdString());
    if (!bytes)
        return fail(QString::fromStdString(bytes.error().message()));
    const auto plan = selectedPlan(*bytes, chosen());
    if (!plan)
        return fail(plan.error());
    const QString out = QDir(plansDirectory_).filePath(QLatin1String(kSelectedPlan));
    // Mode 0600 leaves the file readable and writable by its owner alone.
    const auto written =
        base::writeFileAtomically(QFile::encodeName(out).toStdString(), *plan, 0600);
    if (!written)
        return fail(QString::fromStdString(written.error().message()));
    return out;
}

void UpdatesStore::update() {
    if (!canUpdate())
        return;
    set(refusal_, std::optional<QString>());
    if (isExpired()) {
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("update")));
        notify();
        return;
    }
    // A copy of the chosen rows, against which the run's events are matched. canUpdate() has made
    // sure it is not empty, which front() below depends on.
    wanted_ = chosen();
    // Cleared for each run, or the summary of an earlier one would hide an engine error in this
    // one.
    summarySeen_ = false;
    set(outcomes_, std::map<QString, Outcome>{});
    set(interruption_, std::optional<QString>());
    set(currentId_, std::optional<QString>(wanted_.front().id));
    set(phase_, Phase::of(Phase::updating));
    task_ = engine_.run(QStringLiteral("updates"), {QStringLiteral("--apply-plan"), *plan});
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeUpdate(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this,
            [this](const std::optional<EngineError>& error) {
                std::optional<QString> failure;
                set(refusal_, refusalReason(error));
                // A refusal is reported as expired. Any other error counts as a failure only if no
                // summary came before it.
                if (error && error->get<EngineError::Refused>())
                    failure = QStringLiteral("expired");
                else if (error && !summarySeen_)
                    failure = QStringLiteral("engine");
                finishUpdate(failure);
                // As in check(), the sender's deletion is left to the event loop.
                task_.release()->deleteLater();
                notify();
            });
    notify();
}

void UpdatesStore::consumeUpdate(const EngineEvent& event) {
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        // Progress of another stage, or without an app name, leaves the current row alone.
        if (p->stage != std::optional<std::string>("update") || !p->current)
            return;
        // Progress carries the app's name and not its id, so the row is looked up in wanted_. A
        // name not found there keeps the previous row as the running one.
        const QString name = uq(*p->current);
        for (const Update& u : wanted_)
            if (u.name == name) {
                set(currentId_, std::optional<QString>(u.id));
                break;
            }
        return;
    }
    if (const auto* up = event.get<EngineEvent::Updated>()) {
        // The event carries the id, so no lookup is needed; a later event for the same id
        // overwrites the outcome.
        outcomes_[uq(up->id)] = Outcome::updatedTo(uq(up->to));
        touch();
        return;
    }
    if (const auto* s = event.get<EngineEvent::Skipped>()) {
        const QString path = uq(s->path);
        // The event's path may match a row's path or its id. The outcome is stored under the row's
        // id, where status() looks for it; an event matching no wanted row is dropped.
        for (const Update& u : wanted_)
            if (u.path == path || u.id == path) {
                outcomes_[u.id] = Outcome::skipped(uq(s->reason), uq(s->detail));
                touch();
                break;
            }
        return;
    }
    if (event.get<EngineEvent::Summary>())
        summarySeen_ = true;
}

void UpdatesStore::finishUpdate(const std::optional<QString>& failure) {
    set(currentId_, std::optional<QString>());
    wanted_.clear();
    // A failure with no outcome at all ends in the failed phase. If some apps already have
    // outcomes, the summary is shown instead and interruption_ carries the failure: an engine
    // error after two of five apps gives done with "engine".
    if (failure && outcomes_.empty()) {
        set(phase_,
            Phase::failedWith(*failure == QLatin1String("expired") ? QStringLiteral("expired")
                                                                   : QStringLiteral("update")));
        return;
    }
    set(interruption_, failure);
    // Rows that were not part of the run are still pending too. Of five selectable updates with
    // two updated and one skipped, three are recorded.
    int pending = 0;
    for (const Update& u : updates_) {
        const auto it = outcomes_.find(u.id);
        if (u.selectable && (it == outcomes_.end() || !it->second.updated))
            ++pending;
    }
    recordPending(pending, clock_.now());
    set(phase_, Phase::of(Phase::done));
}

void UpdatesStore::dismissDone() {
    if (phase_.kind != Phase::done)
        return;
    // Updated rows leave the list, while skipped and failed ones stay and can be tried again. The
    // test reads outcomes_, so that map is cleared afterwards.
    std::erase_if(updates_, [this](const Update& u) {
        const auto it = outcomes_.find(u.id);
        return it != outcomes_.end() && it->second.updated;
    });
    // Runs after the rows are removed, since it drops the ticks that no longer have one. Rows left
    // alone keep their ticks.
    std::erase_if(selected_, [this](const QString& id) {
        return std::none_of(updates_.begin(), updates_.end(),
                            [&](const Update& u) { return u.id == id; });
    });
    touch();
    set(outcomes_, std::map<QString, Outcome>{});
    set(phase_, Phase::of(Phase::results));
    notify();
}

// ---- ignore ---------------------------------------------------------------------------------

void UpdatesStore::ignore(const Update& update, bool version) {
    // `update` may be one of the rows removed below: take what is needed first.
    const QString id = update.id;
    const QString target = version ? id + u'@' + update.available : id;
    std::erase_if(updates_, [&](const Update& u) { return u.id == id; });
    selected_.erase(id);
    touch();
    auto run = engine_.run(QStringLiteral("updates"), {QStringLiteral("ignore"), target});
    // Ownership moves into ignores_ below, so the plain pointer is kept to find this run again
    // when it finishes, as several may be under way.
    EngineRun* raw = run.get();
    ignores_.push_back(std::move(run));
    connect(raw, &EngineRun::finished, this, [this, raw](const std::optional<EngineError>&) {
        // A failed ignore leaves the list as it was: the next check offers the update again.
        const auto it = std::find_if(ignores_.begin(), ignores_.end(),
                                     [raw](const auto& r) { return r.get() == raw; });
        if (it != ignores_.end()) {
            it->release()->deleteLater();
            ignores_.erase(it);
        }
    });
    notify();
}

// ---- release notes --------------------------------------------------------------------------

std::optional<QString> UpdatesStore::notesText(const std::optional<QString>& text) {
    // Text beginning with "http" is taken for a link and not shown as notes.
    if (!text || text->isEmpty() || text->startsWith(QLatin1String("http")))
        return std::nullopt;
    static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>|</p>|</li>"));
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    QString s = *text;
    // Line ends are made first; the tag pattern below would otherwise strip these tags and run the
    // lines together.
    s.replace(breaks, QStringLiteral("\n"));
    s.replace(QStringLiteral("<li>"), QStringLiteral("\u2022 "), Qt::CaseInsensitive);
    // Tags go before entities are decoded, so angle brackets that were escaped in the notes stay
    // as text and are not stripped as a tag.
    s.replace(tags, QString());
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Decoded last, so an escaped ampersand followed by "lt;" ends as the visible entity and is
    // not decoded a second time into a bracket.
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // Covers tabs and the Unicode space separators, among them the no-break space.
    const auto horizontal = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    QStringList lines;
    for (QString piece : s.split(u'\n', Qt::SkipEmptyParts)) {
        qsizetype b = 0, e = piece.size();
        while (b < e && horizontal(piece[b]))
            ++b;
        while (e > b && horizontal(piece[e - 1]))
            --e;
        if (e > b)
            lines << piece.mid(b, e - b);
    }
    // Notes made of markup or blanks alone leave no lines and count as having no text.
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

}  // namespace tovra::kit
