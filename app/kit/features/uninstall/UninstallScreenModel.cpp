/*
 * Turns the store's state into what the Uninstall screen shows: rows, the file tree, the bottom
 * bar, the confirmation, and the words used during and after a removal. The functions only read
 * the store and keep no state, so their results must be asked for again once it changes. They
 * share a few rules: wayOf() decides how an app goes, totalText() shows a sum with an unknown part
 * as unknown, and progress sets the removed apps against the removal paths. The tree's file ids
 * carry paths that tickedFile() reads back.
 */
#include "app/kit/features/uninstall/UninstallScreenModel.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::UninstallScreen {

namespace {

// A text of a family whose last word the engine or a case name gives ("uninstall.kind." and
// the kind); the tables carry one entry per word.
QString wordText(const QString& family, const QString& word) {
    return L::text(family + word);
}

const QString kDot = QStringLiteral(" \u00B7 ");

QString sizeOf(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

QString kindTitle(const QString& kind) {
    return wordText(QStringLiteral("uninstall.kind."), kind);
}

// A whole span in the largest unit that fits, in words.
QString relativeAgo(qint64 seconds) {
    struct Unit {
        qint64 seconds;
        const char* key;
    };
    // The order matters, since the first unit that fits wins. A month counts as 30 days and a year
    // as 365, so 364 days read as 12 months.
    static const Unit units[] = {{31'536'000, "uninstall.ago.years %lld"},
                                 {2'592'000, "uninstall.ago.months %lld"},
                                 {86'400, "uninstall.ago.days %lld"},
                                 {3'600, "uninstall.ago.hours %lld"},
                                 {60, "uninstall.ago.minutes %lld"}};
    for (const Unit& u : units)
        if (seconds >= u.seconds)
            return L::format(QString::fromLatin1(u.key), seconds / u.seconds);
    return L::text(QStringLiteral("uninstall.ago.now"));
}

}  // namespace

// Phases that share a number count as one for the caller: going from idle to listing, or from
// preparing to removing, does not change the key.
int phaseKey(const Store::Phase& phase) {
    switch (phase.kind) {
        case Store::Phase::idle:
        case Store::Phase::listing:
            return 0;
        case Store::Phase::list:
            return 1;
        case Store::Phase::preparing:
        case Store::Phase::removing:
            return 2;
        case Store::Phase::done:
            return 3;
        case Store::Phase::failed:
            return 4;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new phase is not handled.
    return 0;
}

bool isCompact(int offeredWidth) {
    // The limit itself is not compact: only a width below kCompactWidth is.
    return offeredWidth < kCompactWidth;
}

QString detailLine(const Store::App& app) {
    // An unknown size keeps its place as a dash, while an empty bundle id is left out together
    // with its separator.
    QStringList parts{app.sizeKnown ? sizeOf(app.bytes) : QStringLiteral("\u2014"),
                      wordText(QStringLiteral("uninstall.source."), app.source)};
    if (!app.bundleId.isEmpty())
        parts << app.bundleId;
    return parts.join(kDot);
}

QString usedText(const Store::App& app, const QDateTime& now) {
    if (!app.lastUsed)
        return L::text(QStringLiteral("uninstall.neverUsed"));
    // A last use later than now, as after a clock change, would give a negative span; it is raised
    // to 0 and reads as just now.
    return L::format(QStringLiteral("uninstall.usedAgo"),
                     relativeAgo(std::max<qint64>(0, app.lastUsed->secsTo(now))));
}

QString appSizeText(const Store::App& app) {
    return app.sizeKnown ? sizeOf(app.bytes) : QStringLiteral("\u2014");
}

std::optional<QString> sourceCaption(const Store::App& app) {
    // An app whose source is "app" is the ordinary case and gets no caption; the others name their
    // source.
    if (app.source == QLatin1String("app"))
        return std::nullopt;
    return wordText(QStringLiteral("uninstall.source."), app.source);
}

std::optional<QString> rowHelp(const Store::App& app) {
    if (!app.isProtected)
        return std::nullopt;
    // The app's own note wins over the general text whenever it is set, even if it is an empty
    // string.
    return app.note.value_or(L::text(QStringLiteral("uninstall.protectedHelp")));
}

ui::CheckRowLook rowLook(const Store& store, const Store::App& app, const QDateTime& now) {
    ui::CheckRowLook look;
    look.title = app.name;
    look.subtitle = usedText(app, now);
    look.valueText = appSizeText(app);
    look.caption = sourceCaption(app);
    // A protected app's row is disabled, and the lock chip below and rowHelp() tell the user why.
    look.enabled = !app.isProtected;
    look.highlighted = store.highlighted() == app.path;
    // The running chip only once a dry run has seen the app running.
    if (auto p = store.previews().find(app.path); p != store.previews().end() && p->second.running)
        look.chips.push_back(
            {L::text(QStringLiteral("uninstall.running")), ui::StatusChip::Kind::info, {}});
    // Added after the running chip, so an app that is both shows the lock second.
    if (app.isProtected)
        look.chips.push_back({L::text(QStringLiteral("uninstall.protected")),
                              ui::StatusChip::Kind::neutral, QStringLiteral("lock.fill")});
    return look;
}

QString sortTitle(Store::Sort sort) {
    return wordText(QStringLiteral("uninstall.sort."), Store::rawValue(sort));
}

// Puts each file into exactly one group and keeps the preview's order. The personal test comes
// first, so a file that is both personal and review-only lands in the personal group.
FileGroups fileGroups(const Store::Preview& preview) {
    FileGroups g;
    for (const Store::File& f : preview.files) {
        if (f.isPersonal())
            g.personal.push_back(f);
        else if (f.isReviewOnly())
            g.system.push_back(f);
        else
            g.remove.push_back(f);
    }
    return g;
}

// Sums the files by kind, with the app's own kind first. With dim set every file counts, ticked or
// not; otherwise only the ticked ones do, and a kind with nothing ticked keeps its row with a
// total of zero.
std::vector<KindRow> kindRows(const Store& store, const std::vector<Store::File>& files, bool dim) {
    // The map holds pointers into the caller's vector; they are used only within this call, so
    // nothing is copied and nothing outlives the files.
    std::map<QString, std::vector<const Store::File*>> byKind;
    for (const Store::File& f : files)
        byKind[f.kind].push_back(&f);
    std::vector<QString> order;
    if (byKind.count(QStringLiteral("app")))
        order.push_back(QStringLiteral("app"));
    for (const auto& [kind, list] : byKind)  // a std::map: plain text order
        if (kind != QLatin1String("app"))
            order.push_back(kind);
    std::vector<KindRow> rows;
    for (const QString& kind : order) {
        qint64 total = 0;
        bool unknown = false;
        for (const Store::File* f : byKind[kind]) {
            if (!dim && !store.isSelected(*f))
                continue;
            // One counted file of unknown size makes the whole row unknown: 5 MB plus an unknown
            // file does not read as 5 MB. An unticked file does not have this effect unless dim is
            // set.
            unknown = unknown || !f->sizeKnown;
            total += f->sizeKnown ? f->bytes : 0;
        }
        rows.push_back({kind, kindTitle(kind), totalText(total, !unknown)});
    }
    return rows;
}

std::vector<ui::CheckNode> treeNodes(const Store& store, const Store::Preview& preview,
                                     const QString& home) {
    const FileGroups g = fileGroups(preview);
    // Makes the node of one file. The tick comes from the store, while selectable comes from the
    // file, so a file can show its state and still not be changeable.
    auto row = [&](const Store::File& f) {
        ui::CheckNode n;
        // tickedFile() takes the path back out of this id by its first '#', so whatever stands
        // before the mark must not contain one.
        n.id = QStringLiteral("f#") + f.path;
        n.title = kindTitle(f.kind);
        n.subtitle = abbreviateHomePath(f.path, home);
        n.subtitleIsPath = true;
        // The path line is where the file lives; why it is kept (another app that uses it) goes
        // to the row's tooltip.
        if (f.isReviewOnly() && f.note && !f.note->isEmpty())
            n.help = *f.note;
        n.valueText = f.sizeKnown ? sizeOf(f.bytes) : L::text(QStringLiteral("size.unknown"));
        n.state = store.isSelected(f) ? ui::CheckState::on : ui::CheckState::off;
        n.selectable = f.selectable;
        n.children = std::vector<ui::CheckNode>{};
        return n;
    };
    // Makes a group node with its files as children, or nothing for an empty list, so no heading
    // appears without files below it.
    auto group = [&](const QString& id, const QString& titleKey,
                     const std::vector<Store::File>& files, std::optional<QString> subtitle,
                     bool selectable) -> std::optional<ui::CheckNode> {
        if (files.empty())
            return std::nullopt;
        ui::CheckNode n;
        n.id = id;
        n.title = L::text(titleKey);
        n.subtitle = std::move(subtitle);
        qint64 total = 0;
        bool known = true;
        std::vector<ui::CheckNode> children;
        std::vector<ui::CheckState> states;
        for (const Store::File& f : files) {
            children.push_back(row(f));
            states.push_back(children.back().state);
            // Only ticked files count towards the group's size, so the figure changes as the user
            // ticks, and an unticked file of unknown size does not turn it unknown.
            if (store.isSelected(f)) {
                total += f.sizeKnown ? f.bytes : 0;
                known = known && f.sizeKnown;
            }
        }
        n.children = std::move(children);
        n.valueText = totalText(total, known);
        // The group's mark is worked out from its rows' states, so it is not stored and cannot
        // disagree with them.
        n.state = ui::combine(states);
        n.selectable = false;  // a group has no box of its own
        n.expandable = true;
        n.dimmed = !selectable;
        return n;
    };
    std::vector<ui::CheckNode> out;
    // The groups appear in this order. A braced list hands out const elements, so n is a copy, and
    // the move below empties that copy.
    for (auto n : {group(QStringLiteral("remove"), QStringLiteral("uninstall.willRemove"), g.remove,
                         std::nullopt, true),
                   group(QStringLiteral("personal"), QStringLiteral("uninstall.personal"),
                         g.personal, L::text(QStringLiteral("uninstall.personalKept")), true),
                   group(QStringLiteral("system"), QStringLiteral("uninstall.systemKept"), g.system,
                         std::nullopt, false)})
        if (n)
            out.push_back(std::move(*n));
    return out;
}

// Cuts at the first '#' only, so a path may contain more: "f#/a/b#1" gives "/a/b#1". Group ids
// such as "remove" have no '#' and give nothing, which tells them apart from files.
std::optional<QString> tickedFile(const QString& nodeId) {
    const qsizetype at = nodeId.indexOf(u'#');
    if (at < 0)
        return std::nullopt;
    return nodeId.mid(at + 1);
}

namespace {

int removalTotal(const Store& store) {
    // At least 1, so the counter reads "1 of 1" and the steps have one segment while there are no
    // removal paths.
    return std::max<int>(1, static_cast<int>(store.removalPaths().size()));
}

std::optional<double> removalFraction(const Store& store) {
    // Divides by the real number of paths and not by removalTotal(), so without paths there is no
    // fraction at all instead of a zero.
    if (store.removalPaths().isEmpty())
        return std::nullopt;
    return double(store.removedApps().size()) / double(store.removalPaths().size());
}

}  // namespace

// Names the app being worked on, one past those finished: with 1 of 3 removed it says 2 of 3. The
// cap keeps it at 3 of 3 once all are removed.
QString counterText(const Store& store) {
    const int total = removalTotal(store);
    const int finished = static_cast<int>(store.removedApps().size());
    // Numbers go in as text: QString::arg reads a second integer as a field width.
    return L::format(QStringLiteral("uninstall.nOfM"),
                     QString::number(std::min(finished + 1, total)), QString::number(total));
}

StepFill stepFill(const Store& store) {
    const int total = removalTotal(store);
    // The current segment is half filled while the engine removes and empty in other phases. The
    // done count is capped so that it cannot pass the total.
    return {total, std::min(int(store.removedApps().size()), total),
            store.phase().kind == Store::Phase::removing ? 0.5 : 0.0};
}

BottomBar bottomBar(const Store& store) {
    switch (store.phase().kind) {
        case Store::Phase::idle:
        case Store::Phase::listing:
            return {BottomBar::loader,
                    L::text(QStringLiteral("uninstall.gathering")),
                    std::nullopt,
                    {}};
        case Store::Phase::list:
            // With nothing ticked the bar is the default one, as it is after a finished or failed
            // run.
            if (store.checked().empty())
                return {};
            return {
                BottomBar::selection,
                L::format(QStringLiteral("uninstall.apps %lld"), qint64(store.checked().size())),
                std::nullopt, totalText(store.selectedBytes(), store.selectedSizeKnown())};
        case Store::Phase::preparing:
            return {BottomBar::loader,
                    L::text(QStringLiteral("uninstall.preparing")),
                    removalFraction(store),
                    {}};
        case Store::Phase::removing:
            return {BottomBar::loader, counterText(store), removalFraction(store), {}};
        case Store::Phase::done:
        case Store::Phase::failed:
            return {};
    }
    return {};
}

// The source is looked at before the permanent flag, so a deb or flatpak app goes through its
// package manager whichever way was asked for. Only the other sources choose between Trash and
// deletion.
Way wayOf(const Store::App& app, bool permanent) {
    if (app.source == QLatin1String("deb"))
        return Way::apt;
    if (app.source == QLatin1String("flatpak"))
        return Way::flatpak;
    return permanent ? Way::deleted : Way::trash;
}

// The caller passes whether every counted size was known. If one was not, the partial sum is
// withheld, since it would read as the full size.
QString totalText(qint64 bytes, bool allKnown) {
    return allKnown ? sizeOf(bytes) : L::text(QStringLiteral("size.unknown"));
}

namespace {

// A set, so three apps going to the Trash give a single entry and callers can ask whether all go
// the same way. No apps give an empty set.
std::set<Way> waysOf(const std::vector<Store::App>& apps, bool permanent) {
    std::set<Way> ways;
    for (const Store::App& a : apps)
        ways.insert(wayOf(a, permanent));
    return ways;
}

bool packaged(Way way) {
    return way == Way::apt || way == Way::flatpak;
}

// Every way other than apt is answered with flatpak, so callers check packaged() first.
QString managerName(Way way) {
    return way == Way::apt ? QStringLiteral("apt") : QStringLiteral("flatpak");
}

}  // namespace

QString removeTitle(const Store& store, bool permanent) {
    const std::set<Way> ways = waysOf(store.checkedApps(), permanent);
    const QString total = totalText(store.selectedBytes(), store.selectedSizeKnown());
    // Compares the whole set, so one packaged app among many is enough for the general wording
    // below. An empty set ends there too. Trash and deleted cannot meet in one set, as the same
    // flag applies to all the apps.
    if (ways == std::set<Way>{Way::trash})
        return L::format(QStringLiteral("uninstall.moveSize"), total);
    if (ways == std::set<Way>{Way::deleted})
        return L::format(QStringLiteral("uninstall.deleteSize"), total);
    return L::format(QStringLiteral("uninstall.uninstallSize"), total);
}

ui::ConfirmDialogContent confirmContent(const Store& store, bool permanent) {
    ui::ConfirmDialogContent c;
    const std::vector<Store::App> apps = store.checkedApps();
    const std::set<Way> ways = waysOf(apps, permanent);
    const bool anyPackaged = std::any_of(ways.begin(), ways.end(), packaged);
    // Without packages the flag alone picks the texts, since all the apps then go the same way.
    if (!anyPackaged) {
        c.title = L::text(permanent ? QStringLiteral("uninstall.confirmPermanentTitle")
                                    : QStringLiteral("uninstall.confirmTrashTitle"));
        c.message = L::text(permanent ? QStringLiteral("uninstall.confirmPermanentMessage")
                                      : QStringLiteral("uninstall.confirmTrashMessage"));
    } else {
        // Each way said apart: a package goes through its manager and no Trash brings it back;
        // its files in the home, and the other apps, go as asked.
        c.title = L::text(QStringLiteral("uninstall.confirmUninstallTitle"));
        // The message is put together from sentences: a deb app and an ordinary one, not
        // permanently, give the apt sentence and then the one for the rest going to the Trash.
        QStringList lines;
        if (ways.count(Way::apt))
            lines << L::text(QStringLiteral("uninstall.confirmApt"));
        if (ways.count(Way::flatpak))
            lines << L::text(QStringLiteral("uninstall.confirmFlatpak"));
        // "The other apps" only where some go the Trash's way (or for good).
        const bool others =
            std::any_of(ways.begin(), ways.end(), [](Way w) { return !packaged(w); });
        if (others)
            lines << L::text(permanent ? QStringLiteral("uninstall.confirmRestPermanent")
                                       : QStringLiteral("uninstall.confirmRestTrash"));
        else
            lines << L::text(permanent ? QStringLiteral("uninstall.confirmFilesPermanent")
                                       : QStringLiteral("uninstall.confirmFilesTrash"));
        c.message = lines.join(u' ');
    }
    for (const Store::App& a : apps) {
        const Way way = wayOf(a, permanent);
        // Each packaged app is listed with the manager that removes it, so a mixed list shows app
        // by app which way it goes.
        c.items << (packaged(way) ? L::format(QStringLiteral("uninstall.removedWith"), a.name,
                                              managerName(way))
                                  : a.name);
    }
    c.totalText = totalText(store.selectedBytes(), store.selectedSizeKnown());
    // Uses the same title function and the same flag as the ways above, so the button cannot
    // promise something other than the message.
    c.confirmTitle = removeTitle(store, permanent);
    c.cancelTitle = L::text(QStringLiteral("uninstall.cancel"));
    // A format the dialog fills with the count of names it does not list.
    const QString moreKey = QStringLiteral("uninstall.more");
    c.moreFormat = L::text(moreKey);
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

// The app the store reports as current wins. Otherwise the next in line is taken, by the number
// already removed: with 1 of 3 removed it is index 1, the second path, and with all 3 removed it
// stays at index 2.
std::optional<QString> currentStepPath(const Store& store) {
    if (store.currentPath())
        return store.currentPath();
    const int index = std::min(removalTotal(store) - 1, int(store.removedApps().size()));
    // Without removal paths the total is still 1, so the index is 0 and this check keeps it from
    // reading an empty list.
    if (index < 0 || index >= store.removalPaths().size())
        return std::nullopt;
    return store.removalPaths()[index];
}

// While preparing, the text names no app. After that the name comes from the listed app, then from
// the name the store reports, and stays empty if neither is there.
QString removingStatus(const Store& store) {
    if (store.phase().kind == Store::Phase::preparing)
        return L::text(QStringLiteral("uninstall.preparing"));
    QString name;
    const auto path = currentStepPath(store);
    if (const Store::App* a = path ? store.app(*path) : nullptr)
        name = a->name;
    else if (store.currentApp())
        name = *store.currentApp();
    const Store::App* app = path ? store.app(*path) : nullptr;
    // An app that is not in the list has no source to go by, so the flag of the last removal alone
    // decides between deleting and moving.
    const Way way = app ? wayOf(*app, store.lastRemovalPermanent())
                        : (store.lastRemovalPermanent() ? Way::deleted : Way::trash);
    if (packaged(way))
        return L::format(QStringLiteral("uninstall.removingWith"), name, managerName(way));
    return L::format(way == Way::deleted ? QStringLiteral("uninstall.deletingApp")
                                         : QStringLiteral("uninstall.movingApp"),
                     name);
}

// Describes what goes with the app, counting only the ticked files of its preview. Without a
// preview there is nothing to count, so there is no line.
std::optional<QString> removingLine(const Store& store, const QString& appPath) {
    auto p = store.previews().find(appPath);
    if (p == store.previews().end())
        return std::nullopt;
    qint64 size = 0, others = 0;
    bool caches = false, known = true;
    for (const Store::File& f : p->second.files) {
        if (!store.isSelected(f))
            continue;
        size += f.sizeKnown ? f.bytes : 0;
        known = known && f.sizeKnown;
        // Both spellings count as caches and are only noted, not counted. The app itself is not
        // counted either: an app, a cache and two other files give the cache wording with the
        // number 2.
        if (f.kind == QLatin1String("caches") || f.kind == QLatin1String("cache"))
            caches = true;
        else if (f.kind != QLatin1String("app"))
            ++others;
    }
    QString text;
    if (caches)
        text = others > 0 ? L::format(QStringLiteral("uninstall.whatAppCaches %lld"), others)
                          : L::text(QStringLiteral("uninstall.whatAppCachesOnly"));
    else
        text = others > 0 ? L::format(QStringLiteral("uninstall.whatApp %lld"), others)
                          : L::text(QStringLiteral("uninstall.whatAppOnly"));
    return text + kDot + totalText(size, known);
}

bool removedNothing(const Store& store) {
    // An interrupted run does not count here even if nothing went, and neither does one where
    // nothing was skipped; doneTitle() gives those its plain zero text.
    return store.removedInfo().empty() && !store.interruption() && !store.skipped().empty();
}

QString doneTitle(const Store& store) {
    const auto& info = store.removedInfo();
    const bool permanent = store.lastRemovalPermanent();
    // Comes before the count below, because a run that only skipped apps gets its own title, with
    // the app's name when it was the only one and is still known.
    if (removedNothing(store)) {
        const qint64 apps = store.removalPaths().size();
        const Store::App* one = apps == 1 ? store.app(store.removalPaths().front()) : nullptr;
        if (one)
            return L::format(QStringLiteral("uninstall.oneSkipped"), one->name);
        // Raised to at least 1, so the sentence does not speak of zero apps when there are skipped
        // entries but no removal paths.
        return L::format(QStringLiteral("uninstall.allSkipped %lld"), std::max<qint64>(apps, 1));
    }
    // Said by the way the apps went: a package its manager removed is not in the Trash.
    const std::set<Way> ways = waysOf(info, permanent);
    const bool anyPackaged = std::any_of(ways.begin(), ways.end(), packaged);
    const bool gone = permanent || anyPackaged;
    // One packaged app decides the wording for all: a deb app and two trashed ones give
    // "uninstall.allRemoved %lld" with 3. Only without packages does the permanent flag choose
    // between deleted and Trash.
    auto pick = [&](const char* removed, const char* deleted, const char* trashed) {
        return QString::fromLatin1(anyPackaged ? removed : gone ? deleted : trashed);
    };
    // One app is named and two have a text without a number, so only the default case passes the
    // count.
    switch (info.size()) {
        case 0:
            return L::text(QStringLiteral("uninstall.nothingRemoved"));
        case 1:
            return L::format(
                pick("uninstall.oneRemoved", "uninstall.oneDeleted", "uninstall.oneInTrash"),
                info[0].name);
        case 2:
            return L::text(
                pick("uninstall.bothRemoved", "uninstall.bothDeleted", "uninstall.bothInTrash"));
        default:
            return L::format(pick("uninstall.allRemoved %lld", "uninstall.allDeleted %lld",
                                  "uninstall.allInTrash %lld"),
                             qint64(info.size()));
    }
}

std::optional<QString> doneDetail(const Store& store) {
    if (removedNothing(store))
        return L::text(QStringLiteral("uninstall.nothingRemoved"));
    const auto n = store.removedInfo().size();
    if (n == 0)
        return std::nullopt;
    const QString size = sizeOf(store.removedBytes());
    // Returns before the ways are looked at, which is why waysOf() below can be given false.
    if (store.lastRemovalPermanent())
        return L::format(QStringLiteral("uninstall.deletedLine"), size);
    const std::set<Way> ways = waysOf(store.removedInfo(), false);
    // One packaged app is enough to avoid the Trash lines, since what its manager removed is not
    // there.
    if (std::any_of(ways.begin(), ways.end(), packaged))
        return L::format(QStringLiteral("uninstall.packagedLine"), size);
    return L::format(
        n == 1 ? QStringLiteral("uninstall.trashLineOne") : QStringLiteral("uninstall.trashLine"),
        size);
}

QString stoppedLine(const Store& store) {
    // The app never stops a removal itself: a stop came from outside the engine, which is what
    // the engine's own reason says.
    return stoppedPartwayText(L::format(QStringLiteral("uninstall.stoppedPartway"),
                                        QString::number(store.removedInfo().size()),
                                        QString::number(store.removalPaths().size())),
                              store.interruption().value_or(QString()));
}

QString leftLabel(const Store& store, const QString& path, const QString& home) {
    // An app the store no longer lists, or a path that was not an app, is shown by its shortened
    // path.
    if (const Store::App* a = store.app(path))
        return a->name;
    return abbreviateHomePath(path, home);
}

// Lists what is still there, with the apps the run did not reach first and the skipped ones after
// them, each with its reason.
QList<SkippedEntry> leftEntries(const Store& store) {
    QList<SkippedEntry> left;
    for (const QString& p : store.notReached())
        left.append({p, QStringLiteral("not_reached"), std::nullopt});
    for (const auto& s : store.skipped())
        if (s.reason != QLatin1String("not_reached") || !store.notReached().contains(s.path))
            left.append({s.path, s.reason, s.detail});
    return left;
}

// Needs at least one removed app as well, so a run that did nothing at all does not count as
// clean.
bool removalWasClean(const Store& store) {
    return !store.interruption() && store.skipped().empty() && store.notReached().isEmpty() &&
           !store.removedInfo().empty();
}

// Any code other than the two named here reads as a failed removal. failureDetail() tests the same
// codes, so a new one has to be added to both or the title and the detail will not match.
QString failureTitle(const QString& code) {
    if (code == QLatin1String("expired"))
        return L::text(QStringLiteral("smart.expired"));
    if (code == QLatin1String("list"))
        return L::text(QStringLiteral("uninstall.listFailed"));
    return L::text(QStringLiteral("uninstall.removeFailed"));
}

QString failureDetail(const QString& code) {
    if (code == QLatin1String("expired"))
        return L::text(QStringLiteral("uninstall.expiredDetail"));
    if (code == QLatin1String("list"))
        return L::text(QStringLiteral("uninstall.listFailedDetail"));
    return L::text(QStringLiteral("uninstall.removeFailedDetail"));
}

}  // namespace tovra::kit::UninstallScreen
