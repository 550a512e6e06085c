/*
 * Scans four parts in turn through an external engine, each as a dry run, then does a privacy dry
 * run, and lets the user choose what to act on. scan() leads through startRun() and scanNext() to
 * scanPart(), whose signal handlers feed consumePartEvent() and then endPart(), which turns the
 * collected items into totals, rows and a default selection. One engine run at a time lives in
 * task_, and partRun_ holds what that part has gathered so far. The selection methods act only in
 * the results phase, and they keep the ticked ids in line with the parent and child links built
 * from the scan. Setters mark fields as changed, and notify() turns the marks into one signal, so
 * a public method ends with it.
 */
#include "app/kit/features/smartscan/SmartScanStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <algorithm>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"

namespace tovra::kit {

namespace {

// These keys hold the style of the latest scan, which the next draw avoids, and the style the user
// has pinned, which overrides the draw.
constexpr const char* kLastStyleKey = "smartScan.lastStyle";
constexpr const char* kLockedStyleKey = "smartScan.lockedStyle";
constexpr double kMaxResultAge = 900.0;
// A stop this soon after the start is a double click on the start button, not a stop.
constexpr qint64 kStopGraceMs = 800;

}  // namespace

// These names also go into the plan file names, so Part::clean is planned in smart-clean.json.
// Renaming one changes where scanPart() writes.
QString SmartScanStore::rawValue(Part part) {
    switch (part) {
        case Part::clean:
            return QStringLiteral("clean");
        case Part::installers:
            return QStringLiteral("installers");
        case Part::projects:
            return QStringLiteral("projects");
        case Part::optimize:
            return QStringLiteral("optimize");
    }
    return {};
}

// The engine's own command words, which differ from rawValue() for two parts: installers runs
// "installer" and projects runs "purge". Keep the two tables apart.
QString SmartScanStore::engineCommand(Part part) {
    switch (part) {
        case Part::clean:
            return QStringLiteral("clean");
        case Part::installers:
            return QStringLiteral("installer");
        case Part::projects:
            return QStringLiteral("purge");
        case Part::optimize:
            return QStringLiteral("optimize");
    }
    return {};
}

QString SmartScanStore::rawValue(CleanOutcome::Reason reason) {
    switch (reason) {
        case CleanOutcome::Reason::stopped:
            return QStringLiteral("stopped");
        case CleanOutcome::Reason::failed:
            return QStringLiteral("failed");
        case CleanOutcome::Reason::expired:
            return QStringLiteral("expired");
    }
    return {};
}

// A locked style wins without a draw. Otherwise the previous style is left out, so two scans in a
// row do not look the same. There must be at least one style besides the previous one, because the
// clamp needs a range that is not empty.
SmartScanStore::Style SmartScanStore::pickStyle(std::optional<Style> locked,
                                                std::optional<Style> previous,
                                                const std::function<int(int)>& draw) {
    if (locked)
        return *locked;
    std::vector<Style> candidates;
    for (Style s : allStyles)
        if (!previous || s != *previous)
            candidates.push_back(s);
    const int n = static_cast<int>(candidates.size());
    // The draw is passed in by the caller and may return anything. With 4 candidates, a result of
    // 4 becomes 3 and -1 becomes 0, so the index stays within the list.
    const int i = std::clamp(draw(n), 0, n - 1);
    return candidates[static_cast<std::size_t>(i)];
}

SmartScanStore::SmartScanStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                               QSettings& defaults, bool askpassAvailable, VolumeFacts volume,
                               QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      clock_(clock),
      defaults_(defaults),
      askpassAvailable_(askpassAvailable),
      volume_(std::move(volume)) {
    for (Part p : allParts)
        parts_[p] = PartResult{};
    // Written back at once, so an unknown stored value leaves the defaults.
    setLockedStyle(styleFromRaw(defaults_.value(kLockedStyleKey).toString()));
    // A missing or unknown stored style falls back to frost. This is only the look before the
    // first scan, since scan() picks a new one.
    style_ = styleFromRaw(defaults_.value(kLastStyleKey).toString()).value_or(Style::frost);
    diskSpace_ = volume_.spaceNow();
    freeBytes_ = volume_.freeNow();
    // Clears the marks left by the setup above, so the first notify() after construction reports
    // only later changes.
    takeChanges();
}

SmartScanStore::~SmartScanStore() = default;

// Emits only when something was marked since the last call, so calling it twice in a row, as the
// finish handlers do, costs no extra signal.
void SmartScanStore::notify() {
    if (takeChanges())
        emit changed();
}

// No lock is stored as a missing key rather than as a special value, so removing the entry is what
// unlocks.
void SmartScanStore::setLockedStyle(std::optional<Style> style) {
    StoreFields::set(lockedStyle_, style);
    if (style)
        defaults_.setValue(kLockedStyleKey, rawValue(*style));
    else
        defaults_.remove(kLockedStyleKey);
    notify();
}

SmartScanStore::PartResult SmartScanStore::part(Part p) const {
    auto it = parts_.find(p);
    return it == parts_.end() ? PartResult{} : it->second;
}

// Returns a reference, so a part without rows needs an object that outlives the call; the static
// empty list serves for that and nothing is inserted into the map. selected() and events() do the
// same.
const std::vector<SmartScanStore::Row>& SmartScanStore::rows(Part p) const {
    static const std::vector<Row> none;
    auto it = rows_.find(p);
    return it == rows_.end() ? none : it->second;
}

const std::set<std::string>& SmartScanStore::selected(Part p) const {
    static const std::set<std::string> none;
    auto it = selected_.find(p);
    return it == selected_.end() ? none : it->second;
}

const std::vector<EngineEvent>& SmartScanStore::events(Part p) const {
    static const std::vector<EngineEvent> none;
    auto it = events_.find(p);
    return it == events_.end() ? none : it->second;
}

// ---- derived values -------------------------------------------------------------------------

const SmartScanStore::PartResult* SmartScanStore::result(Part p) const {
    auto it = parts_.find(p);
    return it == parts_.end() ? nullptr : &it->second;
}

// Looks up the position through rowIndex_, which listRows() rebuilds with the rows. Items that
// have a parent get no row, so their ids give null here. The pointer lasts only until the part's
// rows are replaced.
const SmartScanStore::Row* SmartScanStore::findRow(Part p, const std::string& id) const {
    auto index = rowIndex_.find(p);
    if (index == rowIndex_.end())
        return nullptr;
    auto at = index->second.find(id);
    return at == index->second.end() ? nullptr : &rows(p)[at->second];
}

// A part takes part in cleaning when it is switched on, was not handed off and did not fail. Its
// ticks stay stored when it is inactive; the totals just stop counting them.
bool SmartScanStore::isActive(Part p) const {
    const PartResult* r = result(p);
    return enabled_.count(p) && !handedOff_.count(p) && !(r && r->failed);
}

// Keeps the order of the rows. Ticked children are not in the result, because they have no row of
// their own.
std::vector<SmartScanStore::Row> SmartScanStore::selectedRows(Part p) const {
    std::vector<Row> out;
    const auto& ticked = selected(p);
    for (const Row& r : rows(p))
        if (ticked.count(r.id))
            out.push_back(r);
    return out;
}

// One clean item can stand for many things and carries its own count; an item of any other part
// counts as one.
qint64 SmartScanStore::itemsOf(Part part, const EngineEvent::Item& item) {
    return part == Part::clean ? item.count : 1;
}

// The sign is 1 for a tick and -1 for an untick, so the same code undoes what it added. trash and
// system count rows instead of holding a flag: with two trash rows ticked, unticking one leaves 1,
// which still reads as true. A trash row of zero bytes does not count.
void SmartScanStore::Aggregate::add(const Row& r, int sign) {
    count += sign * r.items;
    bytes += sign * r.bytes;
    system += r.section == "system" ? sign : 0;
    if (r.bytes >= 1 && CleanStore::categoryOf(r.id, r.section) == CleanStore::Category::trash)
        trash += sign;
}

// The bar, the cleaning sweep and the confirmation ask for these on every refresh, so they are
// kept as running sums rather than walked: a full count only after rows or the whole selection
// were replaced.
const SmartScanStore::Aggregate& SmartScanStore::aggregate(Part p) const {
    Aggregate& a = aggregates_[p];
    if (a.valid)
        return a;
    a = Aggregate{};
    a.valid = true;
    const auto& ticked = selected(p);
    for (const Row& r : rows(p))
        if (ticked.count(r.id))
            a.add(r, 1);
    return a;
}

// Returns whether the selection really changed. Sums are adjusted only if they are valid, since
// otherwise the next aggregate() call counts from scratch. A child without a row changes the
// selection but not the sums, which agrees with the full count, as that walks rows only.
bool SmartScanStore::tick(Part p, const std::string& id, bool on) {
    auto& ticked = selected_[p];
    const bool changed = on ? ticked.insert(id).second : ticked.erase(id) > 0;
    if (!changed)
        return false;
    auto sums = aggregates_.find(p);
    if (sums != aggregates_.end() && sums->second.valid)
        if (const Row* row = findRow(p, id))
            sums->second.add(*row, on ? 1 : -1);
    return true;
}

qint64 SmartScanStore::countToClean(Part p) const {
    return isActive(p) ? aggregate(p).count : 0;
}

// Optimize tasks free no measured space, so they are kept out of all byte sums.
qint64 SmartScanStore::bytesToClean(Part p) const {
    if (p == Part::optimize || !isActive(p))
        return 0;
    return aggregate(p).bytes;
}

// A total of zero is treated as unknown, which spares callers a division by zero. The unsigned
// value is capped before the cast, or a huge one would turn negative.
std::optional<qint64> SmartScanStore::totalDiskBytes() const {
    if (!diskSpace_ || diskSpace_->total == 0)
        return std::nullopt;
    return static_cast<qint64>(std::min<std::uint64_t>(diskSpace_->total, INT64_MAX));
}

qint64 SmartScanStore::totalBytes() const {
    return bytesToClean(Part::clean) + bytesToClean(Part::installers) +
           bytesToClean(Part::projects);
}

qint64 SmartScanStore::itemsToClean() const {
    return countToClean(Part::clean) + countToClean(Part::installers) +
           countToClean(Part::projects);
}

bool SmartScanStore::hasSomethingToClean() const {
    return totalBytes() > 0 || tasksToRun() > 0;
}

// A file part needs both ticked bytes and a plan file from its scan, since the plan is what a
// cleaning run works from. Optimize has no plan and depends on its tasks alone. It comes last in
// the order.
std::vector<SmartScanStore::Part> SmartScanStore::partsToClean() const {
    std::vector<Part> out;
    for (Part p : {Part::clean, Part::installers, Part::projects}) {
        const PartResult* r = result(p);
        if (bytesToClean(p) > 0 && r && r->planURL)
            out.push_back(p);
    }
    if (tasksToRun() > 0)
        out.push_back(Part::optimize);
    return out;
}

// Can be lower than totalBytes(), which also counts active parts that have no plan file.
qint64 SmartScanStore::bytesOfPartsToClean() const {
    qint64 sum = 0;
    for (Part p : partsToClean())
        sum += bytesToClean(p);
    return sum;
}

bool SmartScanStore::emptiesTrash() const {
    return isActive(Part::clean) && aggregate(Part::clean).trash;
}

// A running part gives its provisional sum and a finished one the bytes the engine selects by
// default. With clean done at 300 and installers still at 50, the result is 350. Projects are left
// out, as nothing in that part is switched on by default.
qint64 SmartScanStore::liveBytes() const {
    qint64 sum = 0;
    for (Part p : {Part::clean, Part::installers}) {
        const PartResult r = part(p);
        sum += r.state == PartState::done ? r.selectedBytes : r.liveBytes;
    }
    return sum;
}

double SmartScanStore::scanProgress() const {
    int done = 0;
    for (const auto& [p, r] : parts_)
        done += r.state == PartState::done ? 1 : 0;
    // Each finished part is worth a quarter, so two of the four give 0.5. Failed parts count too,
    // because endPart() marks them done.
    return done * 0.25;
}

// Empty until a full scan has finished. 2500 ms since scannedAt_ gives 2.5.
std::optional<double> SmartScanStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    return static_cast<double>(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool SmartScanStore::isExpired() const {
    const auto age = resultsAge();
    return age && *age > kMaxResultAge;
}

// True only if asking for admin rights could add something: a way to ask exists, the results are
// fresh, the clean part succeeded, and the system section was not scanned yet. Rights already
// cached or a clean part already handed off rule it out.
bool SmartScanStore::needsAdmin() const {
    if (!askpassAvailable_ || phase_.kind != Phase::results || isExpired() || systemScanned_ ||
        cleanAdminCached_ || handedOff_.count(Part::clean))
        return false;
    const PartResult r = part(Part::clean);
    return r.state == PartState::done && !r.failed;
}

// ---- selection ------------------------------------------------------------------------------

std::set<std::string> SmartScanStore::descendantsOf(Part p, const std::string& id) const {
    // The start id itself is not in the result unless a cycle leads back to it.
    std::set<std::string> out;
    auto it = childrenOf_.find(p);
    if (it == childrenOf_.end())
        return out;
    // Down the tree from `id`; `out` doubles as the visited set, so a cycle ends.
    std::vector<std::string> pending{id};
    while (!pending.empty()) {
        // Copied out before the pop, because growing the list below would invalidate a reference
        // to its last entry.
        const std::string at = std::move(pending.back());
        pending.pop_back();
        auto kids = it->second.find(at);
        if (kids == it->second.end())
            continue;
        for (const std::string& child : kids->second)
            if (out.insert(child).second)
                pending.push_back(child);
    }
    return out;
}

// Adds only those descendants the engine selected itself, so ticking a parent does not bring in
// children it had left out.
void SmartScanStore::addDefaultDescendants(Part p, const std::string& id,
                                           std::set<std::string>& into) const {
    auto defaults = defaultSelected_.find(p);
    if (defaults == defaultSelected_.end())
        return;
    for (const std::string& child : descendantsOf(p, id))
        if (defaults->second.count(child))
            into.insert(child);
}

// Ids without a row or with a fixed row are skipped, so callers may pass a whole group unfiltered.
// Each remaining row takes its descendants along.
void SmartScanStore::set(Part p, const std::vector<std::string>& ids, bool on) {
    if (phase_.kind != Phase::results)
        return;
    bool changed = false;
    for (const std::string& id : ids) {
        const Row* row = findRow(p, id);
        if (!row || !row->selectable)
            continue;
        // tick() stands first on purpose: with `changed` on the left, the short circuit would skip
        // every tick after the first change.
        changed = tick(p, id, on) || changed;
        if (on) {
            std::set<std::string> children;
            addDefaultDescendants(p, id, children);
            for (const std::string& child : children)
                changed = tick(p, child, true) || changed;
        } else {
            // A row's hidden children go with it, or the plan would still delete them.
            for (const std::string& child : descendantsOf(p, id))
                changed = tick(p, child, false) || changed;
        }
    }
    if (changed)
        touch();
    // Ticking also switches the part on, even if the ids were ticked before, since ticks in a part
    // that is off would not count.
    if (on && enabled_.insert(p).second)
        touch();
    notify();
}

// Say the engine selects A and B of a group but not C. With only A ticked, the first call ticks A
// and B; the next one finds both ticked and clears the group.
void SmartScanStore::toggleGroup(Part p, const std::vector<std::string>& ids) {
    if (phase_.kind != Phase::results)
        return;
    const auto& defaults = defaultSelected_[p];
    std::vector<std::string> whole, selectable;
    for (const std::string& id : ids) {
        const Row* row = findRow(p, id);
        if (!row || !row->selectable)
            continue;
        selectable.push_back(id);
        if (defaults.count(id))
            whole.push_back(id);
    }
    if (whole.empty())
        whole = selectable;
    // A whole tick brings back what the engine selects in the group; a row it left out comes
    // in only by its own tick, unless the group holds nothing else.
    const auto& ticked = selected(p);
    const bool all = !whole.empty() && std::all_of(whole.begin(), whole.end(), [&](const auto& id) {
        return ticked.count(id) > 0;
    });
    // Unticking passes the full list, so a row the user ticked beyond the engine's choice goes as
    // well.
    if (all)
        set(p, ids, false);
    else
        set(p, whole, true);
}

void SmartScanStore::toggle(Part p, const std::string& id) {
    if (phase_.kind != Phase::results)
        return;
    const Row* row = findRow(p, id);
    if (!row || !row->selectable)
        return;
    set(p, {id}, !selected(p).count(id));
}

// Builds the new selection from nothing instead of ticking row by row. Fixed rows keep their
// ticks, since the user has no say over them.
void SmartScanStore::setAll(Part p, bool on) {
    if (phase_.kind != Phase::results)
        return;
    std::set<std::string> next;
    const auto& ticked = selected(p);
    for (const Row& r : rows(p))
        if (!r.selectable && ticked.count(r.id))
            next.insert(r.id);
    // Unlike toggleGroup(), this takes every selectable row, including those the engine left out;
    // hidden children still follow the engine's defaults.
    if (on) {
        for (const Row& r : rows(p)) {
            if (r.selectable) {
                next.insert(r.id);
                addDefaultDescendants(p, r.id, next);
            }
        }
        if (enabled_.insert(p).second)
            touch();
    }
    if (next != selected(p)) {
        selected_[p] = std::move(next);
        touch();
    }
    // The selection was replaced without going through tick(), so the running sums were not
    // adjusted and have to be counted again.
    selectionChanged();
    notify();
}

// Leaves the ticks alone, so switching a part off and on again brings back the same choice.
void SmartScanStore::setEnabled(Part p, bool on) {
    if (phase_.kind != Phase::results)
        return;
    if (on ? enabled_.insert(p).second : enabled_.erase(p) > 0)
        touch();
    notify();
}

// Takes the part out of the totals through isActive(). The mark stays until reset() clears it.
void SmartScanStore::handOff(Part p) {
    if (phase_.kind != Phase::results)
        return;
    if (handedOff_.insert(p).second)
        touch();
    notify();
}

// ---- runs -----------------------------------------------------------------------------------

QString SmartScanStore::planPath(const QString& name) const {
    return QDir(plansDirectory_).filePath(name);
}

// Takes ownership and destroys whatever run was held before. The finish handlers therefore empty
// task_ before the next run starts.
void SmartScanStore::setRunning(std::unique_ptr<EngineRun> run) {
    task_ = std::move(run);
}

// Clears what belongs to one scan. The phase, the styles and the disk figures are kept, and scan()
// sets the phase itself afterwards.
void SmartScanStore::reset() {
    std::map<Part, PartResult> fresh;
    for (Part p : allParts)
        fresh[p] = PartResult{};
    StoreFields::set(parts_, std::move(fresh));
    StoreFields::set(currentSection_, std::optional<QString>());
    StoreFields::set(scannedAt_, std::optional<QDateTime>());
    StoreFields::set(freeAfter_, std::optional<qint64>());
    StoreFields::set(fullDiskAccess_, std::optional<bool>());
    StoreFields::set(cleanOutcome_, std::optional<CleanOutcome>());
    StoreFields::set(privacyPlanURL_, std::optional<QString>());
    StoreFields::set(freedBytes_, qint64(0));
    StoreFields::set(cleaningProgress_, 0.0);
    StoreFields::set(tasksRun_, qint64(0));
    StoreFields::set(tasksNotRun_, std::vector<TaskNotRun>());
    StoreFields::set(skippedByReason_, std::map<std::string, qint64>());
    StoreFields::set(rows_, std::map<Part, std::vector<Row>>());
    StoreFields::set(selected_, std::map<Part, std::set<std::string>>());
    StoreFields::set(freedByPart_, std::map<Part, qint64>());
    StoreFields::set(skipped_, std::vector<CleanStore::SkippedPath>());
    StoreFields::set(recentFinds_, std::vector<Find>());
    StoreFields::set(events_, std::map<Part, std::vector<EngineEvent>>());
    StoreFields::set(privacyEvents_, std::vector<EngineEvent>());
    StoreFields::set(handedOff_, std::set<Part>());
    StoreFields::set(enabled_, std::set<Part>());
    StoreFields::set(systemScanned_, false);
    StoreFields::set(cleanAdminCached_, false);
    StoreFields::set(adminRequested_, false);
    StoreFields::set(stoppedEarly_, false);
    // These are built from the rows and must go with them: an old rowIndex_ entry would point past
    // the end of the emptied list.
    parentOf_.clear();
    childrenOf_.clear();
    rowIndex_.clear();
    defaultSelected_.clear();
    // scanPart() sets this only while it is empty, so an old value would make the new results look
    // as old as the last scan.
    firstPartStartedAt_.reset();
    selectionChanged();
}

void SmartScanStore::scan() {
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::cleaning)
        return;
    reset();
    // Read from the settings, so the draw avoids the last style even after a restart. It has to be
    // read before the new style is stored below.
    const auto previous = styleFromRaw(defaults_.value(kLastStyleKey).toString());
    const Style next = pickStyle(lockedStyle_, previous, [](int n) {
        return static_cast<int>(QRandomGenerator::global()->bounded(n));
    });
    StoreFields::set(style_, next);
    defaults_.setValue(kLastStyleKey, rawValue(next));
    StoreFields::set(phase_, Phase{Phase::scanning, {}});
    // stop() measures its grace period from here.
    scanStartedAt_ = clock_.now();
    startRun(RunKind::scan);
    notify();
}

// Scans one failed part again and keeps the others with their selections. The run kind makes
// finishScanRun() leave scannedAt_ alone, because the kept plans are still as old as before.
void SmartScanStore::retry(Part p) {
    if (phase_.kind != Phase::results || !part(p).failed)
        return;
    StoreFields::set(phase_, Phase{Phase::scanning, {}});
    StoreFields::set(stoppedEarly_, false);
    (void)EnginePlan::preparePlansFolder(plansDirectory_);
    runKind_ = RunKind::retry;
    cancelled_ = false;
    scanPart(p, false, [this] { finishScanRun(); });
    notify();
}

// Scans the clean part again with admin rights. The new scan resets the selection to the engine's
// defaults, so the ids the user had unticked are remembered first and removed again afterwards;
// rows that are new keep their default.
void SmartScanStore::includeSystemItems() {
    if (!needsAdmin())
        return;
    std::vector<std::string> excluded;
    for (const Row& r : rows(Part::clean))
        if (!selected(Part::clean).count(r.id))
            excluded.push_back(r.id);
    // listRows() switches the part on whenever it finds rows, so a part the user had turned off
    // must be turned off again after the scan.
    const bool wasEnabled = enabled_.count(Part::clean) > 0;
    StoreFields::set(adminRequested_, true);
    StoreFields::set(phase_, Phase{Phase::scanning, {}});
    StoreFields::set(stoppedEarly_, false);
    (void)EnginePlan::preparePlansFolder(plansDirectory_);
    runKind_ = RunKind::systemItems;
    cancelled_ = false;
    // Runs after endPart() has stored the new rows and links, so descendantsOf() sees the new
    // tree. Both captures are copies, as this function has returned long before. If X was
    // unticked, X and its children leave the new selection.
    scanPart(Part::clean, true, [this, excluded, wasEnabled] {
        auto next = selected(Part::clean);
        for (const std::string& id : excluded) {
            next.erase(id);
            for (const std::string& child : descendantsOf(Part::clean, id))
                next.erase(child);
        }
        StoreFields::set(selected_[Part::clean], std::move(next));
        if (!wasEnabled && enabled_.erase(Part::clean) > 0)
            touch();
        selectionChanged();
        finishScanRun();
    });
    notify();
}

void SmartScanStore::startRun(RunKind kind) {
    runKind_ = kind;
    cancelled_ = false;
    scanIndex_ = 0;
    (void)EnginePlan::preparePlansFolder(plansDirectory_);
    scanNext();
}

// The parts one after the other, then privacy; a stop skips whatever has not begun.
void SmartScanStore::scanNext() {
    if (cancelled_) {
        finishScanRun();
        return;
    }
    if (scanIndex_ < std::size(allParts)) {
        const Part p = allParts[scanIndex_++];
        // The index has already moved on, so the callback continues with the next part. Only clean
        // may ask for admin here, and only when the rights are already held, so a normal scan does
        // not request them otherwise.
        scanPart(p, p == Part::clean && askpassAvailable_ && adminHeld_(), [this] { scanNext(); });
        return;
    }
    scanPrivacy([this] { finishScanRun(); });
}

// Starts the dry run of one part and returns at once; `next` is called when it has ended, whether
// it succeeded, failed or was stopped.
void SmartScanStore::scanPart(Part p, bool requestAdmin, std::function<void()> next) {
    PartResult fresh;
    fresh.state = PartState::running;
    StoreFields::set(parts_[p], fresh);
    StoreFields::set(partStartedAt_, std::optional<QDateTime>(clock_.now()));
    // Only a full scan dates the results, and it does so by its first part. finishScanRun() uses
    // this time.
    if (runKind_ == RunKind::scan && !firstPartStartedAt_)
        firstPartStartedAt_ = partStartedAt_;
    StoreFields::set(events_[p], std::vector<EngineEvent>());
    if (p == Part::clean)
        StoreFields::set(systemScanned_, false);

    auto run = std::make_unique<PartRun>();
    run->part = p;
    run->next = std::move(next);
    QStringList args{QStringLiteral("--dry-run")};
    if (p != Part::optimize) {
        run->planPath = planPath(QStringLiteral("smart-") + rawValue(p) + QStringLiteral(".json"));
        // With the old plan gone, a file found by applyTotals() must come from this run. Optimize
        // writes no plan.
        QFile::remove(*run->planPath);
        args << QStringLiteral("--plan-out") << *run->planPath;
    }
    EngineEnvironment env;
    if (requestAdmin)
        env.insert(QStringLiteral("TOVRA_REQUEST_ADMIN"), QStringLiteral("1"));
    partRun_ = std::move(run);
    // The handlers are connected after run() returns, so a signal emitted inside that call would
    // not reach them.
    setRunning(engine_.run(engineCommand(p), args, env));
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        if (!partRun_)
            return;
        for (const EngineEvent& e : batch)
            consumePartEvent(*partRun_, e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        // The run is still emitting this signal, so it must not be destroyed here. Releasing it
        // also leaves task_ empty, so the next run does not delete it in the middle of the call.
        task_.release()->deleteLater();
        // Moved out before next() is called, because that may start another part and fill partRun_
        // again.
        std::unique_ptr<PartRun> run = std::move(partRun_);
        endPart(*run, e);
        notify();
        if (run->next)
            run->next();
        notify();
    });
}

