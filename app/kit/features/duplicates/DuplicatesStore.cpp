#include "app/kit/features/duplicates/DuplicatesStore.h"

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
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/NameOrder.h"
#include "base/AtomicFile.h"
#include "platform/Reflink.h"

namespace tovra::kit {

namespace {

constexpr const char* kFoldersKey = "duplicates.folders";
constexpr const char* kOriginalsKey = "duplicates.originals";
constexpr double kMaxScanAge = 900.0;
constexpr const char* kSelectedPlanName = "duplicates-selected.json";

QStringList readList(QSettings& defaults, const char* key) {
    const QVariant v = defaults.value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& e : v.toList()) {
            if (e.typeId() != QMetaType::QString)
                return {};
            out << e.toString();
        }
        return out;
    }
    // A single string read back from a file of defaults is a one-element list.
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
        return {v.toString()};
    return {};
}

bool containsCanonical(const QStringList& list, const QString& path) {
    const QString key = path.normalized(QString::NormalizationForm_C);
    return std::any_of(list.begin(), list.end(), [&](const QString& e) {
        return e.normalized(QString::NormalizationForm_C) == key;
    });
}

void removeCanonical(QStringList& list, const QString& path) {
    const QString key = path.normalized(QString::NormalizationForm_C);
    list.removeIf(
        [&](const QString& e) { return e.normalized(QString::NormalizationForm_C) == key; });
}

// Internet date-times with a zone and without fractional seconds, the form the engine writes.
std::optional<QDateTime> parseModified(const std::optional<std::string>& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!text)
        return std::nullopt;
    const QString s = QString::fromStdString(*text);
    if (!form.match(s).hasMatch())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

DuplicatesStore::SkippedPath skippedPathFrom(const EngineEvent::Skipped& s) {
    const bool busy = s.reason.rfind("busy:", 0) == 0;
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), s.path,
            busy ? std::string("in_use") : s.reason, s.detail};
}

const DuplicatesStore::Member* memberWithKey(const DuplicatesStore::Group& g,
                                             const std::string& key) {
    for (const auto& m : g.members)
        if (m.key == key)
            return &m;
    return nullptr;
}

}  // namespace

qint64 DuplicatesStore::sizeFloor(Kind kind) {
    return kind == Kind::files ? 1'000'000 : 50'000;
}

QString DuplicatesStore::rawValue(Kind kind) {
    return kind == Kind::images ? QStringLiteral("images") : QStringLiteral("files");
}

std::optional<DuplicatesStore::Kind> DuplicatesStore::kindFromRaw(const QString& raw) {
    if (raw == QLatin1String("files"))
        return Kind::files;
    if (raw == QLatin1String("images"))
        return Kind::images;
    return std::nullopt;
}

