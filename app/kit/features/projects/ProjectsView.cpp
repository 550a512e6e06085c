/*
 * Draws the projects screen from the store and turns clicks into store commands. Each change the
 * store reports runs refresh(), and the overrides below supply the frame with phase, texts and
 * widgets, mostly by passing the store through the ProjSM helpers. Header, footer and toolbar are
 * each guarded by a key made from their state, so a change that leaves the key alone keeps the
 * standing widgets. Store commands from the list and the toolbar are queued, because the store's
 * answer may replace the very widget whose click is still being handled.
 */
#include "app/kit/features/projects/ProjectsView.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtMath>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/projects/ProjectsScreenModel.h"
#include "app/kit/features/projects/ScanFoldersPanel.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace ProjSM = ProjectsScreen;
namespace P = ui::AppPalette;
using ProjPhase = ProjectsStore::Phase::Kind;

namespace {

// The tree's panel: as tall as its rows while they are few, no taller than the room when they
// are many (the list then scrolls inside).
class ProjectsPanel final : public ui::SurfaceBox {
  public:
    ProjectsPanel(QWidget* noMatch, ui::CheckGroupList* list)
        : ui::SurfaceBox(ui::Surface::glassy(20)), noMatch_(noMatch), list_(list) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(8, 8, 8, 8);
        v->setSpacing(0);
        v->addWidget(noMatch);
        v->addWidget(list);
        // Maximum makes the height from sizeHint() an upper limit: the layout may squeeze the
        // panel, but it does not stretch it past its rows.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    // The height starts at 16 for the layout's top and bottom margins of 8 each, then adds the
    // no-match label if it is on show, every row and a last 8. Three rows of 40 without the label
    // give 16 + 120 + 8 = 144.
    QSize sizeHint() const override {
        int height = 16;
        // isVisibleTo() asks whether the label would show once the panel does, so the height is
        // right even while the panel itself is still hidden; isVisible() would be false then.
        if (noMatch_->isVisibleTo(this))
            height += noMatch_->sizeHint().height();
        for (std::size_t row = 0; row < list_->lineCount(); ++row) {
            const ui::CheckTreeLine line = list_->line(row);
            // The height depends on the row's depth and on whether it has a subtitle, so rows
            // can't be counted and multiplied. Each is rounded up by itself, which keeps the sum
            // from falling short of the rows.
            height += qCeil(ui::CheckGroupList::rowHeight(ui::CheckListStyle::inline_, line.depth,
                                                          line.node->subtitle.has_value()));
        }
        return {list_->sizeHint().width() + 16, height + 8};
    }

  private:
    QWidget* noMatch_;
    ui::CheckGroupList* list_;
};

}  // namespace

// The base is built before store_ is bound, so its arguments read the parameter instead. The store
// is held by reference and has to outlive the view.
ProjectsView::ProjectsView(ProjectsStore& store, QWidget* parent)
    : PlanListScreen({QStringLiteral("ProjectsView"),
                      text("nav.projects"),
                      {P::accentWarning},
                      text("projects.rescan"),
                      text("projects.expiredDetail"),
                      store.phase().kind == ProjPhase::done},
                     parent),
      store_(store) {
    connect(&store_, &ProjectsStore::changed, this, &ProjectsView::refresh);
    // The first draw does not wait for a change. From this constructor's body, virtual calls reach
    // the overrides of this class, which they would not do from the base's constructor.
    refresh();
}

// The popover's panel calls back into this view, so the popover goes first, while the members
// still exist. The QPointer is null if it was already deleted elsewhere.
ProjectsView::~ProjectsView() {
    if (foldersPopup_)
        delete foldersPopup_;
}

// This only raises the question; the removal itself is started by confirmed().
void ProjectsView::askToDelete() {
    if (!store_.canDelete())
        return;
    askToConfirm(ProjSM::confirmContent(store_));
}

