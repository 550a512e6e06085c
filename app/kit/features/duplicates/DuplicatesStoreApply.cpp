/*
 * Carries out the ticked removals: the selection is written as a plan file, the engine is run on
 * it, and the run's events are folded back into the store. apply() checks the preconditions, calls
 * writeSelectedPlan() and keeps the same selection in handed_. consumeApplyEvent() then collects
 * removed and skipped copies, and finishApply() takes the removed ones out of groups_ and
 * selected_ and chooses between a done and a failed phase. dismissDone() leads from there back to
 * the results or to idle.
 */
#include "app/kit/features/duplicates/DuplicatesStoreParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/duplicates/DuplicatesStoreParts.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/NameOrder.h"
#include "app/kit/shared/Refusal.h"
#include "base/AtomicFile.h"
#include "base/JsonText.h"
#include "platform/Reflink.h"

namespace tovra::kit {

using namespace duplicates_store;

namespace {

// The name is fixed, so each apply replaces the selected plan of the one before, whatever the
// kind.
constexpr const char* kSelectedPlanName = "duplicates-selected.json";

}  // namespace

// ---- selected plan and apply ------------------------------------------------------------------

std::optional<QString> DuplicatesStore::writeSelectedPlan(QString* error) {
    // Failures leave through here; error may be null, as it is when apply() calls without one.
    auto fail = [&](QString why) -> std::optional<QString> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    if (!planURL_)
        return fail(QStringLiteral("no plan"));
    auto text = base::readRegularFile(QFile::encodeName(*planURL_).toStdString());
    if (!text)
        return fail(QString::fromStdString(text.error().message()));
    // With exceptions turned off, malformed text comes back as a discarded value. Valid JSON that
    // is no object is turned down as well, since plan["remove"] below would throw on an array.
    nlohmann::json plan = nlohmann::json::parse(text.value(), nullptr, false);
    if (plan.is_discarded() || !plan.is_object())
        return fail(QStringLiteral("plan"));

    // selectedMembers() has already left out kept copies, library members and repeats of a path.
    const auto members = selectedMembers();
    std::set<std::string> groupIds;
    nlohmann::json remove = nlohmann::json::array();
    for (const auto& m : members) {
        groupIds.insert(m.group);
        remove.push_back({{"group", m.group}, {"path", m.path}, {"bytes", m.bytes}});
    }
    nlohmann::json keep = nlohmann::json::array();
    // Just the groups that lose a copy are named here. If the kept copy of one of them cannot be
    // found, the whole plan fails, so no plan removes copies without naming the one that stays.
    for (const auto& g : sortedGroups()) {
        if (!groupIds.count(g.id))
            continue;
        const auto k = keepPath(g);
        // keepPath() returns the canonical key, while the plan needs the path as the engine listed
        // it, hence the lookup of the member.
        const Member* kept = k ? memberWithKey(g, *k) : nullptr;
        if (!kept)
            return fail(QStringLiteral("plan"));
        keep.push_back({{"group", g.id}, {"path", kept->path}});
    }
    // These two lists are replaced; the other fields of the scan's plan go through unchanged.
    plan["remove"] = std::move(remove);
    plan["keep"] = std::move(keep);

    // Through the event protocol's writer: a path that is not UTF-8 goes with its exact twin.
    std::string bytes;
    base::appendJson(bytes, nlohmann::ordered_json(plan), base::JsonEscaping::standard);
    const QString out = QDir(plansDirectory_).filePath(QLatin1String(kSelectedPlanName));
    // Mode 0600 lets just the owner read and write the list of paths.
    auto written = base::writeFileAtomically(QFile::encodeName(out).toStdString(), bytes, 0600);
    if (!written)
        return fail(QString::fromStdString(written.error().message()));
    return out;
}

void DuplicatesStore::apply(Action action) {
    if (!canApply())
        return;
    if (action == Action::clone && !canClone())
        return;
    set(refusal_, std::optional<QString>());
    if (isExpired()) {
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("apply")));
        notify();
        return;
    }
    // Has to be the selection the plan was just written from: finishApply() compares it with what
    // was removed or skipped to tell which paths were not reached.
    handed_ = selectedMembers();
    applyTotal_ = static_cast<qint64>(handed_.size());
    // Must come before action_ is set, because clearApply() puts action_ back to trash and a clone
    // would then be recorded as trash.
    clearApply();
    set(action_, action);
    set(phase_, Phase{Phase::applying, {}});

    QStringList args{QStringLiteral("--apply-plan"), *plan};
    if (action == Action::clone)
        args << QStringLiteral("--clone");
    // Both may be left from an earlier run. An old stop would make this run end as stopped, and an
    // old summary could hide an engine error in finishApply().
    taskStopped_ = false;
    lastSummary_.reset();
    task_ = engine_.run(QStringLiteral("duplicates"), args, {});
    // One notify() serves the whole batch rather than each event.
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeApplyEvent(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        finishApply(e);
        // The run is the sender of the signal being handled, so it is given to deleteLater()
        // instead of being destroyed while it still emits.
        task_.release()->deleteLater();
        notify();
    });
    notify();
}

