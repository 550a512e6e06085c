#include "app/kit/features/disk/DiskStore.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "platform/Mounts.h"

namespace tovra::kit {

namespace {

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// Events stream in quickly; the screen is told about the tree at most this often.
constexpr qint64 publishIntervalMs = 150;

bool dueAfter(const std::optional<QDateTime>& last, const QDateTime& now,
              qint64 intervalMs = publishIntervalMs) {
    return !last || last->msecsTo(now) > intervalMs;
}

// The composed text. Characters below U+0300 are composed already (combining marks begin
// there), so a name made only of them is its own key and costs no copy.
QString plainKey(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x300)
            return s.normalized(QString::NormalizationForm_C);
    return s;
}

// A UTF-16 unit moved so that units compare as the code points they belong to: a surrogate (part
// of a code point above U+FFFF) must sort after U+E000..U+FFFF.
quint64 liftedUnit(char16_t c) {
    return c >= 0xE000 ? c - 0x800u : c >= 0xD800 ? c + 0x2000u : c;
}

// Code point order of two UTF-16 texts.
bool codePointLess(QStringView a, QStringView b) {
    const auto n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return liftedUnit(x) < liftedUnit(y);
    }
    return a.size() < b.size();
}

QString parentOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString diskLastComponent(const QString& path) {
    if (path == QLatin1String("/"))
        return path;
    const QString trimmed = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The folders whose direct sub-folders are removable or extra volumes, as the analyzer sees them.
bool isVolumeParent(const QString& folder, const QString& user) {
    if (folder == QLatin1String("/Volumes") || folder == QLatin1String("/media") ||
        folder == QLatin1String("/mnt"))
        return true;
    return !user.isEmpty() && (folder == QLatin1String("/media/") + user ||
                               folder == QLatin1String("/run/media/") + user);
}

// File names as a file manager sorts them: case-insensitive, in the user's language, with runs
// of digits compared by their value (file2 before file10). Qt's collator does not compare
// numbers on every build, so the digit runs are split off here.
int compareNames(const QCollator& collator, const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i].isDigit(), db = b[j].isDigit();
        qsizetype ei = i, ej = j;
        while (ei < a.size() && a[ei].isDigit() == da)
            ++ei;
        while (ej < b.size() && b[ej].isDigit() == db)
            ++ej;
        QStringView ca = QStringView(a).mid(i, ei - i), cb = QStringView(b).mid(j, ej - j);
        int c = 0;
        if (da && db) {
            while (ca.size() > 1 && ca.front() == u'0')
                ca = ca.mid(1);
            while (cb.size() > 1 && cb.front() == u'0')
                cb = cb.mid(1);
            c = ca.size() != cb.size() ? (ca.size() < cb.size() ? -1 : 1) : ca.compare(cb);
        } else {
            c = collator.compare(ca, cb);
        }
        if (c != 0)
            return c;
        i = ei;
        j = ej;
    }
    return (a.size() - i) == (b.size() - j) ? 0 : (i == a.size() ? -1 : 1);
}

}  // namespace

QString DiskStore::rawValue(Sort s) {
    switch (s) {
        case Sort::size:
            return QStringLiteral("size");
        case Sort::name:
            return QStringLiteral("name");
        case Sort::lastAccess:
            return QStringLiteral("lastAccess");
    }
    return {};
}

QString DiskStore::rawValue(Tab t) {
    return t == Tab::folders ? QStringLiteral("folders") : QStringLiteral("largest");
}

