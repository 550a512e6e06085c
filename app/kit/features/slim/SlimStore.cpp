/*
 * Runs the engine's slim command in two stages: a dry run whose item events become rows, then an
 * apply run over a plan cut down to the ticked rows. scan() clears the earlier state, consume()
 * fills apps_ and selected_, and the ending callback settles the phase; slim() needs those results
 * and the plan path kept with them. Rows stay in the order they arrived, and the reading methods
 * filter and sort copies each time they are called. Changes are recorded through set() and
 * touch(), and notify() turns whatever has gathered into at most one changed() signal.
 */
#include "app/kit/features/slim/SlimStore.h"

#include <QDir>
#include <QUuid>
#include <algorithm>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/NameOrder.h"

namespace tovra::kit {

namespace {

constexpr const char* kSlimPlan = "slim.json";
constexpr const char* kSlimSelectedPlan = "slim-selected.json";

QString slimText(const std::string& s) {
    return QString::fromStdString(s);
}

// A missing string stays missing instead of becoming empty, so consume() can tell "no reason
// given" from a reason.
std::optional<QString> slimText(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(slimText(*s)) : std::nullopt;
}

// Plain text order by code point: UTF-8 bytes compare that way, UTF-16 units do not.
bool slimPathLess(const QString& a, const QString& b) {
    // Example: U+1F600 begins with the unit 0xD83D in UTF-16 and would sort before U+FF5E, but in
    // UTF-8 its first byte F0 comes after EF. std::string compares bytes as unsigned, which this
    // relies on.
    return a.toStdString() < b.toStdString();
}

}  // namespace

std::optional<qint64> SlimStore::AppRow::slimBytes() const {
    if (!appBytes)
        return std::nullopt;
    // 100 bytes with 30 to remove gives 70. If the engine reports more to remove than the app's
    // whole size, the result is 0, not a negative size.
    return std::max<qint64>(*appBytes - intelBytes, 0);
}

SlimStore::SlimStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                     AppQuitting* quitter, QObject* parent)
    : QObject(parent),
      plansDirectory_(std::move(plansDirectory)),
      clock_(clock),
      quitter_(quitter ? *quitter : SessionBusAppQuitter::shared()),
      dryRun_(engine, *this),
      apply_(engine, *this,
             {.command = QStringLiteral("slim"),
              .engineFailure = QStringLiteral("slim"),
              .key = [](const AppRow& r) { return r.path; },
              .skipped =
                  [](const EngineEvent::Skipped& s, const AppRow* row) {
                      // The row may be null, and the name then comes from the last part of the
                      // path. SectionSkipEmpty ignores a trailing slash, so "/opt/Foo.app/" gives
                      // "Foo.app".
                      const QString path = slimText(s.path);
                      return SkippedApp{
                          QUuid::createUuid().toString(QUuid::WithoutBraces), path,
                          row ? row->name : path.section(u'/', -1, -1, QString::SectionSkipEmpty),
                          SkippedRecord::reasonOf(s), slimText(s.detail)};
                  },
              .closePrompt =
                  [](const EngineEvent::Need& n, const std::vector<AppRow>& chosen) {
                      // The question is matched to a chosen app by the engine's item id, not by
                      // path. Without a match the prompt still goes out, only without a bundle id.
                      ClosePrompt prompt{slimText(n.id), slimText(n.detail), std::nullopt};
                      for (const AppRow& r : chosen) {
                          if (r.itemId == prompt.id) {
                              prompt.bundleId = r.bundleId;
                              break;
                          }
                      }
                      return prompt;
                  },
              .event = [this](const EngineEvent& e) { consumeApplyEvent(e); },
              .ended = [this](const ApplyEnding& ending) { finish(ending); },
              .changed = [this] { notify(); }}) {}

SlimStore::~SlimStore() = default;

void SlimStore::notify() {
    // Both takeChanges() calls have to run. Joined in a single || expression, the second would be
    // skipped whenever the first returned true, and its pending change would be left for a later
    // notify().
    const bool mine = takeChanges();
    if (apply_.takeChanges() || mine)
        emit changed();
}

// ---- rows and their orders ----------------------------------------------------------------------

bool SlimStore::byName(const AppRow& a, const AppRow& b) {
    int c = compareNames(a.name, b.name);
    // Names that differ only in letter case are not the same name: they keep a fixed order.
    if (c == 0 && a.name != b.name)
        c = a.name < b.name ? -1 : 1;
    if (c != 0)
        return c < 0;
    // Apps with the same name in different folders are told apart by path, so their order does not
    // depend on which one the engine reported first.
    return slimPathLess(a.path, b.path);
}

std::vector<SlimStore::AppRow> SlimStore::candidates() const {
    std::vector<AppRow> out;
    for (const AppRow& r : apps_)
        if (r.canSlim())
            out.push_back(r);
    // Largest saving first; rows with equal savings fall back to byName(), so the list keeps one
    // fixed order between reads.
    std::stable_sort(out.begin(), out.end(), [](const AppRow& a, const AppRow& b) {
        if (a.intelBytes != b.intelBytes)
            return a.intelBytes > b.intelBytes;
        return byName(a, b);
    });
    return out;
}

