/*
 * Keeps the privacy findings and drives the engine over them in two steps: a dry run that lists
 * apps and options, and a run that removes the ticked ones. Scan events, live or adopted, pass
 * through consume into apps_ and selected_. remove() writes the selection as a plan of its own and
 * starts apply_, whose events return through consumeApplyEvent and whose ending goes to finish.
 * phase_ decides which calls take effect, and state changes are gathered until notify turns them
 * into one signal.
 */
#include "app/kit/features/privacy/PrivacyStore.h"

#include <QDir>
#include <algorithm>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

namespace {

// The selection goes to a separate file, so the scan's full plan stays in place for another choice
// from the same results.
constexpr const char* kPrivacyPlan = "privacy.json";
constexpr const char* kPrivacySelectedPlan = "privacy-selected.json";

QString privacyText(const std::string& s) {
    return QString::fromStdString(s);
}

std::optional<QString> privacyText(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(privacyText(*s)) : std::nullopt;
}

}  // namespace

// The hooks handed to apply_ fit the general removal run to this screen. An app's id is its key,
// and removed events are matched by their section, so app ids must be the engine's section ids, as
// consume stores them.
PrivacyStore::PrivacyStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                           AppQuitting* quitter, QObject* parent)
    : QObject(parent),
      plansDirectory_(std::move(plansDirectory)),
      clock_(clock),
      quitter_(quitter ? *quitter : SessionBusAppQuitter::shared()),
      dryRun_(engine, *this),
      apply_(engine, *this,
             {.command = QStringLiteral("privacy"),
              .key = [](const App& a) { return a.id; },
              .notReachedText = [](const App& a) { return a.title; },
              .removedKey = [](const EngineEvent::Removed& r) { return privacyText(r.section); },
              .closePrompt =
                  [](const EngineEvent::Need& n, const std::vector<App>& wanted) {
                      ClosePrompt prompt{privacyText(n.id), privacyText(n.detail), std::nullopt};
                      // The engine names the app to close by id. If it is not among the apps of
                      // this run, the prompt goes out with the engine's id and detail alone.
                      for (const App& app : wanted) {
                          if (app.id != prompt.id)
                              continue;
                          prompt.name = app.title;
                          if (app.icon)
                              prompt.bundleId = bundleId(*app.icon);
                          break;
                      }
                      return prompt;
                  },
              .event = [this](const EngineEvent& e) { consumeApplyEvent(e); },
              .ended = [this](const ApplyEnding& ending) { finish(ending); },
              .changed = [this] { notify(); }}) {}

PrivacyStore::~PrivacyStore() = default;

void PrivacyStore::notify() {
    // Both sides are asked on each call. With the two calls joined directly by ||, a change on the
    // first side would skip the second, and that one's changes would surface only at a later
    // notify.
    const bool mine = takeChanges();
    if (apply_.takeChanges() || mine)
        emit changed();
}

void PrivacyStore::setExpanded(std::set<QString> ids) {
    set(expanded_, std::move(ids));
    notify();
}

// ---- derived values ---------------------------------------------------------------------------

bool PrivacyStore::isSelected(const Option& option) const {
    return selected_.count(option.id) > 0;
}

std::vector<PrivacyStore::Option> PrivacyStore::selectedOptions(const App& app) const {
    std::vector<Option> out;
    for (const Option& o : app.options)
        if (isSelected(o))
            out.push_back(o);
    return out;
}

// The apps come back whole, with their unticked options too; selectedOptions narrows them down.
std::vector<PrivacyStore::App> PrivacyStore::selectedApps() const {
    std::vector<App> out;
    for (const App& a : apps_)
        if (std::any_of(a.options.begin(), a.options.end(),
                        [&](const Option& o) { return isSelected(o); }))
            out.push_back(a);
    return out;
}

qint64 PrivacyStore::traces(const App& app) {
    qint64 sum = 0;
    for (const Option& o : app.options)
        sum += o.traces();
    return sum;
}

qint64 PrivacyStore::foundTraces() const {
    qint64 sum = 0;
    for (const App& a : apps_)
        sum += traces(a);
    return sum;
}

qint64 PrivacyStore::selectedTraces() const {
    qint64 sum = 0;
    for (const App& a : apps_)
        for (const Option& o : a.options)
            if (isSelected(o))
                sum += o.traces();
    return sum;
}

// Expired results still pass, so remove() can answer with the expired failure instead of doing
// nothing.
bool PrivacyStore::canRemove() const {
    return phase_.kind == Phase::results && !selected_.empty();
}

