/*
 * Drives the engine's clean command through the phases of a scan and a clean. A dry run streams
 * events into sections and groups and leaves a plan file; the user's exclusions are kept beside
 * them, and cleaning writes a narrowed copy of that plan for the engine to apply. The scan or
 * clean under way is held in task_, while the paths of a group come from separate runs in
 * detailRuns_. Event batches change the state and end in one notify(); the finished handler closes
 * the phase and gives up the run. A new result must begin with resetResults(), which also makes
 * late detail runs of the earlier one void.
 */
#include "app/kit/features/clean/CleanStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/kit/shared/Refusal.h"

namespace tovra::kit {

namespace {

constexpr const char* kScanCategoriesKey = "clean.scanCategories";
// In seconds, and compared with a plain "greater than": a result aged exactly 900.0 s can still be
// cleaned, one aged 900.001 s cannot.
constexpr double kMaxResultAge = 900.0;

// A reason that starts with "busy:" becomes plain "in_use" and the rest of it is dropped; other
// reasons pass unchanged. Each record gets a fresh id, so two skips of the same path stay
// distinct. The search from position 0 tests only the start of the text.
CleanStore::SkippedPath skippedFrom(const EngineEvent::Skipped& s) {
    const bool busy = s.reason.rfind("busy:", 0) == 0;
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), s.path,
            busy ? std::string("in_use") : s.reason, s.detail};
}

}  // namespace

QString CleanStore::rawValue(CleanOutcome::Reason r) {
    switch (r) {
        case CleanOutcome::Reason::stopped:
            return QStringLiteral("stopped");
        case CleanOutcome::Reason::failed:
            return QStringLiteral("failed");
        case CleanOutcome::Reason::expired:
            return QStringLiteral("expired");
    }
    // Reached only by a value outside the enumerators, and gives a null string.
    return {};
}

// The settings object is not copied, so the caller's must outlive the store. An empty `freeSpace`
// function is replaced by the reading of the home volume, so freeSpace_ can be called without a
// test.
CleanStore::CleanStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                       QSettings& defaults, bool askpassAvailable, FreeSpace freeSpace,
                       QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      clock_(clock),
      defaults_(defaults),
      askpassAvailable_(askpassAvailable),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(&HomeVolume::currentFreeBytes)) {
    // Gives the screen a figure before the first scan; the start event of a scan replaces it when
    // it carries one.
    freeBytes_ = freeSpace_();

    const QVariant saved = defaults_.value(kScanCategoriesKey);
    // Three forms are told apart here: a list, a text, and everything else. A missing value is
    // neither list nor text and so ends in the default choice below.
    const bool isList = saved.isValid() && (saved.typeId() == QMetaType::QStringList ||
                                            saved.typeId() == QMetaType::QVariantList);
    // A settings file keeps a list of one as its only string, and the empty list as an empty
    // string (see saveScanCategories).
    const bool isText = saved.typeId() == QMetaType::QString;
    const std::optional<Category> single =
        isText ? categoryFromRaw(saved.toString()) : std::nullopt;
    // Entries that are no text or name no known category are passed over. The list still counts as
    // the user's choice, so the defaults are not mixed in.
    if (isList) {
        for (const QVariant& v : saved.toList()) {
            if (v.typeId() != QMetaType::QString)
                continue;
            if (auto c = categoryFromRaw(v.toString()))
                scanCategories_.insert(*c);
        }
    } else if (single) {
        scanCategories_.insert(*single);
    } else if (isText && saved.toString().isEmpty()) {
        // scan nothing
    } else {
        // The default choice, taken for no saved value, for a text that names no known category
        // and for a value of another type.
        for (Category c : allCategories)
            if (!offByDefault().count(c))
                scanCategories_.insert(c);
    }
}

CleanStore::~CleanStore() = default;

// Call this last, after all fields of one step are changed: listeners then get at most one signal
// and see the finished state, not one half written.
void CleanStore::notify() {
    if (takeChanges())
        emit changed();
}

// ---- screen-written fields ----------------------------------------------------------------

void CleanStore::setOpenCategory(std::optional<Category> category) {
    set(openCategory_, category);
    notify();
}

void CleanStore::setExpandedGroups(std::set<std::string> ids) {
    set(expandedGroups_, std::move(ids));
    notify();
}

