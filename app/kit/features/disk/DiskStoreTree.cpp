// The disk store's folder tree: the scan of the folder being browsed, its entries filed under
// their parents, the places it could not read, and the way up and back down (crumbs, names).

#include <QDate>
#include <QTime>
#include <algorithm>
#include <map>
#include <set>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskStoreParts.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

using namespace disk_store;

namespace {

// Calls `visit` with each entry of `places` at `path` or inside it.
template <class Visit>
void forEachWithin(const std::map<QString, QString>& places, const QString& path, Visit&& visit) {
    if (auto at = places.find(path); at != places.end())
        visit(*at);
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (auto it = places.lower_bound(folder); it != places.end() && it->first.startsWith(folder);
         ++it)
        visit(*it);
}

void eraseWithin(std::map<QString, QString>& places, const QString& path) {
    std::vector<QString> gone;
    forEachWithin(places, path, [&](const auto& kv) { gone.push_back(kv.first); });
    for (const QString& p : gone)
        places.erase(p);
}

std::optional<DiskStore::Unread> unreadOf(const std::map<QString, QString>& places,
                                          const QString& path, qint64 counted) {
    DiskStore::Unread u;
    qint64 named = 0;
    std::set<QString> reasons;
    forEachWithin(places, path, [&](const auto& kv) {
        ++named;
        reasons.insert(kv.second);
    });
    u.count = std::max(counted, named);
    if (u.count == 0)
        return std::nullopt;
    u.reasons.assign(reasons.begin(), reasons.end());
    std::sort(u.reasons.begin(), u.reasons.end(), DiskStore::plainLess);
    return u;
}

}  // namespace

namespace {

// "YYYY-MM-DDTHH:MM:SSZ", the form the analyzer writes for every entry: read without Qt's
// general date parser, which costs microseconds a call and a large folder has one per row.
std::optional<QDateTime> parseUtcDate(const std::string& t) {
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z')
        return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const QDate date(field(0, 4), field(5, 2), field(8, 2));
    const int h = field(11, 2), m = field(14, 2), sec = field(17, 2);
    // Leap seconds and out-of-range fields go to the general parser, which judges them.
    if (!date.isValid() || !QTime::isValid(h, m, sec))
        return std::nullopt;
    return QDateTime(date, QTime(h, m, sec), Qt::UTC);
}

}  // namespace

