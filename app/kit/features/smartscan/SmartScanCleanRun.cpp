// The clean run of SmartScanStore: the selection written as plan files, then one engine run per
// part in turn, and the outcome when the run ends before all of them finished.

#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/features/smartscan/OptimizeAdminTasks.h"
#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/Refusal.h"

namespace tovra::kit {

namespace {

// Written as a negated test so that NaN also gives 0, not just zero and negative values. The cap
// keeps a running step short of full: 1.4 becomes 0.97, and the remainder is filled in when the
// next step starts or the clean finishes.
double clampedFraction(double f) {
    if (!(f > 0))
        return 0;
    return std::min(f, 0.97);
}

}  // namespace

// Reads the scan's plan, swaps its selected entries for the ticked ones and writes the result
// under the part's "-selected" name. Returns nullopt without touching error when the part has no
// plan or is optimize; a failed read or write also returns nullopt but puts its message in error,
// if the caller passed one.
std::optional<QString> SmartScanStore::writeSelectedPlan(Part p, QString* error) {
    const PartResult r = part(p);
    if (!r.planURL || p == Part::optimize)
        return std::nullopt;
    auto read = EnginePlan::read(*r.planURL);
    if (!read) {
        if (error)
            *error = read.error().message;
        return std::nullopt;
    }
    EnginePlan plan = std::move(read.value());
    const auto& ticked = selected(p);
    std::vector<EnginePlan::Entry> kept;
    if (p == Part::clean) {
        const auto parents = parentOf_.find(p);
        // An entry goes only when it and every item above it are ticked: a child whose parent
        // row was unticked stays, whatever its own (hidden) tick says.
        auto chainTicked = [&](const std::string& id) {
            // With c under b under a, c is kept only when c, b and a are all ticked; an unticked a
            // keeps c out even if b is ticked.
            if (!ticked.count(id))
                return false;
            if (parents == parentOf_.end())
                return true;
            std::string up = id;
            // The bound ends the climb if the parent map ever loops. An entry that reaches it
            // counts as not ticked, so doubt leaves the item in place.
            for (int depth = 0; depth < 64; ++depth) {
                auto it = parents->second.find(up);
                if (it == parents->second.end())
                    return true;
                up = it->second;
                if (!ticked.count(up))
                    return false;
            }
            return false;
        };
        for (const auto& entry : plan.selected)
            if (chainTicked(entry.id))
                kept.push_back(entry);
    } else {
        // Rows without a path are dropped here, which is what lets the sort below dereference path
        // in both entries.
        for (const Row& row : selectedRows(p))
            if (row.path)
                kept.push_back({std::nullopt, row.id, row.path});
        std::sort(kept.begin(), kept.end(),
                  [](const auto& a, const auto& b) { return *a.path < *b.path; });
        plan.excludedPaths.reset();
    }
    plan.selected = std::move(kept);
    const QString out =
        planPath(QStringLiteral("smart-") + rawValue(p) + QStringLiteral("-selected.json"));
    auto written = plan.write(out);
    if (!written) {
        if (error)
            *error = written.error().message;
        return std::nullopt;
    }
    return out;
}

// Three results to tell apart: nullopt means the part has no step to run, an empty list is a real
// step that runs with no extra arguments, and anything else narrows the run to the selection.
std::optional<QStringList> SmartScanStore::cleanArguments(Part p, QString* error) {
    if (p == Part::optimize) {
        const auto& ticked = selected(p);
        if (ticked.empty())
            return std::nullopt;
        std::set<std::string> all;
        for (const Row& r : rows(p))
            all.insert(r.id);
        // With a, b and c on offer, ticking all three gives no arguments, while ticking a and c
        // gives "--only" and "a,c".
        if (ticked == all)
            return QStringList{};
        QStringList ids;
        for (const std::string& id : ticked)  // a std::set is already in ascending order
            ids << QString::fromStdString(id);
        return QStringList{QStringLiteral("--only"), ids.join(u',')};
    }
    const auto plan = writeSelectedPlan(p, error);
    if (!plan)
        return std::nullopt;
    return QStringList{QStringLiteral("--apply-plan"), *plan};
}

// One ticked task from optimizeAdminTasks() is enough to leave SUDO_ASKPASS alone, provided the
// helper is available. Otherwise the variable is set to an empty value for that run.
EngineEnvironment SmartScanStore::cleanEnvironment(Part p) const {
    EngineEnvironment env;
    if (p == Part::optimize) {
        bool admin = false;
        for (const std::string& id : selected(p))
            admin = admin || optimizeAdminTasks().count(id) > 0;
        if (!(admin && askpassAvailable_))
            env.insert(QStringLiteral("SUDO_ASKPASS"), QString());
    } else if (p == Part::clean) {
        if (aggregate(Part::clean).system && askpassAvailable_)
            env.insert(QStringLiteral("TOVRA_REQUEST_ADMIN"), QStringLiteral("1"));
    }
    return env;
}

// Runs only from the results phase, so a second call while cleaning does nothing. An expired scan
// is turned away before any total is reset or plan written. After that the last outcome is
// cleared, the steps are fixed for the whole run, and startStep and endStep carry on from one part
// to the next.
void SmartScanStore::clean() {
    if (phase_.kind != Phase::results || !hasSomethingToClean())
        return;
    if (isExpired()) {
        StoreFields::set(refusal_, std::optional<QString>());
        StoreFields::set(phase_, Phase{Phase::failed, QStringLiteral("expired")});
        notify();
        return;
    }
    StoreFields::set(phase_, Phase{Phase::cleaning, {}});
    StoreFields::set(freedBytes_, qint64(0));
    StoreFields::set(skippedByReason_, std::map<std::string, qint64>());
    StoreFields::set(skipped_, std::vector<CleanStore::SkippedPath>());
    StoreFields::set(freedByPart_, std::map<Part, qint64>());
    StoreFields::set(cleanOutcome_, std::optional<CleanOutcome>());
    StoreFields::set(stoppedEarly_, false);

    runKind_ = RunKind::clean;
    cancelled_ = false;
    cleanRun_ = std::make_unique<CleanRun>();
    // Every selected plan is written before the first engine run.
    for (Part p : partsToClean()) {
        // A part that cannot be planned does not hold up the others: it is put aside in unplanned,
        // and endClean later lists it among the unfinished parts.
        if (auto args = cleanArguments(p))
            cleanRun_->steps.push_back({p, *args});
        else
            cleanRun_->unplanned.push_back(p);
    }
    StoreFields::set(tasksRun_, qint64(0));
    StoreFields::set(tasksNotRun_, std::vector<TaskNotRun>());
    std::vector<Part> steps;
    for (const auto& s : cleanRun_->steps)
        steps.push_back(s.part);
    StoreFields::set(cleaningSteps_, std::move(steps));
    // startStep indexes the list straight away, so an empty one must go to finishClean instead.
    if (cleanRun_->steps.empty()) {
        finishClean();
        return;
    }
    startStep(0);
    notify();
}

// Needs cleanRun_ to be set and i to be a valid index. It resets the per-step counters before
// launching the engine, since the first batch of events already adds to them.
void SmartScanStore::startStep(std::size_t i) {
    CleanRun& run = *cleanRun_;
    if (cancelled_) {
        endClean(CleanOutcome::Reason::stopped, i);
        return;
    }
    const std::size_t n = run.steps.size();
    const Part p = run.steps[i].part;
    run.index = i;
    // Each step owns an equal share of the bar whatever its size: the third of four steps starts
    // at 2 / 4 = 0.5.
    StoreFields::set(cleaningProgress_, double(i) / double(std::max<std::size_t>(n, 1)));
    StoreFields::set(cleaningPart_, std::optional<Part>(p));
    // The last step's section is not where this one works.
    StoreFields::set(currentSection_, std::optional<QString>());
    StoreFields::set(stepStartedAt_, std::optional<QDateTime>(clock_.now()));
    // The total before this step is kept as a base, so that the summary can replace the step's
    // running count rather than add to it.
    run.stepStartFreed = freedBytes_;
    // Used as a divisor in consumeStepEvent, hence at least 1 even when the part has no bytes to
    // free.
    run.expected = std::max<qint64>(bytesToClean(p), 1);
    run.freedInStep = 0;
    run.summarySeen = false;
    run.summaryCancelled = false;
    setRunning(engine_.run(engineCommand(p), run.steps[i].arguments, cleanEnvironment(p)));
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        // consumeStepEvent dereferences the run, so a batch that arrives when there is none is
        // dropped.
        if (!cleanRun_)
            return;
        for (const EngineEvent& e : batch)
            consumeStepEvent(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        // task_ is emptied before endStep, which may start the next step and fill it again. The
        // old run is still emitting its signal here, so it is deleted later, not on the spot.
        task_.release()->deleteLater();
        endStep(e);
        notify();
    });
}

