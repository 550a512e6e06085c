#pragma once

// What a store of a dry run's rows shares with its like (installer files, project build
// folders): the phase, the rows and the user's choice among them, the scan time and its expiry,
// the dry run's plan, the path the engine works on, and the apply run that deletes the chosen
// rows, with what it removed, skipped or never reached. The store reads its own dry run's events
// into rows and keeps its own rules of choice and its texts.
//
// A row has a path (its key in the choice and in the engine's reports), an item id, a byte size
// and whether that size is known. Main thread only; every change of state is told once, after
// the command or the batch of engine events that made it.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/PlanApplyRun.h"
#include "app/kit/shared/StoreFields.h"

namespace tovra::kit {

struct ListPhase {
    enum Kind { failed, idle, scanning, results, deleting, done };
    Kind kind = idle;
    QString failure;  // the code of `failed`: "scan", "expired" or "delete"
    bool operator==(const ListPhase&) const = default;
    static ListPhase of(Kind kind) { return {kind, {}}; }
    static ListPhase failedWith(QString code) { return {failed, std::move(code)}; }
};

template <typename Row>
class PlanListStore : protected StoreFields {
  public:
    using Phase = ListPhase;
    using SkippedPath = SkippedRecord;

    PlanListStore(const PlanListStore&) = delete;
    PlanListStore& operator=(const PlanListStore&) = delete;

    // State.
    const Phase& phase() const { return phase_; }
    const std::set<QString>& selected() const { return selected_; }
    const std::optional<QDateTime>& scannedAt() const { return scannedAt_; }
    const std::optional<QString>& currentPath() const { return currentPath_; }
    const std::vector<Row>& deleted() const { return apply_.done(); }
    qint64 deletedBytes() const { return deletedBytes_; }
    const std::optional<qint64>& freeAfter() const { return freeAfter_; }
    const std::vector<SkippedPath>& skipped() const { return apply_.skipped(); }
    double progress() const { return apply_.progress(); }
    // Why the last apply run ended before its end: "expired" (the engine refused the plan),
    // "engine" (it failed) or "stopped" (the user stopped it).
    const std::optional<QString>& interruption() const { return apply_.interruption(); }
    // The engine's reason when it refused the last apply before removing anything.
    const std::optional<QString>& refusal() const { return refusal_; }
    const QStringList& notReached() const { return apply_.notReached(); }
    bool isBusy() const { return phase_.kind == Phase::scanning || phase_.kind == Phase::deleting; }

    // Derived values, computed on every read.
    qint64 selectedBytes() const { return knownBytes(chosenRows()); }
    qint64 foundBytes() const { return knownBytes(rows_); }
    bool canDelete() const { return phase_.kind == Phase::results && !chosenRows().empty(); }
    std::optional<double> resultsAge() const {
        if (!scannedAt_)
            return std::nullopt;
        return static_cast<double>(scannedAt_->msecsTo(clock_.now())) / 1000.0;
    }
    bool isExpired() const {
        const auto age = resultsAge();
        return age && *age > static_cast<double>(EnginePlan::maxAge.count());
    }
    bool isSelected(const Row& row) const { return selected_.count(row.path) > 0; }

