// The Clean screen's selection: the four exclusion sets (sections, groups, paths, categories)
// the user's ticks write, the engine's defaults they start from, and the sizes and counts they
// leave selected.

#include <algorithm>

#include "app/kit/features/clean/CleanStore.h"

namespace tovra::kit {

// The section is asked first: while its id is in excludedSections_, no tick on a group or a path
// of it counts.
bool CleanStore::isIncluded(const Group& group) const {
    if (excludedSections_.count(group.section))
        return false;
    // A group that cannot be ticked by itself follows its section alone. Its id may still stand in
    // excludedGroups_, since toggleGroup puts every other group of a reopened section there, so
    // this test must come before that set is read.
    if (!group.selectable)
        return true;
    return !excludedGroups_.count(group.id);
}

// Starts from the engine's total and takes off the loaded paths the user unticked; whether the
// group itself is in is left to the caller. A path with coveredBy is skipped because its size is
// counted in another path. With a group of 100, an unticked path of 30 and an unticked covered
// path of 10, the result is 70. A path of unknown size takes nothing off.
qint64 CleanStore::selectedSize(const Group& group) const {
    qint64 size = group.bytes;
    auto loaded = children_.find(group.id);
    if (loaded != children_.end() && !excludedPaths_.empty())
        for (const Child& c : loaded->second)
            if (!c.coveredBy && c.sizeKnown && excludedPaths_.count(c.path))
                size -= c.bytes;
    return std::max<qint64>(size, 0);
}

// Unlike the size, the count also drops an unticked path whose size is unknown: it is still one
// item less. Covered paths are skipped here too, so 5 items with two unticked, one of them
// covered, leave 4.
qint64 CleanStore::selectedCount(const Group& group) const {
    qint64 n = group.count;
    auto loaded = children_.find(group.id);
    if (loaded != children_.end() && !excludedPaths_.empty())
        for (const Child& c : loaded->second)
            if (!c.coveredBy && excludedPaths_.count(c.path))
                --n;
    return std::max<qint64>(n, 0);
}

qint64 CleanStore::bytes(Category category, bool includedOnly) const {
    qint64 n = 0;
    for (const Group& g : groups(category)) {
        if (!includedOnly)
            n += g.bytes;
        else if (isIncluded(g))
            n += selectedSize(g);
    }
    return n;
}

// Groups that can be ticked decide alone when there are any. Otherwise a group that follows its
// section would keep the category on after the user had unticked everything else in it. A category
// without groups is off.
bool CleanStore::isOn(Category category) const {
    auto in = groups(category);
    std::vector<Group> selectable;
    for (const Group& g : in)
        if (g.selectable)
            selectable.push_back(g);
    const auto& considered = selectable.empty() ? in : selectable;
    return std::any_of(considered.begin(), considered.end(),
                       [&](const Group& g) { return isIncluded(g); });
}

// Tells whether a switch could take effect. Without a group that can be ticked, a category goes
// off only by leaving out whole sections, and that is refused while one of them also holds a group
// of a category that is still on. Switching on is always possible.
bool CleanStore::canToggle(Category category) const {
    const auto in = groups(category);
    if (std::any_of(in.begin(), in.end(), [](const Group& g) { return g.selectable; }))
        return true;
    if (!isOn(category))
        return true;
    // The state applyCategory would reach, with this category already out. If system and apps
    // share a section and neither has a group to tick, system can go off only once apps is off.
    std::set<Category> allowed = excludedCategories_;
    allowed.insert(category);
    std::set<std::string> sectionIDs;
    for (const Group& g : in)
        sectionIDs.insert(g.section);
    for (const std::string& s : sectionIDs)
        for (const Group& g : groups_)
            if (g.section == s && !allowed.count(categoryOf(g.id, g.section)))
                return false;
    return true;
}

// applyCategory marks its changes but does not notify, so the whole switch is told once, here.
void CleanStore::setCategory(Category category, bool on) {
    applyCategory(category, on);
    notify();
}

void CleanStore::applyCategory(Category category, bool on) {
    const auto in = groups(category);
    std::vector<std::string> sectionIDs;
    for (const Group& g : in)
        if (std::find(sectionIDs.begin(), sectionIDs.end(), g.section) == sectionIDs.end())
            sectionIDs.push_back(g.section);
    if (on) {
        if (excludedCategories_.erase(category))
            touch();
        // Switching on resets the category's groups to the engine's choice: those in `back` come
        // in, and the others that can be ticked go out even if the user had ticked them before.
        const auto back = bulkIncluded(in);
        for (const Group& g : in) {
            if (back.count(g.id) ? excludedGroups_.erase(g.id) > 0
                                 : g.selectable && excludedGroups_.insert(g.id).second)
                touch();
        }
        // An excluded section overrules its groups in isIncluded, so it has to be reopened for the
        // groups above to count.
        for (const std::string& s : sectionIDs)
            if (excludedSections_.erase(s))
                touch();
    } else {
        if (excludedCategories_.insert(category).second)
            touch();
        for (const Group& g : in)
            if (g.selectable && excludedGroups_.insert(g.id).second)
                touch();
        // A section is closed only when each of its groups belongs to an excluded category, so a
        // category that shares the section keeps its groups. This relies on the category having
        // been inserted above, and it is what takes out the groups that cannot be ticked.
        for (const std::string& s : sectionIDs) {
            const bool allOff = std::all_of(groups_.begin(), groups_.end(), [&](const Group& g) {
                return g.section != s || excludedCategories_.count(categoryOf(g.id, g.section));
            });
            if (allOff && excludedSections_.insert(s).second)
                touch();
        }
    }
}

std::set<std::string> CleanStore::bulkIncluded(const std::vector<Group>& in) const {
    std::set<std::string> out;
    for (const Group& g : in)
        if (g.selectedByDefault)
            out.insert(g.id);
    // Without this fallback, switching on a category whose groups the engine leaves out by default
    // would bring nothing back.
    if (out.empty())
        for (const Group& g : in)
            out.insert(g.id);
    return out;
}

// Only adds exclusions; whatever the sets already hold stays.
void CleanStore::applyEngineDefaults() {
    for (const Group& g : groups_) {
        if (g.selectedByDefault)
            continue;
        if (g.selectable) {
            if (excludedGroups_.insert(g.id).second)
                touch();
            continue;
        }
        // A group that goes only with its section stays out by leaving the section out, when
        // nothing else of the section would be lost with it.
        const bool alone = std::all_of(groups_.begin(), groups_.end(), [&](const Group& o) {
            return o.section != g.section || !o.selectedByDefault;
        });
        if (alone && excludedSections_.insert(g.section).second)
            touch();
    }
}

// Closing a section leaves excludedGroups_ as it is, but reopening it rewrites the ticks of its
// groups from the engine's defaults, so single ticks made before are not restored. excludedPaths_
// is untouched both ways.
void CleanStore::toggleSection(const std::string& id) {
    if (excludedSections_.erase(id)) {
        const auto in = groups(id);
        const auto back = bulkIncluded(in);
        for (const Group& g : in) {
            if (back.count(g.id))
                excludedGroups_.erase(g.id);
            else if (g.selectable)
                excludedGroups_.insert(g.id);
        }
    } else {
        excludedSections_.insert(id);
    }
    touch();
    notify();
}

void CleanStore::toggleGroup(const std::string& id) {
    auto it =
        std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.id == id; });
    if (it == groups_.end() || !it->selectable)
        return;
    const Group group = *it;
    // Ticking a group in a closed section must bring in that group and not its neighbours: with a,
    // b and c closed, a click on b opens the section and puts a and c in excludedGroups_.
    if (excludedSections_.count(group.section)) {
        excludedSections_.erase(group.section);
        for (const Group& g : groups_)
            if (g.section == group.section && g.id != group.id)
                excludedGroups_.insert(g.id);
        excludedGroups_.erase(group.id);
    } else if (excludedGroups_.count(group.id)) {
        excludedGroups_.erase(group.id);
    } else {
        excludedGroups_.insert(group.id);
        bool allSelectableOut = true;
        bool allSelectable = true;
        for (const Group& g : groups_) {
            if (g.section != group.section)
                continue;
            allSelectable = allSelectable && g.selectable;
            if (g.selectable && !excludedGroups_.count(g.id))
                allSelectableOut = false;
        }
        // With its last group unticked, the section is closed as well, but only if all its groups
        // can be ticked: one that follows the section would otherwise go out without the user
        // asking.
        if (allSelectableOut && allSelectable)
            excludedSections_.insert(group.section);
    }
    touch();
    notify();
}

// The set is keyed by path alone, so a path listed in two groups is unticked in both. The sums
// change only for groups whose paths are loaded.
void CleanStore::togglePath(const std::string& path) {
    if (!excludedPaths_.erase(path))
        excludedPaths_.insert(path);
    touch();
    notify();
}

qint64 CleanStore::selectedBytes() const {
    qint64 n = 0;
    for (const Group& g : groups_)
        if (isIncluded(g))
            n += selectedSize(g);
    return n;
}

qint64 CleanStore::selectedCount() const {
    qint64 n = 0;
    for (const Group& g : groups_)
        if (isIncluded(g))
            n += selectedCount(g);
    return n;
}

}  // namespace tovra::kit