std::string DuplicatesStore::canonical(const std::string& text) {
    // Most paths are plain ASCII, which has one spelling only.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return text;
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

bool DuplicatesStore::inLibrary(const std::string& path) {
    static const char* const suffixes[] = {
        ".photoslibrary", ".migratedphotolibrary", ".aplibrary", ".musiclibrary",
        ".tvlibrary",     ".imovielibrary",        ".fcpbundle", ".lrlibrary",
        ".lrdata"};
    QStringList parts = QString::fromStdString(path).split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeLast();  // the file's own name is not a library
    for (const QString& part : parts) {
        const QString lower = part.toLower();
        for (const char* s : suffixes)
            if (lower.endsWith(QLatin1String(s)))
                return true;
    }
    return false;
}

std::optional<std::string> DuplicatesStore::volumeCloneRefusal(const std::string& path,
                                                               const std::string& keptPath) {
    struct stat a {
    }, b{};
    if (::stat(path.c_str(), &a) != 0 || ::stat(keptPath.c_str(), &b) != 0)
        return std::string("unreadable");
    if (a.st_dev != b.st_dev)
        return std::string("not_same_volume");
    const std::string dir =
        QFileInfo(QString::fromStdString(keptPath)).absolutePath().toStdString();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string("unreadable");
    const bool can = platform::systemReflinks().volumeCanClone(fd);
    ::close(fd);
    if (!can)
        return std::string("no_clones");
    return std::nullopt;
}

DuplicatesStore::DuplicatesStore(EngineRunning& engine, QString plansDirectory, QString home,
                                 QSettings& defaults, const Clock& clock, CloneCheck cloneCheck,
                                 QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      home_(std::move(home)),
      defaults_(defaults),
      clock_(clock),
      cloneCheck_(cloneCheck ? std::move(cloneCheck) : CloneCheck(&volumeCloneRefusal)) {
    folders_ = readList(defaults_, kFoldersKey);
    originals_ = readList(defaults_, kOriginalsKey);
}

DuplicatesStore::~DuplicatesStore() = default;

void DuplicatesStore::notify() {
    if (takeChanges())
        emit changed();
}

// ---- derived values ---------------------------------------------------------------------------

bool DuplicatesStore::isBusy() const {
    return phase_.kind == Phase::scanning || phase_.kind == Phase::applying;
}

const std::string* DuplicatesStore::keptKey(const Group& group) const {
    if (!keepOverride_.empty()) {
        if (auto o = keepOverride_.find(canonical(group.id)); o != keepOverride_.end())
            return &o->second;
    }
    if (group.members.empty())
        return nullptr;
    for (const auto& m : group.members)
        if (m.engineKeep)
            return &m.key;
    return &group.members.front().key;
}

std::optional<std::string> DuplicatesStore::keepPath(const Group& group) const {
    if (const std::string* k = keptKey(group))
        return *k;
    return std::nullopt;
}

bool DuplicatesStore::isKept(const Member& member, const Group& group) const {
    const std::string* k = keptKey(group);
    return k && *k == member.key;
}

bool DuplicatesStore::isRemovable(const Member& member, const Group& group) const {
    if (member.inLibrary)
        return false;
    const std::string* k = keptKey(group);
    return !k || *k != member.key;
}

bool DuplicatesStore::isSelected(const Member& member) const {
    return selected_.count(member.key) > 0;
}

qint64 DuplicatesStore::possibleBytes(const Group& group) const {
    const std::string* k = keptKey(group);
    qint64 sum = 0;
    for (const auto& m : group.members)
        if (!m.inLibrary && (!k || *k != m.key))
            sum += m.bytes;
    return sum;
}

qint64 DuplicatesStore::foundBytes() const {
    qint64 sum = 0;
    for (const auto& g : groups_)
        sum += possibleBytes(g);
    return sum;
}

qint64 DuplicatesStore::copyCount() const {
    qint64 n = 0;
    for (const auto& g : groups_)
        n += static_cast<qint64>(g.members.size()) - 1;
    return n;
}

std::vector<DuplicatesStore::Group> DuplicatesStore::sortedGroups() const {
    std::vector<Group> out;
    out.reserve(groups_.size());
    for (size_t i : sortedOrder())
        out.push_back(groups_[i]);
    return out;
}

std::vector<size_t> DuplicatesStore::sortedOrder() const {
    std::vector<qint64> possible(groups_.size());
    for (size_t i = 0; i < groups_.size(); ++i)
        possible[i] = possibleBytes(groups_[i]);
    std::vector<size_t> order(groups_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return possible[a] > possible[b]; });
    // Names decide only among equal sizes: each run of those is ordered by name on its own,
    // so the names of groups with a size of their own are never read.
    for (auto run = order.begin(); run != order.end();) {
        auto next =
            std::find_if(run, order.end(), [&](size_t i) { return possible[i] != possible[*run]; });
        if (next - run > 1) {
            std::vector<std::pair<QString, size_t>> named;
            named.reserve(size_t(next - run));
            for (auto i = run; i != next; ++i)
                named.emplace_back(QString::fromStdString(groups_[*i].name()), *i);
            std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
                return compareNames(a.first, b.first) < 0;
            });
            for (size_t k = 0; k < named.size(); ++k)
                run[std::ptrdiff_t(k)] = named[k].second;
        }
        run = next;
    }
    return order;
}