void SmartScanStore::consumeStepEvent(const EngineEvent& event) {
    CleanRun& run = *cleanRun_;
    const std::size_t i = run.index;
    const double n = double(std::max<std::size_t>(run.steps.size(), 1));
    const Part p = run.steps[i].part;
    if (const auto* section = event.get<EngineEvent::Section>()) {
        StoreFields::set(currentSection_,
                         std::optional<QString>(QString::fromStdString(section->title)));
    } else if (const auto* progress = event.get<EngineEvent::Progress>()) {
        if (progress->total && *progress->total > 0) {
            // In the second of four steps, 30 of 60 done gives 1 / 4 + 0.5 / 4 = 0.375.
            const double f = clampedFraction(double(progress->done) / double(*progress->total));
            StoreFields::set(cleaningProgress_, std::min(1.0, double(i) / n + f / n));
        }
    } else if (const auto* removed = event.get<EngineEvent::Removed>()) {
        if (removed->bytes && *removed->bytes > 0)
            run.freedInStep += *removed->bytes;
        StoreFields::set(freedBytes_, run.stepStartFreed + run.freedInStep);
        // For the other parts freed bytes also move the bar, measured against what the step was
        // expected to free. Optimize moves only on progress events.
        if (p != Part::optimize) {
            const double f = clampedFraction(double(run.freedInStep) / double(run.expected));
            StoreFields::set(cleaningProgress_, std::min(1.0, double(i) / n + f / n));
        }
    } else if (const auto* skipped = event.get<EngineEvent::Skipped>()) {
        // Reasons that start with "busy:" differ after the colon, so they are folded into one
        // "in_use" key and counted together.
        const std::string key =
            skipped->reason.rfind("busy:", 0) == 0 ? std::string("in_use") : skipped->reason;
        // The map and the list are changed in place, not through StoreFields::set, so touch() has
        // to follow.
        ++skippedByReason_[key];
        skipped_.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces), skipped->path, key,
                            skipped->detail});
        touch();
    } else if (const auto* task = event.get<EngineEvent::TaskResult>()) {
        if (p == Part::optimize && task->state == "applied") {
            StoreFields::set(tasksRun_, tasksRun_ + 1);
        } else if (p == Part::optimize && selected(p).count(task->id)) {
            // A run of every task also reports those that were not offered; only the ticked
            // ones were asked for.
            const QString why = OptimizeTaskText::notRunReason(
                                    task->state, task->detail.value_or(""), askpassAvailable_)
                                    .value_or(OptimizeTaskText::outcome(task->state));
            tasksNotRun_.push_back({task->id, OptimizeTaskText::title(task->id, task->title), why});
            touch();
        }
    } else if (const auto* summary = event.get<EngineEvent::Summary>()) {
        // The summary's figure overrides the sum of the removed events: with 500 freed before the
        // step, 180 counted and a summary of 200, the total becomes 700.
        StoreFields::set(freedBytes_, run.stepStartFreed + summary->bytes);
        freedByPart_[p] += summary->bytes;
        touch();
        if (summary->freeAfter)
            StoreFields::set(freeAfter_, std::optional<qint64>(*summary->freeAfter));
        run.freedInStep = summary->bytes;
        run.summarySeen = true;
        // Once a summary says cancelled, a later one in the same step cannot undo it.
        run.summaryCancelled = run.summaryCancelled || summary->cancelled;
    }
}

