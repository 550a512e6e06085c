/*
 * Turns the store's state into the texts, rows, menus and figures that the Duplicates screen
 * shows. The functions only read the store and keep no state of their own; questions that depend
 * on the stage go through dupStage to the shared ListScreenModel. File groups come in two forms:
 * fileNodes makes complete rows, while fileRows makes bare ones with a function that fills in
 * texts later and needs the store to be alive. Row ids start with "g#" for a group and "m#" for a
 * copy, and nodeMenu reads them back.
 */
#include "app/kit/features/duplicates/DuplicatesScreenModel.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <memory>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::DuplicatesScreenModel {

using ui::operator""_sym;

namespace {

using Kind = Store::Phase::Kind;
// Results older than 15 minutes count as stale; at exactly 900 seconds they are still fresh.
constexpr double kFreshSeconds = 900;

QString dupText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QString dupSize(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

QString dupQs(const std::string& s) {
    return QString::fromStdString(s);
}

// The first group, in stored order, holding a member with this path.
const Store::Group* firstGroupWith(const Store& store, const std::string& path) {
    // Member keys are compared with the canonical form of the path, so a caller may pass the path
    // as the engine spelled it.
    const std::string key = Store::canonical(path);
    for (const auto& g : store.groups())
        for (const auto& m : g.members)
            if (m.key == key)
                return &g;
    return nullptr;
}

// Maps the store's phases to the stages shared by the list screens; applying is called running
// there. The switch has no default, so a compiler can warn when a new phase is not handled.
ListScreenModel::Stage dupStage(const Store& store) {
    using Stage = ListScreenModel::Stage;
    switch (store.phase().kind) {
        case Kind::idle:
            return Stage::idle;
        case Kind::scanning:
            return Stage::scanning;
        case Kind::results:
            return Stage::results;
        case Kind::applying:
            return Stage::running;
        case Kind::done:
            return Stage::done;
        case Kind::failed:
            return Stage::failed;
    }
    return Stage::idle;
}

}  // namespace

// Doubling leaves room for the kind in the lowest bit: a shared key of 3 becomes 6 for files and 7
// for images, so no two combinations of stage and kind meet.
int phaseKey(const Store& store) {
    // The kinds never share a content area.
    return 2 * ListScreenModel::phaseKey(dupStage(store)) +
           (store.kind() == Store::Kind::images ? 1 : 0);
}

// Only the results phase can be stale, and results without a known age are not.
bool isStale(const Store& store) {
    const auto age = store.resultsAge();
    return store.phase().kind == Kind::results && age && *age > kFreshSeconds;
}

std::optional<QString> baseSubtitle(const Store& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return dupText(store.kind() == Store::Kind::files ? "duplicates.intro"
                                                              : "duplicates.introImages");
        case Kind::scanning:
            return dupText("duplicates.scanning");
        case Kind::results:
        case Kind::applying:
            // With no groups there is nothing to count, so the line is left out rather than shown
            // with zeros.
            if (store.groups().empty())
                return std::nullopt;
            return L::format(
                QStringLiteral("duplicates.foundLine"),
                L::format(QStringLiteral("duplicates.groups %lld"), qint64(store.groups().size())),
                dupSize(store.foundBytes()));
        case Kind::done:
        case Kind::failed:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> subtitle(const Store& store) {
    return ListScreenModel::subtitle(baseSubtitle(store), dupStage(store), isStale(store),
                                     store.resultsAge());
}

bool showsRescan(const Store& store) {
    return ListScreenModel::showsRescan(dupStage(store), isStale(store));
}

// Counts the effective folders and not the user's own list, which may be empty.
QString foldersTitle(const Store& store) {
    return L::format(QStringLiteral("duplicates.foldersCount"),
                     qint64(store.effectiveFolders().size()));
}

Content content(const Store& store) {
    return ListScreenModel::content(dupStage(store), store.groups().empty(), isStale(store));
}

// The stage may be unset, and then equals none of the names below. The general scanning text also
// serves for a hash stage whose total is missing or zero, and for a walk that has not counted
// anything yet.
QString scanStatus(const Store& store) {
    const auto& stage = store.stage();
    const auto total = store.stageTotal();
    const qint64 done = store.stageDone();
    if (stage == "prehash" || stage == "hash" || stage == "image_hash") {
        // Done and total go into the text as a pair, 5 and 20 for instance, so this needs a total
        // of at least 1.
        if (total && *total >= 1)
            return L::format(QString::fromLatin1(*stage == "image_hash" ? "duplicates.stage.images"
                                                                        : "duplicates.stage.hash"),
                             QString::number(done), QString::number(*total));
    } else if (stage == "compare") {
        return dupText("duplicates.stage.compare");
    } else if (stage == "walk" && done >= 1) {
        return L::format(QStringLiteral("duplicates.stage.walk"), done);
    }
    return dupText("duplicates.scanning");
}

QString floorNote(const Store& store) {
    const bool files = store.kind() == Store::Kind::files;
    return L::format(
        QString::fromLatin1(files ? "duplicates.floorFiles" : "duplicates.floorImages"),
        dupSize(Store::sizeFloor(store.kind())));
}

QStringList scanSkippedLines(const Store& store) {
    // Folders it had no permission to read, then anything else it could not compare.
    QStringList unread, other;
    for (const auto& s : store.scanSkipped())
        (s.reason == "no_permission" ? unread : other)
            << abbreviateHomePath(QString::fromStdString(s.path), store.home());
    // Names at most three paths and counts the rest: five paths give three names and a tail for 2,
    // while exactly three give no tail.
    auto named = [](const QStringList& all) {
        constexpr int kNamed = 3;
        QStringList shown = all.mid(0, kNamed);
        if (all.size() > kNamed)
            shown << L::format(QStringLiteral("duplicates.andMore %lld"), all.size() - kNamed);
        return shown.join(QStringLiteral(", "));
    };
    QStringList lines;
    if (!unread.isEmpty())
        lines << L::format(QStringLiteral("duplicates.unreadFolders %lld"), unread.size(),
                           named(unread));
    if (!other.isEmpty())
        lines << L::format(QStringLiteral("duplicates.notCompared %lld"), other.size(),
                           named(other));
    return lines;
}

// When the scan skipped something, an empty result does not speak for every folder, so it gets a
// title of its own.
QString emptyTitle(const Store& store) {
    return dupText(store.scanSkipped().empty() ? "duplicates.emptyTitle"
                                               : "duplicates.emptyTitlePartly");
}

// What was skipped comes first, then the general message and the size floor, joined into one
// paragraph.
QString emptyMessage(const Store& store) {
    QStringList parts = scanSkippedLines(store);
    parts << dupText("duplicates.emptyMessage") << floorNote(store);
    return parts.join(u' ');
}

// An expired result is stored as a failure with its own code, which is how the screen can tell it
// from a scan or a run that failed.
bool isExpiryCard(const Store& store) {
    return store.phase().kind == Kind::failed && store.phase().failure == QLatin1String("expired");
}

Card failureCard(const Store& store, const EngineDiskSpace& space) {
    // Any failure other than "apply" gets the scan texts, and that includes "expired"; ask
    // isExpiryCard first where the two must differ.
    const bool apply = store.phase().failure == QLatin1String("apply");
    const QString title = dupText(apply ? "duplicates.applyFailed" : "duplicates.scanFailed");
    const QString message =
        dupText(apply ? "duplicates.applyFailedDetail" : "duplicates.scanFailedDetail");
    return {DiskFullCopy::title(title, space), DiskFullCopy::message(message, space)};
}

// Clean means a trash run that was not interrupted, skipped nothing, reached everything and
// removed at least one copy. A clone run never counts as clean, whatever its outcome.
bool doneIsClean(const Store& store) {
    return store.action() == Store::Action::trash && !store.interruption() &&
           store.skipped().empty() && store.notReached().empty() && !store.removed().empty();
}

// The wording is that of a trash run, the one action doneIsClean accepts.
QString doneLine(const Store& store) {
    return dupSize(store.removedBytes()) + QLatin1Char(' ') + dupText("duplicates.trashedWord") +
           QStringLiteral(" \u00B7 ") +
           L::format(QStringLiteral("duplicates.trashedCopies %lld"),
                     qint64(store.removed().size()));
}

// The parent folder is taken from the text of the path alone, so this also works for a file that
// has already gone: "/a/b/c.txt" gives "/a/b" before shortening.
QString folderTitle(const std::string& path, const QString& home) {
    const QString folder = QFileInfo(dupQs(path)).path();
    return abbreviateHomePath(folder, home);
}

// ---- groups list ----

namespace {

// The parts of a group's row and a copy's row that cost text to make.
void fillGroupTexts(const Store& store, const Store::Group& g, ui::CheckNode& node) {
    node.title = dupQs(g.name());
    // The size is that of the first copy, which stands for all since the copies are of one file; a
    // group without members shows zero.
    node.subtitle = L::format(QStringLiteral("duplicates.copies %lld"), qint64(g.members.size())) +
                    QStringLiteral(" \u00B7 ") +
                    dupSize(g.members.empty() ? 0 : g.members.front().bytes);
    node.valueText =
        L::format(QStringLiteral("duplicates.canFree"), dupSize(store.possibleBytes(g)));
}

void fillMemberTexts(const Store& store, const Store::Member& member, const Store::Group& group,
                     ui::CheckNode& node) {
    // Copies of one file may bear other names: each row says which file it is, then where.
    node.title =
        L::format(QStringLiteral("duplicates.copyTitle"), QFileInfo(dupQs(member.path)).fileName(),
                  folderTitle(member.path, store.home()));
    if (member.modified)
        node.subtitle =
            QLocale().toString(member.modified->toLocalTime().date(), QLocale::ShortFormat);
    node.valueText = dupSize(member.bytes);
    // The same node may be filled more than once, and without this its chips would pile up.
    node.chips.clear();
    if (store.isKept(member, group))
        node.chips.push_back({dupText("duplicates.keep"), ui::StatusChip::Kind::success, {}});
    // Not offered: inside a library, or (the engine's other reason) a name with a line break.
    if (member.inLibrary)
        node.chips.push_back(
            {dupText(member.path.find('\n') != std::string::npos ? "duplicates.lineBreak"
                                                                 : "duplicates.inLibrary"),
             ui::StatusChip::Kind::info,
             {}});
}

// A copy's row without its texts; a subtitle is marked where the date will be.
ui::CheckNode bareMemberNode(const Store& store, const Store::Member& member,
                             const Store::Group& group) {
    ui::CheckNode node;
    node.id = QStringLiteral("m#") + pathFromBytes(member.path);  // its exact bytes back
    if (member.modified)
        node.subtitle = QString();
    // A copy can be selected in the store and yet not be removable; its box then shows as off and
    // cannot be ticked.
    const bool removable = store.isRemovable(member, group);
    node.state = store.isSelected(member) && removable ? ui::CheckState::on : ui::CheckState::off;
    node.selectable = removable;
    node.expandable = false;
    return node;
}

// A group's row (the one at `place` in the store's groups) with its copies' rows when
// `withCopies`, else with none, without texts.
ui::CheckNode bareGroupNode(const Store& store, size_t place, bool withCopies) {
    // The place counts in the store's own order, not the sorted one, and has to be below the
    // number of groups.
    const Store::Group& g = store.groups()[place];
    ui::CheckNode node;
    node.id = QStringLiteral("g#") + dupQs(g.id);
    node.subtitle = QString();
    std::vector<ui::CheckNode> children;
    if (withCopies)
        for (const auto& m : g.members)
            children.push_back(bareMemberNode(store, m, g));
    // The box combines the removable copies' boxes: off with none or none ticked, on with all.
    const auto [removable, ticked] = store.removableAndSelected(place);
    // With three removable copies, none ticked gives off, two give mixed and three give on. Zero
    // is tested first, because a group with nothing removable has 0 of 0 ticked and would
    // otherwise show as on.
    node.state = ticked == 0           ? ui::CheckState::off
                 : ticked == removable ? ui::CheckState::on
                                       : ui::CheckState::mixed;
    node.selectable = removable > 0;
    // Set even when the copies' rows were left out, so that a closed group can still be opened.
    node.expandable = true;
    node.children = std::move(children);
    return node;
}

}  // namespace

ui::CheckNode memberNode(const Store& store, const Store::Member& member,
                         const Store::Group& group) {
    ui::CheckNode node = bareMemberNode(store, member, group);
    fillMemberTexts(store, member, group, node);
    return node;
}

// Builds every group with all its copies and texts at once, in display order. The cost grows with
// the number of copies, which fileRows avoids for closed groups.
std::vector<ui::CheckNode> fileNodes(const Store& store) {
    std::vector<ui::CheckNode> nodes;
    for (size_t i : store.sortedOrder()) {
        const auto& g = store.groups()[i];
        ui::CheckNode node = bareGroupNode(store, i, true);
        // The box from the copies themselves, as the rule reads.
        std::vector<ui::CheckState> states;
        for (const auto& m : g.members)
            if (store.isRemovable(m, g))
                states.push_back(store.isSelected(m) ? ui::CheckState::on : ui::CheckState::off);
        node.state = ui::combine(states);
        node.selectable = !states.empty();
        fillGroupTexts(store, g, node);
        // The children were made in the order of g.members, so one index serves both.
        for (size_t k = 0; k < g.members.size(); ++k)
            fillMemberTexts(store, g.members[k], g, (*node.children)[k]);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Makes one bare row per group, and copies' rows for the opened groups only. Texts are left to
// rows.fill, which the caller runs on a node when it needs them.
FileRows fileRows(const Store& store) {
    // Where each row's group and copy are in the store, for the texts made later.
    struct Place {
        size_t group = 0;
        std::optional<size_t> member;
    };
    // Held by a shared pointer, so the map outlives this call and copies of the fill function use
    // the same one.
    auto places = std::make_shared<QHash<QString, Place>>();
    FileRows rows;
    const auto& groups = store.groups();
    const auto& open = store.expanded();
    rows.nodes.reserve(groups.size());
    places->reserve(qsizetype(groups.size()));
    for (size_t i : store.sortedOrder()) {
        const auto& g = groups[i];
        // The store keeps opened groups by their row id, prefix included. Testing for an empty set
        // first saves building a string per group when everything is closed.
        const bool opened = !open.empty() && open.count("g#" + g.id) > 0;
        ui::CheckNode node = bareGroupNode(store, i, opened);
        places->insert(node.id, {i, std::nullopt});
        if (opened)
            for (size_t k = 0; k < g.members.size(); ++k)
                places->insert((*node.children)[k].id, {i, k});
        rows.nodes.push_back(std::move(node));
    }
    // The store is captured by reference and must outlive this function. Places are positions in
    // the groups as they stood when the rows were made, so new groups need new rows; an unknown id
    // or a position past the end leaves the node as it is.
    rows.fill = [&store, places](ui::CheckNode& node) {
        const auto at = places->constFind(node.id);
        if (at == places->constEnd() || at->group >= store.groups().size())
            return;
        const auto& g = store.groups()[at->group];
        if (!at->member)
            fillGroupTexts(store, g, node);
        else if (*at->member < g.members.size())
            fillMemberTexts(store, g.members[*at->member], g, node);
    };
    return rows;
}

std::vector<MenuEntry> memberMenu(const Store& store, const std::string& path) {
    std::vector<MenuEntry> entries;
    if (const auto* g = firstGroupWith(store, path)) {
        // Keeping is offered unless this copy is the kept one already, so it also appears when the
        // group has no kept copy. A path found in no group gets only the two entries below.
        if (store.keepPath(*g) != Store::canonical(path))
            entries.push_back({MenuEntry::Does::keep, dupText("duplicates.keepThis"),
                               "checkmark.seal"_sym, path});
    }
    entries.push_back(
        {MenuEntry::Does::quickLook, dupText("installers.quickLook"), "eye"_sym, path});
    entries.push_back(
        {MenuEntry::Does::reveal, dupText("projects.showInFinder"), "folder"_sym, path});
    return entries;
}

std::vector<MenuEntry> nodeMenu(const Store& store, const QString& nodeId) {
    // Drops the two characters of the prefix: "m#/a/b" gives "/a/b". An id that does not start
    // with "g#" is taken as a copy's.
    const std::string rest = pathToBytes(nodeId.mid(2));
    if (nodeId.startsWith(QLatin1String("g#"))) {
        const std::string key = Store::canonical(rest);
        for (const auto& g : store.groups()) {
            // Both ids are brought to canonical form, so a difference in spelling alone does not
            // hide the group.
            if (Store::canonical(g.id) != key)
                continue;
            const auto kept = store.keepPath(g);
            if (!kept)
                return {};
            // The kept path as the engine spelled it, for the file manager.
            std::string shown = *kept;
            // If no member has this key, the canonical path itself is used.
            for (const auto& m : g.members)
                if (m.key == *kept)
                    shown = m.path;
            return {
                {MenuEntry::Does::reveal, dupText("projects.showInFinder"), "folder"_sym, shown}};
        }
        return {};
    }
    return memberMenu(store, rest);
}

// ---- photo sets ----

QString photoTitle(const Store::Member& member) {
    // A width below 1 means the dimensions are not known, and the name takes their place. A
    // picture of 4000 by 3000 reads "4000 × 3000".
    if (member.width >= 1)
        return QString::number(member.width) + QStringLiteral(" \u00D7 ") +
               QString::number(member.height);
    return dupQs(member.name);
}

std::vector<ui::ThumbnailItem> thumbnails(
    const Store& store, const Store::Group& group,
    const std::function<std::optional<QImage>(const QString&)>& image) {
    std::vector<ui::ThumbnailItem> items;
    for (const auto& m : group.members) {
        ui::ThumbnailItem item;
        // The path doubles as the tile's id: the photo list looks up pictures by it and turns it
        // back into bytes to toggle the copy.
        item.id = pathFromBytes(m.path);
        // The image function may be empty, and a picture not yet loaded becomes a null image; the
        // tile is made either way.
        if (image)
            item.image = image(item.id).value_or(QImage());
        // What goes is told on the tile itself: its name and folder, then its size.
        item.name = dupQs(m.name);
        item.title = item.name;
        // The width is tested here as well, because photoTitle would otherwise fall back to the
        // name, which the tile already has as its title.
        item.detail = m.width >= 1 ? dupSize(m.bytes) + QStringLiteral(" \u00B7 ") + photoTitle(m)
                                   : dupSize(m.bytes);
        item.place = folderTitle(m.path, store.home());
        item.kept = store.isKept(m, group);
        const bool removable = store.isRemovable(m, group);
        item.checked = store.isSelected(m) && removable;
        item.selectable = removable;
        items.push_back(std::move(item));
    }
    return items;
}

QStringList notes(const Store& store) {
    QStringList lines{dupText(store.kind() == Store::Kind::images ? "duplicates.photosNote"
                                                                  : "duplicates.oneStays")};
    if (store.cloudSkipped() >= 1)
        lines << L::format(QStringLiteral("duplicates.cloudSkipped %lld"), store.cloudSkipped());
    // Skipped folders are told here too, so results from a partial scan do not pass for complete
    // ones.
    lines << scanSkippedLines(store);
    lines << floorNote(store);
    return lines;
}

// ---- footer and confirmation ----

Footer footer(const Store& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return Footer::idle;
        case Kind::scanning:
            return Footer::scanning;
        case Kind::results:
            // Expired results get no footer even when groups are still there, and neither does a
            // scan that found nothing.
            return !store.groups().empty() && !store.isExpired() ? Footer::results : Footer::none;
        case Kind::applying:
            return Footer::applying;
        case Kind::done:
        case Kind::failed:
            return Footer::none;
    }
    return Footer::none;
}

QString looksInLine(const Store& store) {
    QString where;
    if (!store.folders().isEmpty()) {
        QStringList shown;
        for (const QString& f : store.folders())
            shown << abbreviateHomePath(f, store.home());
        where = shown.join(QStringLiteral(", "));
    } else {
        where = dupText("duplicates.homeDefault");
        // The default name now stands inside a longer line, so its capital goes. The test is
        // needed because an empty string has no first character to change.
        if (!where.isEmpty())
            where[0] = where[0].toLower();
    }
    const bool files = store.kind() == Store::Kind::files;
    return L::format(QStringLiteral("duplicates.looksIn"), where) + QStringLiteral(" · ") +
           L::format(QString::fromLatin1(files ? "duplicates.fromFiles" : "duplicates.fromImages"),
                     dupSize(Store::sizeFloor(store.kind())));
}

QString selectionCount(const Store& store) {
    return selectionCount(store.selectionFigures());
}

// For a caller that already holds the figures, so they need not be worked out again.
QString selectionCount(const Store::SelectionFigures& figures) {
    return L::format(QStringLiteral("duplicates.copiesSelected %lld"), figures.count);
}

QString runLabel(const Store& store) {
    // A file being worked on comes before the checking count, which comes before the general start
    // text. runProgress follows the same order, so label and bar speak of the same step.
    if (const auto& current = store.currentPath())
        return L::format(
            QString::fromLatin1(store.action() == Store::Action::clone ? "duplicates.cloning"
                                                                       : "duplicates.moving"),
            QFileInfo(dupQs(*current)).fileName());
    if (const auto total = store.checkTotal(); total && *total > 0)
        return L::format(QStringLiteral("duplicates.checking"), L::count(store.checkDone()),
                         L::count(*total));
    return dupText("duplicates.applyStart");
}

double runProgress(const Store& store) {
    const auto total = store.checkTotal();
    // The store's own progress is used once a file is being worked on, or when there is no total
    // to divide by.
    if (store.currentPath() || !total || *total <= 0)
        return store.progress();
    // While checking, 30 of 120 gives 0.25; the clamp holds the bar at full should the count pass
    // the total.
    return std::clamp(double(store.checkDone()) / double(*total), 0.0, 1.0);
}

CloneOffer cloneOffer(const Store& store) {
    return cloneOffer(store, store.selectionFigures());
}

CloneOffer cloneOffer(const Store& store, const Store::SelectionFigures& figures) {
    // Cloning is for file groups only, and only when the selection can be applied; otherwise the
    // default offer is returned.
    if (store.kind() != Store::Kind::files || !figures.canApply)
        return {};
    CloneOffer offer{true, !figures.cloneRefusal, std::nullopt};
    if (!offer.enabled) {
        const QString code = dupQs(figures.cloneRefusal.value_or("no_clones"));
        // The refusal code is part of the text's key. A code without a text of its own falls back
        // to the general one, so the user does not see a bare key.
        const QString key = QStringLiteral("duplicates.cloneRefused.") + code;
        offer.reason = L::has(key) ? L::text(key) : dupText("duplicates.cloneRefused.no_clones");
    }
    return offer;
}

ui::ConfirmDialogContent confirmContent(const Store& store, Store::Action pending) {
    // The action is passed in rather than read from the store, since the dialog asks about a run
    // that has yet to start.
    const bool clone = pending == Store::Action::clone;
    const auto members = store.selectedMembers();
    const qint64 n = qint64(members.size());
    ui::ConfirmDialogContent c;
    c.title = L::format(QString::fromLatin1(clone ? "duplicates.confirmCloneTitle %lld"
                                                  : "duplicates.confirmTitle %lld"),
                        n);
    c.message = dupText(clone ? "duplicates.confirmCloneMessage" : "duplicates.confirmMessage");
    for (const auto& m : members)
        c.items << dupQs(m.name) + QStringLiteral(" \u00B7 ") + folderTitle(m.path, store.home());
    c.totalText = dupSize(store.selectedBytes());
    c.confirmTitle = dupText(clone ? "duplicates.keepAll" : "duplicates.moveToTrash");
    c.cancelTitle = dupText("uninstall.cancel");
    c.moreFormat = dupText("uninstall.more");
    // Only moving to the trash takes files away, so only that gets the danger tone.
    c.tone =
        clone ? ui::ConfirmDialogContent::Tone::confirm : ui::ConfirmDialogContent::Tone::danger;
    return c;
}

// ---- done state ----

DoneFigures doneFigures(const Store& store) {
    DoneFigures f;
    const qint64 count = qint64(store.removed().size());
    const bool clone = store.action() == Store::Action::clone;
    f.value = dupSize(store.removedBytes());
    f.word = dupText(clone ? "duplicates.savedWord" : "duplicates.trashedWord");
    // A run that removed nothing has a text of its own instead of a count of zero.
    f.detail = count > 0 ? L::format(QString::fromLatin1(clone ? "duplicates.clonedCopies %lld"
                                                               : "duplicates.trashedCopies %lld"),
                                     count)
                         : dupText("duplicates.nothingMoved");
    f.cloneNote = count > 0 && clone;
    QList<SkippedEntry> skipped;
    for (const auto& s : store.skipped())
        skipped.append({dupQs(s.path), dupQs(s.reason),
                        s.detail ? std::optional(dupQs(*s.detail)) : std::nullopt});
    QStringList notReached;
    for (const auto& p : store.notReached())
        notReached << dupQs(p);
    // The shared code words what was left behind, using the text prefix given here. The skipped
    // list is moved into the call and must not be read after it.
    auto left = ListScreenModel::leftovers(QStringLiteral("duplicates"), store.interruption(),
                                           count, std::move(skipped), notReached);
    f.stoppedLine = std::move(left.stoppedLine);
    f.leftTitle = std::move(left.title);
    f.left = std::move(left.entries);
    return f;
}

// ---- folders panel ----

std::optional<QString> FolderRows::folderFor(const QString& shown) const {
    // The search runs in stored order and stops at the first match, so a text that no row shows
    // gives no folder.
    for (const auto& [form, folder] : byShown)
        if (form == shown)
            return folder;
    return std::nullopt;
}

FolderRows folderRows(const Store& store) {
    FolderRows rows;
    for (const QString& folder : store.folders()) {
        const QString form = abbreviateHomePath(folder, store.home());
        rows.shown << form;
        // Two folders may shorten to the same text. Both then appear in shown, which stays in step
        // with the store's list, but only the first enters the map, so that text leads to the
        // first folder.
        if (!rows.folderFor(form))
            rows.byShown.emplace_back(form, folder);
    }
    return rows;
}

}  // namespace tovra::kit::DuplicatesScreenModel