void DuplicatesStore::forEachSelected(
    const std::function<bool(const Member&, const Group&, const Member* kept)>& visit) const {
    if (selected_.empty())
        return;
    std::vector<const std::string*> keptOf(groups_.size());
    // A path the engine listed in two groups is the kept copy of one of them or removed once.
    std::unordered_set<std::string_view> kept;
    for (size_t i = 0; i < groups_.size(); ++i)
        if ((keptOf[i] = keptKey(groups_[i])))
            kept.insert(*keptOf[i]);
    std::unordered_set<std::string_view> taken;
    for (size_t i : sortedOrder()) {
        const Group& g = groups_[i];
        const std::string* k = keptOf[i];
        const Member* keptMember = k ? memberWithKey(g, *k) : nullptr;
        for (const auto& m : g.members) {
            if (m.inLibrary || (k && *k == m.key) || !selected_.count(m.key))
                continue;
            if (kept.count(m.key) || !taken.insert(m.key).second)
                continue;
            if (!visit(m, g, keptMember))
                return;
        }
    }
}

std::vector<DuplicatesStore::Member> DuplicatesStore::selectedMembers() const {
    std::vector<Member> out;
    forEachSelected([&](const Member& m, const Group&, const Member*) {
        out.push_back(m);
        return true;
    });
    return out;
}

qint64 DuplicatesStore::selectedBytes() const {
    qint64 sum = 0;
    forEachSelected([&](const Member& m, const Group&, const Member*) {
        sum += m.bytes;
        return true;
    });
    return sum;
}

qint64 DuplicatesStore::selectedBytes(const Group& group) const {
    qint64 sum = 0;
    for (const auto& m : group.members)
        if (isSelected(m) && isRemovable(m, group))
            sum += m.bytes;
    return sum;
}

