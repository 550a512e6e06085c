/*
 * Turns the state of a SmartScanStore into display values: texts, tints, tree nodes, weights,
 * progress figures and flags. The functions keep no state of their own and read the store afresh
 * on each call; the only store operations that act sit in the callbacks legendItems builds. The
 * phase decides content and footer, the rows become tree nodes and part lines, and stageBytes
 * feeds stageWeight, which feeds segments and then stage. Functions that depend on time take the
 * moment as an argument, so a caller can draw a moving or a fixed picture. The group ids of nodes
 * and groupIDs must stay in step.
 */
#include "app/kit/features/smartscan/SmartScanScreenModel.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanTree.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::SmartScanScreenModel {

namespace P = ui::AppPalette;
using Kind = SmartScanStore::Phase::Kind;
using State = SmartScanStore::PartState;

namespace {

QString tx(const char* key) {
    return L::text(QString::fromLatin1(key));
}

const QString kDot = QStringLiteral(" \u00B7 ");

// The last part of a path. A path without one, such as "/" or an empty string, comes back whole,
// so a title is blank only when the path is.
QString lastComponent(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// Shortens a path inside the home folder to its "~" form. No path gives an empty string, and an
// empty home leaves the path as it is.
QString homeForm(const std::optional<std::string>& path, const QString& home) {
    if (!path)
        return {};
    const QString p = QString::fromStdString(*path);
    if (home.isEmpty())
        return p;
    if (p == home)
        return QStringLiteral("~");
    // The slash is part of the comparison so that, with home "/Users/me", the sibling
    // "/Users/me2/a" is not taken for a path inside it. The cut keeps the slash:
    // "/Users/me/Downloads/a" becomes "~/Downloads/a".
    if (p.startsWith(home + u'/'))
        return u'~' + p.mid(home.size());
    return p;
}

// Adds up the ticked rows whether or not the part is active; partValue needs this for a part that
// has ticks but is switched off.
qint64 tickedBytes(const SmartScanStore& store, Part part) {
    qint64 sum = 0;
    for (const auto& r : store.selectedRows(part))
        sum += r.bytes;
    return sum;
}

}  // namespace

QString title(Part part) {
    // Composed from the part's raw value: "nav.clean", "nav.installers", …
    const QString key = QStringLiteral("nav.") + SmartScanStore::rawValue(part);
    return L::text(key);
}

ui::ColorPair tint(Part part) {
    switch (part) {
        case Part::clean:
            return P::accentConfirm;
        case Part::installers:
            return P::accentInfo;
        case Part::projects:
            return P::accentWarning;
        case Part::optimize:
            return P::accentDanger;
    }
    // Reached only by a value outside the enumerators above. The switch has no default label, so a
    // compiler that checks switches can point out a newly added part.
    return P::accentConfirm;
}

QString symbol(Part part) {
    switch (part) {
        case Part::clean:
            return QStringLiteral("wand.and.sparkles");
        case Part::installers:
            return QStringLiteral("arrow.down.app");
        case Part::projects:
            return QStringLiteral("shippingbox");
        case Part::optimize:
            return QStringLiteral("gauge.with.dots.needle.67percent");
    }
    return {};
}

// ---- the screen -----------------------------------------------------------------------------

bool isStale(const SmartScanStore& store) {
    return store.isExpired();
}

Footer footer(const SmartScanStore& store) {
    switch (store.phase().kind) {
        case Kind::scanning:
            return Footer::scanning;
        case Kind::cleaning:
            return Footer::cleaning;
        case Kind::results:
            // Expired results get no footer although the phase is still results, so the bar that
            // starts a clean is not offered for them.
            return isStale(store) ? Footer::none : Footer::results;
        default:
            return Footer::none;
    }
}

Content content(const SmartScanStore& store, bool revealed) {
    switch (store.phase().kind) {
        case Kind::idle:
            return Content::idle;
        case Kind::scanning:
            return Content::stage;
        case Kind::results:
            // The stage stays up after the scan until the caller passes revealed as true; the
            // phase alone does not bring on the results list.
            return revealed ? Content::results : Content::stage;
        case Kind::cleaning:
            return Content::cleaning;
        case Kind::done:
            return Content::done;
        case Kind::failed:
            // The failure reason "expired" gets content of its own and is matched as an exact
            // string, so it must stay the same as what the store sets. Every other reason shares
            // the general failure content.
            return store.phase().failure == QStringLiteral("expired") ? Content::stale
                                                                      : Content::failure;
    }
    return Content::idle;
}

ui::ConfirmDialogContent confirmContent(const SmartScanStore& store) {
    ui::ConfirmDialogContent c;
    c.title = tx("clean.confirmTitle");
    c.message = tx("clean.confirmMessage");
    // Each extra sentence is joined with a leading space and appears only when it applies, so the
    // message never mentions the trash or the tasks without cause.
    if (store.emptiesTrash())
        c.message += u' ' + tx("clean.confirmTrash");
    if (store.isActive(Part::optimize) && !store.selectedRows(Part::optimize).empty())
        c.message += u' ' + tx("smart.confirmTasks");
    for (Part p : store.partsToClean()) {
        // Optimize is measured in tasks, not bytes, so its line shows a count where the other
        // parts show a size.
        const QString value = p == Part::optimize ? L::format(QStringLiteral("smart.tasks %lld"),
                                                              store.countToClean(p))
                                                  : ui::SizeText::format(store.bytesToClean(p));
        c.items << title(p) + kDot + value;
    }
    // Only what will really be cleaned: a part without a plan frees nothing.
    c.totalText = ui::SizeText::format(store.bytesOfPartsToClean());
    c.confirmTitle = tx("clean.deleteNow");
    c.cancelTitle = tx("uninstall.cancel");
    c.moreFormat = tx("uninstall.more");
    c.tone = ui::ConfirmDialogContent::Tone::danger;
    return c;
}

// ---- the results list -----------------------------------------------------------------------

std::vector<ui::CheckNode> nodes(const SmartScanStore& store, Part part, const QString& home) {
    // Ticks are looked up by row id in the store's selection; the nodes are a fresh picture of it
    // and have to be rebuilt when it changes.
    const auto& ticked = store.selected(part);
    // Builds one row as a leaf. The subtitle depends on the part: the note for optimize, the
    // shortened path for installers and projects, and none for clean.
    auto leaf = [&](const SmartScanStore::Row& row) {
        ui::CheckNode n;
        n.id = QString::fromStdString(row.id);
        n.title = QString::fromStdString(row.label);
        if (part == Part::optimize) {
            if (row.note)
                n.subtitle = QString::fromStdString(*row.note);
        } else if (part != Part::clean && row.path) {
            n.subtitle = homeForm(row.path, home);
        }
        // A row whose size could not be determined says so in words, because its byte figure would
        // read as a real size. Optimize rows show no value at all.
        n.valueText = part == Part::optimize ? QString()
                      : row.sizeKnown        ? ui::SizeText::format(row.bytes)
                                             : tx("size.unknown");
        n.state = ticked.count(row.id) ? ui::CheckState::on : ui::CheckState::off;
        n.selectable = row.selectable;
        // This assignment replaces the chip list while the review chip below is appended, so the
        // order matters: a row that is both unselectable and up for review ends up with two chips,
        // this one first.
        if (!row.selectable)
            n.chips = {{tx("clean.withSection"), ui::StatusChip::Kind::neutral, std::nullopt}};
        if (row.review)
            n.chips.push_back(
                {tx("clean.reviewItem"), ui::StatusChip::Kind::warning, std::nullopt});
        n.subtitleIsPath = part == Part::installers || part == Part::projects;
        return n;
    };
    // Builds a parent node from rows that belong together. The children keep the order of the
    // rows, and the group's tick state is combined from theirs.
    auto group = [&](const QString& id, const QString& groupTitle,
                     const std::vector<const SmartScanStore::Row*>& rows) {
        ui::CheckNode n;
        n.id = id;
        n.title = groupTitle;
        std::vector<ui::CheckNode> children;
        std::vector<ui::CheckState> states;
        // Two sums are kept because the value shown depends on the combined state. With a ticked
        // row of 30 MB and an unticked one of 50 MB the group shows 30 MB; with neither ticked it
        // shows 80 MB.
        qint64 tickedBytes = 0;
        qint64 allBytes = 0;
        bool selectable = false;
        for (const auto* r : rows) {
            children.push_back(leaf(*r));
            states.push_back(children.back().state);
            if (ticked.count(r->id))
                tickedBytes += r->bytes;
            allBytes += r->bytes;
            // One selectable child is enough to make the group's own check box usable.
            selectable = selectable || r->selectable;
        }
        // Counts the items of all rows, ticked or not. A row can stand for several items, so this
        // may differ from the number of children.
        qint64 items = 0;
        for (const auto* r : rows)
            items += r->items;
        n.subtitle = L::format(QStringLiteral("smart.items %lld"), items);
        n.state = ui::combine(states);
        // A group with nothing ticked still shows what it holds; "0 KB" would read as empty.
        n.valueText = ui::SizeText::format(n.state == ui::CheckState::off ? allBytes : tickedBytes);
        n.selectable = selectable;
        n.expandable = true;
        n.children = std::move(children);
        return n;
    };

    std::vector<ui::CheckNode> out;
    const auto& rows = store.rows(part);
    if (part == Part::clean) {
        // The groups hold pointers to the store's rows rather than copies. They are used only
        // within this call, and the nodes returned hold their own strings.
        std::map<CleanStore::Category, std::vector<const SmartScanStore::Row*>> byKind;
        for (const auto& r : rows)
            byKind[CleanStore::categoryOf(r.id, r.section)].push_back(&r);
        // Walks the fixed category list instead of the map, so groups appear in the store's
        // category order, and a category without rows gets no group.
        for (CleanStore::Category c : CleanStore::allCategories)
            if (byKind.count(c))
                out.push_back(group(QStringLiteral("kind:") + CleanStore::rawValue(c),
                                    CleanTree::title(c), byKind[c]));
    } else if (part == Part::projects) {
        // A project row's note is its folder. Rows without a note gather under the empty key,
        // which is titled as other folders below.
        std::map<QString, std::vector<const SmartScanStore::Row*>> byFolder;
        std::map<QString, qint64> sums;
        for (const auto& r : rows) {
            const QString folder = QString::fromStdString(r.note.value_or(""));
            byFolder[folder].push_back(&r);
            sums[folder] += r.bytes;
        }
        std::vector<QString> folders;
        for (const auto& [f, list] : byFolder)
            folders.push_back(f);
        // Largest folder first, with the path as tie-break so that equal sums do not leave the
        // order open. Folders a, b and c with 2, 7 and 2 GB come out as b, a, c.
        std::stable_sort(folders.begin(), folders.end(), [&](const QString& a, const QString& b) {
            return sums[a] != sums[b] ? sums[a] > sums[b] : a < b;
        });
        // The id carries the full folder path while the title shows only its last component, so
        // two folders both called "web" in different places remain separate nodes.
        for (const QString& f : folders)
            out.push_back(group(QStringLiteral("project:") + f,
                                f.isEmpty() ? tx("smart.otherFolders") : lastComponent(f),
                                byFolder[f]));
    } else {
        // Installers and optimize have no groups; their rows become top-level leaves in the
        // store's order.
        for (const auto& r : rows)
            out.push_back(leaf(r));
    }
    return out;
}

// Maps each group node to the rows it covers. The id strings must be built exactly as in nodes, or
// a group id from the tree finds nothing here. Unselectable rows are included, and flat parts give
// an empty map.
std::map<QString, std::vector<std::string>> groupIDs(const SmartScanStore& store, Part part) {
    std::map<QString, std::vector<std::string>> out;
    for (const auto& r : store.rows(part)) {
        if (part == Part::clean)
            out[QStringLiteral("kind:") +
                CleanStore::rawValue(CleanStore::categoryOf(r.id, r.section))]
                .push_back(r.id);
        else if (part == Part::projects)
            out[QStringLiteral("project:") + QString::fromStdString(r.note.value_or(""))].push_back(
                r.id);
    }
    return out;
}

// The figure on a part's row, with failure taking precedence over everything else. For rows of 300
// and 200 MB in an inactive part, ticking only the first shows 300 MB and ticking none shows 500
// MB.
QString partValue(const SmartScanStore& store, Part part) {
    if (store.part(part).failed)
        return tx("smart.partFailed");
    if (part == Part::optimize)
        return store.isActive(part) ? L::format(QStringLiteral("smart.tasks %lld"),
                                                qint64(store.selectedRows(part).size()))
                                    : QStringLiteral("\u2014");
    if (store.isActive(part))
        return ui::SizeText::format(store.bytesToClean(part));
    // Nothing ticked is not nothing found: the part then shows what the scan found.
    if (store.selectedRows(part).empty()) {
        qint64 found = 0;
        for (const auto& r : store.rows(part))
            found += r.bytes;
        return ui::SizeText::format(found);
    }
    return ui::SizeText::format(tickedBytes(store, part));
}

// The line under a part's title. The checks run from the strongest statement to the weakest:
// failed, handed off, nothing in the list, and only then what is ticked or found.
QString partNote(const SmartScanStore& store, Part part, bool diskFull) {
    if (store.part(part).failed)
        return diskFull ? tx("engine.diskFull.message") : tx("smart.partFailedDetail");
    if (store.handedOff().count(part))
        return L::format(QStringLiteral("smart.handedOff"), title(part));
    const auto& rows = store.rows(part);
    // A scan stopped before it reached the part found nothing because it never looked.
    if (rows.empty())
        return tx(store.part(part).state == SmartScanStore::PartState::done ? "smart.nothingHere"
                                                                            : "smart.notScanned");
    if (part == Part::optimize)
        return tx("smart.nothingDeleted");
    // The note counts and names what is ticked (the rows come largest first); with nothing
    // ticked, what was found.
    const auto& selected = store.selected(part);
    // Counts and picks the name in one pass; the first ticked row gives the name. With rows A, B
    // and C of 3, 2 and 4 items and B and C ticked, the note says 6 items and names B; with none
    // ticked it says 9 and names A.
    qint64 tickedItems = 0, allItems = 0;
    const SmartScanStore::Row* named = nullptr;
    for (const auto& r : rows) {
        allItems += r.items;
        if (selected.count(r.id)) {
            tickedItems += r.items;
            if (!named)
                named = &r;
        }
    }
    const bool ticked = named != nullptr;
    if (!named)
        named = &rows.front();
    QStringList pieces;
    pieces << L::format(QStringLiteral("smart.items %lld"), ticked ? tickedItems : allItems);
    // A project row is named after its folder when it has one, because that tells more than the
    // label of the item inside it.
    pieces << (part == Part::projects && named->note
                   ? lastComponent(QString::fromStdString(*named->note))
                   : QString::fromStdString(named->label));
    // Projects can hold ticks while the part is inactive, so they are marked as not selected in
    // that case too, not just when nothing is ticked.
    if ((part == Part::projects && !store.isActive(part)) || !ticked)
        pieces << tx("smart.notSelected");
    return pieces.join(kDot);
}

bool partSwitchEnabled(const SmartScanStore& store, Part part) {
    // The switch needs something to act on: a failed part, one handed off to its own section and
    // one without rows all keep it disabled.
    return !store.part(part).failed && !store.handedOff().count(part) && !store.rows(part).empty();
}

std::optional<int> diskAfterPercent(const SmartScanStore& store) {
    return CleanScreenModel::diskAfterPercent(spaceNow(store), store.totalBytes());
}

std::vector<Notice> notices(const SmartScanStore& store, bool diskFull,
                            std::optional<qint64> recentUpdates, bool hasUpdates, bool hasPrivacy) {
    std::vector<Notice> out;
    if (diskFull)
        out.push_back(Notice::diskFull);
    if (store.stoppedEarly())
        out.push_back(Notice::stopped);
    if (store.fullDiskAccess() == false)
        out.push_back(Notice::fullDiskAccess);
    // A count that is not known yet is treated as zero, so the notice waits until there is at
    // least one recent update and a place to send the user.
    if (hasUpdates && recentUpdates.value_or(0) > 0)
        out.push_back(Notice::updates);
    if (hasPrivacy && store.privacyTraces().apps >= 1)
        out.push_back(Notice::privacy);
    if (store.needsAdmin())
        out.push_back(Notice::admin);
    return out;
}

// ---- the bar and the cleaning sweep -----------------------------------------------------------

BarState bar(const SmartScanStore& store) {
    BarState b;
    const qint64 bytes = store.totalBytes();
    const qint64 tasks = store.tasksToRun();
    // Bytes win over tasks: as soon as there is something to delete, the bar describes the
    // deletion and returns, even if tasks are ticked as well.
    if (bytes >= 1) {
        b.summary = BarState::Summary::items;
        b.title = L::format(QStringLiteral("smart.items %lld"), store.itemsToClean());
        b.detail = ui::SizeText::format(bytes);
        b.danger = true;
        b.buttonTitle = L::format(QStringLiteral("clean.delete"), ui::SizeText::format(bytes));
        // A selection of which no part has a plan cannot be cleaned: the button says so.
        b.buttonEnabled = !store.partsToClean().empty();
        return b;
    }
    if (tasks > 0) {
        b.summary = BarState::Summary::tasks;
        b.title = L::format(QStringLiteral("smart.tasks %lld"), tasks);
        b.detail = tx("smart.nothingDeleted");
    } else {
        // The summary keeps its default of nothing here. The button below still gets the optimize
        // title but stays disabled, since there are no tasks.
        b.title = tx("smart.nothingTicked");
    }
    b.buttonTitle = tx("smart.optimizeOnly");
    b.buttonEnabled = tasks > 0;
    return b;
}

std::vector<ui::SweepStep> sweepSteps(const SmartScanStore& store, const QDateTime& at) {
    // The recorded steps of the running clean come first; before there are any, the parts that
    // would be cleaned stand in for them.
    std::vector<Part> list = store.cleaningSteps();
    if (list.empty())
        list = store.partsToClean();
    // Index of the running step. Without a running part, or with one that is not in the list, the
    // first step counts as current.
    std::size_t current = 0;
    if (const auto part = store.cleaningPart()) {
        auto it = std::find(list.begin(), list.end(), *part);
        if (it != list.end())
            current = std::size_t(it - list.begin());
    }
    const qint64 deletion = store.totalBytes();
    std::vector<ui::SweepStep> out;
    for (std::size_t m = 0; m < list.size(); ++m) {
        const Part p = list[m];
        ui::SweepStep s;
        s.id = SmartScanStore::rawValue(p);
        s.tint = tint(p);
        // Optimize frees no bytes, so it is given an eighth of the whole deletion to be visible:
        // 800 MB to delete gives it the weight of 100 MB. The other parts weigh their bytes, and
        // the floor of 1 keeps a part without bytes from vanishing.
        s.weight = p == Part::optimize ? (deletion < 16 ? 1.0 : double(deletion / 8))
                                       : double(std::max<qint64>(store.bytesToClean(p), 1));
        if (m < current) {
            s.progress = 1;
        } else if (m == current) {
            if (!store.stepStartedAt()) {
                s.progress = 0.05;
            } else {
                // Progress inside a step is estimated from elapsed time, not measured. It starts
                // at 0.05 and nears 0.90 without reaching it, so only moving on to the next step
                // completes it. With the 6 s constant it stands at about 0.59 after 6 s; optimize
                // climbs more slowly.
                const double t = double(store.stepStartedAt()->msecsTo(at)) / 1000.0;
                const double tau = p == Part::optimize ? 10.0 : 6.0;
                s.progress = 0.05 + 0.85 * (1 - std::exp(-t / tau));
            }
            s.active = true;
        }
        out.push_back(s);
    }
    return out;
}

QDateTime stillMoment(const SmartScanStore& store, const QDateTime& now) {
    // A fixed offset from the step's start gives the same picture however often it is redrawn. In
    // sweepSteps, 4 s puts the current step at about 0.46, or 0.33 for optimize.
    return store.stepStartedAt() ? store.stepStartedAt()->addSecs(4) : now;
}

QString stepLine(const SmartScanStore& store) {
    // Picks the list and the current step by the same rules as sweepSteps, so the text and the
    // sweep refer to the same step. A change to one belongs in the other.
    std::vector<Part> list = store.cleaningSteps();
    if (list.empty())
        list = store.partsToClean();
    std::size_t current = 0;
    if (const auto part = store.cleaningPart()) {
        auto it = std::find(list.begin(), list.end(), *part);
        if (it != list.end())
            current = std::size_t(it - list.begin());
    }
    // Both numbers are clamped so that an empty list reads 1 of 1 with the clean title instead of
    // 0, while the second of three steps reads 2 of 3.
    const qint64 total = std::max<qint64>(qint64(list.size()), 1);
    const qint64 n = std::min<qint64>(qint64(current) + 1, total);
    const Part shown = current < list.size() ? list[current] : Part::clean;
    return L::format(QStringLiteral("uninstall.nOfM"), n, total) + kDot + title(shown);
}

// ---- the stage and its legend ---------------------------------------------------------------

qint64 stageBytes(const SmartScanStore& store, Part part) {
    const auto r = store.part(part);
    switch (part) {
        case Part::clean:
        case Part::installers:
            // While the scan of the part runs, the live count is shown; once it is done, the
            // selected bytes take over, so the figure can change at that point.
            return r.state == State::done ? r.selectedBytes : r.liveBytes;
        case Part::projects:
            return r.foundBytes;
        case Part::optimize:
            return 0;
    }
    return 0;
}

qint64 stageWeight(const SmartScanStore& store, Part part) {
    if (part == Part::clean || part == Part::installers)
        return stageBytes(store, part);
    // Projects and optimize are scaled against the larger of clean and installers so they cannot
    // crowd them out. If that is 12 GB, projects found at 40 GB weigh 6 GB and optimize weighs 2
    // GB.
    const qint64 g = std::max(stageBytes(store, Part::clean), stageBytes(store, Part::installers));
    // The found bytes cap the weight as well, so a part that found nothing weighs 0 even when the
    // scale is tiny and the other limit is 1.
    if (part == Part::projects)
        return std::min(g < 4 ? qint64(1) : g / 2, store.part(part).foundBytes);
    if (store.part(part).tasksToApply <= 0)
        return 0;
    return g < 12 ? 1 : g / 6;
}

// Each of the four parts is worth a quarter. A running part adds a time-based share that never
// exceeds 0.9 of its quarter: two parts done and a third running for 12 s give (2 + 0.57) * 0.25,
// about 0.64.
double estimatedProgress(const SmartScanStore& store, const QDateTime& at) {
    int done = 0;
    bool running = false;
    for (const auto& [p, r] : store.parts()) {
        done += r.state == State::done ? 1 : 0;
        running = running || r.state == State::running;
    }
    double u = 0;
    if (running && store.partStartedAt()) {
        const double t = double(store.partStartedAt()->msecsTo(at)) / 1000.0;
        u = 0.9 * (1 - std::exp(-t / 12.0));
    }
    return std::min(1.0, (done + u) * 0.25);
}

std::vector<ui::ScanSegment> segments(const SmartScanStore& store) {
    std::vector<ui::ScanSegment> out;
    for (Part p : SmartScanStore::allParts) {
        const auto r = store.part(p);
        const qint64 w = stageWeight(store, p);
        // A segment is made for every part, even with weight 0, so the number and order stay
        // fixed. A finished part is flagged as done only if it has weight to show.
        out.push_back({SmartScanStore::rawValue(p), tint(p), double(w),
                       r.state == State::done && w > 0, r.state == State::running});
    }
    return out;
}

LegendValues legend(const SmartScanStore& store, Part part, bool hasReview, bool diskFull) {
    const auto r = store.part(part);
    const bool failed = r.failed;
    const bool handed = store.handedOff().count(part) > 0;
    LegendValues v;
    v.id = SmartScanStore::rawValue(part);
    v.title = title(part);
    v.tint = tint(part);
    switch (r.state) {
        case State::waiting:
            v.value = QStringLiteral("\u2014");
            break;
        case State::running:
            v.value = QStringLiteral("\u2026");
            break;
        case State::done:
            // Failure and hand-off replace the figure only once the part is done; a part being
            // scanned again shows the running mark instead.
            v.value = failed   ? tx("smart.partFailed")
                      : handed ? tx("smart.inReview")
                      : part == Part::optimize
                          ? L::format(QStringLiteral("smart.tasks %lld"), r.tasksToApply)
                          : ui::SizeText::format(stageBytes(store, part));
            break;
    }
    if (failed) {
        v.help = diskFull ? tx("engine.diskFull.message") : tx("smart.partFailedDetail");
    } else if (handed) {
        v.help = L::format(QStringLiteral("smart.handedOff"), v.title);
    } else if (part == Part::projects) {
        v.help = tx("smart.notSelected");
    } else {
        // For the remaining parts the help lists the part's top findings, one per line with its
        // size; without findings it is empty.
        QStringList lines;
        for (const auto& f : r.top)
            lines << QString::fromStdString(f.label) + kDot + ui::SizeText::format(f.bytes);
        v.help = lines.join(u'\n');
    }
    v.dimmed = handed || failed || r.state == State::waiting || part == Part::projects;
    const bool results = store.phase().kind == Kind::results;
    // Review and retry exclude each other through the failed flag, and both wait for the results
    // phase. A part already handed off can still be reviewed.
    v.canReview = results && hasReview && !failed;
    v.canRetry = results && failed;
    v.reviewLabel = L::format(QStringLiteral("clean.reviewKind"), v.title);
    v.retryLabel = L::format(QStringLiteral("smart.retryPart"), v.title);
    return v;
}

SmartScanStage stage(const SmartScanStore& store, double progress) {
    SmartScanStage s;
    s.style = store.style();
    s.scanning = store.phase().kind == Kind::scanning;
    s.cleaning = store.phase().kind == Kind::cleaning;
    // The estimate passed in counts only while scanning; in any other phase the stage is drawn as
    // complete.
    s.progress = s.scanning ? progress : 1.0;
    s.segments = segments(store);
    s.liveBytes = store.liveBytes();
    s.totalBytes = store.totalBytes();
    s.currentSection = store.currentSection();
    s.hasResults = store.hasSomethingToClean();
    s.inReview = !store.handedOff().empty();
    s.cleaningProgress = store.cleaningProgress();
    return s;
}

std::vector<SmartScanStage::LegendEntry> legendItems(SmartScanStore& store,
                                                     const std::function<void(Part)>& onReview,
                                                     bool diskFull) {
    std::vector<SmartScanStage::LegendEntry> out;
    for (Part p : SmartScanStore::allParts) {
        const LegendValues v = legend(store, p, static_cast<bool>(onReview), diskFull);
        SmartScanStage::LegendEntry e;
        e.id = v.id;
        e.title = v.title;
        e.value = v.value;
        e.tint = v.tint;
        e.dimmed = v.dimmed;
        e.help = v.help;
        e.reviewLabel = v.reviewLabel;
        e.retryLabel = v.retryLabel;
        // The callback is set only when review is allowed and otherwise stays empty. It copies
        // onReview, which is a reference parameter here, but refers to the store, so the store
        // must outlive the entries.
        if (v.canReview)
            e.review = [&store, onReview, p] {
                store.handOff(p);
                onReview(p);
            };
        if (v.canRetry)
            e.retry = [&store, p] { store.retry(p); };
        out.push_back(std::move(e));
    }
    return out;
}

// ---- the done screen ------------------------------------------------------------------------

std::vector<Part> donePartsShown(const SmartScanStore& store) {
    std::vector<Part> out;
    for (Part p : SmartScanStore::allParts) {
        // Optimize frees no bytes, so it is listed by tasks run, while the other parts need a
        // freed amount above zero. A clean that achieved nothing gives an empty list.
        if (p == Part::optimize) {
            if (store.tasksRun() > 0)
                out.push_back(p);
        } else if (auto it = store.freedByPart().find(p);
                   it != store.freedByPart().end() && it->second > 0) {
            out.push_back(p);
        }
    }
    return out;
}

std::optional<platform::DiskSpace> spaceNow(const SmartScanStore& store) {
    if (auto now = store.volume().spaceNow())
        return now;
    return store.diskSpace();
}

}  // namespace tovra::kit::SmartScanScreenModel