void CleanStore::setScanCategories(std::set<Category> categories) {
    set(scanCategories_, std::move(categories));
    // Saved before the signal goes out, so a listener that reads the settings finds the new choice
    // there.
    saveScanCategories();
    notify();
}

void CleanStore::saveScanCategories() {
    QStringList raw;
    for (Category c : scanCategories_)
        raw << rawValue(c);
    // Sorted by text, so the stored list does not depend on the order in which the set holds the
    // categories.
    raw.sort();
    // A settings file cannot hold an empty list (it would read back as no value, the default):
    // the empty choice is kept as an empty string.
    if (raw.isEmpty())
        defaults_.setValue(kScanCategoriesKey, QString(""));
    else
        defaults_.setValue(kScanCategoriesKey, raw);
}

// ---- derived values -------------------------------------------------------------------------

std::optional<double> CleanStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    // The scan time comes first in the difference, so the age grows with the clock: 450,500 ms
    // since the scan give 450.5 s. A clock set back gives a negative age, which never counts as
    // expired.
    return static_cast<double>(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

// Either cause is enough: the mark set by markOutdated() or the age. A result without a scan time
// has no age and expires by the mark alone.
bool CleanStore::isExpired() const {
    const auto age = resultsAge();
    return outdated_ || (age && *age > kMaxResultAge);
}

void CleanStore::markOutdated() {
    // Only shown results go out of date; a clean under way reports its own removals.
    if (phase_.kind != Phase::results)
        return;
    set(outdated_, true);
    notify();
}

// Judged by the sections received so far, so during a scan this can turn true as soon as the
// "system" section is reported.
bool CleanStore::systemScanned() const {
    return std::any_of(sections_.begin(), sections_.end(),
                       [](const auto& s) { return s.id == "system"; });
}

bool CleanStore::adminMissing() const {
    return !externalVolume_ && !adminAvailable_ && !systemScanned();
}

// Unlocking means a whole new scan with a request for admin rights, so every condition for that
// must hold at once. With the system category switched off, the new scan would be told to skip
// that category's own sections again.
bool CleanStore::canUnlock() const {
    return askpassAvailable_ && !noSudo_ && !externalVolume_ && !adminAvailable_ &&
           !systemScanned() && phase_.kind == Phase::results && !isExpired() &&
           scanCategories_.count(Category::system) > 0;
}

// During a scan this already holds between the request and the event that reports the rights or
// the system section. It is an answer only once the scan has ended.
bool CleanStore::adminDeclined() const {
    return adminRequested_ && !externalVolume_ && !adminAvailable_ && !systemScanned();
}

// ---- scan -----------------------------------------------------------------------------------

void CleanStore::resetResults() {
    // Detail runs remember the number they were started under; raising it here makes them drop
    // their list when they finish. The phase is left alone, so each caller sets the next one after
    // this call.
    ++generation_;
    set(outdated_, false);
    loadingChildren_.clear();
    set(sections_, {});
    set(groups_, {});
    // Mirrors the ids in groups_, so the two must be emptied together; otherwise a new item would
    // be taken for a repeat.
    groupIDs_.clear();
    // The sizes in provisional_ are kept by this reset while the sums over them go to zero. The
    // mark makes the next provisional item sum them afresh.
    liveSumsStale_ = !provisional_.empty();
    set(skipped_, {});
    set(children_, {});
    set(liveBySection_, {});
    provisionalSection_.clear();
    set(excludedSections_, {});
    set(excludedGroups_, {});
    set(excludedPaths_, {});
    set(excludedCategories_, {});
    set(doneSections_, {});
    set(expandedGroups_, {});
    set(freedBytes_, qint64(0));
    set(liveBytes_, qint64(0));
    set(cleaningProgress_, 0.0);
    set(freeAfter_, std::optional<qint64>());
    // Without a plan neither loadChildren() nor writeSelectedPlan() does anything, so no path of
    // the earlier result can be listed or cleaned.
    planURL_.reset();
    set(scannedAt_, std::optional<QDateTime>());
    set(externalVolume_, std::optional<QString>());
    set(fullDiskAccess_, std::optional<bool>());
    set(cleanOutcome_, std::optional<CleanOutcome>());
    set(refusal_, std::optional<QString>());
    set(openCategory_, std::optional<Category>());
    adoptedFrom_.reset();
    adoptedAt_.reset();
    set(adminAvailable_, false);
    set(adminRequested_, false);
    set(stoppedEarly_, false);
}

void CleanStore::scan(std::optional<QString> external) {
    // adminHeld_() stands last, so it is asked only when the other conditions already allow a
    // request. A scan of an external volume never makes one.
    const bool held = !external && askpassAvailable_ && !noSudo_ &&
                      scanCategories_.count(Category::system) > 0 && adminHeld_();
    scanWith(std::move(external), held, std::nullopt);
}

void CleanStore::unlockSystem() {
    if (!canUnlock())
        return;
    // Copied before scanWith() is called, because its reset empties these sets.
    Selection keep{excludedSections_, excludedGroups_, excludedPaths_, excludedCategories_, {}};
    // The exclusions alone cannot tell that the user ticked a group the engine leaves unticked:
    // after the new scan the defaults would untick it again. Such groups are noted by id.
    for (const Group& g : groups_)
        if (!g.selectedByDefault && isIncluded(g))
            keep.ticked.insert(g.id);
    scanWith(std::nullopt, true, std::move(keep));
}

void CleanStore::scanWith(std::optional<QString> external, bool requestAdmin,
                          std::optional<Selection> keep) {
    // task_ holds one run, so a second scan or clean cannot start beside it.
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::cleaning)
        return;
    // Must come before the fields below are set, since it clears the external volume and the admin
    // request too.
    resetResults();
    set(externalVolume_, std::move(external));
    set(adminRequested_, requestAdmin);
    set(phase_, Phase{Phase::scanning, {}});
    set(provisional_, {});

    (void)EnginePlan::preparePlansFolder(plansDirectory_);
    const QString plan = QDir(plansDirectory_).filePath(QStringLiteral("clean.json"));
    // The finished handler takes the existence of this file as the sign that the run wrote a plan,
    // so the file of an earlier scan must be gone first.
    QFile::remove(plan);
    QStringList args{QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan};
    if (externalVolume_)
        args << QStringLiteral("--external") << *externalVolume_;
    // A category switched off is not scanned, shown or counted.
    scanningFor_ = scanCategories_;
    // Leaves whole sections out of the scan. Items of a switched-off category that arrive all the
    // same are dropped by the scanningFor_ test in consumeScanEvent().
    for (Category c : allCategories)
        if (!scanCategories_.count(c))
            for (const std::string& section : sectionsOnlyIn(c))
                args << QStringLiteral("--skip-section") << QString::fromStdString(section);
    EngineEnvironment env;
    if (adminRequested_)
        env.insert(QStringLiteral("TOVRA_REQUEST_ADMIN"), QStringLiteral("1"));

    // Cleared for each run; a stop of the previous one would otherwise make an error of this one
    // pass for a user's stop.
    taskCancelled_ = false;
    task_ = engine_.run(QStringLiteral("clean"), args, env);
    // The signals are connected only after run() has returned, so an engine that emitted them
    // within run() would not be heard.
    EngineRun* run = task_.get();
    connect(run, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeScanEvent(e);
        notify();
    });
    connect(run, &EngineRun::finished, this,
            [this, plan, keep](const std::optional<EngineError>& error) {
                // An error after the user's own stop is no failure: what was found until then is
                // shown as a result.
                if (error && !taskCancelled_) {
                    set(phase_, Phase::failedWith(QStringLiteral("engine")));
                } else {
                    // A run that ended early may have left no plan. Its groups are still listed,
                    // but planURL_ stays empty.
                    if (QFileInfo(plan).isFile())
                        planURL_ = plan;
                    finishScan(taskCancelled_, keep);
                }
                // The run is still emitting the signal handled here, so it is released and deleted
                // later instead of at once. This comes before notify(), so a listener that starts
                // a new scan finds task_ free and its run is not the one released.
                task_.release()->deleteLater();
                notify();
            });
    notify();
}

