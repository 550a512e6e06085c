/*
 * Computes what the Privacy screen shows from the store's phase and data and keeps nothing between
 * calls. Switches over the phase pick the subtitle, the content and the footer, and they share
 * isStale, so results that pass the age limit change all three together. The tree's nodes carry
 * the store's app and option ids, and toggle passes those ids back to the store, which decides
 * what the click changes.
 */
#include "app/kit/features/privacy/PrivacyScreenModel.h"

#include <QLocale>

#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/ApplyOutcome.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"

namespace tovra::kit::PrivacyScreen {

namespace {

using Phase = Store::Phase;

QString privacyKeyText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// A looked-up text, or none when the tables have no entry for the key.
std::optional<QString> privacyLookedUp(const QString& key) {
    return L::has(key) ? std::optional<QString>(L::text(key)) : std::nullopt;
}

QString privacyJoinedTitles(const std::vector<Store::Option>& options) {
    QStringList titles;
    for (const auto& o : options)
        titles << optionTitle(o);
    return titles.join(QStringLiteral(", "));
}

}  // namespace

int phaseKey(const Phase& phase) {
    switch (phase.kind) {
        case Phase::idle:
            return 0;
        case Phase::scanning:
            return 1;
        case Phase::results:
        case Phase::removing:
            return 2;
        case Phase::done:
            return 3;
        case Phase::failed:
            return 4;
    }
    return 0;
}

// The age is read from the clock at each call, so the answer can turn true without any change in
// the store. Results without a scan time have no age and never count as stale.
bool isStale(const Store& store) {
    const auto age = store.resultsAge();
    return age && *age > Store::kMaxAgeSeconds;
}

// Counts every listed app and option, ticked or not: two apps with 3 and 5 traces give the numbers
// 8 and 2.
QString foundLine(const Store& store) {
    return L::format(QStringLiteral("privacy.foundLine"),
                     L::format(QStringLiteral("privacy.items %lld"), store.foundTraces()),
                     L::format(QStringLiteral("slim.apps %lld"), qint64(store.apps().size())));
}

std::optional<QString> subtitle(const Store& store) {
    const Phase& p = store.phase();
    switch (p.kind) {
        case Phase::idle:
            return privacyKeyText("privacy.intro");
        case Phase::scanning:
            return store.currentApp()
                       ? L::format(QStringLiteral("privacy.checking"), *store.currentApp())
                       : privacyKeyText("smart.looking");
        case Phase::results:
        case Phase::removing:
            // With no apps a found line would only report zeros, so the intro text stands in.
            if (store.apps().empty())
                return privacyKeyText("privacy.intro");
            return isStale(store) ? StaleCopy::subtitle(foundLine(store), store.resultsAge())
                                  : foundLine(store);
        case Phase::failed:
            // A removal refused as expired leaves the list in the store, so the header can still
            // tell what was found and how old it is. Other failures get no subtitle.
            if (p.failure == QLatin1String("expired") && !store.apps().empty())
                return StaleCopy::subtitle(foundLine(store), store.resultsAge());
            return std::nullopt;
        case Phase::done:
            return std::nullopt;
    }
    return std::nullopt;
}

QString scanningLabel(const Store& store) {
    // The total is 0 until a progress event brings one, so the label never reads 0 of 0.
    if (store.scanTotal() < 1)
        return privacyKeyText("smart.looking");
    return L::format(QStringLiteral("privacy.progress"), QString::number(store.scanDone()),
                     QString::number(store.scanTotal()));
}

bool showsScanAgain(const Store& store) {
    // An empty but fresh result qualifies too, since the number of apps plays no part.
    return store.phase().kind == Phase::results && !isStale(store);
}

Content content(const Store& store) {
    const Phase& p = store.phase();
    const bool apps = !store.apps().empty();
    switch (p.kind) {
        case Phase::idle:
            return Content::intro;
        case Phase::scanning:
            return Content::scanning;
        case Phase::results:
            // Emptiness is tested before age, so an empty result keeps its own content however old
            // it gets.
            if (!apps)
                return Content::empty;
            return isStale(store) ? Content::staleResults : Content::results;
        case Phase::removing:
            // Age is not tested during a run, so results that pass the limit while being removed
            // keep their ordinary rows on screen.
            return apps ? Content::results : Content::empty;
        case Phase::done:
            return Content::done;
        case Phase::failed:
            // The expired code is a refusal, not an engine error: the rows are still there to show
            // as stale, and without rows a plain expired state is left.
            if (p.failure == QLatin1String("expired"))
                return apps ? Content::staleResults : Content::expired;
            return Content::failure;
    }
    return Content::intro;
}

QString appTitle(const Store::App& app) {
    QString id = app.id;
    // Translation keys leave out the prefix, so privacy_bash looks up privacy.app.bash.
    id.remove(QStringLiteral("privacy_"));
    return privacyLookedUp(QStringLiteral("privacy.app.") + id).value_or(app.title);
}

QString optionTitle(const Store::Option& option) {
    // The lookup goes from specific to shared. For the id bash.history it tries
    // privacy.option.bash.history, then privacy.option.history, then takes the engine's label.
    // Empty parts are skipped, so an id of nothing but dots has no parts and is used whole.
    const QStringList parts = option.id.split(u'.', Qt::SkipEmptyParts);
    const QString last = parts.isEmpty() ? option.id : parts.last();
    if (auto own = privacyLookedUp(QStringLiteral("privacy.option.") + option.id))
        return *own;
    if (auto shared = privacyLookedUp(QStringLiteral("privacy.option.") + last))
        return *shared;
    return option.label;
}

QString valueText(const Store::Option& option) {
    // Rows win over files: 12 rows in 1 file read as 12 entries. The store records 0 rows when the
    // engine sends none, which leads to the file count.
    if (option.rows >= 1)
        return L::format(QStringLiteral("privacy.entries %lld"), option.rows);
    return L::format(QStringLiteral("privacy.files %lld"), option.count);
}

QString symbol(const QString& appId) {
    // These are case-sensitive substring tests and the first match wins, so an id with both zsh
    // and recent in it gets the terminal symbol.
    for (const char* word : {"terminal", "bash", "zsh"})
        if (appId.contains(QLatin1String(word)))
            return QStringLiteral("terminal");
    if (appId.contains(QLatin1String("finder")))
        return QStringLiteral("folder");
    if (appId.contains(QLatin1String("recent")))
        return QStringLiteral("clock");
    return QStringLiteral("app.dashed");
}

std::optional<QString> leftLine(const Store& store, const Store::Option& option) {
    // Reasons are gathered during a run and stay until the next run, scan or adopted result clears
    // them, so a row can still explain itself once the screen is back at the results.
    const auto left = store.leftOptions().find(option.id);
    if (left == store.leftOptions().end())
        return std::nullopt;
    const auto& s = left->second;
    QString why = SkippedGroups::title(SkippedGroups::groupFor(s.reason));
    // The detail goes in brackets only when SkippedGroups has a wording for it.
    if (const auto detail = SkippedGroups::why(s.detail))
        why += QStringLiteral(" (") + *detail + u')';
    return L::format(QStringLiteral("privacy.leftInPlace"), why);
}

ui::CheckNode optionNode(const Store& store, const Store::Option& option) {
    ui::CheckNode n;
    n.id = option.id;
    n.title = optionTitle(option);
    const auto left = leftLine(store, option);
    // A row has one subtitle, and the reason an option was left in place outranks the warning
    // about what removing it would do.
    if (left)
        n.subtitle = left;
    else if (const auto key = Store::consequenceKey(option))
        n.subtitle = L::text(*key);
    n.valueText = valueText(option);
    n.state = store.isSelected(option) ? ui::CheckState::on : ui::CheckState::off;
    n.selectable = true;
    n.expandable = false;
    // Both subtitles above are warnings: consequenceKey gives a key exactly when needsReview is
    // true, so this flag is set whenever one of them is shown.
    n.subtitleWarning = left || option.needsReview();
    return n;
}

std::vector<ui::CheckNode> nodes(const Store& store) {
    std::vector<ui::CheckNode> out;
    for (const Store::App& app : store.apps()) {
        ui::CheckNode n;
        n.id = app.id;
        n.title = appTitle(app);
        // The check state counts options, not traces. Of 3 options, 0 chosen is off, 1 or 2 is
        // mixed and 3 is on. An app without options would match both the off and the on test, and
        // off comes first.
        const auto chosen = qint64(store.selectedOptions(app).size());
        const auto all = qint64(app.options.size());
        n.subtitle = L::format(QStringLiteral("privacy.chosen"), QString::number(chosen),
                               QString::number(all));
        // This is the app's whole trace count, whatever is ticked.
        n.valueText = L::format(QStringLiteral("privacy.items %lld"), Store::traces(app));
        n.state = chosen == 0     ? ui::CheckState::off
                  : chosen == all ? ui::CheckState::on
                                  : ui::CheckState::mixed;
        n.selectable = true;
        n.expandable = true;
        std::vector<ui::CheckNode> children;
        for (const Store::Option& o : app.options)
            children.push_back(optionNode(store, o));
        n.children = std::move(children);
        // The running flag was set from the scan's section event, so the chip tells how things
        // stood at the scan.
        if (app.running)
            n.chips.push_back(
                {privacyKeyText("privacy.open"), ui::StatusChip::Kind::warning, std::nullopt});
        n.showsIcon = true;
        out.push_back(std::move(n));
    }
    return out;
}

// App ids are tried first, so an option that shared an app's id could not be reached here.
void toggle(Store& store, const QString& nodeId) {
    for (const Store::App& app : store.apps()) {
        if (app.id == nodeId) {
            store.toggleApp(nodeId);
            // toggleApp signals a change, and a listener may alter the list being walked, so the
            // loop must not go on.
            return;
        }
    }
    // Unknown ids end up here as well, and toggleOption ignores an id that no app offers.
    store.toggleOption(nodeId);
}

Footer footer(const Store& store) {
    switch (store.phase().kind) {
        case Phase::idle:
            return Footer::idle;
        case Phase::scanning:
            return Footer::scanning;
        case Phase::results:
            // Stale results get no bar, since remove() would refuse them, and an empty list offers
            // nothing to select.
            return store.apps().empty() || isStale(store) ? Footer::none : Footer::results;
        case Phase::removing:
            return Footer::removing;
        case Phase::done:
        case Phase::failed:
            return Footer::none;
    }
    return Footer::none;
}

QString removingLabel(const Store& store) {
    // remove() clears the current app, so the starting text shows until the run's first section
    // event.
    return store.currentApp() ? L::format(QStringLiteral("privacy.removing"), *store.currentApp())
                              : privacyKeyText("privacy.removingStart");
}

ui::ConfirmDialogContent confirmContent(const Store& store) {
    ui::ConfirmDialogContent c;
    // These are the apps with at least one ticked option. The title counts them, the lines name
    // just their ticked options, and the total counts traces: two apps with 3 and 4 selected
    // traces give 2 in the title and 7 in the total.
    const auto apps = store.selectedApps();
    c.title = L::format(QStringLiteral("privacy.confirmTitle %lld"), qint64(apps.size()));
    c.message = privacyKeyText("privacy.confirmMessage");
    for (const Store::App& a : apps)
        c.items << appTitle(a) + QStringLiteral(" \u00B7 ") +
                       privacyJoinedTitles(store.selectedOptions(a));
    c.totalText = L::format(QStringLiteral("privacy.items %lld"), store.selectedTraces());
    c.confirmTitle = privacyKeyText("privacy.removeNow");
    c.cancelTitle = privacyKeyText("uninstall.cancel");
    c.moreFormat = privacyKeyText("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

QString failureTitle(const QString& code, const EngineDiskSpace& space) {
    // Any code other than scan is worded as a failed removal.
    return DiskFullCopy::title(code == QLatin1String("scan") ? privacyKeyText("privacy.scanFailed")
                                                             : privacyKeyText("privacy.failed"),
                               space);
}

QString failureMessage(const EngineDiskSpace& space) {
    return DiskFullCopy::message(privacyKeyText("smart.failedDetail"), space);
}

bool cleanFinish(const Store& store) {
    // The second argument tells whether at least one app lost a chosen option.
    return ApplyOutcome::cleanFinish(store, !store.cleared().empty());
}

qint64 removedItems(const Store& store) {
    const auto& summary = store.removalSummary();
    // The engine's summary wins. Without one, the number of removed events the store counted has
    // to do.
    return summary ? qint64(summary->items) : store.removedCount();
}

QString doneValue(const Store& store) {
    // The default locale formats the number, so 1234 reads 1,234 in US English.
    return QLocale().toString(removedItems(store));
}

QString doneLine(const Store& store) {
    return doneValue(store) + u' ' + privacyKeyText("privacy.doneWord") +
           QStringLiteral(" \u00B7 ") + doneDetail(store);
}

QString doneDetail(const Store& store) {
    // The engine's own figures, as History tells the run: entries taken out of the files that
    // stay, and every trace left in place.
    QStringList parts;
    const auto& summary = store.removalSummary();
    // A summary may come without a row count, hence the test for presence before the value is
    // read.
    if (summary && summary->rows && *summary->rows > 0)
        parts << L::format(QStringLiteral("history.entriesCleared %lld"), qint64(*summary->rows));
    // With a summary, skipped and failed traces add up, so 2 and 1 read as 3 left in place.
    // Without one, the skipped entries the store holds are counted.
    const qint64 left =
        summary ? qint64(summary->skipped + summary->failed) : qint64(store.skipped().size());
    if (left > 0)
        parts << L::format(QStringLiteral("clean.leftInPlace %lld"), left);
    // A general text is used only when neither figure gave a part. It says nothing was removed
    // when no app was cleared and the item count is 0; if either shows a result, the ordinary done
    // text is used.
    if (parts.isEmpty())
        parts << (store.cleared().empty() && removedItems(store) == 0
                      ? privacyKeyText("privacy.nothingRemoved")
                      : privacyKeyText("privacy.doneDetail"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString shelfSubtitle(const Store::App& app) {
    // An entry of the store's cleared list holds just the options that were cleared, so for such
    // an app the line names exactly those.
    return privacyJoinedTitles(app.options);
}

QString stoppedLine(const Store& store) {
    // The first number counts apps that lost at least one chosen option, the second the apps
    // chosen at the start. If 5 were chosen, 2 lost options and a third had everything left in
    // place, this reads 2 and 5.
    const QString done =
        L::format(QStringLiteral("privacy.stoppedPartway"), QString::number(store.cleared().size()),
                  QString::number(store.wantedCount()));
    return ApplyOutcome::stoppedLine(done, store.interruption(),
                                     QStringLiteral("privacy.why.stopped"));
}

QList<SkippedEntry> leftEntries(const Store& store) {
    return ApplyOutcome::leftEntries(store.skipped(), store.notReached());
}

}  // namespace tovra::kit::PrivacyScreen
