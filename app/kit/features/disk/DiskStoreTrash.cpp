// The disk store's selection and the move of the ticked paths to the Trash: the run, what it
// moved, skipped or left when stopped, and the tree pruned of what went.

#include <algorithm>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskStoreParts.h"

namespace tovra::kit {

using namespace disk_store;

bool DiskStore::isInside(const QString& path, const QString& folder) {
    return path.size() > folder.size() && path.startsWith(folder) &&
           path[folder.size()] == QLatin1Char('/');
}

void DiskStore::toggle(const QString& path) {
    if (trashPhase_ == TrashPhase::trashing)
        return;
    dismissTrashResult();
    if (!checked_.erase(path))
        checked_.insert(path);
    touch();
    notify();
}

void DiskStore::clearChecked() {
    set(checked_, {});
    notify();
}

void DiskStore::dismissTrashResult() {
    if (trashPhase_ == TrashPhase::done || trashPhase_ == TrashPhase::failed)
        set(trashPhase_, TrashPhase::idle);
    notify();
}

std::vector<DiskStore::Node> DiskStore::checkedNodes() const {
    std::vector<QString> paths(checked_.begin(), checked_.end());
    std::stable_sort(paths.begin(), paths.end(), plainLess);
    std::vector<Node> out;
    for (const QString& p : paths) {
        if (const Node* n = node(p)) {
            out.push_back(*n);
            continue;
        }
        auto it = std::find_if(largeFiles_.begin(), largeFiles_.end(),
                               [&](const Node& n) { return n.path == p; });
        if (it != largeFiles_.end())
            out.push_back(*it);
    }
    return out;
}

qint64 DiskStore::checkedBytes() const {
    qint64 sum = 0;
    for (const Node& n : checkedNodes()) {
        const bool nested = std::any_of(checked_.begin(), checked_.end(),
                                        [&](const QString& c) { return isInside(n.path, c); });
        if (!nested)
            sum += n.weight();
    }
    return sum;
}

bool DiskStore::checkedHasUnknown() const {
    for (const Node& n : checkedNodes())
        if (n.provisional || n.state != SizeState::complete || !n.bytes)
            return true;
    return false;
}

void DiskStore::moveCheckedToTrash() {
    if (checked_.empty() || trashPhase_ == TrashPhase::trashing)
        return;
    std::vector<QString> paths(checked_.begin(), checked_.end());
    std::stable_sort(paths.begin(), paths.end(), plainLess);
    set(trashPhase_, TrashPhase::trashing);
    set(trashedBytes_, qint64(0));
    set(trashedCount_, qint64(0));
    set(trashSkipped_, {});
    set(trashStopped_, false);
    set(trashUnmoved_, {});
    // The folder is scanned again once the move is over; a scan now would only race it.
    cancelTask();
    set(scanning_, false);

    trashSent_.clear();
    for (const QString& p : paths)
        trashSent_ << p;
    trashRemoved_.clear();
    trashSummary_.reset();
    QStringList args{QStringLiteral("--trash")};
    args << trashSent_;
    trashTask_ = engine_.run(QStringLiteral("analyze"), args);
    EngineRun* run = trashTask_.get();
    connect(run, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeTrashEvent(e);
        notify();
    });
    connect(run, &EngineRun::finished, this, [this](const std::optional<EngineError>& error) {
        const bool stopped = trashTask_ && trashTask_->isStopped();
        auto done = std::move(trashTask_);
        finishTrash(error.has_value(), stopped);
        done.release()->deleteLater();
        notify();
    });
    notify();
}

void DiskStore::stopTrash() {
    if (trashTask_ && !trashTask_->isStopped())
        trashTask_->stop();
}

void DiskStore::consumeTrashEvent(const EngineEvent& event) {
    if (const auto* removed = event.get<EngineEvent::Removed>()) {
        trashRemoved_.push_back(fromStd(removed->path));
    } else if (const auto* skipped = event.get<EngineEvent::Skipped>()) {
        SkippedPath s;
        s.path = fromStd(skipped->path);
        s.reason = skipped->reason.rfind("busy:", 0) == 0 ? QStringLiteral("in_use")
                                                          : fromStd(skipped->reason);
        if (skipped->detail)
            s.detail = fromStd(*skipped->detail);
        trashSkipped_.push_back(std::move(s));
        touch();
    } else if (const auto* summary = event.get<EngineEvent::Summary>()) {
        trashSummary_ = *summary;
    }
}

void DiskStore::finishTrash(bool failed, bool stopped) {
    const bool reported = trashSummary_ || !trashRemoved_.empty();
    set(trashPhase_, failed && !reported ? TrashPhase::failed : TrashPhase::done);
    set(trashStopped_, stopped);
    if (stopped) {
        std::vector<QString> unmoved;
        for (const QString& p : trashSent_) {
            const bool moved =
                std::find(trashRemoved_.begin(), trashRemoved_.end(), p) != trashRemoved_.end();
            const bool skipped = std::any_of(trashSkipped_.begin(), trashSkipped_.end(),
                                             [&](const SkippedPath& s) { return s.path == p; });
            if (!moved && !skipped)
                unmoved.push_back(p);
        }
        set(trashUnmoved_, std::move(unmoved));
    }
    set(trashedCount_, qint64(trashRemoved_.size()));
    set(trashedBytes_, trashSummary_ ? qint64(trashSummary_->bytes) : qint64(0));
    for (const QString& p : trashRemoved_) {
        checked_.erase(p);
        prune(p);
    }
    std::erase_if(largeFiles_, [&](const Node& n) {
        return std::any_of(trashRemoved_.begin(), trashRemoved_.end(),
                           [&](const QString& r) { return n.path == r || isInside(n.path, r); });
    });
    if (highlighted_ && !node(*highlighted_))
        set(highlighted_, std::optional<QString>());
    bumpVersion();
    if (mode_ == Mode::browse && !root_.isEmpty())
        scan(root_);
    refreshVolumes();
}

void DiskStore::prune(const QString& path) {
    if (auto it = children_.find(path); it != children_.end()) {
        const std::vector<quint32> kids = std::move(it->second);
        children_.erase(it);
        // A child without a node was pruned before, with what lay under it.
        for (quint32 c : kids)
            if (const auto& kid = slots_[c].node)
                prune(QString(kid->path));
    }
    lastList_ = nullptr;  // it may have been one of the erased lists
    const auto at = slotOf_.constFind(PathKey(path));
    if (at != slotOf_.cend() && slots_[*at].node) {
        Stored& s = slots_[*at];
        if (s.node->parent) {
            if (auto list = children_.find(*s.node->parent); list != children_.end())
                std::erase(list->second, *at);
        }
        s.node.reset();
    }
    dropRows();
}

}  // namespace tovra::kit