std::optional<QDateTime> DiskStore::parseDate(const std::string& text) {
    if (auto fast = parseUtcDate(text))
        return fast;
    // Full date, "T", time with colons, then "Z" or an offset; no fractional seconds.
    const QString s = fromStd(text);
    if (s.size() < 20 || s[10] != QLatin1Char('T') || s.contains(QLatin1Char('.')))
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

namespace {

// The text of `whole` from `from` on, sharing its characters rather than copying them. A tail
// ends where its text ends, so it is terminated as every QString is; a change to either detaches
// it as usual.
QString sharedTail(const QString& whole, qsizetype from) {
    QString::DataPointer tail = whole.data_ptr();
    tail.ptr += from;
    tail.size -= from;
    return QString(std::move(tail));
}

// Whether the entry's name is its path's last component, as the analyzer reports every file.
bool nameEndsPath(const std::string& path, const std::string& name) {
    return !name.empty() && path.size() > name.size() && name.find('/') == std::string::npos &&
           path[path.size() - name.size() - 1] == '/' &&
           path.compare(path.size() - name.size(), name.size(), name) == 0;
}

// Every field of the node but its parent.
DiskStore::Node diskNodeBesidesParent(const EngineEvent::Entry& e) {
    DiskStore::Node n;
    n.path = fromStd(e.path);
    // A large folder has a node per entry: its name is held once, as the end of its path.
    n.name = nameEndsPath(e.path, e.name)
                 ? sharedTail(n.path, n.path.lastIndexOf(QLatin1Char('/')) + 1)
                 : fromStd(e.name);
    n.bytes = e.bytes;
    n.state = DiskStore::sizeStateOf(e.state);
    n.isDir = e.isDir;
    n.provisional = e.provisional;
    n.cleanable = e.cleanable.value_or(false);
    n.mount = e.mount.value_or(false);
    if (e.lastAccess)
        n.lastAccess = DiskStore::parseDate(*e.lastAccess);
    n.unread = e.skipped.value_or(0);
    return n;
}

}  // namespace

std::optional<DiskStore::Unread> DiskStore::unreadBelow(const Node& node) const {
    return unreadOf(browseUnread_, node.path, node.unread);
}

std::optional<DiskStore::Unread> DiskStore::unreadBelow(const OverviewRow& row) const {
    return unreadOf(overviewUnread_, row.path, row.unread);
}

DiskStore::Node DiskStore::nodeFrom(const EngineEvent::Entry& e) {
    Node n = diskNodeBesidesParent(e);
    if (e.parent)
        n.parent = fromStd(*e.parent);
    return n;
}

const DiskStore::Stored* DiskStore::stored(const QString& path) const {
    const auto it = slotOf_.constFind(PathKey(path));
    return it == slotOf_.cend() ? nullptr : &slots_[*it];
}

const DiskStore::Node* DiskStore::node(const QString& path) const {
    const Stored* s = stored(path);
    return s ? s->node.get() : nullptr;
}

void DiskStore::open(const QString& path) {
    if (const Node* n = node(path); n && !n->isDir)
        return;
    if (base_.isEmpty() || !path.startsWith(base_))
        set(base_, path);
    set(root_, path);
    set(search_, QString());
    set(highlighted_, std::optional<QString>());
    set(largeFiles_, {});
    scan(path);
    notify();
}

void DiskStore::goUp() {
    if (root_.isEmpty() || root_ == base_)
        return;
    const QString up = parentOf(root_);
    open(up.size() < base_.size() ? base_ : up);
}

void DiskStore::rescan() {
    if (mode_ == Mode::browse && !root_.isEmpty()) {
        scan(root_, true);
        notify();
    } else {
        runOverview(true);
    }
}

void DiskStore::cancelTask() {
    task_.reset();  // interrupts the engine; a destroyed run reports nothing more
}

void DiskStore::scan(const QString& path, bool fresh) {
    cancelTask();
    set(scanning_, true);
    set(scanFailed_, false);
    set(scanPartial_, false);
    set(scannedFiles_, qint64(0));
    set(scannedBytes_, qint64(0));
    fresh_.clear();
    lastList_ = nullptr;
    filed_ = 0;
    ++scans_;
    scanLarge_.clear();
    lastBump_.reset();
    // This scan names again what it cannot read inside the folder.
    eraseWithin(browseUnread_, path);

    task_ = engine_.run(QStringLiteral("analyze"),
                        {QStringLiteral("--depth"), QString::number(depth_), path},
                        freshEnvironment(fresh));
    EngineRun* run = task_.get();
    connect(run, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch) {
            if (const auto* skipped = e.get<EngineEvent::Skipped>()) {
                browseUnread_[fromStd(skipped->path)] = fromStd(skipped->reason);
            } else if (const auto* summary = e.get<EngineEvent::Summary>()) {
                set(scanPartial_, summary->partial);
                set(scannedBytes_, qint64(summary->bytes));
                set(scannedFiles_, qint64(summary->items));
            } else if (const auto* progress = e.get<EngineEvent::Progress>()) {
                set(scannedFiles_, qint64(progress->done));
                if (progress->bytes)
                    set(scannedBytes_, qint64(*progress->bytes));
            } else if (const auto* entry = e.get<EngineEvent::Entry>()) {
                if (entry->list == "tree")
                    upsert(*entry, fresh_);
                else if (entry->list == "large")
                    scanLarge_.push_back(nodeFrom(*entry));
            }
            const QDateTime now = clock_.now();
            if (dueAfter(lastBump_, now, republishIntervalMs(filed_))) {
                bumpVersion();
                lastBump_ = now;
            }
        }
        notify();
    });
    connect(run, &EngineRun::finished, this, [this, path](const std::optional<EngineError>& error) {
        finishScan(path, error.has_value());
        task_.release()->deleteLater();
        notify();
    });
}