std::optional<double> DuplicatesStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    return static_cast<double>(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool DuplicatesStore::isExpired() const {
    const auto age = resultsAge();
    return age && *age > kMaxScanAge;
}

bool DuplicatesStore::canApply() const {
    if (phase_.kind != Phase::results || selected_.empty() || isExpired())
        return false;
    bool any = false;
    forEachSelected([&](const Member&, const Group&, const Member*) {
        any = true;
        return false;
    });
    return any;
}

std::optional<std::string> DuplicatesStore::cloneRefusal() const {
    return selectionFigures().cloneRefusal;
}

DuplicatesStore::SelectionFigures DuplicatesStore::selectionFigures() const {
    SelectionFigures f;
    const bool live = phase_.kind == Phase::results && !isExpired();
    const bool files = kind_ == Kind::files;
    ensureTallies();
    if (sharedPaths_) {
        forEachSelected([&](const Member& m, const Group&, const Member* kept) {
            ++f.count;
            f.bytes += m.bytes;
            // The first copy that cannot be cloned decides; the rest are only counted.
            if (live && files && !f.cloneRefusal)
                f.cloneRefusal = kept ? cloneCheck_(m.path, kept->path) : std::string("unreadable");
            return true;
        });
    } else if (!selected_.empty()) {
        for (const Tally& t : tallies_) {
            f.count += t.picked;
            f.bytes += t.pickedBytes;
        }
        if (live && files && f.count > 0) {
            // The volume answers are read anew each time (files move); only the lookups of
            // groups ticked whole or not at all are saved.
            for (size_t i : sortedOrder()) {
                const Tally& t = tallies_[i];
                if (t.picked == 0)
                    continue;
                const Group& g = groups_[i];
                const std::string* k = keptKey(g);
                const Member* kept = k ? memberWithKey(g, *k) : nullptr;
                for (const auto& m : g.members) {
                    if (m.inLibrary || (k && *k == m.key))
                        continue;
                    if (t.picked != t.removable && !selected_.count(m.key))
                        continue;
                    f.cloneRefusal =
                        kept ? cloneCheck_(m.path, kept->path) : std::string("unreadable");
                    if (f.cloneRefusal)
                        break;
                }
                if (f.cloneRefusal)
                    break;
            }
        }
    }
    f.canApply = live && f.count > 0;
    if (!files)
        f.cloneRefusal = std::string("not_identical");
    else if (!f.canApply)
        f.cloneRefusal.reset();
    return f;
}

std::pair<qint64, qint64> DuplicatesStore::removableAndSelected(std::size_t place) const {
    ensureTallies();
    const Tally& t = tallies_.at(place);
    return {t.removable, t.picked};
}

void DuplicatesStore::ensureTallies() const {
    if (talliesValid_ && tallies_.size() == groups_.size())
        return;
    std::unordered_set<std::string_view> seen;
    seen.reserve(groups_.size() * 5);
    sharedPaths_ = false;
    for (const auto& g : groups_)
        for (const auto& m : g.members)
            if (!seen.insert(m.key).second)
                sharedPaths_ = true;
    tallies_.assign(groups_.size(), {});
    for (const auto& g : groups_)
        retally(g);
    talliesValid_ = true;
}

void DuplicatesStore::retally(const Group& group) const {
    Tally t;
    const std::string* k = keptKey(group);
    for (const auto& m : group.members) {
        if (m.inLibrary || (k && *k == m.key))
            continue;
        ++t.removable;
        if (selected_.count(m.key)) {
            ++t.picked;
            t.pickedBytes += m.bytes;
        }
    }
    tallies_[size_t(&group - groups_.data())] = t;
}

void DuplicatesStore::selectionChanged(const Group* group) {
    // A path in two groups changes the tallies of both: counted afresh then.
    if (group && talliesValid_ && !sharedPaths_ && tallies_.size() == groups_.size())
        retally(*group);
    else
        talliesValid_ = false;
}

bool DuplicatesStore::canClone() const {
    return kind_ == Kind::files && canApply() && !cloneRefusal();
}

// ---- folders, kinds, selection and keeping ----------------------------------------------------

void DuplicatesStore::saveFolders() {
    defaults_.setValue(kFoldersKey, folders_);
}

void DuplicatesStore::saveOriginals() {
    defaults_.setValue(kOriginalsKey, originals_);
}

void DuplicatesStore::addFolder(const QString& path) {
    if (isBusy() || containsCanonical(folders_, path))
        return;
    folders_.append(path);
    touch();
    saveFolders();
    notify();
}

void DuplicatesStore::removeFolder(const QString& path) {
    if (isBusy())
        return;
    QStringList f = folders_, o = originals_;
    removeCanonical(f, path);
    removeCanonical(o, path);
    set(folders_, std::move(f));
    set(originals_, std::move(o));
    saveFolders();
    saveOriginals();
    notify();
}

void DuplicatesStore::toggleOriginal(const QString& path) {
    if (isBusy())
        return;
    if (containsCanonical(originals_, path))
        removeCanonical(originals_, path);
    else
        originals_.append(path);
    touch();
    saveOriginals();
    notify();
}

QStringList DuplicatesStore::effectiveFolders() const {
    return folders_.isEmpty() ? QStringList{home_} : folders_;
}

void DuplicatesStore::setKind(Kind kind) {
    if (kind == kind_ || isBusy())
        return;
    sessions_[kind_] = Session{groups_,    selected_,     keepOverride_, planURL_,
                               scannedAt_, cloudSkipped_, scanSkipped_};
    set(kind_, kind);
    Session next;
    if (auto s = sessions_.find(kind); s != sessions_.end())
        next = s->second;
    set(groups_, std::move(next.groups));
    set(selected_, std::move(next.selected));
    set(keepOverride_, std::move(next.keepOverride));
    set(planURL_, std::move(next.planURL));
    set(scannedAt_, next.scannedAt);
    set(cloudSkipped_, next.cloudSkipped);
    set(scanSkipped_, std::move(next.scanSkipped));
    selectionChanged();
    set(expanded_, std::set<std::string>{});
    clearApply();
    set(phase_, Phase{scannedAt_ ? Phase::results : Phase::idle, {}});
    notify();
}

void DuplicatesStore::clearApply() {
    set(removed_, std::vector<Member>{});
    set(removedBytes_, qint64(0));
    set(skipped_, std::vector<SkippedPath>{});
    set(progress_, 0.0);
    set(checkDone_, qint64(0));
    set(checkTotal_, std::optional<qint64>());
    set(currentPath_, std::optional<std::string>());
    set(interruption_, std::optional<QString>());
    set(notReached_, std::vector<std::string>{});
    set(action_, Action::trash);
}

const DuplicatesStore::Group* DuplicatesStore::groupHolding(const std::string& key) const {
    for (const auto& g : groups_)
        if (memberWithKey(g, key))
            return &g;
    return nullptr;
}

void DuplicatesStore::toggle(const std::string& path) {
    if (phase_.kind != Phase::results)
        return;
    const std::string key = canonical(path);
    const Group* g = groupHolding(key);
    if (!g || !isRemovable(*memberWithKey(*g, key), *g))
        return;
    if (!selected_.erase(key))
        selected_.insert(key);
    selectionChanged(g);
    touch();
    notify();
}

void DuplicatesStore::toggleGroup(const std::string& groupId) {
    if (phase_.kind != Phase::results)
        return;
    const std::string id = canonical(groupId);
    auto g = std::find_if(groups_.begin(), groups_.end(),
                          [&](const Group& x) { return canonical(x.id) == id; });
    if (g == groups_.end())
        return;
    std::vector<std::string> keys;
    for (const auto& m : g->members)
        if (isRemovable(m, *g))
            keys.push_back(m.key);
    if (keys.empty())
        return;
    const bool all =
        !selected_.empty() && std::all_of(keys.begin(), keys.end(),
                                          [&](const auto& k) { return selected_.count(k) > 0; });
    for (const auto& k : keys) {
        if (all)
            selected_.erase(k);
        else
            selected_.insert(k);
    }
    selectionChanged(&*g);
    touch();
    notify();
}

void DuplicatesStore::keep(const std::string& path) {
    if (phase_.kind != Phase::results)
        return;
    const std::string key = canonical(path);
    const Group* g = groupHolding(key);
    if (!g)
        return;
    const std::string id = canonical(g->id);
    auto engineChoice = std::find_if(g->members.begin(), g->members.end(),
                                     [](const Member& m) { return m.engineKeep; });
    auto overrides = keepOverride_;
    if (engineChoice != g->members.end() && engineChoice->key == key)
        overrides.erase(id);
    else
        overrides[id] = key;
    set(keepOverride_, std::move(overrides));
    if (selected_.erase(key))
        touch();
    selectionChanged(g);
    notify();
}

void DuplicatesStore::setExpanded(std::set<std::string> nodeIds) {
    set(expanded_, std::move(nodeIds));
    notify();
}

// ---- scan -------------------------------------------------------------------------------------

QStringList DuplicatesStore::scanArguments(const QString& planOut) const {
    QStringList args{QStringLiteral("--dry-run"), QStringLiteral("--kind"), rawValue(kind_),
                     QStringLiteral("--plan-out"), planOut};
    for (const QString& f : folders_)
        args << QStringLiteral("--folder") << f;
    for (const QString& o : originals_)
        args << QStringLiteral("--original") << o;
    return args;
}

void DuplicatesStore::reset() {
    scanIndex_.clear();
    selectionChanged();
    set(groups_, std::vector<Group>{});
    set(selected_, PathSet{});
    set(keepOverride_, std::map<std::string, std::string>{});
    set(expanded_, std::set<std::string>{});
    set(planURL_, std::optional<QString>());
    set(scannedAt_, std::optional<QDateTime>());
    set(stage_, std::optional<std::string>());
    set(stageDone_, qint64(0));
    set(stageTotal_, std::optional<qint64>());
    set(cloudSkipped_, qint64(0));
    set(scanSkipped_, std::vector<SkippedPath>{});
    clearApply();
}

void DuplicatesStore::scan() {
    if (isBusy())
        return;
    reset();
    set(phase_, Phase{Phase::scanning, {}});

    QDir().mkpath(plansDirectory_);
    const QString planOut =
        QDir(plansDirectory_)
            .filePath(QStringLiteral("duplicates-") + rawValue(kind_) + QStringLiteral(".json"));
    QFile::remove(planOut);

    taskStopped_ = false;
    task_ = engine_.run(QStringLiteral("duplicates"), scanArguments(planOut), {});
    EngineRun* run = task_.get();
    connect(run, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeScanEvent(e);
        notify();
    });
    connect(run, &EngineRun::finished, this, [this, planOut](const std::optional<EngineError>& e) {
        finishScan(e, planOut);
        task_.release()->deleteLater();
        notify();
    });
    notify();
}

