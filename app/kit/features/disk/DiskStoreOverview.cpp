// The disk store's overview of the whole machine: the run that measures it, and its rows, the
// roots and the insights the screen's cards show.

#include <algorithm>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskStoreParts.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

using namespace disk_store;

void DiskStore::runOverview(bool fresh) {
    overviewTask_.reset();  // interrupts the previous overview run; it reports nothing more
    set(overviewLoading_, true);
    set(overviewFailed_, false);
    // Only the run's working state is emptied. overview_ keeps the earlier rows on screen until
    // the first publish of this run replaces them.
    overviewTable_.clear();
    overviewOrder_.clear();
    overviewSummaryPartial_ = false;
    lastOverviewPublish_.reset();

    overviewUnread_.clear();

    // waitUntilIdle() compares this count to notice that the run it awaits was replaced.
    ++overviewRuns_;
    overviewTask_ = engine_.run(QStringLiteral("analyze"), {}, freshEnvironment(fresh));
    EngineRun* run = overviewTask_.get();
    connect(run, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch) {
            if (const auto* skipped = e.get<EngineEvent::Skipped>()) {
                overviewUnread_[fromStd(skipped->path)] = fromStd(skipped->reason);
            } else if (const auto* entry = e.get<EngineEvent::Entry>()) {
                if (entry->list != "overview")
                    continue;
                OverviewRow row = overviewRowFrom(*entry);
                // A path takes its place in the order when first met. Later entries for it, such
                // as a final size after a provisional one, replace the row without moving it.
                if (!overviewTable_.count(row.path))
                    overviewOrder_.push_back(row.path);
                overviewTable_[row.path] = std::move(row);
                const QDateTime now = clock_.now();
                // The first entry is published at once, as no time is stored yet. After that more
                // than 150 ms must pass: entries at 0, 100 and 160 ms publish at 0 and 160. Rows
                // held back at the end are published by finishOverview().
                if (dueAfter(lastOverviewPublish_, now)) {
                    publishOverview();
                    lastOverviewPublish_ = now;
                }
            } else if (const auto* summary = e.get<EngineEvent::Summary>()) {
                overviewSummaryPartial_ = summary->partial;
            }
        }
        // Told once a batch, however many entries it held.
        notify();
    });
    connect(run, &EngineRun::finished, this, [this](const std::optional<EngineError>& error) {
        finishOverview(error.has_value());
        // The run is the sender of the signal being handled, so it must not be destroyed here;
        // deleteLater() waits for the event loop. Releasing it before notify() lets listeners
        // already read overviewRunning() as false.
        overviewTask_.release()->deleteLater();
        notify();
    });
    notify();
}

// Every path in overviewOrder_ must have a row in overviewTable_, or at() throws; the two are
// filled and cleared together.
void DiskStore::publishOverview() {
    std::vector<OverviewRow> rows;
    rows.reserve(overviewOrder_.size());
    for (const QString& p : overviewOrder_)
        rows.push_back(overviewTable_.at(p));
    set(overview_, std::move(rows));
}

void DiskStore::finishOverview(bool failed) {
    // A run that broke off after delivering rows does not count as failed: with three rows the
    // flag is false, with none it is true.
    if (failed)
        set(overviewFailed_, overviewTable_.empty());
    publishOverview();
    bool partial = overviewSummaryPartial_;
    // Reads the rows just published, so publishOverview() has to come first. One row that is
    // partial or unavailable makes the whole overview partial, whatever the summary said.
    for (const OverviewRow& r : overview_)
        partial = partial || r.state != SizeState::complete;
    set(overviewPartial_, partial);
    set(overviewLoading_, false);
    set(overviewLoaded_, true);
}

// An entry without a kind becomes a root, and a missing skip count reads as 0. Missing bytes stay
// missing, so an unknown size is not mistaken for an empty folder.
DiskStore::OverviewRow DiskStore::overviewRowFrom(const EngineEvent::Entry& e) {
    OverviewRow r;
    r.key = e.id ? fromStd(*e.id) : QString();
    r.kind = e.kind ? fromStd(*e.kind) : QStringLiteral("root");
    r.path = fromStd(e.path);
    r.name = fromStd(e.name);
    r.bytes = e.bytes;
    r.state = sizeStateOf(e.state);
    r.provisional = e.provisional;
    r.cleanable = e.cleanable.value_or(false);
    r.unread = e.skipped.value_or(0);
    return r;
}

std::vector<DiskStore::OverviewRow> DiskStore::visibleOverview() const {
    std::vector<OverviewRow> out;
    for (const OverviewRow& r : overview_) {
        // Zero bytes hide a row only once that is the final, complete size; a provisional or
        // partial zero may stand for more and stays visible.
        const bool empty =
            r.bytes && *r.bytes == 0 && r.state == SizeState::complete && !r.provisional;
        if (!empty)
            out.push_back(r);
    }
    return out;
}

std::vector<DiskStore::OverviewRow> DiskStore::overviewRoots() const {
    std::vector<OverviewRow> out;
    // The rows are this call's own copies, so moving them out leaves overview_ untouched.
    for (OverviewRow& r : visibleOverview())
        if (r.kind == QLatin1String("root"))
            out.push_back(std::move(r));
    return out;
}

std::vector<DiskStore::OverviewRow> DiskStore::insights() const {
    std::vector<OverviewRow> out;
    for (OverviewRow& r : visibleOverview())
        if (r.kind == QLatin1String("insight"))
            out.push_back(std::move(r));
    sortInsights(out);
    return out;
}

void DiskStore::sortInsights(std::vector<OverviewRow>& rows) {
    // Largest first. An unknown size counts as -1 and so falls below a true 0: 5, unknown, 0, 9
    // becomes 9, 5, 0, unknown. Equal sizes keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [](const OverviewRow& a, const OverviewRow& b) {
        return a.bytes.value_or(-1) > b.bytes.value_or(-1);
    });
}

}  // namespace tovra::kit