void CleanStore::finishScan(bool cancelled, const std::optional<Selection>& keep) {
    set(currentSection_, std::optional<QString>());
    set(scannedAt_, std::optional<QDateTime>(clock_.now()));
    // The order matters: the engine's defaults first, then the category choice, then the kept
    // selection, each overriding the one before.
    applyEngineDefaults();
    // The engine ticks no developer cache; one the user asked the scan for is wanted whole.
    for (Category c : allCategories)
        if (!scanCategories_.count(c))
            applyCategory(c, false);
        else if (offByDefault().count(c))
            applyCategory(c, true);
    if (keep) {
        // Sections and groups are restored only if the new scan reported them again. Paths are
        // restored unchecked, as the scan's events give groups, not their paths.
        std::set<std::string> groupIDs;
        for (const Group& g : groups_)
            groupIDs.insert(g.id);
        for (Category c : keep->categories)
            applyCategory(c, false);
        for (const std::string& s : keep->sections)
            if (std::any_of(sections_.begin(), sections_.end(),
                            [&](const auto& r) { return r.id == s; }))
                excludedSections_.insert(s);
        for (const std::string& g : keep->groups)
            if (groupIDs.count(g))
                excludedGroups_.insert(g);
        excludedPaths_.insert(keep->paths.begin(), keep->paths.end());
        // Takes a group the user had ticked out of the exclusions that the defaults put there. A
        // group that was also excluded by hand stays excluded.
        for (const std::string& g : keep->ticked)
            if (!keep->groups.count(g))
                excludedGroups_.erase(g);
        touch();
    }
    // A stop before the first group returns to the start. A scan that ran to its end without
    // finding a group is still a result, an empty one.
    if (cancelled && groups_.empty())
        set(phase_, Phase{Phase::idle, {}});
    else
        set(phase_, Phase{Phase::results, {}});
}