// A node id is a two-character prefix followed by the store's key: "p#" goes to toggleProject()
// and "a#" to toggle(). For example, "p#/home/dev/site" toggles the project "/home/dev/site". An
// id with another prefix is ignored.
void ProjectsView::toggleNode(const QString& nodeId) {
    const QString rest = nodeId.mid(2);
    if (nodeId.startsWith(QLatin1String("p#")))
        store_.toggleProject(rest);
    else if (nodeId.startsWith(QLatin1String("a#")))
        store_.toggle(rest);
}

// ---- the store as the frame reads it -------------------------------------------------------

bool ProjectsView::isDone() const {
    return store_.phase().kind == ProjPhase::done;
}
bool ProjectsView::isBusy() const {
    return store_.isBusy();
}
bool ProjectsView::doneIsClean() const {
    return ProjSM::doneIsClean(store_);
}
QString ProjectsView::doneLine() const {
    return ProjSM::doneLine(store_);
}
void ProjectsView::dismissDone() {
    store_.dismissDone();
}
bool ProjectsView::showsRescan() const {
    return ProjSM::showsRescan(store_);
}
void ProjectsView::scan() {
    store_.scan();
}
void ProjectsView::stop() {
    store_.stop();
}
std::optional<double> ProjectsView::resultsAge() const {
    return store_.resultsAge();
}
int ProjectsView::phaseKey() const {
    return ProjSM::phaseKey(store_);
}
ListContent ProjectsView::content() const {
    return ProjSM::content(store_);
}
QString ProjectsView::failureCode() const {
    return store_.phase().failure;
}
QString ProjectsView::scanLabel() const {
    return ProjSM::scanLabel(store_);
}
void ProjectsView::confirmed() {
    store_.remove();
}

PlanListScreen::Intro ProjectsView::intro() const {
    return {"shippingbox"_sym, text("projects.introTitle"), text("projects.introDetail")};
}

// The action offered here opens the same popover as the header's folders button.
PlanListScreen::Empty ProjectsView::empty() {
    return {text("projects.emptyTitle"), text("projects.emptyMessage"),
            text("projects.editFolders"), [this] { setShowFolders(true); }};
}

PlanListScreen::Failure ProjectsView::failure() const {
    // An expiry card carries only the store's refusal, with title and message left blank. Other
    // failures get both texts from failureCard(), which also takes the shared disk space object.
    if (ProjSM::isExpiryCard(store_))
        return {true, {}, {}, store_.refusal()};
    const auto card = ProjSM::failureCard(store_, EngineDiskSpace::shared());
    return {false, card.title, card.message};
}

// ---- header and scan folders -------------------------------------------------------------------

void ProjectsView::rebuildHeader() {
    const bool done = store_.phase().kind == ProjPhase::done;
    const auto subtitle = ProjSM::subtitle(store_);
    // The key joins three flags as digits, the folders title, a bar and the subtitle; not done,
    // with rescan shown and folders enabled, it starts with "011". A missing subtitle is written
    // as \x01, so that it differs from an empty one. An unchanged key keeps the present button, to
    // which an open popover may be anchored.
    if (!takeHeaderKey(QString::number(done) + QString::number(ProjSM::showsRescan(store_)) +
                       QString::number(ProjSM::foldersEnabled(store_)) +
                       ProjSM::foldersTitle(store_) + u'|' +
                       subtitle.value_or(QStringLiteral("\x01"))))
        return;
    if (done) {
        showHeader(nullptr);
        return;
    }
    QList<QWidget*> actions;
    auto* folders = new ui::GlassPillButton(ProjSM::foldersTitle(store_), "folder"_sym, true,
                                            [this] { setShowFolders(!foldersShown()); });
    folders->setAccessibleName(ProjSM::foldersTitle(store_));
    folders->setEnabled(ProjSM::foldersEnabled(store_));
    foldersButton_ = folders;
    // An open popover is moved to the new button before showHeader() swaps the header, or it would
    // stay tied to the button being replaced.
    if (foldersPopup_)
        foldersPopup_->setAnchor(folders);
    actions << folders;
    if (ProjSM::showsRescan(store_))
        actions << rescanPill();
    showHeader(new ui::StageHeader(text("nav.projects"), subtitle, actions));
}

