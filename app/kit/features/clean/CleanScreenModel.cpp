/*
 * Turns the store's state and disk readings into what the Clean screen shows: which content and
 * footer, which texts, and the numbers behind the bars. The functions keep no state and change
 * nothing in the store, so the view can ask again after every change. The phase decides first,
 * then expiry and whether groups exist refine the answer. Missing disk readings pass through as
 * empty results or plain defaults.
 */
#include "app/kit/features/clean/CleanScreenModel.h"

#include <QLocale>
#include <cmath>

#include "app/kit/features/clean/CleanTree.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::CleanScreenModel {

using Kind = CleanStore::Phase::Kind;

ui::AppAnimation openingCurve() {
    return ui::AppMotion::timingCurve(0.4, 0.0, 0.2, 1.0, 0.2);
}

// Results and cleaning share a step, so starting a clean does not count as moving to another
// stage.
int phaseStep(const CleanStore::Phase& phase) {
    switch (phase.kind) {
        case Kind::idle:
            return 0;
        case Kind::scanning:
            return 1;
        case Kind::results:
        case Kind::cleaning:
            return 2;
        case Kind::done:
            return 3;
        case Kind::failed:
            return 4;
    }
    return 0;
}

bool isStale(const CleanStore& store) {
    return store.phase().kind == Kind::results && store.isExpired();
}

std::optional<QString> baseSubtitle(const CleanStore& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return L::text(QStringLiteral("clean.startDetail"));
        case Kind::scanning:
            // Until the scan names a section, the general scanning text stands in.
            if (store.currentSection())
                return L::format(QStringLiteral("clean.checking"), *store.currentSection());
            return L::text(QStringLiteral("smart.scanning"));
        case Kind::results:
        case Kind::cleaning:
            if (store.externalVolume())
                return *store.externalVolume();
            return L::text(QStringLiteral("clean.scanComplete"));
        case Kind::done:
        case Kind::failed:
            return std::nullopt;
    }
    return std::nullopt;
}

Content content(const CleanStore& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return Content::tiles;
        case Kind::scanning:
            return Content::scanning;
        case Kind::results:
            // Expiry is tested before emptiness, so old results are called stale even when they
            // hold no groups. Cleaning enters below this test and keeps its tree if the results
            // expire meanwhile.
            if (isStale(store))
                return Content::stale;
            [[fallthrough]];
        case Kind::cleaning:
            return store.groups().empty() ? Content::empty : Content::tree;
        case Kind::done:
            return Content::done;
        case Kind::failed:
            return store.phase().failure == QStringLiteral("expired") ? Content::expired
                                                                      : Content::error;
    }
    return Content::tiles;
}

Footer footer(const CleanStore& store) {
    switch (store.phase().kind) {
        case Kind::idle:
            return Footer::idle;
        case Kind::scanning:
            return Footer::scanning;
        case Kind::results:
            // The results footer needs groups that have not expired, matching the one case in
            // which content() shows the tree for results.
            return !store.groups().empty() && !store.isExpired() ? Footer::results : Footer::none;
        case Kind::cleaning:
            return Footer::cleaning;
        case Kind::done:
        case Kind::failed:
            return Footer::none;
    }
    return Footer::none;
}