void DiskStore::upsert(const EngineEvent::Entry& entry, std::set<QString>& fresh) {
    Node n = diskNodeBesidesParent(entry);
    quint32& slotRef = slotOf_[PathKey(n.path)];
    if (slotRef == 0) {
        slotRef = static_cast<quint32>(slots_.size());
        slots_.emplace_back();
    }
    const quint32 slot = slotRef;
    Stored& stored = slots_[slot];
    if (entry.parent) {
        // Siblings arrive together: they share one copy of their parent's path and its list.
        if (!lastList_ || *entry.parent != lastParentText_) {
            lastParentText_ = *entry.parent;
            lastParent_ = fromStd(lastParentText_);
            lastList_ = &children_[lastParent_];
            if (fresh.insert(lastParent_).second) {
                lastList_->clear();
                if (rowCache_.rows && lastParent_ == rowCache_.root)
                    dropRows();
            }
        }
        n.parent = lastParent_;
        auto& list = *lastList_;
        const bool shown = rowCache_.rows && lastParent_ == rowCache_.root;
        // A child reported again (measured after its first, provisional line) keeps its place.
        if (stored.listedIn != scans_) {
            stored.listedIn = scans_;
            stored.place = ++places_;
            list.push_back(slot);
            ++filed_;
        } else if (shown) {
            rowCache_.reported.push_back(n.path);
            // Rows nobody reads meanwhile: sorting them afresh is cheaper than the merge.
            if (rowCache_.reported.size() > list.size())
                dropRows();
        }
    } else if (rowCache_.rows && stored.node && stored.node->parent &&
               *stored.node->parent == rowCache_.root) {
        rowCache_.reported.push_back(n.path);
    }
    stored.node = std::make_shared<const Node>(std::move(n));
}

bool DiskStore::subtreeHasGaps(const QString& path) const {
    auto it = children_.find(path);
    if (it == children_.end())
        return false;
    for (quint32 c : it->second) {
        const Node* n = slots_[c].node.get();
        if (!n || n->state != SizeState::complete)
            return true;
    }
    return false;
}

void DiskStore::finishScan(const QString& path, bool failed) {
    // A file removed while the scan ran (by another screen or the command line) is not offered.
    std::erase_if(scanLarge_, [&](const Node& n) { return gone_(n.path); });
    set(largeFiles_, std::move(scanLarge_));
    scanLarge_.clear();
    if (!scanPartial_)
        set(scanPartial_, subtreeHasGaps(path));
    auto it = children_.find(path);
    set(scanFailed_, failed && (it == children_.end() || it->second.empty()));
    set(scanning_, false);
    bumpVersion();
}

std::vector<DiskStore::Crumb> DiskStore::crumbs() const {
    std::vector<Crumb> out;
    if (base_.isEmpty())
        return out;
    out.push_back({displayName(base_), base_});
    if (root_.size() > base_.size() && root_.startsWith(base_)) {
        const QStringList pieces =
            root_.mid(base_.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            const QString& prev = out.back().path;
            QString p =
                prev.endsWith(QLatin1Char('/')) ? prev + piece : prev + QLatin1Char('/') + piece;
            out.push_back({piece, std::move(p)});
        }
    }
    return out;
}

QString DiskStore::displayName(const QString& path) const {
    for (const Volume& v : volumes_)
        if (v.path == path)
            return v.name;
    for (const OverviewRow& r : overview_)
        if (r.path == path)
            return r.name;
    return diskLastComponent(path);
}

qint64 DiskStore::republishIntervalMs(std::size_t filed) {
    return std::max<qint64>(publishIntervalMs, static_cast<qint64>(filed / 25));
}

}  // namespace tovra::kit
