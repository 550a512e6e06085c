#include "app/kit/features/updates/UpdatesView.h"

#include <QFileInfo>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/FileTablePanel.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace P = ui::AppPalette;
using UPhase = UpdatesStore::Phase::Kind;

namespace {

QString keyed(const QString& prefix, const QString& word) {
    return L::text(prefix + word);
}

QString statusSymbol(UpdatesStore::Status::Kind kind) {
    switch (kind) {
        case UpdatesStore::Status::waiting:
            return "clock"_sym;
        case UpdatesStore::Status::running:
            return "arrow.triangle.2.circlepath"_sym;
        case UpdatesStore::Status::done:
            return "checkmark.circle.fill"_sym;
        case UpdatesStore::Status::skipped:
            return "minus.circle"_sym;
        case UpdatesStore::Status::failed:
            return "xmark.octagon"_sym;
        case UpdatesStore::Status::pick:
            break;
    }
    return "app"_sym;
}

}  // namespace

UpdatesView::UpdatesView(UpdatesStore& store, std::function<void()> onHistory, QWidget* parent)
    : PlanListScreen({QStringLiteral("UpdatesView"),
                      text("nav.updater"),
                      {P::accentConfirm, P::accentInfo},
                      text("updates.checkAgain"),
                      text("updates.expiredDetail"),
                      store.phase().kind == UPhase::done},
                     parent),
      store_(store),
      onHistory_(std::move(onHistory)) {
    connect(&store_, &UpdatesStore::changed, this, &UpdatesView::refresh);
    refresh();
}

UpdatesView::~UpdatesView() = default;

void UpdatesView::showEvent(QShowEvent* event) {
    PlanListScreen::showEvent(event);
    if (!event->spontaneous())
        store_.checkIfStale();
}

// ---- texts -----------------------------------------------------------------------------------

QString UpdatesView::checkingText(const UpdatesStore& store) {
    const auto total = store.stageTotal();
    if (!total || *total < 1)
        return L::text(QStringLiteral("updates.checking"));
    return L::format(QStringLiteral("updates.checked"), store.stageDone(), *total);
}