void SmartScanStore::consumePartEvent(PartRun& run, const EngineEvent& event) {
    const Part p = run.part;
    auto& list = events_[p];
    const auto& payload = event.payload;
    const bool isItem = event.is<EngineEvent::Item>();
    // Keeps the full stream for clean, but only items for installers and projects, and only task
    // results and hints for optimize. listRows() later builds the optimize rows from this list.
    if (p == Part::clean || ((p == Part::installers || p == Part::projects) && isItem) ||
        (p == Part::optimize && (std::holds_alternative<EngineEvent::TaskResult>(payload) ||
                                 std::holds_alternative<EngineEvent::Hint>(payload)))) {
        list.push_back(event);
        touch();
    }
    if (const auto* start = event.get<EngineEvent::Start>()) {
        if (start->freeBytes)
            StoreFields::set(freeBytes_, std::optional<qint64>(*start->freeBytes));
    } else if (const auto* envEvent = event.get<EngineEvent::Env>()) {
        if (p == Part::clean) {
            StoreFields::set(fullDiskAccess_, envEvent->fullDiskAccess);
            StoreFields::set(cleanAdminCached_, envEvent->admin == "cached");
            StoreFields::set(cleanNoSudo_, envEvent->admin == "no_sudo");
        }
    } else if (const auto* section = event.get<EngineEvent::Section>()) {
        StoreFields::set(currentSection_,
                         std::optional<QString>(QString::fromStdString(section->title)));
        // Reaching this section shows that the system items were covered, which ends the offer in
        // needsAdmin().
        if (p == Part::clean && section->id == "system")
            StoreFields::set(systemScanned_, true);
    } else if (const auto* item = event.get<EngineEvent::Item>()) {
        // Provisional items drive the live display only; totals and rows come from the final ones.
        if (item->provisional) {
            const qint64 size = item->bytes.value_or(0);
            auto [it, inserted] = run.live.try_emplace(item->id, size);
            // A repeated id replaces its earlier size instead of adding to it. First 100 and then
            // 150: the exchange returns 100, the sum grows by 50, and the total is 150.
            run.liveSum += inserted ? size : size - std::exchange(it->second, size);
            if (item->bytes && *item->bytes >= 1) {
                // An item reported again moves to the front instead of appearing twice. The newest
                // come first and five are kept.
                std::erase_if(recentFinds_, [&](const Find& f) { return f.id == item->id; });
                recentFinds_.insert(recentFinds_.begin(), Find{item->id, p, item->label, size});
                if (recentFinds_.size() > 5)
                    recentFinds_.resize(5);
                touch();
            }
        } else {
            // The last report of an id wins but stays at the position of the first, so finals
            // holds each id once.
            auto [it, inserted] = run.finalIndex.try_emplace(item->id, run.finals.size());
            if (inserted)
                run.finals.push_back(*item);
            else
                run.finals[it->second] = *item;
        }
        StoreFields::set(parts_[p].liveBytes, run.liveSum);
    } else if (const auto* task = event.get<EngineEvent::TaskResult>()) {
        if (task->state == "applied") {
            ++parts_[p].tasksToApply;
            touch();
        }
    }
}