ui::ConfirmDialogContent confirmContent(const CleanStore& store) {
    ui::ConfirmDialogContent c;
    c.title = L::text(QStringLiteral("clean.confirmTitle"));
    c.message = L::text(QStringLiteral("clean.confirmMessage"));
    for (auto category : store.visibleCategories()) {
        if (!store.isOn(category))
            continue;
        c.items << CleanTree::title(category) + QStringLiteral(" \u00B7 ") +
                       ui::SizeText::format(store.bytes(category, true));
    }
    // The Trash is said to be emptied only when every item in it goes.
    qint64 inTrash = 0, goes = 0;
    // Counts all items in the Trash groups against those selected in included groups. With 10
    // items and 10 going, the message says the Trash is emptied; with 4 going it says 4 of 10;
    // with none going it adds nothing. The test for more than zero keeps an empty Trash, 0 of 0,
    // from counting as emptied.
    for (const auto& g : store.groups(CleanStore::Category::trash)) {
        inTrash += g.count;
        if (store.isIncluded(g))
            goes += store.selectedCount(g);
    }
    if (goes > 0 && goes >= inTrash)
        c.message += u' ' + L::text(QStringLiteral("clean.confirmTrash"));
    else if (goes > 0)
        c.message += u' ' + L::format(QStringLiteral("clean.confirmTrashSome"), goes, inTrash);
    c.totalText = ui::SizeText::format(store.selectedBytes());
    c.confirmTitle = L::text(QStringLiteral("clean.deleteNow"));
    c.cancelTitle = L::text(QStringLiteral("uninstall.cancel"));
    // A format the dialog fills with the count of lines it does not list.
    const QString moreKey = QStringLiteral("uninstall.more");
    c.moreFormat = L::text(moreKey);
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

ErrorCard errorCard(const EngineDiskSpace& space) {
    return {DiskFullCopy::title(L::text(QStringLiteral("clean.scanFailed")), space),
            DiskFullCopy::message(L::text(QStringLiteral("smart.failedDetail")), space)};
}

int tileColumns(int width) {
    constexpr int minimum = 220, spacing = 12;
    // Every column but the last carries a gap, so n columns need n * 232 - 12 pixels, and adding
    // one gap to the width makes the division exact. 684 pixels give 696 / 232 = 3 columns, 683
    // give 2, and a width too small for one still gives 1.
    return std::max(1, (width + spacing) / (minimum + spacing));
}

double usedShare(const std::optional<platform::DiskSpace>& space) {
    return space ? space->inUseShare() : 0;
}

// The limits belong to the higher level: 0.75 is already a warning and 0.9 already danger.
// doneDisk() uses the same 0.9 for a full disk.
ui::ColorPair usedTint(double share) {
    if (share >= 0.9)
        return ui::AppPalette::accentDanger;
    if (share >= 0.75)
        return ui::AppPalette::accentWarning;
    return ui::AppPalette::accentConfirm;
}

// During a scan this is the running total. Afterwards it adds up every group found, selected or
// not, so ticking items does not move the headline.
qint64 headlineBytes(const CleanStore& store) {
    if (store.phase().kind == Kind::scanning)
        return store.liveBytes();
    qint64 sum = 0;
    for (const auto& g : store.groups())
        sum += g.bytes;
    return sum;
}

std::optional<int> diskAfterPercent(const std::optional<platform::DiskSpace>& space,
                                    qint64 toClean) {
    if (!space)
        return std::nullopt;
    // The amount is raised to zero before the cast, because a negative number would wrap to a huge
    // unsigned one and the disk would look almost emptied.
    return space->freeing(static_cast<std::uint64_t>(std::max<qint64>(0, toClean))).inUsePercent();
}

DiskAfterBar diskAfterBar(const std::optional<platform::DiskSpace>& space,
                          const QList<ui::ShareBar::Segment>& freed) {
    // Without a usable size there is no scale to draw against, so the freed segments go back alone
    // with no total.
    if (!space || space->usable() == 0)
        return {freed, std::nullopt};
    double toFree = 0;
    // Only active segments with a positive value count as space to be freed, though all of them
    // are still handed on to the bar.
    for (const auto& s : freed)
        toFree += s.active && s.value > 0 ? s.value : 0;
    const platform::DiskSpace after = space->freeing(static_cast<std::uint64_t>(toFree));
    // The space to be freed is taken out of the used part before its segments are added, so it is
    // not drawn twice: with 300 in use and 50 chosen, the bar shows 250 and then 50.
    QList<ui::ShareBar::Segment> segments = {{QStringLiteral("inUseAfter"),
                                              ui::AppPalette::textTertiary,
                                              static_cast<double>(after.used()), true}};
    segments.append(freed);
    return {segments, static_cast<double>(space->usable())};
}

QString lastCleanedLine(const std::optional<EngineDiskSpace::LastClean>& last) {
    if (!last)
        return L::text(QStringLiteral("clean.neverCleaned"));
    const QString when = QLocale().toString(last->at.toLocalTime(), QLocale::ShortFormat);
    return L::format(QStringLiteral("clean.lastCleaned"), when, ui::SizeText::format(last->bytes));
}

std::optional<qint64> freeNow(const VolumeFacts& volume, std::optional<qint64> reported,
                              std::optional<qint64> scanned) {
    // A reading taken now wins over the reported figure, and that one over the figure from the
    // scan. The result is empty when all three are missing.
    if (auto now = volume.freeNow())
        return now;
    return reported ? reported : scanned;
}

std::optional<DoneDisk> doneDisk(const std::optional<platform::DiskSpace>& space) {
    if (!space || space->total == 0)
        return std::nullopt;
    const auto bytes = [](std::uint64_t n) {
        // Capped while still unsigned, since a count above INT64_MAX would otherwise turn negative
        // in the signed type.
        return static_cast<qint64>(std::min<std::uint64_t>(n, INT64_MAX));
    };
    DoneDisk d;
    d.total = bytes(space->total);
    d.free = bytes(space->available);
    d.used = bytes(space->used());
    d.span = bytes(space->usable());
    d.full = space->inUseShare() >= 0.9;
    return d;
}

}  // namespace tovra::kit::CleanScreenModel
