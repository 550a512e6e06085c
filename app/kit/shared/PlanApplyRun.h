#pragma once

// The apply run of a store whose results are a dry run's plan: it runs
// `<command> --apply-plan <file>` over the rows the user chose, keeps what the engine removed
// and skipped, answers its questions, and tells how the run ended in the terms every such
// screen shows: finished, interrupted part-way (with the chosen rows it never reached) or
// failed before it did anything. The store owns one, keeps its own rows and phase, and reads
// each event after the run has.
//
// Rows are matched by a key the store names (a path, an app id). A stop the user asked for
// reads as a stop, whatever the engine's last words were: read as a failure, the user would be
// told to retry what they had just stopped. A stop that left no wanted row undone is no stop:
// the run ended as a whole one does.

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/EngineRun.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/platform/AppQuitting.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/Refusal.h"
#include "app/kit/shared/StoreFields.h"

namespace tovra::kit {

// A path the engine left in place. An open file ("busy:<holder>") reads as "in_use".
struct SkippedRecord {
    QString id;  // a new identifier per record
    QString path;
    QString reason;
    std::optional<QString> detail;
    bool operator==(const SkippedRecord&) const = default;

    static QString reasonOf(const EngineEvent::Skipped& s) {
        return s.reason.rfind("busy:", 0) == 0 ? QStringLiteral("in_use")
                                               : QString::fromStdString(s.reason);
    }
    static SkippedRecord of(const EngineEvent::Skipped& s) {
        return {
            QUuid::createUuid().toString(QUuid::WithoutBraces), pathFromBytes(s.path), reasonOf(s),
            s.detail ? std::optional<QString>(QString::fromStdString(*s.detail)) : std::nullopt};
    }
};

// The engine's question whether an open app may be asked to quit.
struct AppClosePrompt {
    QString id;
    QString name;
    std::optional<QString> bundleId;  // the desktop id of the app to ask
    bool operator==(const AppClosePrompt&) const = default;
};

// Writes the user's plan `out` from the dry run's plan (none: the results came without one) and
// returns `out`; none with the reason in `error`.
inline std::optional<QString> writeChosenPlan(const std::optional<QString>& dryRun,
                                              std::vector<EnginePlan::Entry> chosen,
                                              const QString& out, QString* error) {
    auto fail = [&](QString why) -> std::optional<QString> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    if (!dryRun)
        return fail(QStringLiteral("no plan"));
    if (auto written = EnginePlan::writeSelected(*dryRun, std::move(chosen), out); !written)
        return fail(written.error().message);
    return out;
}

// How an apply run ended, for the store's phase.
struct ApplyEnding {
    enum Kind { finished, interrupted, failed };
    Kind kind = finished;
    QString failure;                 // `failed`: the code of the store's failed phase
    std::optional<QString> refusal;  // the engine's reason, when it refused the plan
    bool operator==(const ApplyEnding&) const = default;
};

template <typename Row, typename Skipped = SkippedRecord>
class PlanApplyRun : private StoreFields {
  public:
    struct Setup {
        QString command;
        // The interruption of a run that failed before its summary.
        QString engineFailure = QStringLiteral("engine");
        // The failed phase of such a run when it reached nothing; the interruption when empty.
        QString failedCode{};
        // What names a row in the store's selection and in the engine's reports.
        std::function<QString(const Row&)> key{};
        // What `notReached` lists of a row; its key when none is given.
        std::function<QString(const Row&)> notReachedText{};
        // The key a `removed` event reports; its path when none is given.
        std::function<QString(const EngineEvent::Removed&)> removedKey{};
        // A skipped record; needed only when `Skipped` is not `SkippedRecord`.
        std::function<Skipped(const EngineEvent::Skipped&, const Row* wanted)> skipped{};
        // The close prompt of a "close_app" need. A run without one gets no answer channel and
        // its questions are not read.
        std::function<AppClosePrompt(const EngineEvent::Need&, const std::vector<Row>& wanted)>
            closePrompt{};
        // The store's own reading of each event, after the run's.
        std::function<void(const EngineEvent&)> event{};
        // The store's closing step: its phase and whatever it derives from what was done.
        std::function<void(const ApplyEnding&)> ended{};
        // After each batch of events and after the end: the store tells its views.
        std::function<void()> changed{};
    };

    PlanApplyRun(EngineRunning& engine, QObject& context, Setup setup)
        : engine_(engine), context_(context), setup_(std::move(setup)) {}

    PlanApplyRun(const PlanApplyRun&) = delete;
    PlanApplyRun& operator=(const PlanApplyRun&) = delete;