void ProjectsView::setShowFolders(bool on) {
    if (!on) {
        if (foldersPopup_)
            foldersPopup_->close();
        return;
    }
    // Opening an open popover does nothing. A disabled button also blocks the other ways in, such
    // as the empty state's action, while a missing button does not.
    if (foldersShown() || (foldersButton_ && !foldersButton_->isEnabled()))
        return;
    auto* popup = new ui::AppPopover(this);
    popup->setAccessibleName(text("projects.scanFolders"));
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ui::SurfaceBox(ui::Surface::glassy(12), popup);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(new ScanFoldersPanel(store_, [this] {
        // The chooser is modal: the popover steps aside while it runs and comes back after.
        setShowFolders(false);
        // The call comes from a click inside the popover that is just closing. Queued, the
        // chooser's own event loop starts after that click has been dealt with, not nested within
        // it.
        QMetaObject::invokeMethod(
            this, [this] { pickFolder(); }, Qt::QueuedConnection);
    }));
    outer->addWidget(surface);
    foldersPopup_ = popup;
    // Without a header button there is nothing to anchor to, so the popover goes near the top
    // right corner. In a view 1000 wide, x is 1000 - 380 - 32 = 588 and y is 80, both then turned
    // into screen coordinates.
    if (!foldersButton_)
        popup->move(mapToGlobal(QPoint(width() - ScanFoldersPanel::kWidth - 32, 80)));
    popup->popUp(foldersButton_);
}

void ProjectsView::pickFolder() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, text("projects.addFolderPrompt"));
    // Several folders can be picked at once in the list views of the dialog.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The dialog lists its entries in a plain list or in a detailed tree, so both kinds of view
    // get the same selection mode.
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cancelling adds nothing, but the popover still comes back, since the queued call below runs
    // either way.
    if (dialog.exec() == QDialog::Accepted) {
        // Folders are handed over one by one and the outcome is not looked at here, so a refused
        // folder does not stop those after it.
        for (const QString& folder : dialog.selectedFiles())
            store_.addScanFolder(folder);
    }
    // Back to the list, which shows what was added or why a folder was refused; once the
    // header has laid out the button that now carries the new count.
    QMetaObject::invokeMethod(
        this, [this] { setShowFolders(true); }, Qt::QueuedConnection);
}

// ---- content ---------------------------------------------------------------------------------

void ProjectsView::forgetContent() {
    // These plain pointers lead into the content that is being dropped, and a null list_ makes
    // updateResults() return at once. The toolbar key must go with them: if a new page met the old
    // key, its toolbar slot would stay empty.
    list_ = nullptr;
    panel_ = nullptr;
    noMatch_ = nullptr;
    toolbarSlot_ = nullptr;
    search_ = nullptr;
    toolbarKey_.clear();
}