std::optional<DiskStore::Sort> DiskStore::sortFromRaw(const QString& raw) {
    for (Sort s : allSorts)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

std::optional<DiskStore::Tab> DiskStore::tabFromRaw(const QString& raw) {
    for (Tab t : allTabs)
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

DiskStore::SizeState DiskStore::sizeStateOf(const std::string& word) {
    if (word == "partial")
        return SizeState::partial;
    if (word == "unavailable")
        return SizeState::unavailable;
    return SizeState::complete;
}

qint64 DiskStore::Node::weight() const {
    if (state == SizeState::unavailable || !bytes || *bytes <= 0)
        return 0;
    return *bytes;
}

bool DiskStore::Node::isMeasured() const {
    return !provisional && state != SizeState::unavailable && bytes.has_value();
}

DiskStore::DiskStore(EngineRunning& engine, const Clock& clock, VolumeSource volumeInfo, int depth,
                     QObject* parent)
    : QObject(parent),
      engine_(engine),
      clock_(clock),
      volumeInfo_(std::move(volumeInfo)),
      depth_(depth) {}

DiskStore::~DiskStore() = default;

void DiskStore::notify() {
    if (takeChanges())
        emit changed();
}

// ---- Volumes ---------------------------------------------------------------------------------

std::vector<DiskStore::Volume> DiskStore::systemVolumes() {
    const auto mounts = platform::readMounts();
    if (!mounts)
        return {};
    const VolumeProbe probe = [](const QString& point) -> std::optional<VolumeFacts> {
        QStorageInfo info(point);
        if (!info.isValid() || !info.isReady())
            return std::nullopt;
        VolumeFacts facts;
        facts.label = info.name();
        facts.total = info.bytesTotal();
        if (info.bytesAvailable() >= 0)
            facts.available = info.bytesAvailable();
        if (info.bytesFree() >= 0)
            facts.free = info.bytesFree();
        return facts;
    };
    return volumesFrom(*mounts, probe, qEnvironmentVariable("USER"));
}

std::vector<DiskStore::Volume> DiskStore::volumesFrom(const std::vector<platform::Mount>& mounts,
                                                      const VolumeProbe& probe,
                                                      const QString& user) {
    std::vector<Volume> out;
    std::set<QString> seen;
    for (const auto& m : mounts) {
        const QString point = QString::fromStdString(m.mountPoint);
        const bool isRoot = point == QLatin1String("/");
        // The root file system is the startup volume whatever backs it (an overlay, a network
        // root). Others: the analyzer's rules, a writable file system of a local device mounted
        // directly in a folder of volumes.
        if (!isRoot) {
            if (m.readOnly || m.source.rfind("/dev/", 0) != 0)
                continue;
            if (QDir::cleanPath(point) != point || !isVolumeParent(parentOf(point), user))
                continue;
        }
        // A point mounted over again is one volume: the first line of the table.
        if (!seen.insert(point).second)
            continue;
        const auto facts = probe(point);
        if (!facts || facts->total < 1)
            continue;
        Volume v;
        v.path = point;
        v.isInternal = isRoot;
        // Without a label, the last component of the mount path ("/" for the root).
        v.name = facts->label.isEmpty() ? diskLastComponent(point) : facts->label;
        v.total = facts->total;
        v.free = std::max<qint64>(0, facts->available.value_or(facts->free.value_or(0)));
        out.push_back(std::move(v));
    }
    sortVolumes(out);
    return out;
}

void DiskStore::refreshVolumes() {
    set(volumes_, volumeInfo_ ? volumeInfo_() : std::vector<Volume>{});
    if (volume_) {
        for (const Volume& v : volumes_)
            if (v.path == volume_->path) {
                set(volume_, std::optional<Volume>(v));
                notify();
                return;
            }
    }
    std::optional<Volume> pick;
    for (const Volume& v : volumes_)
        if (v.isInternal) {
            pick = v;
            break;
        }
    if (!pick && !volumes_.empty())
        pick = volumes_.front();
    set(volume_, pick);
    notify();
}

std::vector<DiskStore::Volume> DiskStore::externalVolumes() const {
    std::vector<Volume> out;
    for (const Volume& v : volumes_)
        if (!v.isInternal)
            out.push_back(v);
    return out;
}

// ---- Modes -----------------------------------------------------------------------------------

void DiskStore::setTab(Tab tab) {
    set(tab_, tab);
    notify();
}

void DiskStore::setSort(Sort sort) {
    set(sort_, sort);
    notify();
}

void DiskStore::setSearch(const QString& search) {
    set(search_, search);
    notify();
}

void DiskStore::setHighlighted(std::optional<QString> path) {
    set(highlighted_, std::move(path));
    notify();
}

namespace {

// What a rescan asks of the engine: every size measured now.
EngineEnvironment freshEnvironment(bool fresh) {
    if (!fresh)
        return {};
    return {{QStringLiteral("TOVRA_ANALYZE_FRESH"), QStringLiteral("1")}};
}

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

void DiskStore::start() {
    refreshVolumes();
    if (!overviewLoaded_ && !overviewLoading_)
        loadOverview();
}

void DiskStore::loadOverview() {
    runOverview(false);
}

void DiskStore::runOverview(bool fresh) {
    overviewTask_.reset();  // interrupts the previous overview run; it reports nothing more
    set(overviewLoading_, true);
    set(overviewFailed_, false);
    overviewTable_.clear();
    overviewOrder_.clear();
    overviewSummaryPartial_ = false;
    lastOverviewPublish_.reset();

    overviewUnread_.clear();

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
                if (!overviewTable_.count(row.path))
                    overviewOrder_.push_back(row.path);
                overviewTable_[row.path] = std::move(row);
                const QDateTime now = clock_.now();
                if (dueAfter(lastOverviewPublish_, now)) {
                    publishOverview();
                    lastOverviewPublish_ = now;
                }
            } else if (const auto* summary = e.get<EngineEvent::Summary>()) {
                overviewSummaryPartial_ = summary->partial;
            }
        }
        notify();
    });
    connect(run, &EngineRun::finished, this, [this](const std::optional<EngineError>& error) {
        finishOverview(error.has_value());
        overviewTask_.release()->deleteLater();
        notify();
    });
    notify();
}

