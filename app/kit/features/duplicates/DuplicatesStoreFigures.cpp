/*
 * Derives the sums, orders and permissions of the duplicates list from groups_, selected_ and
 * keepOverride_. keptKey() decides which copy of a group stays, and the rest builds on that
 * answer. forEachSelected() is the exact walk over what an apply would remove, counting a path
 * found in two groups once. Because that walk is costly, selectionFigures() uses per-group tallies
 * instead when no path is shared. Code that changes the groups, the selection or the kept copy
 * must call selectionChanged(), or the tallies go stale.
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
#include "base/AtomicFile.h"
#include "platform/Reflink.h"

namespace tovra::kit {

using namespace duplicates_store;

namespace {

// In seconds, the unit of resultsAge(), so results last 15 minutes; an age of exactly 900 has not
// expired yet.
constexpr double kMaxScanAge = 900.0;

}  // namespace

// ---- derived values ---------------------------------------------------------------------------

bool DuplicatesStore::isBusy() const {
    // A scan and an apply share task_ and taskStopped_, so neither may start while the other runs.
    return phase_.kind == Phase::scanning || phase_.kind == Phase::applying;
}

// The user's override comes first, then the first member the engine marked, then the first member
// listed. Null means an empty group without an override. An override is not checked against the
// members, so callers look the member up and handle a miss. The pointer leads into keepOverride_
// or the group and lasts only until these change.
const std::string* DuplicatesStore::keptKey(const Group& group) const {
    // Spares working out the canonical id of each group while nothing has been overridden.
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

// Returns a copy of the canonical key, not the path as the engine wrote it.
std::optional<std::string> DuplicatesStore::keepPath(const Group& group) const {
    if (const std::string* k = keptKey(group))
        return *k;
    return std::nullopt;
}

bool DuplicatesStore::isKept(const Member& member, const Group& group) const {
    const std::string* k = keptKey(group);
    return k && *k == member.key;
}

// Library members are never removable. Where no copy is kept, the remaining members all are.
bool DuplicatesStore::isRemovable(const Member& member, const Group& group) const {
    if (member.inLibrary)
        return false;
    const std::string* k = keptKey(group);
    return !k || *k != member.key;
}

// Tells just whether the key is ticked; kept and library copies are not filtered out here.
bool DuplicatesStore::isSelected(const Member& member) const {
    return selected_.count(member.key) > 0;
}

// Three copies of 100 bytes with one kept give 200, or 100 if one of the other two is in the
// library. The kept key is looked up once, outside the loop.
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

// One member of each group is the file itself, so groups of 3 and 2 members hold 2 + 1 = 3 copies.
// Library members count too.
qint64 DuplicatesStore::copyCount() const {
    qint64 n = 0;
    for (const auto& g : groups_)
        n += static_cast<qint64>(g.members.size()) - 1;
    return n;
}

// The groups are copies. They must not be passed to selectionChanged(), which finds a group's
// place from its address inside groups_.
std::vector<DuplicatesStore::Group> DuplicatesStore::sortedGroups() const {
    std::vector<Group> out;
    out.reserve(groups_.size());
    for (size_t i : sortedOrder())
        out.push_back(groups_[i]);
    return out;
}

// Returns places in groups_, largest possible gain first. Gains of 200, 500 and 200 give 1, 0, 2,
// after which the names settle whether 0 or 2 comes first. The gains are worked out beforehand so
// that the comparisons do not sum members again.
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
        // Equal sizes are neighbours after the sort, so the first different size ends the run.
        auto next =
            std::find_if(run, order.end(), [&](size_t i) { return possible[i] != possible[*run]; });
        if (next - run > 1) {
            std::vector<std::pair<QString, size_t>> named;
            named.reserve(size_t(next - run));
            for (auto i = run; i != next; ++i)
                named.emplace_back(QString::fromStdString(groups_[*i].name()), *i);
            // Each name is fetched once into a pair, and the stable sort keeps groups of equal
            // name in scan order.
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

// Visits the ticked copies an apply would remove, in sorted order, until visit returns false. The
// kept member passed along is null when its key is not in the group. The sets hold views into the
// members and overrides, so visit must not change these.
void DuplicatesStore::forEachSelected(
    const std::function<bool(const Member&, const Group&, const Member* kept)>& visit) const {
    if (selected_.empty())
        return;
    std::vector<const std::string*> keptOf(groups_.size());
    // A path the engine listed in two groups is the kept copy of one of them or removed once.
    std::unordered_set<std::string_view> kept;
    // The kept keys of all groups are gathered before the walk, because a path ticked in one group
    // may be the kept copy of a group that comes later.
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
            // A shared path goes to the first group in sorted order that offers it; later ones
            // pass over it.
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

// Looks at this group alone, so a path ticked in two groups counts in both, and these sums can add
// up to more than selectedBytes() without a group.
qint64 DuplicatesStore::selectedBytes(const Group& group) const {
    qint64 sum = 0;
    for (const auto& m : group.members)
        if (isSelected(m) && isRemovable(m, group))
            sum += m.bytes;
    return sum;
}

// Milliseconds are turned into seconds; there is no age before a scan has finished.
std::optional<double> DuplicatesStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    return static_cast<double>(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool DuplicatesStore::isExpired() const {
    const auto age = resultsAge();
    // Without a scan there is no age, and that does not count as expired.
    return age && *age > kMaxScanAge;
}

bool DuplicatesStore::canApply() const {
    if (phase_.kind != Phase::results || selected_.empty() || isExpired())
        return false;
    // A non-empty selected_ is not enough, as a ticked key may turn out to be a kept copy. The
    // walk ends at the first copy that counts.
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
    // Must run before sharedPaths_ is read, since it may be what brings that flag up to date.
    ensureTallies();
    if (sharedPaths_) {
        // Tallies would count a shared path once per group, so the exact walk is used here.
        forEachSelected([&](const Member& m, const Group&, const Member* kept) {
            ++f.count;
            f.bytes += m.bytes;
            // The first copy that cannot be cloned decides; the rest are only counted.
            if (live && files && !f.cloneRefusal)
                f.cloneRefusal = kept ? cloneCheck_(m.path, kept->path) : std::string("unreadable");
            return true;
        });
    } else if (!selected_.empty()) {
        // With no shared path, each ticked copy belongs to one group and the tallies simply add
        // up.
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
                    // When all removable copies are ticked the lookup is skipped: 3 of 3 needs
                    // none, 2 of 3 needs one per copy.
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
    // For kinds other than files the refusal is given even when nothing is ticked. For files it is
    // given only when there is something to apply.
    f.canApply = live && f.count > 0;
    if (!files)
        f.cloneRefusal = std::string("not_identical");
    else if (!f.canApply)
        f.cloneRefusal.reset();
    return f;
}

std::pair<qint64, qint64> DuplicatesStore::removableAndSelected(std::size_t place) const {
    ensureTallies();
    // The place counts in groups_, not in sorted order; at() throws when it is out of range.
    const Tally& t = tallies_.at(place);
    return {t.removable, t.picked};
}

void DuplicatesStore::ensureTallies() const {
    // The size test also catches groups that were added or dropped while the flag still stood.
    if (talliesValid_ && tallies_.size() == groups_.size())
        return;
    std::unordered_set<std::string_view> seen;
    seen.reserve(groups_.size() * 5);
    // Set when a key turns up a second time anywhere in the list.
    sharedPaths_ = false;
    for (const auto& g : groups_)
        for (const auto& m : g.members)
            if (!seen.insert(m.key).second)
                sharedPaths_ = true;
    // The list needs its full length first, as retally() writes to a group's place in it.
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
    // The place comes from the address, so group must be an element of groups_ itself and not a
    // copy.
    tallies_[size_t(&group - groups_.data())] = t;
}

// Call it after the change, because a given group is counted at once from selected_ and
// keepOverride_. Without a group the tallies are only marked stale.
void DuplicatesStore::selectionChanged(const Group* group) {
    // A path in two groups changes the tallies of both: counted afresh then.
    if (group && talliesValid_ && !sharedPaths_ && tallies_.size() == groups_.size())
        retally(*group);
    else
        talliesValid_ = false;
}

bool DuplicatesStore::canClone() const {
    // cloneRefusal() is also empty when nothing can be applied, so canApply() has to be asked as
    // well.
    return kind_ == Kind::files && canApply() && !cloneRefusal();
}

}  // namespace tovra::kit