// Decides what follows a step: an error ends the clean, a stop ends it at this step or the next,
// and otherwise the next step starts or the clean finishes. The order matters, as the step may be
// listed as finished only after the error and stop checks.
void SmartScanStore::endStep(const std::optional<EngineError>& error) {
    CleanRun& run = *cleanRun_;
    const std::size_t i = run.index;
    const Part p = run.steps[i].part;
    if (error) {
        if (error->get<EngineError::Refused>()) {
            if (!run.finished.empty()) {
                endClean(CleanOutcome::Reason::expired, i);
            } else {
                // Nothing has been finished, so there is no partial result to show: the store goes
                // to the same failed phase as an expired scan. endClean is not called on this
                // path, so the run is torn down here.
                StoreFields::set(refusal_, refusalReason(error));
                StoreFields::set(phase_, Phase{Phase::failed, QStringLiteral("expired")});
                runKind_ = RunKind::none;
                cleanRun_.reset();
            }
            return;
        }
        // An error after the user asked to stop is reported as the stop, not as a failure.
        endClean(cancelled_ ? CleanOutcome::Reason::stopped : CleanOutcome::Reason::failed, i);
        return;
    }
    // No summary recorded this part, so the bytes counted from its removed events stand in. When
    // there is an entry already, adding them would count the part twice.
    if (run.freedInStep >= 1 && !freedByPart_.count(p)) {
        freedByPart_[p] = run.freedInStep;
        touch();
    }
    // An interrupted engine still ends with the interrupt status, which reads as a normal end;
    // only a summary that was not cancelled proves the step ran to its end.
    if (cancelled_ && !(run.summarySeen && !run.summaryCancelled)) {
        endClean(CleanOutcome::Reason::stopped, i);
        return;
    }
    run.finished.push_back(p);
    const bool last = i + 1 >= run.steps.size();
    // This step did run to its end before the stop took hold, so the unfinished parts begin at the
    // one after it. If it was the last step, the stop came too late to matter and the clean
    // finishes normally.
    if (cancelled_ && !last) {
        endClean(CleanOutcome::Reason::stopped, i + 1);
        return;
    }
    if (last) {
        finishClean();
        return;
    }
    startStep(i + 1);
}

