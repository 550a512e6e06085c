/*
 * Shows the installers store as a list screen and passes the user's actions back to it. A change
 * of the store calls refresh(), and the methods here tell the PlanListScreen frame what the store
 * holds and build the parts to show. Header and footer are rebuilt only when a key made from their
 * contents is new, while the results table is updated in place. Choosing and sorting go from the
 * table through bindings into the store. A deletion passes from askToDelete() through the
 * confirmation to confirmed().
 */
#include "app/kit/features/installers/InstallersView.h"

#include <QEvent>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/installers/InstallersScreenModel.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/shared/FileTablePanel.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace InstSM = InstallersScreen;
namespace P = ui::AppPalette;
using InstPhase = InstallersStore::Phase::Kind;

// The done state is read from the parameter and passed as a value: while the base is being
// constructed, store_ isn't set and a call to isDone() wouldn't reach this class.
InstallersView::InstallersView(InstallersStore& store, QWidget* parent)
    : PlanListScreen({QStringLiteral("InstallersView"),
                      text("nav.installers"),
                      {P::accentInfo},
                      text("installers.rescan"),
                      text("installers.expiredDetail"),
                      store.phase().kind == InstPhase::done},
                     parent),
      store_(store) {
    connect(&store_, &InstallersStore::changed, this, &InstallersView::refresh);
    // The store may already hold results when a view is made, and no signal announces them, so the
    // first state is drawn by a direct call.
    refresh();
}

InstallersView::~InstallersView() = default;

void InstallersView::changeEvent(QEvent* event) {
    PlanListScreen::changeEvent(event);
    // The badge tints are resolved for light or dark when the rows are made.
    if (event->type() == QEvent::PaletteChange && table_)
        table_->setRows(InstSM::rows(store_, ui::AppAppearance::isDark(this)));
}

// Only asks; the removal starts in confirmed(). The dialog's names and total are taken from the
// store at this moment.
void InstallersView::askToDelete() {
    if (!store_.canDelete())
        return;
    askToConfirm(InstSM::confirmContent(store_));
}

// ---- the store as the frame reads it -------------------------------------------------------

bool InstallersView::isDone() const {
    return store_.phase().kind == InstPhase::done;
}
bool InstallersView::isBusy() const {
    return store_.isBusy();
}
bool InstallersView::doneIsClean() const {
    return InstSM::doneIsClean(store_);
}
QString InstallersView::doneLine() const {
    return InstSM::doneLine(store_);
}
void InstallersView::dismissDone() {
    store_.dismissDone();
}
bool InstallersView::showsRescan() const {
    return InstSM::showsRescan(store_);
}
void InstallersView::scan() {
    store_.scan();
}
void InstallersView::stop() {
    store_.stop();
}
std::optional<double> InstallersView::resultsAge() const {
    return store_.resultsAge();
}
int InstallersView::phaseKey() const {
    return InstSM::phaseKey(store_);
}
ListContent InstallersView::content() const {
    return InstSM::content(store_);
}
QString InstallersView::failureCode() const {
    return store_.phase().failure;
}
QString InstallersView::scanLabel() const {
    return InstSM::scanLabel(store_);
}
void InstallersView::confirmed() {
    store_.remove();
}

PlanListScreen::Intro InstallersView::intro() const {
    return {"arrow.down.app"_sym, text("installers.introTitle"), text("installers.introDetail")};
}

PlanListScreen::Empty InstallersView::empty() {
    return {text("installers.emptyTitle"), text("installers.emptyMessage"),
            text("installers.rescan"), [this] { store_.scan(); }};
}

PlanListScreen::Failure InstallersView::failure() const {
    // An expired list is marked by the flag and explained by the store's refusal, so its title and
    // message stay empty.
    if (InstSM::isExpiryCard(store_))
        return {true, {}, {}, store_.refusal()};
    const auto card = InstSM::failureCard(store_, EngineDiskSpace::shared());
    return {false, card.title, card.message};
}

// ---- header ----------------------------------------------------------------------------------

void InstallersView::rebuildHeader() {
    const bool done = store_.phase().kind == InstPhase::done;
    const auto subtitle = InstSM::subtitle(store_);
    // The key joins the done flag, the rescan flag and the subtitle, so the header is built again
    // only when one of them changes. The control character stands for no subtitle, which keeps
    // that case apart from an empty one: with both flags off the key is "00" and that character.
    if (!takeHeaderKey(QString::number(done) + QString::number(InstSM::showsRescan(store_)) +
                       subtitle.value_or(QStringLiteral("\x01"))))
        return;
    if (done) {
        showHeader(nullptr);
        return;
    }
    QList<QWidget*> actions;
    if (InstSM::showsRescan(store_))
        actions << rescanPill();
    showHeader(new ui::StageHeader(text("nav.installers"), subtitle, actions));
}

// ---- content ---------------------------------------------------------------------------------

void InstallersView::forgetContent() {
    // These point into the block made by buildResults(). Clearing them when the content goes keeps
    // updateResults() and changeEvent() from using deleted widgets, since both test table_ first.
    table_ = nullptr;
    panel_ = nullptr;
    note_ = nullptr;
}

