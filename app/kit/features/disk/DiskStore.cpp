/*
 * Holds the store's entry points for the screen's choices: tab, sort, search text, highlighted
 * row, volume, and the switch between overview and browsing. Each command writes its fields
 * through set() and ends in notify(), which emits changed() only when takeChanges() reports a
 * change. Work that needs the engine is handed on, to runOverview() for the whole machine and to
 * open() for a folder. The runs report back through the event loop, which is what waitUntilIdle()
 * turns.
 */
#include "app/kit/features/disk/DiskStore.h"

#include "app/kit/shared/EventWait.h"

namespace tovra::kit {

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

// Compares with rawValue(), so the words are spelled in one place; text that matches no sort,
// empty text included, gives none.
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

// A partial size still weighs what was counted. Unavailable, missing, zero and negative sizes all
// weigh 0, so they sort last by size and get no treemap tile.
qint64 DiskStore::Node::weight() const {
    if (state == SizeState::unavailable || !bytes || *bytes <= 0)
        return 0;
    return *bytes;
}

// A measured size of 0 counts here although its weight() is 0.
bool DiskStore::Node::isMeasured() const {
    return !provisional && state != SizeState::unavailable && bytes.has_value();
}

DiskStore::DiskStore(EngineRunning& engine, const Clock& clock, VolumeSource volumeInfo, int depth,
                     QObject* parent)
    : QObject(parent),
      engine_(engine),
      clock_(clock),
      volumeInfo_(std::move(volumeInfo)),
      gone_(isGone),
      depth_(depth) {}

DiskStore::~DiskStore() = default;

void DiskStore::notify() {
    if (takeChanges())
        emit changed();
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

void DiskStore::start() {
    forgetGone();
    refreshVolumes();
    if (!overviewLoaded_ && !overviewLoading_)
        loadOverview();
}

void DiskStore::loadOverview() {
    runOverview(false);
}

void DiskStore::showOverview() {
    cancelTask();
    set(scanning_, false);
    set(mode_, Mode::overview);
    set(checked_, {});
    set(highlighted_, std::optional<QString>());
    // The first internal volume in the list becomes the shown one; with none listed, the earlier
    // choice stays.
    for (const Volume& v : volumes_)
        if (v.isInternal) {
            set(volume_, std::optional<Volume>(v));
            break;
        }
    // A finished overview is kept when the user comes back. That holds for a failed one too, since
    // finishOverview() sets overviewLoaded_ either way.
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

void DiskStore::waitUntilIdle() {
    const auto spin = [] { awaitEvents(10); };
    // If run 3 is awaited and run 4 replaces it, overviewTask_ stays set but the count no longer
    // matches, so the first loop ends.
    const int awaited = overviewRuns_;
    while (overviewTask_ && overviewRuns_ == awaited)
        spin();
    while (task_ || trashTask_)
        spin();
}

}  // namespace tovra::kit