// Used both for a live scan and for the replay in adopt(), so nothing here may depend on a running
// task.
void CleanStore::consumeScanEvent(const EngineEvent& event) {
    const auto& p = event.payload;
    if (auto* start = std::get_if<EngineEvent::Start>(&p)) {
        if (start->freeBytes)
            set(freeBytes_, std::optional<qint64>(*start->freeBytes));
    } else if (auto* env = std::get_if<EngineEvent::Env>(&p)) {
        set(fullDiskAccess_, env->fullDiskAccess);
        set(adminAvailable_, env->admin == "cached");
        set(noSudo_, env->admin == "no_sudo");
    } else if (auto* section = std::get_if<EngineEvent::Section>(&p)) {
        // A section reported again is not listed twice, yet it still becomes the current one.
        if (std::none_of(sections_.begin(), sections_.end(),
                         [&](const auto& s) { return s.id == section->id; })) {
            sections_.push_back(*section);
            touch();
        }
        set(currentSection_, std::optional<QString>(QString::fromStdString(section->title)));
    } else if (auto* item = event.get<EngineEvent::Item>()) {
        // Items with a path are single files of a group; loadChildren() collects those from its
        // own runs.
        if (item->path)
            return;
        // After adopt() there is no filter, and items of every category are taken.
        if (scanningFor_ && !scanningFor_->count(categoryOf(item->id, item->section)))
            return;
        if (item->provisional) {
            // Kept as running sums: a scan reports many updates for many groups, and summing
            // every group again per update grows with the square of the result.
            const qint64 size = item->bytes.value_or(0);
            if (liveSumsStale_) {
                // After a reset the sizes of an earlier scan may still be listed; they count.
                liveBytes_ = 0;
                liveBySection_.clear();
                for (const auto& [id, v] : provisional_) {
                    liveBytes_ += v;
                    auto sec = provisionalSection_.find(id);
                    if (sec != provisionalSection_.end())
                        liveBySection_[sec->second] += v;
                }
                liveSumsStale_ = false;
            }
            // The sums move by the difference to the size reported before. A group at 100 bytes
            // that now reports 140 adds 40; one that falls to 70 takes 30 away.
            auto [old, added] = provisional_.try_emplace(item->id, 0);
            const qint64 before = added ? 0 : old->second;
            auto [sec, newSection] = provisionalSection_.try_emplace(item->id, item->section);
            // The group changed its section, so its earlier bytes move along before the difference
            // is added. With 100 bytes in one section and then 140 in another, the first loses 100
            // and the second gains 100 here and 40 below.
            if (!added && !newSection && sec->second != item->section) {
                liveBySection_[sec->second] -= before;
                liveBySection_[item->section] += before;
                sec->second = item->section;
            }
            old->second = size;
            liveBytes_ += size - before;
            liveBySection_[item->section] += size - before;
            touch();
        } else {
            // A final item with a known id replaces the earlier one and moves to the end of the
            // list. The id set spares the search through all groups in the usual case of a new id.
            if (groupIDs_.count(item->id))
                std::erase_if(groups_, [&](const Group& g) { return g.id == item->id; });
            groupIDs_.insert(item->id);
            // An unknown size is stored as 0 bytes; sizeKnown tells it from a real zero.
            groups_.push_back({item->id, item->section, item->label, item->bytes.value_or(0),
                               item->sizeKnown, item->count, item->selectable,
                               item->selectedByDefault, item->risk});
            touch();
        }
    } else if (auto* skipped = std::get_if<EngineEvent::Skipped>(&p)) {
        skipped_.push_back(skippedFrom(*skipped));
        touch();
    }
}