std::optional<double> PrivacyStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    // The fraction is kept, so 900,500 ms gives 900.5 and is already past a limit of 900. A scan
    // time ahead of the clock gives a negative age, which counts as fresh.
    return double(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool PrivacyStore::isExpired() const {
    const auto age = resultsAge();
    return age && *age > kMaxAgeSeconds;
}

std::optional<QString> PrivacyStore::consequenceKey(const Option& option) {
    if (!option.needsReview())
        return std::nullopt;
    // Lower case makes Cookies and cookies match alike. The first match wins: an id with both
    // cookie and session in it gets the cookie text, and one with none of the words gets the
    // general review text.
    const QString id = option.id.toLower();
    if (id.contains(QLatin1String("cookie")))
        return QStringLiteral("privacy.consequence.cookies");
    if (id.contains(QLatin1String("session")) || id.contains(QLatin1String("tab")))
        return QStringLiteral("privacy.consequence.session");
    return QStringLiteral("privacy.consequence.review");
}

std::optional<QString> PrivacyStore::bundleId(const QString& path) {
    return desktopIdOfEntry(path);
}

// The pointer leads into apps_ and can dangle after the next insertion or erasure there, so use it
// at once and don't keep it.
PrivacyStore::App* PrivacyStore::appWithId(const QString& id) {
    for (App& a : apps_)
        if (a.id == id)
            return &a;
    return nullptr;
}

// Searches the apps handed to the run, not the list on screen.
const PrivacyStore::App* PrivacyStore::wantedApp(const QString& id) const {
    for (const App& a : apply_.wanted())
        if (a.id == id)
            return &a;
    return nullptr;
}

// ---- choosing ---------------------------------------------------------------------------------

void PrivacyStore::toggleOption(const QString& id) {
    if (phase_.kind != Phase::results)
        return;
    // writeSelectedPlan copies selected_ into the plan as it stands, so an id that no app offers
    // must not get in.
    const bool offered = std::any_of(apps_.begin(), apps_.end(), [&](const App& a) {
        return std::any_of(a.options.begin(), a.options.end(),
                           [&](const Option& o) { return o.id == id; });
    });
    if (!offered)
        return;
    // erase returns the number of ids removed: 1 means the option was ticked and is now off, 0
    // means it was off and is now added.
    if (!selected_.erase(id))
        selected_.insert(id);
    // selected_ is edited in place here, so the change has to be marked by hand before notify can
    // report it.
    touch();
    notify();
}

void PrivacyStore::toggleApp(const QString& id) {
    if (phase_.kind != Phase::results)
        return;
    const App* app = appWithId(id);
    if (!app || app->options.empty())
        return;
    // Ticking the app brings back what the engine chose; an option it held back for review
    // comes in only by its own tick, unless the app offers nothing else.
    std::vector<const Option*> whole;
    for (const Option& o : app->options)
        if (o.selectedByDefault)
            whole.push_back(&o);
    if (whole.empty())
        for (const Option& o : app->options)
            whole.push_back(&o);
    // Only the options in whole decide the direction. With defaults A and B and a held-back C,
    // toggling from A alone ticks A and B, and toggling again clears them.
    const bool all =
        std::all_of(whole.begin(), whole.end(), [&](const Option* o) { return isSelected(*o); });
    if (all) {
        // Clearing covers the held-back options as well: with A, B and C ticked, none stays
        // selected.
        for (const Option& o : app->options)
            selected_.erase(o.id);
    } else {
        for (const Option* o : whole)
            selected_.insert(o->id);
    }
    touch();
    notify();
}

// ---- scanning ---------------------------------------------------------------------------------

void PrivacyStore::reset() {
    set(apps_, std::vector<App>{});
    set(selected_, std::set<QString>{});
    set(expanded_, std::set<QString>{});
    set(cleared_, std::vector<App>{});
    set(currentApp_, std::optional<QString>());
    // The plan belongs to the list being dropped; kept, it could be paired with a selection from
    // other results.
    planURL_.reset();
    set(scannedAt_, std::optional<QDateTime>());
    adoptedFrom_.reset();
    adoptedAt_.reset();
    set(scanDone_, qint64(0));
    set(scanTotal_, qint64(0));
    set(removedCount_, qint64(0));
    set(leftOptions_, std::map<QString, SkippedTrace>{});
    set(stoppedEarly_, false);
    // The last run's outcome lives in apply_ and has to go with the list. phase_ is left alone
    // here, as scan and adopt each set it themselves.
    apply_.clear();
}

void PrivacyStore::scan() {
    // A running scan is still filling the list, and finish still needs the selection of a running
    // removal, so neither may be reset under them.
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::removing)
        return;
    reset();
    set(phase_, Phase::of(Phase::scanning));
    dryRun_.start(
        QStringLiteral("privacy"), plansDirectory_, QLatin1String(kPrivacyPlan),
        [this](const EngineEventBatch& batch) {
            // Signalling after the loop gives at most one change signal per batch, however many
            // events it holds.
            for (const EngineEvent& e : batch)
                consume(e);
            notify();
        },
        [this](const PlanDryRun::Ending& end) {
            // A stopped scan ends like a completed one even when it reports an error, so what was
            // found up to then is kept.
            if (!end.error || end.stopped) {
                set(currentApp_, std::optional<QString>());
                // An app is added when its section opens, before its items arrive, so those that
                // got no option are dropped at the end.
                std::erase_if(apps_, [](const App& a) { return a.options.empty(); });
                touch();
                // A stop with nothing found returns to idle. A full scan with nothing found goes
                // on to results, which the screen shows as its empty state.
                if (end.stopped && apps_.empty()) {
                    set(phase_, Phase::of(Phase::idle));
                } else {
                    planURL_ = end.plan;
                    set(scannedAt_, std::optional<QDateTime>(clock_.now()));
                    set(phase_, Phase::of(Phase::results));
                }
            } else {
                set(phase_, Phase::failedWith(QStringLiteral("scan")));
            }
            notify();
        });
    notify();
}