void DuplicatesStore::consumeScanEvent(const EngineEvent& event) {
    if (auto* s = event.get<EngineEvent::Summary>()) {
        // The summary counts every path left out; those the scan named are not in the cloud.
        set(cloudSkipped_, std::max<qint64>(0, s->skipped - qint64(scanSkipped_.size())));
    } else if (auto* skipped = event.get<EngineEvent::Skipped>()) {
        if (skipped->reason != "cloud") {
            scanSkipped_.push_back(skippedPathFrom(*skipped));
            touch();
        }
    } else if (auto* p = event.get<EngineEvent::Progress>()) {
        set(stage_, p->stage);
        set(stageDone_, p->done);
        set(stageTotal_, p->total);
    } else if (auto* item = event.get<EngineEvent::Item>()) {
        if (item->section.rfind("duplicates_", 0) != 0 || !item->path || !item->group)
            return;
        Member m;
        m.itemId = item->id;
        m.group = *item->group;
        m.path = *item->path;
        m.name = item->label;
        m.bytes = item->bytes.value_or(0);
        m.modified = parseModified(item->modified);
        m.engineKeep = item->keep.value_or(false);
        m.inLibrary = (item->selectable || m.engineKeep) ? inLibrary(m.path) : true;
        m.selectedByDefault = item->selectedByDefault;
        m.width = static_cast<int>(item->width.value_or(0));
        m.height = static_cast<int>(item->height.value_or(0));
        m.similarity = static_cast<int>(item->similarity.value_or(0));
        m.key = canonical(m.path);
        const std::string groupKey = canonical(m.group);
        // A scan only appends groups, so an index of their ids stays true while it runs; it
        // is made again when the list changed otherwise (tens of thousands of groups arrive,
        // and a search of the list per item would grow with their square).
        if (scanIndex_.size() != groups_.size()) {
            scanIndex_.clear();
            for (std::size_t i = 0; i < groups_.size(); ++i)
                scanIndex_.emplace(canonical(groups_[i].id), i);
        }
        // (Ids are unique in the list: an item of a known group joins it.)
        if (auto f = scanIndex_.find(groupKey); f != scanIndex_.end()) {
            Group& g = groups_[f->second];
            std::erase_if(g.members, [&](const Member& x) { return x.key == m.key; });
            g.members.push_back(m);
        } else {
            scanIndex_.emplace(groupKey, groups_.size());
            groups_.push_back(Group{m.group, {m}});
        }
        if (item->selectedByDefault && item->selectable)
            selected_.insert(m.key);
        selectionChanged();
        touch();
    }
}