QWidget* InstallersView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    ui::Binding<QSet<QString>> selection{
        [this] {
            QSet<QString> ids;
            for (const QString& p : store_.selected())
                ids.insert(p);
            return ids;
        },
        [this](QSet<QString> ids) {
            // Only results can be chosen from; a deleting table shows the choice as it is.
            if (store_.phase().kind != InstPhase::results)
                return;
            store_.setSelected(std::set<QString>(ids.begin(), ids.end()));
        }};
    ui::Binding<ui::FileTableSort> sort{[this] { return store_.sort(); },
                                        [this](ui::FileTableSort s) { store_.setSort(s); }};
    // The highlighted row is kept in the view alone: changing it sends no signal from the store,
    // and a table built again finds it here.
    ui::Binding<std::optional<QString>> highlight{
        [this] { return highlight_; }, [this](std::optional<QString> h) { highlight_ = h; }};
    table_ = new ui::FileTable(
        InstSM::rows(store_, ui::AppAppearance::isDark(this)), InstSM::headers(), selection, sort,
        highlight, text("installers.selectAll"),
        [](const ui::FileTableRow& row) {
            // Each action copies the row's id, the full path, because it can run after the row
            // reference is gone.
            return std::vector<ui::CheckNodeMenuAction>{
                {text("installers.quickLook"), "eye"_sym,
                 [id = row.id] { QuickLook::shared().toggle(id); }},
                {text("projects.showInFinder"), "folder"_sym,
                 [id = row.id] { showInFileManager(id); }}};
        },
        [](const ui::FileTableRow& row) { QuickLook::shared().toggle(row.id); });
    table_->setAccessibleName(text("nav.installers"));
    panel_ = new FileTablePanel(table_);
    // The layout makes the panel, and the note below, children of block, so whoever takes the
    // returned block owns them too.
    v->addWidget(panel_, 1);
    note_ = new ui::AppLabel(text("installers.recentNote"), ui::AppFont::body(), P::textSecondary);
    note_->setWordWrap(true);
    note_->setAccessibleName(note_->text());
    v->addWidget(note_);
    v->addStretch(0);
    return block;
}

void InstallersView::updateResults() {
    // The table, panel_ and note_ are set and cleared together, so this one test covers all three.
    if (!table_)
        return;
    auto rows = InstSM::rows(store_, ui::AppAppearance::isDark(this));
    // New rows are set only when they differ, for example after a sort or a newly listed file. A
    // change of selection leaves the rows equal, as they don't hold it, and takes the refresh()
    // branch.
    if (rows != table_->rows()) {
        table_->setRows(std::move(rows));
        panel_->updateGeometry();
    } else {
        table_->refresh();
    }
    // Nothing in the table answers while the run works on the files it shows.
    panel_->setEnabled(store_.phase().kind != InstPhase::deleting);
    note_->setVisible(InstSM::showsRecentNote(store_));
}

QWidget* InstallersView::buildDone() {
    const auto f = InstSM::doneFigures(store_);
    return doneSummary(
        {.value = f.value,
         .word = f.word,
         .detail = f.detail,
         .stoppedLine = f.stoppedLine,
         .leftTitle = f.leftTitle,
         .left = f.left,
         .shortPath = [this](const QString& p) { return InstSM::shortPath(store_, p); }});
}

// ---- footer ----------------------------------------------------------------------------------

void InstallersView::rebuildFooter() {
    const InstSM::Footer kind = InstSM::footer(store_);
    // Holds what can change while the footer stays of one kind. canDelete() is part of it because
    // the button can turn on or off while the count and size read the same.
    QString details;
    switch (kind) {
        case InstSM::Footer::results:
            details = InstSM::selectionCount(store_) + InstSM::deleteTitle(store_) +
                      QString::number(store_.canDelete());
            break;
        case InstSM::Footer::deleting:
            details = InstSM::runLabel(store_) + QString::number(store_.progress());
            break;
        case InstSM::Footer::none:
        case InstSM::Footer::idle:
        case InstSM::Footer::scanning:
            break;
    }
    // The first key names the bar's phase, down to the failure code, and the second its details;
    // when takeFooter() returns false, the footer on screen still fits and is left alone.
    if (!takeFooter(
            barPhase(int(kind), QString::number(int(store_.phase().kind)) + store_.phase().failure),
            details))
        return;
    switch (kind) {
        case InstSM::Footer::none:
            clearFooter();
            break;
        case InstSM::Footer::idle:
            showIdleFooter(new ui::AppLabel(text("installers.looksIn"), ui::AppFont::body(),
                                            P::textSecondary));
            break;
        case InstSM::Footer::scanning:
            showScanningFooter(text("installers.scanning"));
            break;
        case InstSM::Footer::results:
            showResultsFooter(InstSM::selectionCount(store_),
                              {ui::SizeText::format(store_.selectedBytes())},
                              {deleteButton(InstSM::deleteTitle(store_), store_.canDelete(),
                                            [this] { askToDelete(); })});
            break;
        case InstSM::Footer::deleting:
            showRunningFooter(InstSM::runLabel(store_), store_.progress());
            break;
    }
}

}  // namespace tovra::kit