void SmartScanStore::endPart(PartRun& run, const std::optional<EngineError>& error) {
    const Part p = run.part;
    // An error after a stop is not a failure: whatever was found up to then is kept and shown.
    const bool failed = error.has_value() && !cancelled_;
    // Must come before applyTotals(), which offers the plan for cleaning if the path is set and
    // the file exists.
    if (failed)
        run.planPath.reset();
    applyTotals(p, run);
    listRows(p, run, failed);
    // Copied only now, as applyTotals() has just written to it. For a failed part, the figures
    // that would promise something to clean are set to zero; listRows() has already dropped the
    // rows.
    PartResult r = parts_[p];
    if (failed) {
        r.failed = true;
        r.selectedBytes = 0;
        r.tasksToApply = 0;
    }
    r.state = PartState::done;
    StoreFields::set(parts_[p], r);
    selectionChanged();
}

void SmartScanStore::applyTotals(Part p, const PartRun& run) {
    PartResult r = parts_[p];
    r.rows = static_cast<qint64>(run.finals.size());
    r.foundBytes = 0;
    r.sizeKnown = true;
    qint64 selectedBytes = 0;
    bool trash = false;
    std::vector<const EngineEvent::Item*> sized;
    for (const auto& item : run.finals) {
        // An unknown size adds nothing, and one item with an unknown size is enough to mark the
        // whole total as not exact.
        const qint64 b = item.bytes.value_or(0);
        r.foundBytes += b;
        r.sizeKnown = r.sizeKnown && item.sizeKnown;
        if (item.selectedByDefault) {
            selectedBytes += b;
            trash = trash || (b >= 1 && CleanStore::categoryOf(item.id, item.section) ==
                                            CleanStore::Category::trash);
        }
        // Only items with a size get in, so the sort below can read it without a check. The stable
        // sort keeps the engine's order among equal sizes.
        if (item.bytes && *item.bytes > 0)
            sized.push_back(&item);
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto* a, const auto* b) { return *a->bytes > *b->bytes; });
    r.top.clear();
    for (std::size_t i = 0; i < sized.size() && i < 3; ++i)
        r.top.push_back({sized[i]->id, p, sized[i]->label, *sized[i]->bytes});
    // Projects get zero here because none of them is switched on by default.
    const bool counts = p == Part::clean || p == Part::installers;
    r.selectedBytes = counts ? selectedBytes : 0;
    r.emptiesTrash = p == Part::clean && !run.finals.empty() && trash;
    r.planURL.reset();
    if (run.planPath && QFileInfo(*run.planPath).isFile())
        r.planURL = run.planPath;
    StoreFields::set(parts_[p], r);
}