void DuplicatesStore::finishScan(const std::optional<EngineError>& error, const QString& planOut) {
    if (error && !taskStopped_) {
        set(phase_, Phase::failedWith(QStringLiteral("scan")));
        return;
    }
    set(stage_, std::optional<std::string>());
    if (taskStopped_ && groups_.empty()) {
        set(phase_, Phase{Phase::idle, {}});
        return;
    }
    set(planURL_, QFileInfo(planOut).isFile() ? std::optional<QString>(planOut) : std::nullopt);
    set(scannedAt_, std::optional<QDateTime>(clock_.now()));
    set(phase_, Phase{Phase::results, {}});
}

void DuplicatesStore::stop() {
    if (!task_ || !isBusy())
        return;
    taskStopped_ = true;
    task_->stop();
}

void DuplicatesStore::waitUntilIdle() {
    while (task_)
        awaitEvents(10);
}

// ---- selected plan and apply ------------------------------------------------------------------

std::optional<QString> DuplicatesStore::writeSelectedPlan(QString* error) {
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
    nlohmann::json plan = nlohmann::json::parse(text.value(), nullptr, false);
    if (plan.is_discarded() || !plan.is_object())
        return fail(QStringLiteral("plan"));

    const auto members = selectedMembers();
    std::set<std::string> groupIds;
    nlohmann::json remove = nlohmann::json::array();
    for (const auto& m : members) {
        groupIds.insert(m.group);
        remove.push_back({{"group", m.group}, {"path", m.path}, {"bytes", m.bytes}});
    }
    nlohmann::json keep = nlohmann::json::array();
    for (const auto& g : sortedGroups()) {
        if (!groupIds.count(g.id))
            continue;
        const auto k = keepPath(g);
        const Member* kept = k ? memberWithKey(g, *k) : nullptr;
        if (!kept)
            return fail(QStringLiteral("plan"));
        keep.push_back({{"group", g.id}, {"path", kept->path}});
    }
    plan["remove"] = std::move(remove);
    plan["keep"] = std::move(keep);

    std::string bytes;
    try {
        bytes = plan.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    const QString out = QDir(plansDirectory_).filePath(QLatin1String(kSelectedPlanName));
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
    handed_ = selectedMembers();
    applyTotal_ = static_cast<qint64>(handed_.size());
    clearApply();
    set(action_, action);
    set(phase_, Phase{Phase::applying, {}});

    QStringList args{QStringLiteral("--apply-plan"), *plan};
    if (action == Action::clone)
        args << QStringLiteral("--clone");
    taskStopped_ = false;
    lastSummary_.reset();
    task_ = engine_.run(QStringLiteral("duplicates"), args, {});
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeApplyEvent(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        finishApply(e);
        task_.release()->deleteLater();
        notify();
    });
    notify();
}

