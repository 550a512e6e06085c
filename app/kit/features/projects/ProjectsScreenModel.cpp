/*
 * Turns the store's state into what the Projects screen shows: header lines, tree rows, menu
 * entries, the confirmation and the done summary. The functions only read the store and return new
 * values; nothing is kept here between calls, so a view has to ask again after the store changes.
 * Decisions that hang on the phase, emptiness or expiry mostly go through ListScreenModel, while
 * the texts and rows are built here. Tree ids carry a two-character prefix, "p#" before a project
 * key and "a#" before an artifact path, and the tree, expansion and menu functions all rely on
 * that form.
 */
#include "app/kit/features/projects/ProjectsScreenModel.h"

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::ProjectsScreen {

using ui::operator""_sym;

namespace {

using Kind = Store::Phase::Kind;

QString projText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QString projFolders(qsizetype n) {
    return L::format(QStringLiteral("projects.folders %lld"), qint64(n));
}

QString projProjects(qsizetype n) {
    return L::format(QStringLiteral("projects.projects %lld"), qint64(n));
}

// Counts projects rather than artifacts: artifacts with the project keys A, A and B give 2,
// because the set drops the repeat.
qsizetype projDistinct(const std::vector<Store::Artifact>& artifacts) {
    std::set<QString> keys;
    for (const auto& a : artifacts)
        keys.insert(a.project);
    return qsizetype(keys.size());
}

}  // namespace

int phaseKey(const Store& store) {
    return ListScreenModel::phaseKey(ListScreenModel::stageOf(store.phase()));
}

std::optional<QString> baseSubtitle(const Store& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return projText("projects.intro");
        case Kind::scanning:
            return projText("projects.scanning");
        case Kind::results:
        case Kind::deleting:
            if (store.artifacts().empty())
                return std::nullopt;
            // projects() ignores the search and the skipped projects, so this project count stays
            // the same while the user filters the tree below it.
            return L::format(QStringLiteral("projects.foundLine"),
                             projProjects(qsizetype(store.projects().size())),
                             ui::SizeText::format(store.foundBytes()));
        case Kind::done:
        case Kind::failed:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> subtitle(const Store& store) {
    return ListScreenModel::subtitle(baseSubtitle(store), ListScreenModel::stageOf(store.phase()),
                                     store.isExpired(), store.resultsAge());
}

bool showsRescan(const Store& store) {
    return ListScreenModel::showsRescan(ListScreenModel::stageOf(store.phase()), store.isExpired());
}

QString foldersTitle(const Store& store) {
    // The folders a scan looks in: one that is not there is no scan folder yet.
    return L::format(QStringLiteral("projects.scanFoldersCount"),
                     qint64(store.existingScanFolders().size()));
}

bool foldersEnabled(const Store& store) {
    return !store.isBusy();
}

Content content(const Store& store) {
    return ListScreenModel::content(ListScreenModel::stageOf(store.phase()),
                                    store.artifacts().empty(), store.isExpired());
}

// The scanning text stands only until the first artifact arrives; from then on the label is a
// running count of the artifacts found.
QString scanLabel(const Store& store) {
    return store.artifacts().empty() ? projText("projects.scanning")
                                     : projFolders(qsizetype(store.artifacts().size()));
}

QString shortPath(const Store& store, const QString& path) {
    return abbreviateHomePath(path, store.home());
}

// mid(1) drops the "~" and keeps the slash: with the home "/h", "~/dev/app" becomes "/h/dev/app".
// A key such as "~other/x" matches neither form and comes back unchanged.
QString expandKey(const Store& store, const QString& key) {
    if (key == QLatin1String("~"))
        return store.home();
    if (key.startsWith(QLatin1String("~/")))
        return store.home() + key.mid(1);
    return key;
}

QString shortName(const QString& path) {
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    // "/a/b/c/" splits into a, b, c and starts at index 1, giving "b/c". The max holds the start
    // at 0 when there are fewer than two pieces, so "x" stays "x".
    return pieces.mid(std::max<qsizetype>(0, pieces.size() - 2)).join(u'/');
}

// ---- the project tree ----

ui::CheckNode artifactNode(const Store& store, const Store::Artifact& a) {
    ui::CheckNode n;
    // The path after the prefix is what nodeMenu cuts out again and what the selection is keyed
    // by.
    n.id = QStringLiteral("a#") + a.path;
    n.title = a.label;
    // Every row says how long ago it changed; recent ones stand out by their colour and chip.
    n.subtitle = Store::ageText(a.ageLabel, false);
    // An unknown size is shown as words, so it can't be mistaken for a folder that takes no space.
    n.valueText = a.sizeKnown ? ui::SizeText::format(a.bytes) : projText("size.unknown");
    n.state = store.selected().count(a.path) ? ui::CheckState::on : ui::CheckState::off;
    n.selectable = true;
    n.expandable = false;
    if (a.cloud)
        n.chips.push_back({projText("projects.cloud"), ui::StatusChip::Kind::info, "icloud"_sym});
    if (a.recent)
        n.chips.push_back(
            {projText("projects.activeRecently"), ui::StatusChip::Kind::warning, std::nullopt});
    if (a.review)
        n.chips.push_back(
            {projText("clean.reviewItem"), ui::StatusChip::Kind::warning, std::nullopt});
    if (a.tovraCommand)
        n.chips.push_back(
            {projText("projects.tovraCommand"), ui::StatusChip::Kind::warning, std::nullopt});
    n.subtitleWarning = a.recent;
    return n;
}

// Builds the tree from visibleProjects(), so skipped projects and artifacts that the search
// filtered out get no row.
std::vector<ui::CheckNode> projectNodes(const Store& store) {
    std::vector<ui::CheckNode> out;
    for (const auto& p : store.visibleProjects()) {
        ui::CheckNode n;
        n.id = QStringLiteral("p#") + p.path;
        n.title = p.name();
        n.subtitle = p.path;
        // When the search has narrowed a project, bytes() and sizeKnown() cover only the artifacts
        // left in this copy. One artifact of unknown size is enough to replace the whole sum with
        // the unknown text.
        n.valueText = p.sizeKnown() ? ui::SizeText::format(p.bytes()) : projText("size.unknown");
        std::vector<ui::CheckNode> children;
        std::vector<ui::CheckState> states;
        for (const auto& a : p.artifacts) {
            children.push_back(artifactNode(store, a));
            states.push_back(children.back().state);
        }
        // The project's state is combined from the children shown here; an artifact hidden by the
        // search has no say in it, even if it is selected.
        n.state = ui::combine(states);
        n.selectable = true;
        n.expandable = true;
        n.children = std::move(children);
        out.push_back(std::move(n));
    }
    return out;
}

// Starts from what is collapsed, not from what is open, so a project seen for the first time is
// expanded.
QSet<QString> expanded(const Store& store) {
    QSet<QString> ids;
    for (const auto& p : store.visibleProjects()) {
        const QString id = QStringLiteral("p#") + p.path;
        if (!store.collapsedProjects().count(id))
            ids.insert(id);
    }
    return ids;
}

// Example: with A and B collapsed, B and C visible, and only C shown as expanded, the result is A
// and B. If B is shown as expanded too, only A is left.
std::set<QString> collapsedAfter(const Store& store, const QSet<QString>& shown) {
    std::set<QString> visible;
    for (const auto& p : store.visibleProjects())
        visible.insert(QStringLiteral("p#") + p.path);
    std::set<QString> out;
    // Projects that are out of view now, through the search or a skip, keep their collapsed state
    // for when they return.
    for (const QString& id : store.collapsedProjects())
        if (!visible.count(id))
            out.insert(id);
    for (const QString& id : visible)
        if (!shown.contains(id))
            out.insert(id);
    return out;
}

// Also true when there are no artifacts at all or when every project is skipped, not just when the
// search finds nothing.
bool showsNoMatch(const Store& store) {
    return store.visibleProjects().empty();
}

std::vector<MenuEntry> nodeMenu(const Store& store, const QString& nodeId) {
    // Cuts off the two-character prefix, leaving a project key or an artifact path. A longer or
    // shorter prefix would have to be changed here as well.
    const QString key = nodeId.mid(2);
    const MenuEntry reveal{MenuEntry::Does::reveal, projText("projects.showInFinder"), "folder"_sym,
                           key};
    if (nodeId.startsWith(QLatin1String("p#"))) {
        MenuEntry show = reveal;
        // Revealing needs a full path, while the skip entry must keep the key as written, because
        // the store compares skipped projects by that exact text.
        show.target = expandKey(store, key);
        return {{MenuEntry::Does::skip, projText("projects.skipProject"), "eye.slash"_sym, key},
                show};
    }
    return {reveal};
}

// ---- failure, footer and confirmation ----

bool isExpiryCard(const Store& store) {
    return ListScreenModel::isExpiryCard(store.phase());
}

// Only the failure word "delete" selects the delete texts; any other, such as the "scan" set by
// the store's scan(), gets the scan texts. Both strings then pass through DiskFullCopy with the
// disk space at hand.
Card failureCard(const Store& store, const EngineDiskSpace& space) {
    const bool del = store.phase().failure == QLatin1String("delete");
    const QString title = projText(del ? "projects.deleteFailed" : "projects.scanFailed");
    const QString message =
        projText(del ? "projects.deleteFailedDetail" : "projects.scanFailedDetail");
    return {DiskFullCopy::title(title, space), DiskFullCopy::message(message, space)};
}

Footer footer(const Store& store) {
    return ListScreenModel::footer(ListScreenModel::stageOf(store.phase()),
                                   store.artifacts().empty(), store.isExpired());
}

QString looksInLine(const Store& store) {
    // Counts only the folders that are there; the others are named apart, so the line never
    // promises a search of folders that do not exist.
    const qint64 all = store.effectiveScanFolders().size();
    // This list is the effective one filtered by a test on disk, with duplicates kept in both, so
    // the difference is the number missing. With 3 folders of which 2 exist, the line says 2 and
    // adds 1 missing; with none there, it reports all 3 as absent.
    const qint64 there = store.existingScanFolders().size();
    if (there == 0)
        return L::format(QStringLiteral("projects.noScanFolderExists %lld"), all);
    QString line = L::format(QStringLiteral("projects.looksIn %lld"), there);
    if (there < all)
        line += QStringLiteral(" \u00B7 ") +
                L::format(QStringLiteral("projects.othersMissing %lld"), all - there);
    return line;
}

QString deleteTitle(const Store& store) {
    return L::format(QStringLiteral("projects.delete"),
                     ui::SizeText::format(store.selectedBytes()));
}

// Artifacts of skipped projects are not counted, even if they are still ticked, because
// selectedArtifacts() leaves them out.
QString selectionCount(const Store& store) {
    return projFolders(qsizetype(store.selectedArtifacts().size()));
}

// Until the run has named a path, the general starting text is shown.
QString runLabel(const Store& store) {
    if (const auto& current = store.currentPath())
        return L::format(QStringLiteral("projects.deleting"), shortName(*current));
    return projText("projects.deletingStart");
}

ui::ConfirmDialogContent confirmContent(const Store& store) {
    // Read once, so the folder count, the project count and the listed items all describe the same
    // selection.
    const auto chosen = store.selectedArtifacts();
    ui::ConfirmDialogContent c;
    c.title = projText("projects.confirmTitle");
    c.message =
        L::format(QStringLiteral("projects.inProjects"), projFolders(qsizetype(chosen.size())),
                  projProjects(projDistinct(chosen))) +
        QStringLiteral(". ") + projText("projects.confirmMessage");
    for (const auto& a : chosen)
        c.items << Store::nameOf(a.project) + QStringLiteral(" \u00B7 ") + a.label;
    c.totalText = ui::SizeText::format(store.selectedBytes());
    c.confirmTitle = deleteTitle(store);
    c.cancelTitle = projText("uninstall.cancel");
    c.moreFormat = projText("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

// ---- done state ----

bool doneIsClean(const Store& store) {
    // A run that deleted nothing is not clean either, even if nothing was skipped, interrupted or
    // left over.
    return !store.interruption() && store.skipped().empty() && store.notReached().empty() &&
           !store.deleted().empty();
}

QString doneLine(const Store& store) {
    return ui::SizeText::format(store.deletedBytes()) + QLatin1Char(' ') +
           projText("projects.deletedWord") + QStringLiteral(" \u00B7 ") +
           projFolders(qsizetype(store.deleted().size()));
}

DoneFigures doneFigures(const Store& store) {
    DoneFigures f;
    const qint64 count = qint64(store.deleted().size());
    f.value = ui::SizeText::format(store.deletedBytes());
    f.word = projText("projects.deletedWord");
    // With nothing deleted, a sentence of its own replaces the counts of folders and projects.
    f.detail = count > 0
                   ? L::format(QStringLiteral("projects.inProjects"), projFolders(qsizetype(count)),
                               projProjects(projDistinct(store.deleted())))
                   : projText("projects.nothingDeleted");
    QList<SkippedEntry> skipped;
    for (const auto& s : store.skipped())
        skipped.append({s.path, s.reason, s.detail});
    // The skipped list is moved in here and must not be read afterwards; the combined list comes
    // back in left.entries.
    auto left = ListScreenModel::leftovers(QStringLiteral("projects"), store.interruption(), count,
                                           std::move(skipped), store.notReached());
    f.stoppedLine = std::move(left.stoppedLine);
    f.leftTitle = std::move(left.title);
    f.left = std::move(left.entries);
    return f;
}

}  // namespace tovra::kit::ProjectsScreen