void DiskStore::publishOverview() {
    std::vector<OverviewRow> rows;
    rows.reserve(overviewOrder_.size());
    for (const QString& p : overviewOrder_)
        rows.push_back(overviewTable_.at(p));
    set(overview_, std::move(rows));
}

void DiskStore::finishOverview(bool failed) {
    if (failed)
        set(overviewFailed_, overviewTable_.empty());
    publishOverview();
    bool partial = overviewSummaryPartial_;
    for (const OverviewRow& r : overview_)
        partial = partial || r.state != SizeState::complete;
    set(overviewPartial_, partial);
    set(overviewLoading_, false);
    set(overviewLoaded_, true);
}

void DiskStore::showOverview() {
    cancelTask();
    set(scanning_, false);
    set(mode_, Mode::overview);
    set(checked_, {});
    set(highlighted_, std::optional<QString>());
    for (const Volume& v : volumes_)
        if (v.isInternal) {
            set(volume_, std::optional<Volume>(v));
            break;
        }
    if (!overviewLoaded_ && !overviewLoading_)
        loadOverview();
    notify();
}

void DiskStore::browse(const QString& path) {
    set(base_, path);
    set(mode_, Mode::browse);
    set(tab_, Tab::folders);
    open(path);
    notify();
}

void DiskStore::select(const Volume& volume) {
    set(volume_, std::optional<Volume>(volume));
    if (volume.isInternal)
        showOverview();
    else
        browse(volume.path);
    notify();
}

// ---- Overview rows ---------------------------------------------------------------------------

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
        const bool empty =
            r.bytes && *r.bytes == 0 && r.state == SizeState::complete && !r.provisional;
        if (!empty)
            out.push_back(r);
    }
    return out;
}

std::vector<DiskStore::OverviewRow> DiskStore::overviewRoots() const {
    std::vector<OverviewRow> out;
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

// ---- Browse ----------------------------------------------------------------------------------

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

// ---- Orders ----------------------------------------------------------------------------------

bool DiskStore::plainLess(const QString& a, const QString& b) {
    return codePointLess(plainKey(a), plainKey(b));
}

void DiskStore::sortRows(std::vector<Node>& rows, Sort sort) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    switch (sort) {
        case Sort::size: {
            std::vector<QString> keys;
            keys.reserve(rows.size());
            for (const Node& n : rows)
                keys.push_back(plainKey(n.name));
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const qint64 wa = rows[a].weight(), wb = rows[b].weight();
                if (wa != wb)
                    return wa > wb;
                return codePointLess(keys[a], keys[b]);
            });
            break;
        }
        case Sort::name: {
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return compareNames(collator, rows[a].name, rows[b].name) < 0;
            });
            break;
        }
        case Sort::lastAccess:
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const auto& da = rows[a].lastAccess;
                const auto& db = rows[b].lastAccess;
                if (!da)
                    return false;
                if (!db)
                    return true;
                return *da < *db;
            });
            break;
    }
    std::vector<Node> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