    // Commands.
    // Ticks or unticks one row; only results can be chosen from.
    void toggle(const QString& path) {
        if (phase_.kind != Phase::results)
            return;
        if (!selected_.erase(path))
            selected_.insert(path);
        touch();
        notify();
    }
    void stop() {
        if (!task_) {
            apply_.stop();
            return;
        }
        stopAsked_ = true;
        task_->stop();
    }
    // Spins the event loop until no run is under way.
    void waitUntilIdle() {
        while (task_)
            awaitEvents(10);
        apply_.waitUntilIdle();
    }
    // Takes Smart Scan's events of this part in place of a dry run.
    void adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
               std::optional<QDateTime> scannedAt) {
        if (isBusy())
            return;
        if (!apply_.adopt(planFile, scannedAt, phase_.kind == Phase::results))
            return;
        reset();
        for (const EngineEvent& e : events)
            consume(e);
        apply_.dropRemovedSinceAdoption(rows_, selected_);
        planURL_ = planFile;
        set(scannedAt_, scannedAt);
        set(phase_, Phase::of(Phase::results));
        notify();
    }
    // Writes the chosen plan from the dry run's plan and returns its path; none with the reason
    // in `error`.
    std::optional<QString> writeSelectedPlan(QString* error = nullptr) {
        std::vector<EnginePlan::Entry> entries;
        for (const Row& row : chosenRows())
            entries.push_back({std::nullopt, row.itemId.toStdString(), pathToBytes(row.path)});
        return writeChosenPlan(planURL_, std::move(entries),
                               QDir(plansDirectory_).filePath(selectedPlanName_), error);
    }
    void remove() {
        if (!canDelete())
            return;
        set(refusal_, std::optional<QString>());
        if (isExpired()) {
            set(phase_, Phase::failedWith(QStringLiteral("expired")));
            notify();
            return;
        }
        const auto plan = writeSelectedPlan();
        if (!plan) {
            set(phase_, Phase::failedWith(QStringLiteral("delete")));
            notify();
            return;
        }
        set(deletedBytes_, qint64(0));
        set(freeAfter_, std::optional<qint64>());
        set(phase_, Phase::of(Phase::deleting));
        apply_.start(*plan, chosenRows());
        notify();
    }
    void dismissDone() {
        if (isBusy())
            return;
        set(phase_, Phase::of(!rows_.empty() && !isExpired() ? Phase::results : Phase::idle));
        notify();
    }

  protected:
    // `command` is the engine's word, `selectedPlan` the file name of the chosen plan.
    PlanListStore(EngineRunning& engine, QObject& context, QString plansDirectory,
                  const Clock& clock, const QString& command, QString selectedPlan)
        : engine_(engine),
          context_(context),
          plansDirectory_(std::move(plansDirectory)),
          clock_(clock),
          selectedPlanName_(std::move(selectedPlan)),
          apply_(engine, context,
                 {.command = command,
                  .failedCode = QStringLiteral("delete"),
                  .key = [](const Row& row) { return row.path; },
                  .event = [this](const EngineEvent& e) { consumeApply(e); },
                  .ended = [this](const ApplyEnding& ending) { finish(ending); },
                  .changed = [this] { notify(); }}) {}
    virtual ~PlanListStore() = default;

    // The chosen rows the apply run is for, in the rows' order.
    virtual std::vector<Row> chosenRows() const = 0;
    // One event of a dry run (or of Smart Scan's hand-off).
    virtual void consume(const EngineEvent& event) = 0;
    virtual void emitChanged() = 0;

    // Tells the views once when anything changed.
    void notify() {
        const bool mine = takeChanges();
        if (apply_.takeChanges() || mine)
            emitChanged();
    }
    // Back to no results.
    virtual void reset() {
        set(rows_, std::vector<Row>{});
        set(selected_, std::set<QString>{});
        chosenByDefault_.clear();
        planURL_.reset();
        set(scannedAt_, std::optional<QDateTime>());
        set(currentPath_, std::optional<QString>());
        set(deletedBytes_, qint64(0));
        set(freeAfter_, std::optional<qint64>());
        apply_.clear();
    }
    // A dry run's progress event: the path the engine is at.
    bool takeProgress(const EngineEvent& event) {
        const auto* p = event.get<EngineEvent::Progress>();
        if (!p)
            return false;
        set(currentPath_, p->current ? std::optional<QString>(QString::fromStdString(*p->current))
                                     : std::nullopt);
        return true;
    }
    // A row the dry run reported, in place of one with its path; chosen when the engine says so.
    void addRow(Row row, bool chosen) {
        std::erase_if(rows_, [&](const Row& old) { return old.path == row.path; });
        if (chosen) {
            selected_.insert(row.path);
            chosenByDefault_.insert(row.path);
        } else {
            chosenByDefault_.erase(row.path);
        }
        rows_.push_back(std::move(row));
        touch();
    }