// Only builds the frame of the page. The slot beside the search field stays empty until
// updateResults() fills it, which the emptied toolbar key makes sure of.
QWidget* ProjectsView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);

    auto* toolbar = new QWidget;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    search_ =
        new ui::SearchField(store_.search(), text("projects.search"), text("uninstall.clear"));
    search_->setAccessibleName(text("projects.search"));
    // Typing goes to the store alone; the rows follow when the store's change reaches
    // updateResults().
    connect(search_, &ui::SearchField::textEdited, this,
            [this](const QString& text) { store_.setSearch(text); });
    row->addWidget(search_, 1);
    toolbarSlot_ = new QWidget;
    auto* extras = new QHBoxLayout(toolbarSlot_);
    extras->setContentsMargins(0, 0, 0, 0);
    extras->setSpacing(12);
    row->addWidget(toolbarSlot_);
    v->addWidget(toolbar);

    noMatch_ = new ui::AppLabel(text("projects.noMatch"), ui::AppFont::body(), P::textTertiary);
    noMatch_->setContentsMargins(16, 16, 16, 16);
    noMatch_->setAccessibleName(noMatch_->text());
    list_ = new ui::CheckGroupList(
        ProjSM::projectNodes(store_),
        ui::Binding<QSet<QString>>{[this] { return ProjSM::expanded(store_); },
                                   [this](QSet<QString> shown) {
                                       // The list works with the nodes that are expanded, while
                                       // the store keeps the projects that are collapsed, so each
                                       // write is converted on the way.
                                       store_.setCollapsedProjects(
                                           ProjSM::collapsedAfter(store_, shown));
                                   }},
        QString(), ui::CheckListStyle::inline_,
        [this](const ui::CheckNode& node) {
            // The store's answer rebuilds the rows: let the list finish with the click first.
            const QString id = node.id;
            // The id was copied out because the node belongs to rows that may be gone when the
            // queued call runs.
            QMetaObject::invokeMethod(
                this, [this, id] { toggleNode(id); }, Qt::QueuedConnection);
        },
        {},
        [this](const ui::CheckNode& node) {
            std::vector<ui::CheckNodeMenuAction> actions;
            for (const auto& entry : ProjSM::nodeMenu(store_, node.id)) {
                // Skipping a project changes the store and with it the rows, so it is queued until
                // the menu is finished. The other entries leave the store alone and hand their
                // path straight to the file manager. Both closures keep their own copy of the
                // target, as the entries end with this loop.
                std::function<void()> run;
                if (entry.does == ProjSM::MenuEntry::Does::skip)
                    run = [this, key = entry.target] {
                        QMetaObject::invokeMethod(
                            this, [this, key] { store_.skipProject(key); }, Qt::QueuedConnection);
                    };
                else
                    run = [path = entry.target] { showInFileManager(path); };
                actions.push_back({entry.title, entry.systemImage, std::move(run)});
            }
            return actions;
        });
    list_->setAccessibleName(text("nav.projects"));
    panel_ = new ProjectsPanel(noMatch_, list_);
    // The panel is first in line for the room, but its size policy stops it at its hint and the
    // rest falls to the stretch below. With too many rows for the room it is squeezed instead.
    v->addWidget(panel_, 1);
    v->addStretch(0);
    return block;
}