void DiskStore::sortVolumes(std::vector<Volume>& volumes) {
    std::stable_sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) {
        if (a.isInternal != b.isInternal)
            return a.isInternal;
        return plainLess(a.name, b.name);
    });
}

void DiskStore::sortInsights(std::vector<OverviewRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const OverviewRow& a, const OverviewRow& b) {
        return a.bytes.value_or(-1) > b.bytes.value_or(-1);
    });
}

// ---- Rows and treemap ------------------------------------------------------------------------

namespace {

// A measured empty file or folder is not shown; a mount point is, whatever it measures.
bool shownInFolder(const DiskStore::Node& n) {
    return n.provisional || n.state == DiskStore::SizeState::unavailable || !n.bytes ||
           *n.bytes != 0 || n.mount;
}

// The search text as rows are matched with it: spaces and tabs trimmed (a line break typed into
// the field is kept), lower case.
QString diskQuery(QString query) {
    while (!query.isEmpty() && (query.front() == u' ' || query.front() == u'\t'))
        query.remove(0, 1);
    while (!query.isEmpty() && (query.back() == u' ' || query.back() == u'\t'))
        query.chop(1);
    return query.toLower();
}

// The browse orders as one strict test of two rows, as sortRows() applies them; rows it does not
// tell apart are left to the caller.
class DiskRowOrder {
  public:
    explicit DiskRowOrder(DiskStore::Sort sort) : sort_(sort) {
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
    }
    bool before(const DiskStore::Node& a, const DiskStore::Node& b) const {
        switch (sort_) {
            case DiskStore::Sort::size: {
                const qint64 wa = a.weight(), wb = b.weight();
                if (wa != wb)
                    return wa > wb;
                return codePointLess(plainKey(a.name), plainKey(b.name));
            }
            case DiskStore::Sort::name:
                return compareNames(collator_, a.name, b.name) < 0;
            case DiskStore::Sort::lastAccess:
                if (!a.lastAccess)
                    return false;
                if (!b.lastAccess)
                    return true;
                return *a.lastAccess < *b.lastAccess;
        }
        return false;
    }

