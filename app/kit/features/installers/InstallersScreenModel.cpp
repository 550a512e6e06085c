/*
 * Reads the store and works out the texts, rows and choices for each phase, keeping no state of
 * its own, so an answer holds only until the store next changes. Questions such as the phase key,
 * the content and the footer reduce the phase to a stage with ListScreenModel::stageOf and leave
 * the decision to ListScreenModel. Wording specific to installers is chosen here by key and
 * fetched through L, while the sizes come from the store's totals.
 */
#include "app/kit/features/installers/InstallersScreenModel.h"

#include <QFileInfo>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::InstallersScreen {

namespace {

using Kind = Store::Phase::Kind;

QString instText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QString instFiles(qsizetype n) {
    return L::format(QStringLiteral("installers.files %lld"), qint64(n));
}

}  // namespace

int phaseKey(const Store& store) {
    return ListScreenModel::phaseKey(ListScreenModel::stageOf(store.phase()));
}

std::optional<QString> baseSubtitle(const Store& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return instText("installers.intro");
        case Kind::scanning:
            return instText("installers.scanning");
        case Kind::results:
        case Kind::deleting:
            // Results without files have no count or total to report, so no base line is given and
            // subtitle() works from an empty value.
            if (store.files().empty())
                return std::nullopt;
            return L::format(QStringLiteral("installers.foundLine"),
                             instFiles(qsizetype(store.files().size())),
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

Content content(const Store& store) {
    return ListScreenModel::content(ListScreenModel::stageOf(store.phase()), store.files().empty(),
                                    store.isExpired());
}

// Files join the list as engine events arrive, so an empty list gives the plain scanning text and
// the first file turns it into a count.
QString scanLabel(const Store& store) {
    return store.files().empty() ? instText("installers.scanning")
                                 : instFiles(qsizetype(store.files().size()));
}

QString shortPath(const Store& store, const QString& path) {
    return abbreviateHomePath(path, store.home());
}

// Expects the lower-case form that InstallerFile::kind() returns, as the comparisons are exact:
// "DMG" would miss its case. Other kinds, and the empty one, share the last tint.
ui::ColorPair badgeTint(const QString& kind) {
    if (kind == QLatin1String("xip") || kind == QLatin1String("zip"))
        return ui::AppPalette::accentInfo;
    if (kind == QLatin1String("dmg"))
        return ui::AppPalette::accentNeutral;
    if (kind == QLatin1String("pkg") || kind == QLatin1String("mpkg"))
        return ui::AppPalette::accentWarning;
    if (kind == QLatin1String("iso"))
        return ui::AppPalette::accentConfirm;
    return ui::AppPalette::chart4;
}

QString badgeText(const QString& kind) {
    // Names too long for one line of the square are set on two, where they still read.
    if (kind == QLatin1String("appimage"))
        return QStringLiteral("APP\nIMAGE");
    if (kind == QLatin1String("flatpakref"))
        return QStringLiteral("FLAT\nPAK");
    return kind.toUpper();
}

// The id keeps the full path, which the view's selection, Quick Look and file manager actions work
// on; the path field is the shortened text for display and can't stand in for it.
ui::FileTableRow row(const Store& store, const Store::File& file, bool dark) {
    const QString kind = file.kind();
    ui::FileTableRow r;
    r.id = file.path;
    r.name = file.name;
    r.path = shortPath(store, file.path);
    // A size the engine left out is stored as 0 bytes, so the flag decides the text; otherwise the
    // row would read as an empty file.
    r.sizeText = file.sizeKnown ? ui::SizeText::format(file.bytes) : instText("size.unknown");
    r.dateText = Store::ageText(file.ageDays);
    r.systemImage = Store::symbol(kind);
    r.detailText = Store::sourceText(file.source);
    r.selectable = file.selectable;
    if (!kind.isEmpty())
        r.badgeText = badgeText(kind);
    r.badgeTint = badgeTint(kind).resolve(dark);
    // The same test as in showsRecentNote(), so the note under the table shows exactly when some
    // row is flagged.
    r.flagged = !file.selectedByDefault;
    return r;
}

std::vector<ui::FileTableRow> rows(const Store& store, bool dark) {
    std::vector<ui::FileTableRow> out;
    for (const auto& f : store.sortedFiles())
        out.push_back(row(store, f, dark));
    return out;
}

ui::FileTableHeaders headers() {
    return {instText("installers.colName"), instText("installers.colFolder"),
            instText("installers.colAge"), instText("installers.colSize")};
}

bool showsRecentNote(const Store& store) {
    return std::any_of(store.files().begin(), store.files().end(),
                       [](const Store::File& f) { return !f.selectedByDefault; });
}

bool isExpiryCard(const Store& store) {
    return ListScreenModel::isExpiryCard(store.phase());
}

Card failureCard(const Store& store, const EngineDiskSpace& space) {
    // Only the code "delete" selects the deletion texts; every other failure, such as the "scan"
    // set by finishScan(), gets the scan texts.
    const bool del = store.phase().failure == QLatin1String("delete");
    const QString title = instText(del ? "installers.deleteFailed" : "installers.scanFailed");
    const QString message =
        instText(del ? "installers.deleteFailedDetail" : "installers.scanFailedDetail");
    return {DiskFullCopy::title(title, space), DiskFullCopy::message(message, space)};
}

Footer footer(const Store& store) {
    return ListScreenModel::footer(ListScreenModel::stageOf(store.phase()), store.files().empty(),
                                   store.isExpired());
}

QString deleteTitle(const Store& store) {
    return L::format(QStringLiteral("installers.deleteSize"),
                     ui::SizeText::format(store.selectedBytes()));
}

QString selectionCount(const Store& store) {
    // Counts rows whose path is chosen, not the raw selection, so a chosen path without a row adds
    // nothing.
    return instFiles(qsizetype(store.selectedFiles().size()));
}

QString runLabel(const Store& store) {
    // With a current path the label names its last component, so "/home/a/tool.dmg" shows as
    // "tool.dmg"; before there is one, a general text stands in.
    if (const auto& current = store.currentPath())
        return L::format(QStringLiteral("installers.deleting"), current->section(u'/', -1));
    return instText("installers.deletingStart");
}

ui::ConfirmDialogContent confirmContent(const Store& store) {
    std::vector<Store::File> chosen = store.selectedFiles();
    const auto sort = store.sort();
    // selectedFiles() follows the order in which the rows are stored, so the choice is sorted
    // again by the table's rule; the dialog then lists the names as the table does.
    std::stable_sort(chosen.begin(), chosen.end(), [&](const Store::File& a, const Store::File& b) {
        return Store::comesBefore(a, b, sort);
    });
    ui::ConfirmDialogContent c;
    c.title = L::format(QStringLiteral("installers.confirmTitle %lld"), qint64(chosen.size()));
    c.message = instText("installers.confirmMessage");
    for (const auto& f : chosen)
        c.items << f.name;
    c.totalText = ui::SizeText::format(store.selectedBytes());
    c.confirmTitle = deleteTitle(store);
    c.cancelTitle = instText("uninstall.cancel");
    c.moreFormat = instText("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

bool doneIsClean(const Store& store) {
    // The last test matters for a run that removed nothing yet reports nothing skipped or missed:
    // that doesn't count as a clean finish.
    return !store.interruption() && store.skipped().empty() && store.notReached().empty() &&
           !store.deleted().empty();
}

QString doneLine(const Store& store) {
    return ui::SizeText::format(store.deletedBytes()) + QLatin1Char(' ') +
           instText("projects.deletedWord") + QStringLiteral(" \u00B7 ") +
           L::format(QStringLiteral("installers.deletedFiles %lld"),
                     qint64(store.deleted().size()));
}

DoneFigures doneFigures(const Store& store) {
    DoneFigures f;
    const qint64 count = qint64(store.deleted().size());
    f.value = ui::SizeText::format(store.deletedBytes());
    f.word = instText("projects.deletedWord");
    // A run can end with no file removed; a plain sentence then replaces a count of zero.
    f.detail = count > 0 ? L::format(QStringLiteral("installers.deletedFiles %lld"), count)
                         : instText("installers.nothingDeleted");
    QList<SkippedEntry> skipped;
    for (const auto& s : store.skipped())
        skipped.append({s.path, s.reason, s.detail});
    auto left = ListScreenModel::leftovers(QStringLiteral("installers"), store.interruption(),
                                           count, std::move(skipped), store.notReached());
    // The result is taken apart by moving, so its fields must not be read after these lines.
    f.stoppedLine = std::move(left.stoppedLine);
    f.leftTitle = std::move(left.title);
    f.left = std::move(left.entries);
    return f;
}

}  // namespace tovra::kit::InstallersScreen