void ProjectsView::updateResults() {
    // There is no list before buildResults() or after forgetContent(), and then there is nothing
    // to bring up to date.
    if (!list_)
        return;
    // While the user types, field and store agree and the field is left alone. It is written only
    // when the search was changed from elsewhere.
    if (search_ && search_->text() != store_.search())
        search_->setText(store_.search());
    // The switch and the skipped-projects button, made again only when what they show changes.
    const bool results = store_.phase().kind == ProjPhase::results;
    // The key holds the switch, whether results are on show, and the number of skipped projects.
    // With the switch off, results shown and two projects skipped it is "01|2".
    const QString toolbarKey = QString::number(store_.includeEmpty()) + QString::number(results) +
                               u'|' + QString::number(store_.skippedProjects().size());
    if (toolbarKey != toolbarKey_) {
        toolbarKey_ = toolbarKey;
        auto* extras = toolbarSlot_->layout();
        // takeAt() hands over the layout item but not the widget, so each is disposed of
        // separately. The widget is hidden at once, or it would show beside its successor until
        // the event loop deletes it.
        while (QLayoutItem* item = extras->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const QString showEmpty = text("projects.showEmpty");
        // Shared by the button and the checkbox on its face. It is queued because the change
        // rebuilds this toolbar, and it reads the store only when it runs, so it flips the value
        // that holds then.
        auto flip = [this] {
            QMetaObject::invokeMethod(
                this, [this] { store_.setIncludeEmpty(!store_.includeEmpty()); },
                Qt::QueuedConnection);
        };
        auto* toggle = new ui::PlainButton(Qt::Horizontal, flip);
        toggle->face()->setSpacing(8);
        toggle->setAccessibleName(showEmpty);
        toggle->setCheckable(true);
        toggle->setChecked(store_.includeEmpty());
        auto* box = new ui::TriStateCheckbox(
            store_.includeEmpty() ? ui::CheckState::on : ui::CheckState::off, true, showEmpty,
            flip);
        toggle->face()->addWidget(box, 0, Qt::AlignVCenter);
        toggle->addToFace(new ui::AppLabel(showEmpty, ui::AppFont::body(), P::textSecondary), 0,
                          Qt::AlignVCenter);
        // The switch answers only while results are on show, which is why the phase is part of the
        // toolbar key.
        toggle->setEnabled(results);
        extras->addWidget(toggle);
        if (!store_.skippedProjects().empty()) {
            // The key's placeholder is %lld, so the count is passed as a signed 64-bit number.
            const QString text = L::format(QStringLiteral("projects.skippedShow %lld"),
                                           qint64(store_.skippedProjects().size()));
            auto* show = new ui::PlainButton(Qt::Horizontal, [this] {
                QMetaObject::invokeMethod(
                    this, [this] { store_.setSkippedProjects({}); }, Qt::QueuedConnection);
            });
            show->setAccessibleName(text);
            QFont font = ui::AppFont::caption();
            font.setWeight(QFont::Medium);
            show->addToFace(new ui::AppLabel(text, font, P::accentInfoDeep), 0, Qt::AlignVCenter);
            extras->addWidget(show);
        }
    }
    list_->setNodes(ProjSM::projectNodes(store_));
    noMatch_->setVisible(ProjSM::showsNoMatch(store_));
    // The panel's hint depends on the rows and on the no-match label, both just changed. The
    // layout has to be told, or it would go on using the old height.
    panel_->updateGeometry();
    // Nothing in the list answers while the run works on the folders it shows.
    panel_->setEnabled(store_.phase().kind != ProjPhase::deleting);
}

// The figures are taken once, when the page is built, whereas shortPath asks the store each time
// it is called.
QWidget* ProjectsView::buildDone() {
    const auto f = ProjSM::doneFigures(store_);
    return doneSummary(
        {.value = f.value,
         .word = f.word,
         .detail = f.detail,
         .note = text("projects.rebuildNote"),
         .stoppedLine = f.stoppedLine,
         .leftTitle = f.leftTitle,
         .left = f.left,
         .shortPath = [this](const QString& p) { return ProjSM::shortPath(store_, p); }});
}

// ---- footer ----------------------------------------------------------------------------------

void ProjectsView::rebuildFooter() {
    // Works in two passes: the first gathers the texts that can change while the kind of footer
    // stays the same, the second builds the widgets, and only if takeFooter() lets it through.
    const ProjSM::Footer kind = ProjSM::footer(store_);
    QString details;
    switch (kind) {
        case ProjSM::Footer::idle:
            details = ProjSM::looksInLine(store_);
            break;
        case ProjSM::Footer::results:
            details = ProjSM::selectionCount(store_) + ProjSM::deleteTitle(store_) +
                      QString::number(store_.canDelete());
            break;
        case ProjSM::Footer::deleting:
            // Label and progress are both in the details, so the footer is drawn again as the run
            // moves on.
            details = ProjSM::runLabel(store_) + QString::number(store_.progress());
            break;
        case ProjSM::Footer::none:
        case ProjSM::Footer::scanning:
            break;
    }
    // The store's phase and failure code go in beside the kind, so that two phases sharing one
    // kind of footer still count as different.
    if (!takeFooter(
            barPhase(int(kind), QString::number(int(store_.phase().kind)) + store_.phase().failure),
            details))
        return;
    switch (kind) {
        case ProjSM::Footer::none:
            clearFooter();
            break;
        case ProjSM::Footer::idle:
            showIdleFooter(new ui::AppLabel(ProjSM::looksInLine(store_), ui::AppFont::body(),
                                            P::textSecondary));
            break;
        case ProjSM::Footer::scanning:
            showScanningFooter(text("projects.scanning"));
            break;
        case ProjSM::Footer::results:
            // canDelete() is asked here for the button and again in askToDelete(), since the store
            // may change between the drawing and the click.
            showResultsFooter(
                ProjSM::selectionCount(store_),
                {ui::SizeText::format(store_.selectedBytes()), text("projects.canRebuild")},
                {deleteButton(ProjSM::deleteTitle(store_), store_.canDelete(),
                              [this] { askToDelete(); })});
            break;
        case ProjSM::Footer::deleting:
            showRunningFooter(ProjSM::runLabel(store_), store_.progress());
            break;
    }
}

}  // namespace tovra::kit