void SmartScanStore::listRows(Part p, const PartRun& run, bool failed) {
    std::vector<Row> list;
    std::set<std::string> ticked;
    std::unordered_map<std::string, std::string> parents;
    if (p == Part::optimize) {
        std::set<std::string> seen;
        for (const EngineEvent& e : events(p)) {
            const auto* task = e.get<EngineEvent::TaskResult>();
            // A task reported twice gets one row, since the ids must be unique for the row index.
            if (!task || task->state != "applied" || !seen.insert(task->id).second)
                continue;
            list.push_back({task->id, p,
                            OptimizeTaskText::title(task->id, task->title).toStdString(),
                            std::nullopt, "optimize", 0, true, true, task->detail});
            ticked.insert(task->id);
        }
    } else {
        for (const auto& item : run.finals) {
            // Ticked before the parent check, so children without a row still enter the selection
            // and are treated like the engine's plan treats them by default.
            if (item.selectedByDefault)
                ticked.insert(item.id);
            if (item.parent) {
                parents[item.id] = *item.parent;
                continue;
            }
            list.push_back({item.id, p, item.label, item.path, item.section, item.bytes.value_or(0),
                            item.sizeKnown, item.selectable, item.project, item.risk == "review",
                            itemsOf(p, item)});
        }
        std::stable_sort(list.begin(), list.end(), [](const Row& a, const Row& b) {
            if (a.bytes != b.bytes)
                return a.bytes > b.bytes;
            return a.label < b.label;
        });
    }
    // Emptied before the links, defaults and index are built, so all of them come out empty
    // together.
    if (failed) {
        list.clear();
        ticked.clear();
        parents.clear();
    }
    auto& children = childrenOf_[p];
    children.clear();
    for (const auto& [child, parent] : parents)
        children[parent].push_back(child);
    parentOf_[p] = std::move(parents);
    defaultSelected_[p] = ticked;
    // Projects always start switched off and need the user's own choice. This is worked out here
    // because the list is moved away below.
    const bool enable = p != Part::projects && !list.empty();
    auto& index = rowIndex_[p];
    index.clear();
    // The positions hold only for the sorted order, so this must follow the sort, and nothing may
    // reorder the rows later without rebuilding it.
    for (std::size_t i = 0; i < list.size(); ++i)
        index.emplace(list[i].id, i);
    StoreFields::set(rows_[p], std::move(list));
    StoreFields::set(selected_[p], std::move(ticked));
    if (enable ? enabled_.insert(p).second : enabled_.erase(p) > 0)
        touch();
    selectionChanged();
}