    // Ticks `paths` as a whole, or unticks them when they are; only while showing results. A
    // whole ticks what the engine chose among them: a row it held back (it may hold the user's
    // own work) comes in only by its own tick, unless the whole is made of such rows.
    void toggleEvery(const std::vector<QString>& paths) {
        if (phase_.kind != Phase::results || paths.empty())
            return;
        std::vector<QString> whole;
        for (const QString& p : paths)
            if (chosenByDefault_.count(p))
                whole.push_back(p);
        if (whole.empty())
            whole = paths;
        const bool all = std::all_of(whole.begin(), whole.end(),
                                     [this](const QString& p) { return selected_.count(p) > 0; });
        for (const QString& p : all ? paths : whole) {
            if (all)
                selected_.erase(p);
            else
                selected_.insert(p);
        }
        touch();
        notify();
    }

    // Starts `<command> --dry-run --plan-out <plan> <extra…>` over a fresh plan; `finished`
    // takes its end, with whether the user stopped it and the plan it wrote (none: no plan).
    void startDryRun(const QString& command, const QString& planName, const QStringList& extra,
                     std::function<void(const std::optional<EngineError>&, bool stopped,
                                        std::optional<QString> plan)>
                         finished) {
        (void)EnginePlan::preparePlansFolder(plansDirectory_);  // the engine reports what it cannot
        const QString plan = QDir(plansDirectory_).filePath(planName);
        QFile::remove(plan);  // a plan left by an earlier run never stands for this one
        stopAsked_ = false;
        task_ = engine_.run(
            command,
            QStringList{QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan} + extra);
        QObject::connect(task_.get(), &EngineRun::events, &context_,
                         [this](const EngineEventBatch& batch) {
                             for (const EngineEvent& e : batch)
                                 consume(e);
                             notify();
                         });
        QObject::connect(
            task_.get(), &EngineRun::finished, &context_,
            [this, plan, finished = std::move(finished)](const std::optional<EngineError>& error) {
                finished(error, stopAsked_,
                         QFileInfo::exists(plan) ? std::optional<QString>(plan) : std::nullopt);
                task_.release()->deleteLater();
                notify();
            });
    }

    EngineRunning& engine_;
    QObject& context_;
    QString plansDirectory_;
    const Clock& clock_;

    Phase phase_;
    std::vector<Row> rows_;
    std::set<QString> selected_;
    std::set<QString> chosenByDefault_;  // the rows the dry run selected
    std::optional<QDateTime> scannedAt_;
    std::optional<QString> currentPath_;
    qint64 deletedBytes_ = 0;
    std::optional<qint64> freeAfter_;
    std::optional<QString> planURL_;

  private:
    static qint64 knownBytes(const std::vector<Row>& rows) {
        qint64 sum = 0;
        for (const Row& row : rows)
            if (row.sizeKnown)
                sum += row.bytes;
        return sum;
    }

    void consumeApply(const EngineEvent& event) {
        if (takeProgress(event))
            return;
        if (const auto* r = event.get<EngineEvent::Removed>()) {
            set(currentPath_, std::optional<QString>(pathFromBytes(r->path)));
            apply_.setProgress(static_cast<double>(apply_.done().size()) /
                               std::max<std::size_t>(apply_.wanted().size(), 1));
        }
    }

    void finish(const ApplyEnding& ending) {
        set(currentPath_, std::optional<QString>());
        set(deletedBytes_,
            apply_.doneBytes([](const Row& row) { return row.sizeKnown ? row.bytes : 0; }));
        set(freeAfter_, apply_.summary() ? apply_.summary()->freeAfter : std::nullopt);
        if (apply_.dropDone(rows_, selected_))
            touch();
        set(refusal_, ending.kind == ApplyEnding::failed ? ending.refusal : std::nullopt);
        set(phase_, ending.kind == ApplyEnding::failed ? Phase::failedWith(ending.failure)
                                                       : Phase::of(Phase::done));
    }

    QString selectedPlanName_;
    std::optional<QString> refusal_;
    std::unique_ptr<EngineRun> task_;  // the dry run
    bool stopAsked_ = false;
    PlanApplyRun<Row> apply_;
};

}  // namespace tovra::kit