std::vector<SlimStore::AppRow> SlimStore::leftAlone() const {
    std::vector<AppRow> out;
    for (const AppRow& r : apps_)
        if (!r.canSlim())
            out.push_back(r);
    std::stable_sort(out.begin(), out.end(), &SlimStore::byName);
    return out;
}

std::vector<SlimStore::AppRow> SlimStore::selectedApps() const {
    std::vector<AppRow> out;
    // Going through candidates() keeps its order and ignores any ticked path that has no slimmable
    // row. The vector is a temporary copy that lives as long as the loop, so its rows can be moved
    // out.
    for (AppRow& r : candidates())
        if (selected_.count(r.path))
            out.push_back(std::move(r));
    return out;
}

qint64 SlimStore::selectedBytes() const {
    qint64 sum = 0;
    for (const AppRow& r : selectedApps())
        sum += r.intelBytes;
    return sum;
}

qint64 SlimStore::foundBytes() const {
    qint64 sum = 0;
    for (const AppRow& r : candidates())
        sum += r.intelBytes;
    return sum;
}

bool SlimStore::canSlim() const {
    return phase_.kind == Phase::results && !selectedApps().empty();
}

std::optional<double> SlimStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    return double(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool SlimStore::isExpired() const {
    const auto age = resultsAge();
    // The limit itself still passes: 900 s is fresh, 900.001 s is expired. Without a scan time
    // nothing counts as expired.
    return age && *age > kMaxAgeSeconds;
}

bool SlimStore::isSelected(const AppRow& row) const {
    return selected_.count(row.path) > 0;
}

QString SlimStore::skipText(const QString& reason) {
    const QString key = QStringLiteral("slim.skip.") + reason;
    return L::has(key) ? L::text(key) : L::text(QStringLiteral("slim.skip.other"));
}

// ---- choosing ---------------------------------------------------------------------------------

void SlimStore::toggle(const QString& path) {
    if (phase_.kind != Phase::results)
        return;
    const bool slimmable = std::any_of(
        apps_.begin(), apps_.end(), [&](const AppRow& r) { return r.path == path && r.canSlim(); });
    if (!slimmable)
        return;
    // erase() returns how many entries it removed, so a 0 means the path was not ticked and has to
    // be added.
    if (!selected_.erase(path))
        selected_.insert(path);
    touch();
    notify();
}

void SlimStore::toggleAll() {
    if (phase_.kind != Phase::results)
        return;
    const auto rows = candidates();
    // With 2 of 5 candidates ticked this is false and the loop ticks all 5; the next call finds
    // them all ticked and clears them. With no candidates it is true, but the loop has nothing to
    // do.
    const bool all =
        std::all_of(rows.begin(), rows.end(), [&](const AppRow& r) { return isSelected(r); });
    std::set<QString> next = selected_;
    for (const AppRow& r : rows) {
        if (all)
            next.erase(r.path);
        else
            next.insert(r.path);
    }
    set(selected_, std::move(next));
    notify();
}

// ---- dry run ----------------------------------------------------------------------------------

void SlimStore::reset() {
    set(apps_, std::vector<AppRow>{});
    set(selected_, std::set<QString>{});
    // The plan path goes together with the rows it describes, so a later selection cannot be cut
    // from an older dry run's plan.
    planURL_.reset();
    set(scannedAt_, std::optional<QDateTime>());
    set(currentApp_, std::optional<QString>());
    set(savedBytes_, qint64(0));
    apply_.clear();
}

void SlimStore::scan() {
    // A run under way still works with the rows and the phase, which reset() would clear beneath
    // it.
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::slimming)
        return;
    reset();
    set(phase_, Phase::of(Phase::scanning));
    dryRun_.start(
        QStringLiteral("slim"), plansDirectory_, QLatin1String(kSlimPlan),
        [this](const EngineEventBatch& batch) {
            // The whole batch is consumed before one notify(), so listeners do not redraw for
            // every row.
            for (const EngineEvent& e : batch)
                consume(e);
            notify();
        },
        [this](const PlanDryRun::Ending& end) {
            // An error wins over rows that have already arrived. A stop before the first row
            // returns to idle, while a stop after some rows falls through to the last branch and
            // shows what was found.
            if (end.error) {
                const auto* failed = end.error->get<EngineError::Failed>();
                set(phase_,
                    Phase::failedWith(failed && failed->status == 4 ? QStringLiteral("unsupported")
                                                                    : QStringLiteral("scan")));
            } else if (end.stopped && apps_.empty()) {
                set(phase_, Phase::of(Phase::idle));
            } else {
                // writeSelectedPlan() starts from this plan, and the scan time set next to it
                // starts the age that slim() checks.
                planURL_ = end.plan;
                set(scannedAt_, std::optional<QDateTime>(clock_.now()));
                set(phase_, Phase::of(Phase::results));
            }
            notify();
        });
    notify();
}