    // State of the last run.
    const std::vector<Row>& wanted() const { return wanted_; }
    // Wanted rows the engine removed, once each, in the order reported.
    const std::vector<Row>& done() const { return done_; }
    const std::vector<Skipped>& skipped() const { return skipped_; }
    const std::optional<EngineEvent::Summary>& summary() const { return summary_; }
    double progress() const { return progress_; }
    // "stopped", "expired" or the engine failure code of a run that ended part-way.
    const std::optional<QString>& interruption() const { return interruption_; }
    // What such a run never reached of the wanted rows, in their order.
    const QStringList& notReached() const { return notReached_; }
    const std::optional<AppClosePrompt>& closePrompt() const { return closePrompt_; }
    bool isRunning() const { return run_ != nullptr; }

    // True, once, when any of the above changed since the last call.
    bool takeChanges() { return StoreFields::takeChanges(); }

    // Back to before any run; a run under way goes on.
    void clear() {
        set(wanted_, std::vector<Row>{});
        set(done_, std::vector<Row>{});
        set(skipped_, std::vector<Skipped>{});
        summary_.reset();
        reached_.clear();
        set(progress_, 0.0);
        set(interruption_, std::optional<QString>());
        set(notReached_, QStringList{});
        set(closePrompt_, std::optional<AppClosePrompt>());
    }

    void start(const QString& plan, std::vector<Row> wanted) {
        clear();
        set(wanted_, std::move(wanted));
        stopAsked_ = false;
        replies_ = setup_.closePrompt ? std::make_shared<EngineReplies>() : nullptr;
        auto run =
            engine_.run(setup_.command, {QStringLiteral("--apply-plan"), plan}, {}, replies_);
        EngineRun* r = run.get();
        if (run_)
            run_.release()->deleteLater();  // an ended run still waiting to go
        run_ = std::move(run);
        QObject::connect(r, &EngineRun::events, &context_, [this](const EngineEventBatch& batch) {
            for (const EngineEvent& e : batch) {
                consume(e);
                if (setup_.event)
                    setup_.event(e);
            }
            setup_.changed();
        });
        QObject::connect(r, &EngineRun::finished, &context_,
                         [this, r](const std::optional<EngineError>& error) {
                             end(error);
                             if (run_.get() == r)
                                 run_.release();
                             r->deleteLater();
                             setup_.changed();
                         });
    }

    void stop() {
        if (!run_)
            return;
        stopAsked_ = true;
        run_->stop();
    }

    void waitUntilIdle() {
        while (run_)
            awaitEvents(10);
    }

    void setProgress(double value) { set(progress_, value); }
    // A wanted row the store knows the run has dealt with, though it removed nothing of it.
    void markReached(const QString& key) { reached_.insert(key); }

    // Only the app the engine named is asked, and only to quit the way its own Quit does.
    void answerClosePrompt(bool quit, AppQuitting& quitter) {
        if (!closePrompt_)
            return;
        const AppClosePrompt prompt = *closePrompt_;
        set(closePrompt_, std::optional<AppClosePrompt>());
        if (quit && prompt.bundleId)
            quitter.requestQuit(*prompt.bundleId);
        if (replies_)
            replies_->answer(prompt.id, quit ? QStringLiteral("retry") : QStringLiteral("skip"));
    }

    // The summary's bytes, or the sum of `bytesOf` over the rows removed when none came.
    template <typename BytesOf>
    qint64 doneBytes(BytesOf bytesOf) const {
        if (summary_)
            return summary_->bytes;
        qint64 sum = 0;
        for (const Row& row : done_)
            sum += bytesOf(row);
        return sum;
    }

    // Takes the rows the last run removed out of `rows` and `selected`; true when any went.
    bool dropDone(std::vector<Row>& rows, std::set<QString>& selected) const {
        if (done_.empty())
            return false;
        std::set<QString> gone;
        for (const Row& row : done_)
            gone.insert(setup_.key(row));
        dropKeys(rows, selected, gone);
        return true;
    }

    // ---- Smart Scan hand-off ----
    // False when the result of `plan` and `scannedAt` is already shown (`showing`): taking it
    // again would undo what the user did since. A new result forgets what was removed.
    bool adopt(const std::optional<QString>& plan, const std::optional<QDateTime>& scannedAt,
               bool showing) {
        const auto key = std::make_pair(plan, scannedAt);
        if (adoptedKey_ == key && showing)
            return false;
        if (adoptedKey_ != key)
            removedSinceAdoption_.clear();
        adoptedKey_ = key;
        return true;
    }
    // Rows taken over again that a run has removed since this result was first taken are gone
    // from the disk.
    void dropRemovedSinceAdoption(std::vector<Row>& rows, std::set<QString>& selected) const {
        dropKeys(rows, selected, removedSinceAdoption_);
    }