  private:
    DiskStore::Sort sort_;
    QCollator collator_;
};

// A row to be sorted: its node and its place.
struct DiskPlaced {
    const std::shared_ptr<const DiskStore::Node>* node;
    quint32 place;
};

// What the size order compares of a row, side by side in one array: the weight and the first
// code units of the composed name decide almost every pair without reading the node, whose
// scattered memory would make a sort of a large folder wait on the cache at every comparison.
struct DiskSizeKey {
    static constexpr int words = 3, unitsPerWord = 4;
    qint64 weight;
    std::array<quint64, words> prefix;  // lifted units, zero after the name's end
    quint32 tie;                        // decides between rows the order does not tell apart
    quint32 at;                         // the row's index among those sorted
};

// How rows the order does not tell apart are ordered: as they stand (a folder's list), or by
// their places (rows gathered from here and there).
enum class DiskTies { asTheyStand, byPlace };

void sortPlaced(std::vector<DiskPlaced>& rows, const DiskRowOrder& order, DiskStore::Sort sort,
                DiskTies ties) {
    if (sort != DiskStore::Sort::size) {
        const auto before = [&](const DiskPlaced& a, const DiskPlaced& b) {
            return order.before(**a.node, **b.node);
        };
        if (ties == DiskTies::asTheyStand) {
            std::stable_sort(rows.begin(), rows.end(), before);
            return;
        }
        std::sort(rows.begin(), rows.end(), [&](const DiskPlaced& a, const DiskPlaced& b) {
            if (before(a, b))
                return true;
            if (before(b, a))
                return false;
            return a.place < b.place;
        });
        return;
    }
    std::vector<DiskSizeKey> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiskStore::Node& n = **rows[i].node;
        const QString name = plainKey(n.name);
        const auto at = static_cast<quint32>(i);
        DiskSizeKey k{n.weight(), {}, ties == DiskTies::byPlace ? rows[i].place : at, at};
        const auto units =
            std::min<qsizetype>(name.size(), DiskSizeKey::words * DiskSizeKey::unitsPerWord);
        for (qsizetype u = 0; u < units; ++u)
            k.prefix[u / DiskSizeKey::unitsPerWord] |=
                liftedUnit(name[u].unicode())
                << (16 * (DiskSizeKey::unitsPerWord - 1 - u % DiskSizeKey::unitsPerWord));
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end(), [&](const DiskSizeKey& a, const DiskSizeKey& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Zero stands for the end of a name and for U+0000 alike, so the names decide.
        const QString& na = (**rows[a.at].node).name;
        const QString& nb = (**rows[b.at].node).name;
        if (codePointLess(plainKey(na), plainKey(nb)))
            return true;
        if (codePointLess(plainKey(nb), plainKey(na)))
            return false;
        return a.tie < b.tie;
    });
    std::vector<DiskPlaced> sorted;
    sorted.reserve(rows.size());
    for (const DiskSizeKey& k : keys)
        sorted.push_back(rows[k.at]);
    rows = std::move(sorted);
}

}  // namespace

template <class Visit>
void DiskStore::visitChildren(const QString& path, Visit&& visit) const {
    auto it = children_.find(path);
    if (it == children_.end())
        return;
    for (quint32 c : it->second)
        if (const Stored* s = shownSlot(c))
            visit(*s);
}

const DiskStore::Stored* DiskStore::shownSlot(quint32 slot) const {
    const Stored& s = slots_[slot];
    return s.node && shownInFolder(*s.node) ? &s : nullptr;
}

std::vector<DiskStore::Node> DiskStore::childrenOf(const QString& path) const {
    std::vector<Node> out;
    if (auto it = children_.find(path); it != children_.end())
        out.reserve(it->second.size());
    visitChildren(path, [&](const Stored& s) { out.push_back(*s.node); });
    return out;
}

std::vector<DiskStore::Node> DiskStore::rows() const {
    std::vector<Node> out;
    const auto shared = sharedRows();
    out.reserve(shared->size());
    for (const auto& n : *shared)
        out.push_back(*n);
    return out;
}