void CleanStore::adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
                       std::optional<QDateTime> scannedAt) {
    // A result from elsewhere must not replace the state a live run is still writing to.
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::cleaning)
        return;
    // Offering the same plan with the same scan time again changes nothing, so the user's ticks
    // and opened groups survive. A result without a plan file cannot be recognised and is taken in
    // each time.
    if (planFile && adoptedFrom_ == planFile && adoptedAt_ == scannedAt &&
        (phase_.kind == Phase::results || phase_.kind == Phase::done))
        return;
    // A result whose selection this store already cleaned lists files that are gone now.
    if (planFile && cleanedAdoptions_.count(
                        {*planFile, scannedAt ? scannedAt->toMSecsSinceEpoch() : qint64(-1)}))
        return;
    // The source is noted after the reset, which clears it.
    resetResults();
    // The category choice belongs to this store's own scans; an adopted result is shown whole, and
    // writeSelectedPlan() drops nothing for its category either.
    scanningFor_.reset();
    adoptedFrom_ = planFile;
    adoptedAt_ = scannedAt;
    for (const EngineEvent& e : events)
        consumeScanEvent(e);
    planURL_ = planFile;
    set(scannedAt_, scannedAt);
    // Unlike after an own scan, the category choice is not applied on top: the engine's defaults
    // stand as they are.
    applyEngineDefaults();
    set(phase_, Phase{Phase::results, {}});
    notify();
}

// Acts on a scan only. The phase does not change here but in the finished handler, once the run
// has really ended.
void CleanStore::stop() {
    if (phase_.kind != Phase::scanning)
        return;
    set(stoppedEarly_, true);
    // Set before the run is told to stop, so the finished handler sees it however soon it is
    // called.
    taskCancelled_ = true;
    if (task_)
        task_->stop();
    notify();
}

// ---- group details ----------------------------------------------------------------------------