void SmartScanStore::scanPrivacy(std::function<void()> next) {
    const QString plan = planPath(QStringLiteral("smart-privacy.json"));
    QFile::remove(plan);
    // Shared, since two handlers use the list: one fills it and the other publishes it when the
    // run has ended.
    auto kept = std::make_shared<std::vector<EngineEvent>>();
    setRunning(engine_.run(QStringLiteral("privacy"),
                           {QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan}, {}));
    connect(task_.get(), &EngineRun::events, this, [this, kept](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch) {
            if (const auto* section = e.get<EngineEvent::Section>()) {
                if (section->group != "privacy")
                    continue;
                StoreFields::set(currentSection_,
                                 std::optional<QString>(QString::fromStdString(section->title)));
                kept->push_back(e);
            } else if (const auto* item = e.get<EngineEvent::Item>()) {
                if (!item->provisional)
                    kept->push_back(e);
            }
        }
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this,
            [this, kept, plan, next](const std::optional<EngineError>& e) {
                task_.release()->deleteLater();
                // Events and plan are published only after a run without error. On an error both
                // stay as reset() left them, and the scan still finishes normally.
                if (!e) {
                    StoreFields::set(privacyEvents_, std::move(*kept));
                    StoreFields::set(privacyPlanURL_, QFileInfo(plan).isFile()
                                                          ? std::optional<QString>(plan)
                                                          : std::nullopt);
                }
                next();
                notify();
            });
}