void PrivacyStore::stop() {
    if (phase_.kind != Phase::scanning || !dryRun_.running())
        return;
    set(stoppedEarly_, true);
    // The phase stays at scanning here; the ending callback given to start moves it on to results
    // or idle.
    dryRun_.stop();
    notify();
}

void PrivacyStore::waitUntilIdle() {
    dryRun_.waitUntilIdle();
    apply_.waitUntilIdle();
}

// Order matters: a section has to come before its items, because an item whose section has no app
// yet is dropped.
void PrivacyStore::consume(const EngineEvent& event) {
    if (const auto* s = event.get<EngineEvent::Section>()) {
        // Sections of other groups add no app, so their items find nothing to join below.
        if (s->group != "privacy")
            return;
        set(currentApp_, std::optional<QString>(privacyText(s->title)));
        const QString id = privacyText(s->id);
        // A section reported again keeps the first title, icon and options.
        if (!appWithId(id)) {
            apps_.push_back(App{
                id, privacyText(s->title), privacyText(s->icon), s->running.value_or(false), {}});
            touch();
        }
    } else if (const auto* i = event.get<EngineEvent::Item>()) {
        if (i->provisional)
            return;
        App* app = appWithId(privacyText(i->section));
        if (!app)
            return;
        const QString id = privacyText(i->id);
        // An item sent again under the same id replaces the earlier one and moves to the end of
        // the list, so its traces are not counted twice.
        std::erase_if(app->options, [&](const Option& o) { return o.id == id; });
        app->options.push_back(Option{id, privacyText(i->label), privacyText(i->description),
                                      i->bytes.value_or(0), i->count, i->rows.value_or(0),
                                      privacyText(i->risk), i->selectedByDefault});
        // An option may be a default and still not selectable; it is then listed but not ticked by
        // this event.
        if (i->selectedByDefault && i->selectable)
            selected_.insert(id);
        touch();
    } else if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(currentApp_, privacyText(p->current));
        set(scanDone_, qint64(p->done));
        // A progress event without a total leaves the last known one standing.
        if (p->total)
            set(scanTotal_, qint64(*p->total));
    }
}

void PrivacyStore::adopt(const QList<EngineEvent>& events, const std::optional<QString>& planURL,
                         const std::optional<QDateTime>& scannedAt) {
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::removing)
        return;
    // The same result again (the user came back from Smart Scan) changes nothing, whatever this
    // screen did since: taking it again would bring back what was removed from it.
    if (planURL && planURL == adoptedFrom_ && scannedAt == adoptedAt_)
        return;
    reset();
    for (const EngineEvent& e : events)
        consume(e);
    // These are stored after the reset, which clears them. The plan and the time together identify
    // the result for the test above.
    adoptedFrom_ = planURL;
    planURL_ = planURL;
    adoptedAt_ = scannedAt;
    set(scannedAt_, scannedAt);
    set(phase_, Phase::of(Phase::results));
    notify();
}

// ---- removing ---------------------------------------------------------------------------------

std::optional<QString> PrivacyStore::writeSelectedPlan(QString* error) {
    std::vector<EnginePlan::Entry> entries;
    // selected_ is an ordered set, so the entries come out sorted by id, not in screen order. Each
    // names just the option and leaves the other two fields unset.
    for (const QString& id : selected_)
        entries.push_back({std::nullopt, id.toStdString(), std::nullopt});
    return writeChosenPlan(planURL_, std::move(entries),
                           QDir(plansDirectory_).filePath(QLatin1String(kPrivacySelectedPlan)),
                           error);
}