namespace {

// Largest first, equal sizes in the engine's order. The sizes are sorted as keys by a stable
// byte-wise radix sort (only the bytes that differ get a pass, and one pass counts them all)
// and the paths are moved into place once: a comparison sort of 100,000 took some five times as
// long.
std::vector<CleanStore::Child> cleanLargestFirst(std::vector<CleanStore::Child> list) {
    const std::size_t n = list.size();
    if (n < 2)
        return list;
    // Flipping the sign bit orders signed sizes as unsigned keys; the complement puts the
    // largest first.
    std::vector<std::pair<std::uint64_t, std::size_t>> order(n), spare(n);
    // One table per byte of the key. How often a byte value occurs does not depend on the order of
    // the list, so all eight tables can be filled before the first pass.
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        // For sizes 5 and 3 the lowest key bytes become 0xFA and 0xFC with the others equal, so 5
        // sorts first. A negative size gets a key above those of all positive sizes and goes last.
        const std::uint64_t key =
            ~(static_cast<std::uint64_t>(list[i].bytes) ^ (std::uint64_t(1) << 63));
        order[i] = {key, i};
        for (int b = 0; b < 8; ++b)
            ++counts[b][(key >> (8 * b)) & 0xFF];
    }
    for (int b = 0; b < 8; ++b) {
        auto& c = counts[b];
        const int shift = 8 * b;
        // If all keys share this byte, the first key's slot holds all n. When the sizes lie
        // between 0 and 65,535, only the two lowest bytes can need a pass.
        if (c[(order[0].first >> shift) & 0xFF] == n)
            continue;  // every key has this byte alike
        std::size_t at = 0;
        // Turns counts into the first place of each byte value: 2, 0, 3 become 0, 2, 2.
        for (auto& slot : c)
            at += std::exchange(slot, at);
        // Going through the list in its present order keeps equal bytes in sequence. The earlier,
        // lower passes rely on this, and so do equal sizes.
        for (const auto& o : order)
            spare[c[(o.first >> shift) & 0xFF]++] = o;
        order.swap(spare);
    }
    // Into place along the permutation's cycles: each path moves once (plus one per cycle), and
    // no second list of the same size is allocated and written to fresh pages. The places a
    // cycle goes to next are random in a list of megabytes, so they are fetched some steps
    // ahead of the moves instead of one at a time.
    constexpr int ahead = 8;
    auto prefetch = [&list](std::size_t i) {
        const char* at = reinterpret_cast<const char*>(&list[i]);
        for (std::size_t line = 0; line < sizeof(CleanStore::Child); line += 64)
            __builtin_prefetch(at + line);
    };
    std::vector<bool> placed(n);
    for (std::size_t start = 0; start < n; ++start) {
        // order[i].second is the index the item for place i comes from. An item already in its
        // place needs no move.
        if (placed[start] || order[start].second == start)
            continue;
        CleanStore::Child held = std::move(list[start]);
        std::size_t next = start;  // `ahead` steps along the cycle, until it closes
        for (int k = 0; k < ahead && (next = order[next].second) != start; ++k)
            prefetch(next);
        std::size_t at = start;
        for (;;) {
            // With sizes 1, 2, 3 the sources are 2, 1, 0: the first item is held, place 0 takes
            // the item from 2, and place 2, whose source is the start, gets the held one. Place 1
            // is skipped.
            placed[at] = true;
            const std::size_t from = order[at].second;
            if (from == start) {
                list[at] = std::move(held);
                break;
            }
            // Keeps `next` the same number of steps ahead of the moves; once it is back at the
            // start, the cycle has nothing more to fetch.
            if (next != start && (next = order[next].second) != start)
                prefetch(next);
            list[at] = std::move(list[from]);
            at = from;
        }
    }
    return list;
}

}  // namespace

void CleanStore::loadChildren(const std::string& groupID) {
    // Can be called each time a group is opened: a list already loaded or on its way starts no
    // second run.
    if (children_.count(groupID) || loadingChildren_.count(groupID) || !planURL_)
        return;
    // The plan is read only for the id of its run, which tells the engine which scan's group is
    // asked for.
    auto plan = EnginePlan::read(*planURL_);
    if (!plan)
        return;
    loadingChildren_.insert(groupID);
    auto run = engine_.run(QStringLiteral("clean"),
                           {QStringLiteral("--detail-group"), QString::fromStdString(groupID),
                            QStringLiteral("--run"), QString::fromStdString(plan->run)});
    EngineRun* raw = run.get();
    // Shared, because both the taker and the finished handler use the list after this function has
    // returned.
    auto list = std::make_shared<std::vector<Child>>();
    // The scan counted the group's paths: room for them at once, not by doubling (a list of
    // 100,000 would be moved some 17 times).
    for (const Group& g : groups_)
        if (g.id == groupID && g.count > 0)
            list->reserve(static_cast<std::size_t>(std::min<qint64>(g.count, 1'000'000)));
    const quint64 generation = generation_;
    // The texts are moved out of the run's records, which go once read: 100,000 paths are not
    // copied.
    raw->setTaker([list](EngineEventBatch& batch) {
        for (EngineEvent& e : batch) {
            auto* item = e.get<EngineEvent::Item>();
            if (!item || !item->path)
                continue;
            // Made in place from the record's texts: each moves once.
            list->emplace_back(std::move(*item->path), std::move(item->label),
                               item->bytes.value_or(0), item->sizeKnown, std::move(item->coveredBy),
                               std::move(item->modified));
        }
    });
    connect(raw, &EngineRun::finished, this,
            [this, raw, list, groupID, generation](const std::optional<EngineError>&) {
                // The run is given up first, also when its result is no longer wanted. As with
                // task_, it is deleted later because it is still emitting.
                auto owned = detailRuns_.find(raw);
                if (owned != detailRuns_.end()) {
                    owned->second.release()->deleteLater();
                    detailRuns_.erase(owned);
                }
                if (generation != generation_)
                    return;  // the result it belonged to is gone
                // Needed before the list is stored, so the group no longer counts as loading when
                // listeners are told.
                loadingChildren_.erase(groupID);
                children_[groupID] = cleanLargestFirst(std::move(*list));
                touch();
                notify();
            });
    detailRuns_.emplace(raw, std::move(run));
    touch();
    notify();
}