void SlimStore::consume(const EngineEvent& event) {
    const auto* i = event.get<EngineEvent::Item>();
    if (!i || i->section != "slim" || !i->path || i->provisional)
        return;
    AppRow row;
    row.itemId = slimText(i->id);
    // The path is converted from raw bytes, not as text, because writeSelectedPlan() has to turn
    // it back into bytes for the engine.
    row.path = pathFromBytes(*i->path);
    row.name = slimText(i->label);
    row.bundleId = slimText(i->bundleId);
    row.intelBytes = i->bytes.value_or(0);
    row.appBytes = i->appBytes;
    row.running = i->running.value_or(false);
    // canSlim() looks only at whether a reason is present. An unselectable item without one gets
    // "other", or it would be listed as a candidate.
    if (!i->selectable)
        row.skipReason = slimText(i->skipReason).value_or(QStringLiteral("other"));
    row.note = slimText(i->note);
    // A later item for the same path replaces the earlier row and moves to the end. A tick from
    // the earlier one stays in selected_, but selectedApps() counts it only while the new row can
    // be slimmed.
    std::erase_if(apps_, [&](const AppRow& r) { return r.path == row.path; });
    if (row.canSlim() && i->selectedByDefault)
        selected_.insert(row.path);
    apps_.push_back(std::move(row));
    // The containers were edited directly and not through set(), so the change has to be recorded
    // by hand.
    touch();
}

void SlimStore::stop() {
    // The apply run is asked to stop only when dryRun_.stop() returns false.
    if (!dryRun_.stop())
        apply_.stop();
}

void SlimStore::waitUntilIdle() {
    dryRun_.waitUntilIdle();
    apply_.waitUntilIdle();
}

// ---- apply run --------------------------------------------------------------------------------

std::optional<QString> SlimStore::writeSelectedPlan(QString* error) {
    std::vector<EnginePlan::Entry> entries;
    for (const AppRow& r : selectedApps())
        entries.push_back({std::nullopt, r.itemId.toStdString(), pathToBytes(r.path)});
    return writeChosenPlan(planURL_, std::move(entries),
                           QDir(plansDirectory_).filePath(QLatin1String(kSlimSelectedPlan)), error);
}

void SlimStore::slim() {
    if (!canSlim())
        return;
    // The age is checked again at the moment of the run. An old refusal is cleared because the
    // expired screen takes its words from it, and here the engine has refused nothing.
    if (isExpired()) {
        set(refusal_, std::optional<QString>());
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    // The plan is written before the phase changes, so a failed write ends in the failed phase
    // without starting a run.
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("slim")));
        notify();
        return;
    }
    set(savedBytes_, qint64(0));
    set(currentApp_, std::optional<QString>());
    set(phase_, Phase::of(Phase::slimming));
    // selectedApps() does not depend on the phase, so it still returns the rows that went into the
    // plan; canSlim() would already be false here.
    apply_.start(*plan, selectedApps());
    notify();
}

void SlimStore::consumeApplyEvent(const EngineEvent& event) {
    // At least 1, so an empty list cannot cause a division by zero. With 4 wanted apps, 1 done and
    // 1 skipped, the second branch gives 2 / 4 = 0.5.
    const double total = std::max<std::size_t>(apply_.wanted().size(), 1);
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(currentApp_, slimText(p->current));
        apply_.setProgress(double(p->done) / total);
    } else if (event.get<EngineEvent::Removed>()) {
        apply_.setProgress(double(apply_.done().size() + apply_.skipped().size()) / total);
    }
}

void SlimStore::finish(const ApplyEnding& ending) {
    set(currentApp_, std::optional<QString>());
    set(savedBytes_, apply_.doneBytes([](const AppRow& r) { return r.intelBytes; }));
    // dropDone() works on both containers directly, so touch() records the change. The savings
    // were summed just before from the dry run's figures for the finished rows; nothing is
    // measured anew.
    if (apply_.dropDone(apps_, selected_))
        touch();
    set(refusal_, ending.kind == ApplyEnding::failed ? ending.refusal : std::nullopt);
    set(phase_, ending.kind == ApplyEnding::failed ? Phase::failedWith(ending.failure)
                                                   : Phase::of(Phase::done));
}

void SlimStore::answerClosePrompt(bool quit) {
    apply_.answerClosePrompt(quit, quitter_);
    notify();
}

void SlimStore::dismissDone() {
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::slimming)
        return;
    // Age counts from the scan, not from the end of the run: closing the done screen 901 s after
    // the scan leads to idle even when rows remain.
    const bool rows = !apps_.empty();  // every row is a candidate or left alone
    set(phase_, Phase::of(rows && !isExpired() ? Phase::results : Phase::idle));
    notify();
}

}  // namespace tovra::kit