void PrivacyStore::remove() {
    if (!canRemove())
        return;
    // Results can pass the limit while the screen stands open, so the age is tested at the moment
    // of removal. The list and the selection are kept.
    if (isExpired()) {
        set(refusal_, std::optional<QString>());
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    // The plan is written before the phase changes, so if that fails no run starts and the last
    // run's figures are untouched.
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("remove")));
        notify();
        return;
    }
    const std::vector<App> wanted = selectedApps();
    set(wantedCount_, qint64(wanted.size()));
    set(cleared_, std::vector<App>{});
    set(removedCount_, qint64(0));
    set(leftOptions_, std::map<QString, SkippedTrace>{});
    set(currentApp_, std::optional<QString>());
    set(phase_, Phase::of(Phase::removing));
    // ended_ feeds the progress fraction, so ids from an earlier run would push the new one ahead.
    ended_.clear();
    // The run starts once the phase is set and the counters are cleared, so its first events meet
    // a store that is ready for them.
    apply_.start(*plan, wanted);
    notify();
}

void PrivacyStore::consumeApplyEvent(const EngineEvent& event) {
    if (const auto* s = event.get<EngineEvent::Section>()) {
        // The title the user chose from is preferred; the engine's serves for a section outside
        // the chosen apps.
        const App* app = wantedApp(privacyText(s->id));
        set(currentApp_, std::optional<QString>(app ? app->title : privacyText(s->title)));
    } else if (event.get<EngineEvent::Removed>()) {
        set(removedCount_, removedCount_ + 1);
    } else if (const auto* skip = event.get<EngineEvent::Skipped>()) {
        // The first reason an option was left in place is the one it shows.
        if (skip->item &&
            leftOptions_.emplace(privacyText(*skip->item), SkippedTrace::of(*skip)).second)
            touch();
    } else if (const auto* end = event.get<EngineEvent::SectionEnd>()) {
        const QString id = privacyText(end->id);
        // Being a set, ended_ counts a section that ends twice only once.
        ended_.insert(id);
        apply_.markReached(id);
        // With 4 apps chosen, the second ending gives 2 / 4 = 0.5. The floor of 1 prevents a
        // division by zero, and the cap below holds the value at 1.0 if sections beyond the chosen
        // apps end too.
        const double total = std::max<std::size_t>(apply_.wanted().size(), 1);
        apply_.setProgress(std::min(1.0, double(ended_.size()) / total));
    }
}

// Handles success and failure alike, so apps done before a failure still lose their cleared
// options. The cleared list is worked out first, while selected_ still holds the choice; only then
// are those options taken out of selected_ and apps_.
void PrivacyStore::finish(const ApplyEnding& ending) {
    set(currentApp_, std::optional<QString>());
    // What each cleared app lost is the options chosen of it, in the order the apps were chosen.
    std::set<QString> touched;
    for (const App& a : apply_.done())
        touched.insert(a.id);
    // An option the engine left in place (wholly or in part) is no option cleared: it stays
    // listed with its reason.
    std::vector<App> cleared;
    for (const App& a : apply_.wanted()) {
        if (!touched.count(a.id))
            continue;
        App done = a;
        // The selection is still the one the run began with, because both toggles do nothing
        // outside the results phase.
        done.options = selectedOptions(a);
        // If A, B and C were chosen and B was left in place, the app counts as cleared with A and
        // C. If all three were left, it does not count as cleared.
        std::erase_if(done.options, [&](const Option& o) { return leftOptions_.count(o.id) > 0; });
        if (!done.options.empty())
            cleared.push_back(std::move(done));
    }
    for (const App& c : cleared) {
        App* shown = appWithId(c.id);
        for (const Option& o : c.options) {
            // An option left in place never gets here, so it keeps its tick and its row and goes
            // into the next removal unless the user unticks it.
            selected_.erase(o.id);
            if (shown)
                std::erase_if(shown->options, [&](const Option& x) { return x.id == o.id; });
        }
    }
    // An app leaves the list with its last option; one with unticked or left options stays.
    std::erase_if(apps_, [](const App& a) { return a.options.empty(); });
    touch();
    set(cleared_, std::move(cleared));
    set(refusal_, ending.kind == ApplyEnding::failed ? ending.refusal : std::nullopt);
    set(phase_, ending.kind == ApplyEnding::failed ? Phase::failedWith(ending.failure)
                                                   : Phase::of(Phase::done));
}

void PrivacyStore::answerClosePrompt(bool quit) {
    apply_.answerClosePrompt(quit, quitter_);
    notify();
}

// Leaves a failure as well as a finished run. Remaining apps bring back the results while they are
// still fresh; an empty or expired list leads to idle.
void PrivacyStore::dismissDone() {
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::removing)
        return;
    set(phase_, Phase::of(!apps_.empty() && !isExpired() ? Phase::results : Phase::idle));
    notify();
}

}  // namespace tovra::kit