// ---- apply ------------------------------------------------------------------------------------

std::optional<QString> CleanStore::writeSelectedPlan(QString* error) {
    // Gives no plan and leaves `error` untouched; the text is set only when reading or writing
    // fails.
    if (!planURL_)
        return std::nullopt;
    auto read = EnginePlan::read(*planURL_);
    if (!read) {
        if (error)
            *error = read.error().message;
        return std::nullopt;
    }
    EnginePlan plan = std::move(read.value());
    std::vector<EnginePlan::Entry> kept;
    // Narrows the engine's own selection and never adds to it. An entry without a section cannot
    // be matched against the excluded sections, so it is left out.
    for (const auto& entry : plan.selected) {
        if (!entry.section || excludedSections_.count(*entry.section))
            continue;
        auto g = std::find_if(groups_.begin(), groups_.end(),
                              [&](const Group& x) { return x.id == entry.id; });
        // A group of a category left out of the scan is not shown, so it is not removed.
        if (g == groups_.end() && scanningFor_ &&
            !scanningFor_->count(categoryOf(entry.id, *entry.section)))
            continue;
        // Only a selectable group can be excluded by its id; entries of the others stay in unless
        // their section is excluded.
        if (g != groups_.end() && g->selectable && excludedGroups_.count(g->id))
            continue;
        kept.push_back(entry);
    }
    plan.selected = std::move(kept);
    plan.excludedPaths = std::vector<std::string>(excludedPaths_.begin(), excludedPaths_.end());
    // A file of its own, so the scan's plan stays whole for group details and for writing another
    // selection.
    const QString out = QDir(plansDirectory_).filePath(QStringLiteral("clean-selected.json"));
    auto written = plan.write(out);
    if (!written) {
        if (error)
            *error = written.error().message;
        return std::nullopt;
    }
    return out;
}

void CleanStore::clean() {
    // A count is enough without bytes: a selection whose sizes are unknown or zero can still be
    // cleaned.
    if (phase_.kind != Phase::results || (selectedBytes() <= 0 && selectedCount() <= 0))
        return;
    // Checked again at the moment of cleaning, because a result can pass the limit while it is on
    // the screen.
    if (auto age = resultsAge(); age && *age > kMaxResultAge) {
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("engine")));
        notify();
        return;
    }
    set(phase_, Phase{Phase::cleaning, {}});
    set(doneSections_, {});
    set(skipped_, {});
    set(cleanOutcome_, std::optional<CleanOutcome>());
    set(refusal_, std::optional<QString>());

    // The sections with at least one ticked group; progress, the outcome and the admin request all
    // go by these.
    std::set<std::string> includedSections;
    for (const Group& g : groups_)
        if (isIncluded(g))
            includedSections.insert(g.section);
    selectedSectionIDs_.clear();
    // Runs over sections_ rather than the set, so the outcome lists the sections in the order the
    // scan reported them.
    for (const auto& s : sections_)
        if (includedSections.count(s.id))
            selectedSectionIDs_.push_back(s.id);
    sectionTotal_ = static_cast<double>(includedSections.size());
    EngineEnvironment env;
    // Admin rights are requested only if a section that needs them has something ticked.
    const bool needsAdmin = std::any_of(sections_.begin(), sections_.end(), [&](const auto& s) {
        return s.needsAdmin && includedSections.count(s.id);
    });
    if (needsAdmin && askpassAvailable_)
        env.insert(QStringLiteral("TOVRA_REQUEST_ADMIN"), QStringLiteral("1"));
    // Noted before the run starts, so adopt() refuses this result even if the clean is stopped or
    // fails halfway. A missing scan time is stored as -1, the same value adopt() looks up.
    if (adoptedFrom_)
        cleanedAdoptions_.insert(
            {*adoptedFrom_, adoptedAt_ ? adoptedAt_->toMSecsSinceEpoch() : qint64(-1)});

    taskCancelled_ = false;
    summaryCancelled_ = false;
    task_ = engine_.run(QStringLiteral("clean"), {QStringLiteral("--apply-plan"), *plan}, env);
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeApplyEvent(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this, [this](const std::optional<EngineError>& e) {
        // Reads the flags and sections of this run, so it comes before the run is given up and
        // listeners are told.
        finishClean(e);
        task_.release()->deleteLater();
        notify();
    });
    notify();
}