// The argument at is the first step that counts as unfinished. With three steps, at = 1 reports
// the second and third plus the unplanned parts, and at = 3 reports the unplanned ones alone.
void SmartScanStore::endClean(CleanOutcome::Reason reason, std::size_t at) {
    CleanRun& run = *cleanRun_;
    std::vector<Part> unfinished = run.unplanned;
    for (std::size_t k = at; k < run.steps.size(); ++k)
        unfinished.push_back(run.steps[k].part);
    std::sort(unfinished.begin(), unfinished.end());
    StoreFields::set(cleanOutcome_,
                     std::optional<CleanOutcome>(CleanOutcome{run.finished, unfinished, reason}));
    StoreFields::set(cleaningPart_, std::optional<Part>());
    StoreFields::set(currentSection_, std::optional<QString>());
    StoreFields::set(phase_, Phase{Phase::done, {}});
    runKind_ = RunKind::none;
    // This ends the life of run, so the outcome has to be built from its lists before this point.
    cleanRun_.reset();
    notify();
}

// Every step ran. Parts left without a plan are still reported, as failed.
void SmartScanStore::finishClean() {
    if (!cleanRun_->unplanned.empty()) {
        // Passing the number of steps marks none of them as unfinished. endClean destroys
        // cleanRun_, so nothing after this call may use it.
        endClean(CleanOutcome::Reason::failed, cleanRun_->steps.size());
        StoreFields::set(cleaningProgress_, 1.0);
        // endClean has already notified, but before the bar was set to full, so listeners are told
        // once more.
        notify();
        return;
    }
    StoreFields::set(cleaningProgress_, 1.0);
    StoreFields::set(currentSection_, std::optional<QString>());
    StoreFields::set(cleaningPart_, std::optional<Part>());
    StoreFields::set(phase_, Phase{Phase::done, {}});
    runKind_ = RunKind::none;
    cleanRun_.reset();
    notify();
}

void SmartScanStore::dismissDone() {
    if (phase_.kind != Phase::done)
        return;
    // The reset comes first so that the disk figures and the idle phase set after it stand. The
    // figures are read anew because the clean has changed them.
    reset();
    StoreFields::set(diskSpace_, volume_.spaceNow());
    StoreFields::set(freeBytes_, volume_.freeNow());
    StoreFields::set(phase_, Phase{Phase::idle, {}});
    notify();
}

}  // namespace tovra::kit
