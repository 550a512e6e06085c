/*
 * Turns the slim store's state into what the screen shows: which content and footer appear, and
 * the texts, chips and dialog that fill them. The functions keep nothing themselves and read the
 * store afresh on each call. The phase makes the first choice; within the results phase, expiry
 * and the presence of candidates refine it. The answers must agree with one another, so content(),
 * footer(), subtitle() and showsRescan() share the same isExpired().
 */
#include "app/kit/features/slim/SlimScreenModel.h"

#include "app/kit/shared/L.h"
#include "app/kit/shell/ApplyOutcome.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::SlimScreen {

namespace {

using Phase = Store::Phase;
using ui::operator""_sym;

QString slimKeyText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QString slimSize(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

}  // namespace

// Results and slimming share a key, so going from one to the other does not count as a change of
// screen; the same list stays while the apps are slimmed.
int phaseKey(const Phase& phase) {
    switch (phase.kind) {
        case Phase::idle:
            return 0;
        case Phase::scanning:
            return 1;
        case Phase::results:
        case Phase::slimming:
            return 2;
        case Phase::done:
            return 3;
        case Phase::failed:
            return 4;
    }
    return 0;
}

// Expiry counts in the results phase alone: results that grow old while slimming runs do not
// change the screen under it.
bool isExpired(const Store& store) {
    return store.phase().kind == Phase::results && store.isExpired();
}

std::optional<QString> subtitle(const Store& store) {
    std::optional<QString> base;
    switch (store.phase().kind) {
        case Phase::idle:
        case Phase::scanning:
            base = slimKeyText("slim.intro");
            break;
        case Phase::results:
        case Phase::slimming: {
            const auto rows = store.candidates();
            // Apps may have been found without one that can be slimmed; the introduction then
            // stays instead of a line counting zero.
            base = rows.empty()
                       ? slimKeyText("slim.intro")
                       : L::format(QStringLiteral("slim.foundLine"),
                                   L::format(QStringLiteral("slim.apps %lld"), qint64(rows.size())),
                                   slimSize(store.foundBytes()));
            break;
        }
        case Phase::done:
        case Phase::failed:
            return std::nullopt;
    }
    // The base text is set on each path that gets here, since done and failed have already
    // returned.
    return isExpired(store) ? StaleCopy::subtitle(*base, store.resultsAge()) : base;
}

bool showsRescan(const Store& store) {
    return store.phase().kind == Phase::results && !isExpired(store);
}

// Before the first app arrives there is nothing to count, so a general text stands in for the
// number.
QString scanningLabel(const Store& store) {
    return store.apps().empty()
               ? slimKeyText("slim.checking")
               : L::format(QStringLiteral("slim.apps %lld"), qint64(store.apps().size()));
}

// Empty means that no apps were found at all. Apps without candidates still give results, so that
// the list can show them, and they stay plain results after expiry because there is nothing stale
// to act on.
Content content(const Store& store) {
    const Phase& p = store.phase();
    const bool apps = !store.apps().empty();
    switch (p.kind) {
        case Phase::idle:
            return Content::intro;
        case Phase::scanning:
            return Content::scanning;
        case Phase::results:
            if (!apps)
                return Content::empty;
            return isExpired(store) && !store.candidates().empty() ? Content::staleResults
                                                                   : Content::results;
        case Phase::slimming:
            return apps ? Content::results : Content::empty;
        case Phase::done:
            return Content::done;
        case Phase::failed:
            // An expired plan arrives as a failure code but has a content of its own, apart from
            // the other failures.
            return p.failure == QLatin1String("expired") ? Content::expired : Content::failure;
    }
    return Content::intro;
}

Footer footer(const Store& store) {
    switch (store.phase().kind) {
        case Phase::idle:
            return Footer::idle;
        case Phase::scanning:
            return Footer::scanning;
        case Phase::results:
            // No bar without candidates, as there is nothing to slim, and none once the results
            // are stale.
            return !store.candidates().empty() && !isExpired(store) ? Footer::results
                                                                    : Footer::none;
        case Phase::slimming:
            return Footer::slimming;
        case Phase::done:
        case Phase::failed:
            return Footer::none;
    }
    return Footer::none;
}

QString slimmingLabel(const Store& store) {
    return store.currentApp() ? L::format(QStringLiteral("slim.slimming"), *store.currentApp())
                              : slimKeyText("slim.slimmingStart");
}

QString slimButtonTitle(const Store& store) {
    return L::format(QStringLiteral("slim.slimApps %lld"), qint64(store.selectedApps().size()));
}

QString savesText(qint64 bytes) {
    return L::format(QStringLiteral("slim.saves"), slimSize(bytes));
}

QString sizeLine(const Store::AppRow& row) {
    // Without the app's total there is no size to end at, so the line names just the amount
    // removed.
    if (!row.appBytes)
        return L::format(QStringLiteral("slim.removesIntel"), slimSize(row.intelBytes));
    const qint64 after = *row.appBytes - row.intelBytes;
    // With 300 MB in all and 120 MB to remove, the line goes from 300 MB to 180 MB. If the part is
    // reported larger than the whole, say 130 of 100, the difference of -30 is shown as 0.
    return slimSize(*row.appBytes) + QStringLiteral(" \u2192 ") + slimSize(after < 1 ? 0 : after);
}

std::vector<ui::CheckNode::Chip> candidateChips(const Store::AppRow& row) {
    if (!row.running)
        return {};
    return {{slimKeyText("slim.running"), ui::StatusChip::Kind::warning, std::nullopt}};
}

// A row without a reason is treated as "other". The lock appears for needs_admin alone.
ui::CheckNode::Chip leftAloneChip(const Store::AppRow& row) {
    const QString reason = row.skipReason.value_or(QStringLiteral("other"));
    return {
        Store::skipText(reason), ui::StatusChip::Kind::neutral,
        reason == QLatin1String("needs_admin") ? std::optional<QString>("lock"_sym) : std::nullopt};
}

// Title count and item names come from the same list of selected apps, so the number always
// matches the names given to the dialog.
ui::ConfirmDialogContent confirmContent(const Store& store) {
    ui::ConfirmDialogContent c;
    const auto rows = store.selectedApps();
    c.title = L::format(QStringLiteral("slim.confirmTitle %lld"), qint64(rows.size()));
    c.message = slimKeyText("slim.confirmMessage");
    for (const auto& r : rows)
        c.items << r.name;
    c.totalText = savesText(store.selectedBytes());
    c.confirmTitle = slimKeyText("slim.confirmButton");
    c.cancelTitle = slimKeyText("uninstall.cancel");
    c.moreFormat = slimKeyText("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

// Codes not named here take the general text. failureMessage() tests the same codes, so a new one
// belongs in both, or title and detail will not match.
QString failureTitle(const QString& code, const EngineDiskSpace& space) {
    const QString text = code == QLatin1String("unsupported") ? slimKeyText("slim.unsupported")
                         : code == QLatin1String("scan")      ? slimKeyText("slim.scanFailed")
                                                              : slimKeyText("slim.failed");
    return DiskFullCopy::title(text, space);
}

QString failureMessage(const QString& code, const EngineDiskSpace& space) {
    const QString text = code == QLatin1String("unsupported")
                             ? slimKeyText("slim.unsupportedDetail")
                         : code == QLatin1String("scan") ? slimKeyText("slim.scanFailedDetail")
                                                         : slimKeyText("slim.failedDetail");
    return DiskFullCopy::message(text, space);
}

// Codes unknown here also offer a new scan; unsupported is the one exception.
bool failureOffersRescan(const QString& code) {
    return code != QLatin1String("unsupported");
}

bool cleanFinish(const Store& store) {
    return ApplyOutcome::cleanFinish(store, !store.slimmed().empty());
}

QString doneDetail(const Store& store) {
    if (store.slimmed().empty())
        return slimKeyText("slim.nothingSlimmed");
    return L::format(QStringLiteral("slim.slimmedApps %lld"), qint64(store.slimmed().size()));
}

QString doneLine(const Store& store) {
    return slimSize(store.savedBytes()) + u' ' + slimKeyText("slim.savedWord") +
           QStringLiteral(" \u00B7 ") +
           L::format(QStringLiteral("slim.slimmedApps %lld"), qint64(store.slimmed().size()));
}

// The second number covers the whole run, with the apps it did not get to: 3 slimmed, 1 skipped
// and 4 not reached give 3 and 8.
QString stoppedLine(const Store& store) {
    const auto reached =
        store.slimmed().size() + store.skipped().size() + std::size_t(store.notReached().size());
    const QString done =
        L::format(QStringLiteral("slim.stoppedPartway"), QString::number(store.slimmed().size()),
                  QString::number(reached));
    return ApplyOutcome::stoppedLine(done, store.interruption(),
                                     QStringLiteral("slim.why.stopped"));
}

QList<SkippedEntry> leftEntries(const Store& store) {
    return ApplyOutcome::leftEntries(store.skipped(), store.notReached());
}

}  // namespace tovra::kit::SlimScreen