void CleanStore::consumeApplyEvent(const EngineEvent& event) {
    const auto& p = event.payload;
    if (auto* section = std::get_if<EngineEvent::Section>(&p)) {
        set(currentSection_, std::optional<QString>(QString::fromStdString(section->title)));
    } else if (auto* removed = std::get_if<EngineEvent::Removed>(&p)) {
        if (removed->bytes && *removed->bytes > 0)
            set(freedBytes_, freedBytes_ + *removed->bytes);
    } else if (auto* skipped = std::get_if<EngineEvent::Skipped>(&p)) {
        skipped_.push_back(skippedFrom(*skipped));
        touch();
    } else if (auto* end = std::get_if<EngineEvent::SectionEnd>(&p)) {
        // The end of a section without a listed group says nothing about the work shown and does
        // not move the progress.
        if (std::none_of(groups_.begin(), groups_.end(),
                         [&](const Group& g) { return g.section == end->id; }))
            return;
        // A section that ends twice counts once. With four selected sections, the first end gives
        // 0.25. The lower bound of 1 prevents a division by zero, and the upper one holds when
        // sections with nothing ticked end as well.
        if (doneSections_.insert(end->id).second)
            touch();
        set(cleaningProgress_, std::min(1.0, static_cast<double>(doneSections_.size()) /
                                                 std::max(1.0, sectionTotal_)));
    } else if (auto* summary = std::get_if<EngineEvent::Summary>(&p)) {
        set(freedBytes_, summary->bytes);
        set(freeAfter_, summary->freeAfter);
        // An engine interrupted from outside still ends with status 130 and a summary that
        // says so; that is not a complete clean.
        summaryCancelled_ = summary->cancelled;
    }
}

void CleanStore::finishClean(const std::optional<EngineError>& error) {
    const bool refused = error && error->get<EngineError::Refused>();
    // A refusal before any section finished is shown as an expired result with its reason. Once a
    // section has finished, something was done, so the run ends in the done phase with an outcome
    // instead.
    if (refused && doneSections_.empty()) {
        set(refusal_, refusalReason(error));
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        return;
    }
    const bool stopped = taskCancelled_ || summaryCancelled_;
    if (error || stopped) {
        CleanOutcome outcome;
        // A refusal outranks the rest; an error counts as a failure only if no stop was asked for
        // or reported.
        outcome.reason = refused             ? CleanOutcome::Reason::expired
                         : error && !stopped ? CleanOutcome::Reason::failed
                                             : CleanOutcome::Reason::stopped;
        // Splits the selected sections by whether their end was seen: with three selected and one
        // ended, one is finished and two are unfinished.
        for (const std::string& id : selectedSectionIDs_)
            (doneSections_.count(id) ? outcome.finishedSections : outcome.unfinishedSections)
                .push_back(id);
        // A stop after every selected section finished left nothing unreached.
        if (error || !outcome.unfinishedSections.empty())
            set(cleanOutcome_, std::optional<CleanOutcome>(std::move(outcome)));
    }
    set(currentSection_, std::optional<QString>());
    // Only a complete clean fills the bar; otherwise it stays where the last finished section left
    // it.
    if (!cleanOutcome_)
        set(cleaningProgress_, 1.0);
    set(phase_, Phase{Phase::done, {}});
}

void CleanStore::dismissDone() {
    if (phase_.kind != Phase::done)
        return;
    // Taken before the reset, which clears the figure the clean reported. It is used only if the
    // fresh reading below gives none.
    const std::optional<qint64> fallback = freeAfter_ ? freeAfter_ : freeBytes_;
    resetResults();
    const auto now = freeSpace_();
    set(freeBytes_, now ? now : fallback);
    set(phase_, Phase{Phase::idle, {}});
    notify();
}

void CleanStore::waitUntilIdle() {
    // The finished handler empties task_, so the wait must let events through or it would not end.
    // Runs that load group details are not waited for.
    while (task_)
        awaitEvents(10);
}

}  // namespace tovra::kit