// Every scan ends here, also a stopped one, so partial results are shown as well. A stop before
// any part began falls back to the current time.
void SmartScanStore::finishScanRun() {
    StoreFields::set(currentSection_, std::optional<QString>());
    StoreFields::set(partStartedAt_, std::optional<QDateTime>());
    if (runKind_ == RunKind::scan) {
        // The engine dates each plan from its own dry run; the oldest is the first part's, so
        // results counted from then are never older than a plan the engine will refuse.
        StoreFields::set(scannedAt_,
                         std::optional<QDateTime>(firstPartStartedAt_.value_or(clock_.now())));
    }
    // Back to none, which makes stop() do nothing and lets waitUntilIdle() return.
    runKind_ = RunKind::none;
    StoreFields::set(phase_, Phase{Phase::results, {}});
    notify();
}

void SmartScanStore::stop() {
    if (runKind_ == RunKind::none)
        return;
    // A stop 500 ms after the start is ignored, one at 800 ms goes through. retry() and
    // includeSystemItems() do not renew the start time, so their stops are measured from the full
    // scan.
    if (phase_.kind == Phase::scanning && scanStartedAt_ &&
        scanStartedAt_->msecsTo(clock_.now()) < kStopGraceMs)
        return;
    StoreFields::set(stoppedEarly_, true);
    // Set before the engine is told to stop, so that endPart() does not take the resulting error
    // for a failure and scanNext() starts nothing more.
    cancelled_ = true;
    if (task_)
        task_->stop();
    notify();
}

// Keeps waiting in steps of 10 until both are clear: the run kind spans a whole scan, while task_
// covers an engine run that was started without one.
void SmartScanStore::waitUntilIdle() {
    while (runKind_ != RunKind::none || task_)
        awaitEvents(10);
}

}  // namespace tovra::kit