void DuplicatesStore::consumeApplyEvent(const EngineEvent& event) {
    if (auto* s = event.get<EngineEvent::Summary>()) {
        // Only stored here; finishApply() weighs it together with the error, which comes with the
        // end of the run.
        lastSummary_ = *s;
    } else if (auto* s = event.get<EngineEvent::Skipped>()) {
        skipped_.push_back(skippedPathFrom(*s));
        touch();
    } else if (auto* p = event.get<EngineEvent::Progress>()) {
        // Progress of other stages does not touch the check figures.
        if (p->stage == "verify") {
            set(checkDone_, qint64(p->done));
            set(checkTotal_, p->total ? std::optional<qint64>(*p->total) : std::nullopt);
        }
    } else if (auto* r = event.get<EngineEvent::Removed>()) {
        // The engine names a path, which is matched by its canonical key. A path that was not
        // handed over still becomes the current one but does not count: with 3 of 4 handed copies
        // removed, progress is 0.75.
        const std::string key = canonical(r->path);
        auto m = std::find_if(handed_.begin(), handed_.end(),
                              [&](const Member& x) { return x.key == key; });
        if (m != handed_.end()) {
            removed_.push_back(*m);
            touch();
        }
        set(currentPath_, std::optional<std::string>(r->path));
        set(progress_, static_cast<double>(removed_.size()) /
                           static_cast<double>(std::max<qint64>(applyTotal_, 1)));
    }
}

void DuplicatesStore::finishApply(const std::optional<EngineError>& error) {
    std::optional<QString> failure;
    // A full disk fails the run even after its summary: the summary only counts what it did.
    const bool diskFull = error && error->get<EngineError::DiskFull>();
    // The order matters: a stop outranks an error that came with it, and a refusal outranks a
    // general engine error. Any other error after a summary is no failure, except a full disk.
    if (taskStopped_ || (lastSummary_ && lastSummary_->cancelled))
        failure = QStringLiteral("stopped");
    else if (error && error->get<EngineError::Refused>())
        failure = QStringLiteral("expired");
    else if (error && (!lastSummary_ || diskFull))
        failure = QStringLiteral("engine");

    set(currentPath_, std::optional<std::string>());
    // The engine's own byte count is preferred. Without a summary the sizes of the copies reported
    // as removed are added up, so 300 and 500 give 800.
    if (lastSummary_) {
        set(removedBytes_, qint64(lastSummary_->bytes));
    } else {
        qint64 sum = 0;
        for (const auto& m : removed_)
            sum += m.bytes;
        set(removedBytes_, sum);
    }
    std::unordered_set<std::string> gone;
    for (const auto& m : removed_)
        gone.insert(m.key);
    if (!gone.empty()) {
        auto groups = groups_;
        for (auto& g : groups)
            std::erase_if(g.members, [&](const Member& m) { return gone.count(m.key) > 0; });
        // A group with nothing removable left is dropped. With A kept, losing B from A, B, C
        // leaves the group in place; losing B and C drops it.
        std::erase_if(groups, [&](const Group& g) {
            return std::none_of(g.members.begin(), g.members.end(),
                                [&](const Member& m) { return isRemovable(m, g); });
        });
        set(groups_, std::move(groups));
        // Tallies are stored by place in groups_, and the places may have shifted, so all of them
        // are counted again when next needed.
        selectionChanged();
        auto sel = selected_;
        for (const auto& k : gone)
            sel.erase(k);
        set(selected_, std::move(sel));
    }

    if (failure) {
        // A stop is always told as a stop, even before the first copy was reached: the user must
        // never read it as a finished run.
        const bool stopped = *failure == QLatin1String("stopped");
        // Copies left in place because the disk was full are no outcome to show: nothing could
        // be done, and the failed state says why.
        const bool nothingDone = removed_.empty() && (skipped_.empty() || diskFull);
        // A failed run that removed or skipped something still ends as done, with the interruption
        // told beside it. With 10 copies handed over, 6 removed and 1 skipped, 3 are listed as not
        // reached.
        if (stopped || !nothingDone) {
            std::unordered_set<std::string> handled = gone;
            for (const auto& s : skipped_)
                handled.insert(canonical(s.path));
            std::vector<std::string> missing;
            for (const auto& m : handed_)
                if (!handled.count(m.key))
                    missing.push_back(m.path);
            set(notReached_, std::move(missing));
            set(interruption_, failure);
            set(phase_, Phase{Phase::done, {}});
        } else {
            set(refusal_, refusalReason(error));
            set(phase_,
                Phase::failedWith(*failure == QLatin1String("expired") ? QStringLiteral("expired")
                                                                       : QStringLiteral("apply")));
        }
    } else {
        set(progress_, 1.0);
        set(phase_, Phase{Phase::done, {}});
    }
    // Cleared last, as the list of paths not reached is drawn from it.
    handed_.clear();
}

void DuplicatesStore::dismissDone() {
    // Results come back only while groups are left and the scan is fresh enough; otherwise the
    // store goes to idle.
    if (isBusy())
        return;
    set(phase_, Phase{!groups_.empty() && !isExpired() ? Phase::results : Phase::idle, {}});
    notify();
}

}  // namespace tovra::kit