  private:
    void dropKeys(std::vector<Row>& rows, std::set<QString>& selected,
                  const std::set<QString>& gone) const {
        if (gone.empty())
            return;
        std::erase_if(rows, [&](const Row& row) { return gone.count(setup_.key(row)) > 0; });
        for (const QString& k : gone)
            selected.erase(k);
    }

    const Row* wantedWith(const QString& key) const {
        for (const Row& row : wanted_)
            if (setup_.key(row) == key)
                return &row;
        return nullptr;
    }

    void consume(const EngineEvent& event) {
        if (const auto* r = event.get<EngineEvent::Removed>()) {
            const QString key = setup_.removedKey ? setup_.removedKey(*r) : pathFromBytes(r->path);
            const bool already = std::any_of(
                done_.begin(), done_.end(), [&](const Row& row) { return setup_.key(row) == key; });
            if (const Row* row = wantedWith(key); row && !already) {
                done_.push_back(*row);
                touch();
            }
        } else if (const auto* s = event.get<EngineEvent::Skipped>()) {
            const QString path = pathFromBytes(s->path);
            if constexpr (std::is_same_v<Skipped, SkippedRecord>) {
                skipped_.push_back(setup_.skipped ? setup_.skipped(*s, wantedWith(path))
                                                  : SkippedRecord::of(*s));
            } else {
                skipped_.push_back(setup_.skipped(*s, wantedWith(path)));
            }
            reached_.insert(path);
            touch();
        } else if (const auto* n = event.get<EngineEvent::Need>()) {
            if (!setup_.closePrompt)
                return;
            if (n->kind == "close_app")
                set(closePrompt_, std::optional<AppClosePrompt>(setup_.closePrompt(*n, wanted_)));
            else if (replies_)
                replies_->answer(QString::fromStdString(n->id), QStringLiteral("skip"));
        } else if (const auto* summary = event.get<EngineEvent::Summary>()) {
            summary_ = *summary;
        }
    }

    void end(const std::optional<EngineError>& error) {
        std::optional<QString> failure;
        if (stopAsked_ || (summary_ && summary_->cancelled))
            failure = QStringLiteral("stopped");
        else if (error && error->get<EngineError::Refused>())
            failure = QStringLiteral("expired");
        else if (error && !summary_)
            failure = setup_.engineFailure;
        set(closePrompt_,
            std::optional<AppClosePrompt>());  // a question still open goes unanswered
        replies_.reset();
        for (const Row& row : done_)
            removedSinceAdoption_.insert(setup_.key(row));

        std::set<QString> reached = reached_;
        for (const Row& row : done_)
            reached.insert(setup_.key(row));
        QStringList missing;
        for (const Row& row : wanted_)
            if (!reached.count(setup_.key(row)))
                missing.append(setup_.notReachedText ? setup_.notReachedText(row)
                                                     : setup_.key(row));
        // A stop that came once every wanted row had been dealt with left nothing undone: the
        // run ended as a whole one does.
        if (failure == QLatin1String("stopped") && missing.isEmpty())
            failure.reset();

        ApplyEnding ending;
        ending.refusal = refusalReason(error);
        if (!failure) {
            set(progress_, 1.0);
        } else if (*failure != QLatin1String("stopped") && done_.empty() && skipped_.empty()) {
            ending.kind = ApplyEnding::failed;
            ending.failure = *failure == QLatin1String("expired") || setup_.failedCode.isEmpty()
                                 ? *failure
                                 : setup_.failedCode;
        } else {
            ending.kind = ApplyEnding::interrupted;
            set(notReached_, std::move(missing));
            set(interruption_, failure);
        }
        setup_.ended(ending);
    }

    EngineRunning& engine_;
    QObject& context_;
    Setup setup_;

    std::vector<Row> wanted_;
    std::vector<Row> done_;
    std::vector<Skipped> skipped_;
    std::optional<EngineEvent::Summary> summary_;
    std::set<QString> reached_;
    double progress_ = 0;
    std::optional<QString> interruption_;
    QStringList notReached_;
    std::optional<AppClosePrompt> closePrompt_;

    std::unique_ptr<EngineRun> run_;
    std::shared_ptr<EngineReplies> replies_;
    bool stopAsked_ = false;
    std::optional<std::pair<std::optional<QString>, std::optional<QDateTime>>> adoptedKey_;
    std::set<QString> removedSinceAdoption_;
};

}  // namespace tovra::kit