std::shared_ptr<const DiskStore::RowList> DiskStore::sharedRows() const {
    const QString query = diskQuery(search_);
    const auto matches = [&](const Node& n) {
        return query.isEmpty() || n.name.toLower().contains(query);
    };
    if (tab_ == Tab::largest) {
        std::vector<Node> large;
        std::copy_if(largeFiles_.begin(), largeFiles_.end(), std::back_inserter(large), matches);
        sortRows(large, sort_);
        RowList out;
        for (Node& n : large)
            out.push_back(std::make_shared<const Node>(std::move(n)));
        return std::make_shared<const RowList>(std::move(out));
    }

    RowCache& c = rowCache_;
    const auto list = children_.find(root_);
    const std::size_t filed = list == children_.end() ? 0 : list->second.size();
    if (c.root != root_ || c.sort != sort_ || c.query != query || filed < c.filed)
        dropRows();
    if (c.rows && c.filed == filed && c.reported.empty())
        return c.rows;

    using Placed = DiskPlaced;
    const DiskRowOrder order(sort_);
    RowList rows;
    std::vector<quint32> places;
    const auto take = [&](const std::shared_ptr<const Node>& n, quint32 place) {
        rows.push_back(n);
        places.push_back(place);
    };
    if (!c.rows) {
        // The folder's children in their list order, sorted stably.
        std::vector<Placed> all;
        visitChildren(root_, [&](const Stored& s) {
            if (matches(*s.node))
                all.push_back({&s.node, s.place});
        });
        sortPlaced(all, order, sort_, DiskTies::asTheyStand);
        rows.reserve(all.size());
        places.reserve(all.size());
        for (const Placed& p : all)
            take(*p.node, p.place);
    } else {
        // Only what changed since the last reading is sorted, then merged into the kept rows. A
        // place tells equal rows apart as the list order does, so the result is the full sort's.
        const auto placedBefore = [&](const Node& a, quint32 pa, const Node& b, quint32 pb) {
            if (order.before(a, b))
                return true;
            if (order.before(b, a))
                return false;
            return pa < pb;
        };
        const std::unordered_set<QString> again(c.reported.begin(), c.reported.end());
        std::vector<Placed> added;
        const auto add = [&](const Stored& s) {
            if (s.node && shownInFolder(*s.node) && matches(*s.node))
                added.push_back({&s.node, s.place});
        };
        for (const QString& p : again)
            if (const Stored* s = stored(p); s && s->place <= c.lastPlace)
                add(*s);
        for (std::size_t i = c.filed; i < filed; ++i)
            add(slots_[list->second[i]]);
        sortPlaced(added, order, sort_, DiskTies::byPlace);
        const RowList& old = *c.rows;
        rows.reserve(old.size() + added.size());
        places.reserve(old.size() + added.size());
        std::size_t i = 0, j = 0;
        for (;;) {
            while (i < old.size() && !again.empty() && again.count(old[i]->path))
                ++i;
            const bool haveOld = i < old.size(), haveNew = j < added.size();
            if (!haveOld && !haveNew)
                break;
            if (haveOld && (!haveNew ||
                            !placedBefore(**added[j].node, added[j].place, *old[i], c.places[i]))) {
                take(old[i], c.places[i]);
                ++i;
            } else {
                take(*added[j].node, added[j].place);
                ++j;
            }
        }
    }
    c.root = root_;
    c.sort = sort_;
    c.query = query;
    c.rows = std::make_shared<const RowList>(std::move(rows));
    c.places = std::move(places);
    c.filed = filed;
    c.lastPlace = places_;
    c.reported.clear();
    return c.rows;
}

qint64 DiskStore::rowsMax() const {
    qint64 best = 0;
    for (const auto& n : *sharedRows())
        best = std::max(best, n->weight());
    return best;
}

ui::TreemapNode DiskStore::treemap(int levels,
                                   const std::function<QString(const Node&)>& detail) const {
    std::function<std::vector<ui::TreemapNode>(const QString&, int)> build =
        [&](const QString& path, int level) {
            std::vector<ui::TreemapNode> out;
            if (level > levels)
                return out;
            if (auto it = children_.find(path); it != children_.end())
                out.reserve(it->second.size());
            // The nodes are read in place: a copy of each would cost a large folder as much as
            // the tree itself.
            visitChildren(path, [&](const Stored& s) {
                const Node& n = *s.node;
                if (n.weight() <= 0)
                    return;
                std::vector<ui::TreemapNode> kids;
                if (n.isDir)
                    kids = build(n.path, level + 1);
                double sum = 0;
                for (const auto& k : kids)
                    sum += k.value;
                const double own = static_cast<double>(n.weight());
                out.emplace_back(n.path, n.name, own > sum ? own : sum,
                                 detail ? std::optional<QString>(detail(n)) : std::nullopt,
                                 n.cleanable, n.isDir && !n.mount, std::move(kids));
            });
            return out;
        };
    std::vector<ui::TreemapNode> first = build(root_, 1);
    double total = 0;
    for (const auto& k : first)
        total += k.value;
    return ui::TreemapNode(root_, displayName(root_), total, std::nullopt, false, std::nullopt,
                           std::move(first));
}

// ---- Selection and the Trash -----------------------------------------------------------------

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

void DiskStore::waitUntilIdle() {
    const auto spin = [] { awaitEvents(10); };
    const int awaited = overviewRuns_;
    while (overviewTask_ && overviewRuns_ == awaited)
        spin();
    while (task_ || trashTask_)
        spin();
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