QString UpdatesView::versionLine(const UpdatesStore& store, const UpdatesStore::Update& u) {
    QString to = u.available;
    std::optional<QString> skip;
    if (const auto it = store.outcomes().find(u.id); it != store.outcomes().end()) {
        if (it->second.updated)
            to = it->second.version;
        else
            skip = keyed(QStringLiteral("updates.skip."), it->second.reason);
    }
    QStringList parts{u.current + QStringLiteral(" \u2192 ") + to};
    if (u.note)
        parts << L::format(QStringLiteral("updates.needsOS"), u.minimumOS.value_or(*u.note));
    if (skip)
        parts << *skip;
    else if (u.running)
        parts << L::text(QStringLiteral("updates.quitFirst"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

std::vector<ui::FileTableRow> UpdatesView::rows(const UpdatesStore& store, bool dark) {
    std::vector<ui::FileTableRow> out;
    for (const UpdatesStore::Update& u : store.visible()) {
        ui::FileTableRow r;
        r.id = u.id;
        r.name = u.name;
        r.path = u.path.value_or(QString());
        r.detailText = versionLine(store, u);
        r.dateText = keyed(QStringLiteral("updates.source."), u.source);
        const auto status = store.status(u);
        r.systemImage = statusSymbol(status.kind);
        // Rows of a run show their mark, not a box that could change the run's choice.
        r.selectable = status.kind == UpdatesStore::Status::pick && status.enabled;
        if (u.needsAdmin) {
            r.badgeText = L::text(QStringLiteral("updates.adminBadge"));
            r.badgeTint = P::accentInfo.resolve(dark);
        }
        r.flagged = status.kind == UpdatesStore::Status::failed;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<ui::FileTableRow> UpdatesView::sortedRows() const {
    auto out = rows(store_, ui::AppAppearance::isDark(this));
    if (sort_.column == ui::FileTableColumn::name && sort_.ascending)
        return out;  // the store's own order
    std::stable_sort(out.begin(), out.end(), [this](const auto& a, const auto& b) {
        const QString& x = sort_.column == ui::FileTableColumn::date ? a.dateText : a.name;
        const QString& y = sort_.column == ui::FileTableColumn::date ? b.dateText : b.name;
        const int c = QString::localeAwareCompare(x, y);
        return sort_.ascending ? c < 0 : c > 0;
    });
    return out;
}

// ---- the store as the frame reads it -------------------------------------------------------

bool UpdatesView::isDone() const {
    return store_.phase().kind == UPhase::done;
}
bool UpdatesView::isBusy() const {
    return store_.phase().kind == UPhase::checking || store_.phase().kind == UPhase::updating;
}
bool UpdatesView::doneIsClean() const {
    // The summary stays until the user dismisses it: it names what was installed.
    return false;
}
QString UpdatesView::doneLine() const {
    return store_.updatedCount() > 0 ? L::format(QStringLiteral("updates.updatedApps %lld"),
                                                 qint64(store_.updatedCount()))
                                     : text("updates.nothingUpdated");
}
void UpdatesView::dismissDone() {
    store_.dismissDone();
}
bool UpdatesView::showsRescan() const {
    return store_.phase().kind == UPhase::results && !store_.isExpired();
}
void UpdatesView::scan() {
    store_.check();
}
void UpdatesView::stop() {
    store_.stop();
}
std::optional<double> UpdatesView::resultsAge() const {
    return store_.resultsAge();
}
int UpdatesView::phaseKey() const {
    switch (store_.phase().kind) {
        case UPhase::idle:
        case UPhase::checking:
            return 0;
        case UPhase::results:
        case UPhase::updating:
            return 1;
        case UPhase::done:
            return 2;
        case UPhase::failed:
            return 3;
    }
    return 0;
}
ListContent UpdatesView::content() const {
    switch (store_.phase().kind) {
        case UPhase::idle:
        case UPhase::checking:
            return ListContent::scanning;
        case UPhase::results:
            if (store_.updates().empty())
                return ListContent::empty;
            return store_.isExpired() ? ListContent::stale : ListContent::results;
        case UPhase::updating:
            return store_.updates().empty() ? ListContent::empty : ListContent::results;
        case UPhase::done:
            return ListContent::done;
        case UPhase::failed:
            return ListContent::failed;
    }
    return ListContent::scanning;
}
QString UpdatesView::failureCode() const {
    return store_.phase().failure;
}
QString UpdatesView::scanLabel() const {
    return checkingText(store_);
}
void UpdatesView::confirmed() {
    store_.update();
}

PlanListScreen::Intro UpdatesView::intro() const {
    return {"arrow.triangle.2.circlepath"_sym, text("nav.updater"), text("updates.intro")};
}

PlanListScreen::Empty UpdatesView::empty() {
    return {text("updates.emptyTitle"), text("updates.emptyMessage"), text("updates.checkAgain"),
            [this] { store_.check(); }};
}

PlanListScreen::Failure UpdatesView::failure() const {
    const QString& word = store_.phase().failure;
    if (word == QLatin1String("expired"))
        return {true, {}, {}};
    const QString title =
        word == QLatin1String("check") ? text("updates.checkFailed") : text("updates.updateFailed");
    return {false, DiskFullCopy::title(title, EngineDiskSpace::shared()),
            DiskFullCopy::message(text("updates.failedDetail"), EngineDiskSpace::shared())};
}

// ---- header ----------------------------------------------------------------------------------

void UpdatesView::rebuildHeader() {
    const bool done = isDone();
    std::optional<QString> subtitle;
    switch (store_.phase().kind) {
        case UPhase::idle:
        case UPhase::checking:
            subtitle = text("updates.intro");
            break;
        case UPhase::results:
        case UPhase::updating:
            if (!store_.updates().empty())
                subtitle = L::format(QStringLiteral("updates.found %lld"),
                                     qint64(store_.updates().size()));
            break;
        case UPhase::done:
        case UPhase::failed:
            break;
    }
    if (!takeHeaderKey(QString::number(done) + QString::number(showsRescan()) +
                       subtitle.value_or(QStringLiteral("\x01"))))
        return;
    if (done) {
        showHeader(nullptr);
        return;
    }
    QList<QWidget*> actions;
    if (showsRescan())
        actions << rescanPill();
    showHeader(new ui::StageHeader(text("nav.updater"), subtitle, actions));
}

// ---- content ---------------------------------------------------------------------------------

void UpdatesView::forgetContent() {
    table_ = nullptr;
    chips_ = nullptr;
    chipsSlot_ = nullptr;
    chipsKey_.clear();
    panel_ = nullptr;
}

QWidget* UpdatesView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    chipsSlot_ = slot();
    v->addWidget(chipsSlot_, 0, Qt::AlignLeft);

    ui::Binding<QSet<QString>> selection{
        [this] {
            QSet<QString> ids;
            for (const QString& id : store_.selected())
                ids.insert(id);
            return ids;
        },
        [this](QSet<QString> ids) {
            if (store_.phase().kind != UPhase::results)
                return;
            // The table writes the whole choice; the store takes it one tick at a time.
            for (const auto& u : store_.visible())
                if (ids.contains(u.id) != (store_.selected().count(u.id) > 0))
                    store_.toggle(u.id);
        }};
    ui::Binding<ui::FileTableSort> sort{[this] { return sort_; },
                                        [this](ui::FileTableSort s) {
                                            sort_ = s;
                                            updateResults();
                                        }};
    ui::Binding<std::optional<QString>> highlight{
        [this] { return highlight_; }, [this](std::optional<QString> h) { highlight_ = h; }};
    table_ = new ui::FileTable(
        sortedRows(),
        {text("updates.colName"), text("updates.colVersion"), text("updates.colSource"), QString()},
        selection, sort, highlight, text("updates.selectAll"),
        [this](const ui::FileTableRow& row) {
            std::vector<ui::CheckNodeMenuAction> actions;
            const auto& all = store_.updates();
            const auto it =
                std::find_if(all.begin(), all.end(), [&](const auto& u) { return u.id == row.id; });
            if (it == all.end())
                return actions;
            const UpdatesStore::Update u = *it;
            actions.push_back({text("updates.ignoreVersion"), "forward"_sym,
                               [this, u] { store_.ignore(u, true); }});
            actions.push_back({text("updates.neverUpdate"), "nosign"_sym,
                               [this, u] { store_.ignore(u, false); }});
            if (u.path)
                actions.push_back({text("projects.showInFinder"), "folder"_sym,
                                   [p = *u.path] { showInFileManager(p); }});
            return actions;
        },
        // Space ticks the highlighted row, as a click on its box does.
        [this](const ui::FileTableRow& row) { store_.toggle(row.id); });
    table_->setAccessibleName(text("nav.updater"));
    panel_ = new FileTablePanel(table_);
    v->addWidget(panel_, 1);
    v->addStretch(0);
    updateResults();
    return block;
}

void UpdatesView::updateResults() {
    if (!table_)
        return;
    auto next = sortedRows();
    if (next != table_->rows()) {
        table_->setRows(std::move(next));
        panel_->updateGeometry();
    } else {
        table_->refresh();
    }
    const bool updating = store_.phase().kind == UPhase::updating;
    // The chips count every row on each change, and list only the sources that have rows.
    QString key;
    for (UpdatesStore::Filter f : store_.filters())
        key += UpdatesStore::rawValue(f) + u':' + QString::number(store_.countOf(f)) + u' ';
    if (key != chipsKey_ || !chips_) {
        chipsKey_ = key;
        std::vector<ui::FilterChips::Option> options;
        for (UpdatesStore::Filter f : store_.filters())
            options.push_back({QVariant(UpdatesStore::rawValue(f)),
                               keyed(QStringLiteral("updates.filter."), UpdatesStore::rawValue(f)),
                               store_.countOf(f)});
        chips_ = new ui::FilterChips(std::move(options),
                                     QVariant(UpdatesStore::rawValue(store_.filter())));
        chips_->setAccessibleName(text("updates.filterName"));
        connect(chips_, &ui::FilterChips::selectionWritten, this, [this](const QVariant& id) {
            if (const auto f = UpdatesStore::filterFrom(id.toString()))
                store_.setFilter(*f);
        });
        replaceIn(chipsSlot_, chips_);
    }
    chipsSlot_->setVisible(store_.filters().size() >= 3);
    chips_->setEnabled(!updating);
    chips_->setSelection(QVariant(UpdatesStore::rawValue(store_.filter())));
}

QWidget* UpdatesView::buildDone() {
    QList<SkippedEntry> left;
    for (const auto& l : store_.leftAlone())
        left << SkippedEntry{l.update.id, l.reason, l.detail};
    std::optional<QString> stopped;
    if (store_.interruption())
        stopped = L::format(QStringLiteral("updates.stoppedPartway"), store_.updatedCount(),
                            qint64(store_.chosen().size()));
    QList<QWidget*> actions;
    if (onHistory_) {
        auto* history =
            new ui::SecondaryButton(text("history.view"), ui::ButtonSize::large, onHistory_);
        history->setAccessibleName(text("history.view"));
        actions << history;
    }
    QStringList updated;
    for (const auto& u : store_.updates())
        if (const auto it = store_.outcomes().find(u.id);
            it != store_.outcomes().end() && it->second.updated)
            updated << u.name + QStringLiteral(" ") + it->second.version;
    return doneSummary(
        {.value = QString::number(store_.updatedCount()),
         .word = store_.updatedCount() > 0 ? text("updates.updatedWord") : doneLine(),
         .detail = updated.join(QStringLiteral(", ")),
         .stoppedLine = stopped,
         .leftTitle = L::format(QStringLiteral("updates.leftAlone %lld"), qint64(left.size())),
         .left = left,
         .shortPath =
             [this](const QString& id) {
                 for (const auto& u : store_.updates())
                     if (u.id == id)
                         return u.name;
                 return id;
             },
         .actions = actions});
}

// ---- footer ----------------------------------------------------------------------------------

void UpdatesView::rebuildFooter() {
    enum Kind { none, checking, results, updating };
    Kind kind = none;
    switch (store_.phase().kind) {
        case UPhase::checking:
            kind = checking;
            break;
        case UPhase::results:
            kind = !store_.updates().empty() && !store_.isExpired() ? results : none;
            break;
        case UPhase::updating:
            kind = updating;
            break;
        default:
            break;
    }
    const qint64 chosen = qint64(store_.chosen().size());
    QString runLabel;
    double progress = 0;
    if (kind == updating) {
        runLabel = text("updates.updatingStart");
        for (const auto& u : store_.updates())
            if (store_.currentId() == u.id) {
                runLabel = L::format(QStringLiteral("updates.updating"), u.name);
                break;
            }
        progress = double(store_.outcomes().size()) / double(std::max<qint64>(chosen, 1));
    }
    QString details;
    if (kind == results)
        details = QString::number(chosen) + QString::number(store_.canUpdate());
    else if (kind == updating)
        details = runLabel + QString::number(progress);
    else if (kind == checking)
        details = checkingText(store_);
    if (!takeFooter(
            barPhase(int(kind), QString::number(int(store_.phase().kind)) + store_.phase().failure),
            details))
        return;
    switch (kind) {
        case none:
            clearFooter();
            break;
        case checking:
            showScanningFooter(checkingText(store_));
            break;
        case results: {
            const QString title = L::format(QStringLiteral("updates.updateApps %lld"), chosen);
            auto* button = new ui::ConfirmButton(title, false, ui::ButtonSize::large,
                                                 [this] { store_.update(); });
            button->setAccessibleName(title);
            button->setEnabled(store_.canUpdate());
            button->setShortcut(QKeySequence(Qt::Key_Return));
            showResultsFooter(L::format(QStringLiteral("updates.count %lld"), chosen), {},
                              {button});
            break;
        }
        case updating:
            showRunningFooter(runLabel, progress);
            break;
    }
}

}  // namespace tovra::kit
