// The disk store's selection and the move of the ticked paths to the Trash: the run, what it
// moved, skipped or left when stopped, and the tree pruned of what went.

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/engine/PathText.h"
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

bool DiskStore::isGone(const QString& path) {
    struct stat st {};
    return ::lstat(pathToBytes(path).c_str(), &st) != 0 && errno == ENOENT;
}

bool DiskStore::forgetGone() {
    // A Trash run under way reports its own paths; what it moves is pruned when it ends.
    if (trashPhase_ == TrashPhase::trashing)
        return false;
    std::set<QString> offered(checked_.begin(), checked_.end());
    for (const Node& n : largeFiles_)
        offered.insert(n.path);
    // A scan under way may have met them before they went: its results would bring them back.
    for (const Node& n : scanLarge_)
        offered.insert(n.path);
    if (mode_ == Mode::browse && !root_.isEmpty())
        for (const Node& n : childrenOf(root_))
            offered.insert(n.path);
    std::vector<QString> gone;
    for (const QString& p : offered)
        if (gone_(p))
            gone.push_back(p);
    if (gone.empty())
        return false;
    dropGone(gone);
    if (mode_ == Mode::browse && !root_.isEmpty())
        scan(root_);
    notify();
    return true;
}

// Paths that are not on disk any more, with everything inside them: off the lists and unticked.
void DiskStore::dropGone(const std::vector<QString>& gone) {
    const auto within = [&](const QString& p) {
        return std::any_of(gone.begin(), gone.end(),
                           [&](const QString& g) { return p == g || isInside(p, g); });
    };
    for (const QString& p : gone)
        prune(p);
    std::erase_if(checked_, within);
    std::erase_if(largeFiles_, [&](const Node& n) { return within(n.path); });
    if (highlighted_ && within(*highlighted_))
        set(highlighted_, std::optional<QString>());
    bumpVersion();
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
    // What the confirmation listed, and nothing it did not: the ticked paths the lists show.
    std::vector<QString> paths;
    for (const Node& n : checkedNodes())
        paths.push_back(n.path);
    if (paths.empty())
        return;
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
        const bool gone = skipped->reason == "other" && skipped->detail == "not found";
        s.reason = gone                                     ? QString::fromLatin1(goneReason)
                   : skipped->reason.rfind("busy:", 0) == 0 ? QStringLiteral("in_use")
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
    // Moved, or found gone already: neither is there to offer or tick any more, nor is what
    // lay inside them.
    std::vector<QString> left = trashRemoved_;
    for (const SkippedPath& s : trashSkipped_)
        if (s.reason == QLatin1String(goneReason))
            left.push_back(s.path);
    dropGone(left);
    if (highlighted_ && !node(*highlighted_))
        set(highlighted_, std::optional<QString>());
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
