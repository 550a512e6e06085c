/*
 * Takes the user's choices: which folders and originals to search, which kind is shown, which
 * copies are ticked and which one is kept. Folder and kind changes are refused while a run is
 * going, and ticks and keeps are accepted only in the results phase. Folders and originals are
 * saved to the settings at once, whereas ticks and keeps live in the store and are set aside per
 * kind by setKind(). Changes to the selection end with selectionChanged(), which keeps the tallies
 * true, and then notify().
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

// Compares in composed form, so an accented letter stored as one character equals the same letter
// stored as base and accent. Upper and lower case still differ.
bool containsCanonical(const QStringList& list, const QString& path) {
    const QString key = path.normalized(QString::NormalizationForm_C);
    return std::any_of(list.begin(), list.end(), [&](const QString& e) {
        return e.normalized(QString::NormalizationForm_C) == key;
    });
}

void removeCanonical(QStringList& list, const QString& path) {
    const QString key = path.normalized(QString::NormalizationForm_C);
    // Takes out all entries that match, however each was composed.
    list.removeIf(
        [&](const QString& e) { return e.normalized(QString::NormalizationForm_C) == key; });
}

}  // namespace

// ---- folders, kinds, selection and keeping ----------------------------------------------------

void DuplicatesStore::saveFolders() {
    defaults_.setValue(kFoldersKey, folders_);
}

void DuplicatesStore::saveOriginals() {
    defaults_.setValue(kOriginalsKey, originals_);
}

void DuplicatesStore::addFolder(const QString& path) {
    // A folder already listed in another composed form is not added again; the first spelling
    // stays.
    if (isBusy() || containsCanonical(folders_, path))
        return;
    folders_.append(path);
    // folders_ was appended to in place and not through set(), so touch() comes before notify().
    touch();
    saveFolders();
    notify();
}

void DuplicatesStore::removeFolder(const QString& path) {
    if (isBusy())
        return;
    // A folder that goes also stops being an original, so both lists are changed and saved.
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
    // The path is not checked against folders_, so an original need not be a listed folder.
    if (containsCanonical(originals_, path))
        removeCanonical(originals_, path);
    else
        originals_.append(path);
    touch();
    saveOriginals();
    notify();
}

QStringList DuplicatesStore::effectiveFolders() const {
    // home_ stands in for an empty list only in the answer; it is neither stored in folders_ nor
    // saved.
    return folders_.isEmpty() ? QStringList{home_} : folders_;
}

void DuplicatesStore::setKind(Kind kind) {
    if (kind == kind_ || isBusy())
        return;
    // The current results are put aside under the old kind, so this must happen before kind_
    // changes.
    sessions_[kind_] = Session{groups_,    selected_,     keepOverride_, planURL_,
                               scannedAt_, cloudSkipped_, scanSkipped_};
    set(kind_, kind);
    // A kind not shown before gets an empty session, which has no scan time and so ends in the
    // idle phase below.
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
    // Needed even when both kinds have the same number of groups, since the size test in
    // ensureTallies() would not notice the swap.
    selectionChanged();
    set(expanded_, std::set<std::string>{});
    // The outcome of an apply is not part of a session and is dropped on a switch, as are the
    // expanded nodes.
    clearApply();
    set(phase_, Phase{scannedAt_ ? Phase::results : Phase::idle, {}});
    notify();
}

// Also puts action_ back to trash. refusal_ and handed_ are left alone here; apply() sets them
// itself.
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

// For a path in two groups the first in list order is returned. The pointer leads into groups_ and
// lasts until that list changes.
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
    // groupHolding() found the key in this group, so memberWithKey() cannot return null here.
    if (!g || !isRemovable(*memberWithKey(*g, key), *g))
        return;
    // erase() returns 0 when the key was not ticked, and then it is added.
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
    // Stops here because all_of() below is true for an empty list.
    if (keys.empty())
        return;
    // A partly ticked group is filled up first: 2 of 3 ticked becomes 3 of 3, and the next call
    // clears all three.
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
    // Going back to the engine's own choice deletes the override instead of storing it. In a group
    // the engine marked nothing in, any choice is stored.
    auto engineChoice = std::find_if(g->members.begin(), g->members.end(),
                                     [](const Member& m) { return m.engineKeep; });
    auto overrides = keepOverride_;
    if (engineChoice != g->members.end() && engineChoice->key == key)
        overrides.erase(id);
    else
        overrides[id] = key;
    set(keepOverride_, std::move(overrides));
    // The kept copy must not stay ticked. The copy kept until now becomes removable but is not
    // ticked in its place.
    if (selected_.erase(key))
        touch();
    // Comes after the override and the tick have changed, because the group's tally is taken from
    // both.
    selectionChanged(g);
    notify();
}

void DuplicatesStore::setExpanded(std::set<std::string> nodeIds) {
    set(expanded_, std::move(nodeIds));
    notify();
}

}  // namespace tovra::kit