void DuplicatesStore::consumeApplyEvent(const EngineEvent& event) {
    if (auto* s = event.get<EngineEvent::Summary>()) {
        lastSummary_ = *s;
    } else if (auto* s = event.get<EngineEvent::Skipped>()) {
        skipped_.push_back(skippedPathFrom(*s));
        touch();
    } else if (auto* p = event.get<EngineEvent::Progress>()) {
        if (p->stage == "verify") {
            set(checkDone_, qint64(p->done));
            set(checkTotal_, p->total ? std::optional<qint64>(*p->total) : std::nullopt);
        }
    } else if (auto* r = event.get<EngineEvent::Removed>()) {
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
    if (taskStopped_ || (lastSummary_ && lastSummary_->cancelled))
        failure = QStringLiteral("stopped");
    else if (error && error->get<EngineError::Refused>())
        failure = QStringLiteral("expired");
    else if (error && (!lastSummary_ || diskFull))
        failure = QStringLiteral("engine");

    set(currentPath_, std::optional<std::string>());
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
        std::erase_if(groups, [&](const Group& g) {
            return std::none_of(g.members.begin(), g.members.end(),
                                [&](const Member& m) { return isRemovable(m, g); });
        });
        set(groups_, std::move(groups));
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
            set(phase_,
                Phase::failedWith(*failure == QLatin1String("expired") ? QStringLiteral("expired")
                                                                       : QStringLiteral("apply")));
        }
    } else {
        set(progress_, 1.0);
        set(phase_, Phase{Phase::done, {}});
    }
    handed_.clear();
}

void DuplicatesStore::dismissDone() {
    if (isBusy())
        return;
    set(phase_, Phase{!groups_.empty() && !isExpired() ? Phase::results : Phase::idle, {}});
    notify();
}

}  // namespace tovra::kit
