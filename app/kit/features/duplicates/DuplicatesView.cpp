/*
 * Turns the state of a DuplicatesStore into the widgets of the Duplicates screen and the user's
 * clicks back into store commands. Each change the store signals runs the inherited refresh, and
 * the overrides below answer it from the store and DuplicatesScreenModel. The header and footer
 * are built anew when a key made of their inputs changes, while the result lists are updated in
 * place, so pointers to widgets have to be dropped whenever their content goes. Calls that can
 * replace the clicked widget, or that open a modal dialog, are queued. The footer's run buttons go
 * through ask and confirmed before the store applies anything.
 */
#include "app/kit/features/duplicates/DuplicatesView.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtMath>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/PathText.h"
#include "app/kit/features/duplicates/DuplicatesFoldersPanel.h"
#include "app/kit/features/duplicates/DuplicatesPhotoList.h"
#include "app/kit/features/duplicates/DuplicatesScreenModel.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace DupSM = DuplicatesScreenModel;
namespace P = ui::AppPalette;
using DupPhase = DuplicatesStore::Phase::Kind;

namespace {

// The measuring loop in sizeHint stops once the height passes this, so a list of many thousands of
// rows is not walked to its end at each layout pass.
constexpr int kDupPanelTallest = 8000;

// The results panel: as tall as its list while the list is short, no taller than the room when
// it is long (the list then scrolls inside).
class DupResultsPanel final : public ui::SurfaceBox {
  public:
    // The layout makes the list a child of the panel, so list_ stays valid without being owned
    // separately. The Maximum vertical policy turns sizeHint into an upper limit: the panel may
    // shrink below its rows but does not stretch past them.
    explicit DupResultsPanel(QWidget* list) : ui::SurfaceBox(ui::Surface::glassy(20)), list_(list) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(8, 8, 8, 8);
        v->addWidget(list);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    QSize sizeHint() const override {
        int height = list_->sizeHint().height();
        // A painted list's own hint is a default; its rows tell how tall it is, up to a height
        // no window reaches (a long list scrolls, and the panel never grows past the room).
        if (auto* tree = qobject_cast<ui::CheckGroupList*>(list_)) {
            // The list's own hint is dropped here and the height is summed again from 8 plus the
            // rows. With rows 40 high, three of them give 8 + 120 = 128, and the margins added at
            // the end make it 144.
            height = 8;
            for (std::size_t row = 0; row < tree->lineCount(); ++row) {
                const ui::CheckTreeLine line = tree->line(row);
                // The depth and the presence of a subtitle go into each row's height, so both must
                // match what the list draws, or the panel would come out too short or too tall for
                // its rows.
                height += qCeil(ui::CheckGroupList::rowHeight(
                    ui::CheckListStyle::inline_, line.depth, line.node->subtitle.has_value()));
                // The test comes after the addition, so the result may pass the limit by one row:
                // with rows 40 high the 200th brings 8 + 8000 = 8008 and ends the walk.
                if (height > kDupPanelTallest)
                    break;
            }
        }
        // The 16 in each direction is the layout's margin of 8 on both sides; the two places have
        // to change together.
        return {list_->sizeHint().width() + 16, height + 16};
    }

  protected:
    // The list's rows change in place (a removal takes some): the panel's height follows them,
    // which the layout around it learns only from the panel.
    bool event(QEvent* e) override {
        // The base class handles the event first, so the panel's own layout has taken in the
        // change before the parent is told to ask for a new sizeHint.
        const bool handled = ui::SurfaceBox::event(e);
        if (e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return handled;
    }

  private:
    QWidget* list_;
};

}  // namespace

// The store is held by reference and must outlive the view. An empty onHistory is allowed and
// leaves the history button out of the done summary, and a null thumbnails pointer selects the
// shared instance.
DuplicatesView::DuplicatesView(DuplicatesStore& store, std::function<void()> onHistory,
                               QWidget* parent, Thumbnails* thumbnails)
    : PlanListScreen({QStringLiteral("DuplicatesView"),
                      text("nav.duplicates"),
                      {P::accentInfo, P::accentConfirm},
                      text("duplicates.rescan"),
                      text("duplicates.expiredDetail"),
                      store.phase().kind == DupPhase::done},
                     parent),
      store_(store),
      onHistory_(std::move(onHistory)),
      thumbnails_(thumbnails ? *thumbnails : Thumbnails::shared()) {
    // Closing the dialog ends the pending state whether the user agreed or not. What was asked is
    // kept apart in asked_, because confirmed runs after this.
    connect(confirmDialog(), &ui::AppConfirmDialog::presentedChanged, this, [this](bool shown) {
        if (!shown)
            pending_.reset();
    });
    connect(&store_, &DuplicatesStore::changed, this, &DuplicatesView::refresh);
    // The first fill is made from this constructor's body, where virtual calls already reach the
    // overrides of this class; from the base constructor they would not.
    refresh();
}

// The popover holds a panel that refers to the store and calls back into this view, so it is
// deleted while the members still exist instead of waiting for QWidget to delete its children. The
// QPointer reads null if the popover has already gone.
DuplicatesView::~DuplicatesView() {
    if (foldersPopup_)
        delete foldersPopup_;
}

// The action is noted twice because the two copies end at different times. After ask(trash) both
// hold trash; closing the dialog empties pending_, and confirmed still finds trash in asked_.
// After a cancel asked_ keeps its value until the next ask overwrites it.
void DuplicatesView::ask(DuplicatesStore::Action action) {
    pending_ = action;
    asked_ = action;
    askToConfirm(DupSM::confirmContent(store_, action));
}

void DuplicatesView::confirmed() {
    // The action pending when the dialog was shown (the dialog closes before this runs).
    const auto action = asked_;
    // Both are cleared before the store is called, so a second call of confirmed finds nothing to
    // run, and anything that reads pending during apply sees no open question.
    pending_.reset();
    asked_.reset();
    if (action)
        store_.apply(*action);
}

// ---- the store as the frame reads it -------------------------------------------------------

bool DuplicatesView::isDone() const {
    return store_.phase().kind == DupPhase::done;
}
bool DuplicatesView::isBusy() const {
    return store_.isBusy();
}
bool DuplicatesView::doneIsClean() const {
    return DupSM::doneIsClean(store_);
}
QString DuplicatesView::doneLine() const {
    return DupSM::doneLine(store_);
}
void DuplicatesView::dismissDone() {
    store_.dismissDone();
}
bool DuplicatesView::showsRescan() const {
    return DupSM::showsRescan(store_);
}
void DuplicatesView::scan() {
    store_.scan();
}
void DuplicatesView::stop() {
    store_.stop();
}
std::optional<double> DuplicatesView::resultsAge() const {
    return store_.resultsAge();
}
int DuplicatesView::phaseKey() const {
    return DupSM::phaseKey(store_);
}
ListContent DuplicatesView::content() const {
    return DupSM::content(store_);
}
QString DuplicatesView::failureCode() const {
    return store_.phase().failure;
}
QString DuplicatesView::scanLabel() const {
    return DupSM::scanStatus(store_);
}

PlanListScreen::Intro DuplicatesView::intro() const {
    const bool files = store_.kind() == DuplicatesStore::Kind::files;
    return {files ? "square.on.square"_sym : "photo.on.rectangle"_sym,
            text(files ? "duplicates.introTitle" : "duplicates.introTitleImages"),
            text(files ? "duplicates.introDetail" : "duplicates.introDetailImages")};
}

// The button of the empty state opens the same folders popover as the header, so a search that
// found nothing can be widened from where the user is looking.
PlanListScreen::Empty DuplicatesView::empty() {
    return {DupSM::emptyTitle(store_), DupSM::emptyMessage(store_), text("duplicates.editFolders"),
            [this] { setShowFolders(true); }};
}

PlanListScreen::Failure DuplicatesView::failure() const {
    // The expiry card takes just the store's refusal text and leaves the title and message empty.
    // Other failures get both from the model, which is also handed the disk space source.
    if (DupSM::isExpiryCard(store_))
        return {true, {}, {}, store_.refusal()};
    const auto card = DupSM::failureCard(store_, EngineDiskSpace::shared());
    return {false, card.title, card.message};
}

// ---- header ----------------------------------------------------------------------------------

void DuplicatesView::rebuildHeader() {
    const bool done = store_.phase().kind == DupPhase::done;
    const auto subtitle = DupSM::subtitle(store_);
    // The key joins the values the header is built from, with done, busy and rescan as 0 or 1. An
    // equal key leaves the present widgets alone, which keeps focus and an open popover
    // undisturbed. A new input to the header must be added here too, or its changes would not
    // show.
    if (!takeHeaderKey(QString::number(done) + QString::number(store_.isBusy()) +
                       QString::number(DupSM::showsRescan(store_)) + subtitle.value_or(QString()) +
                       u'|' + DupSM::foldersTitle(store_) + QString::number(int(store_.kind()))))
        return;
    // The done summary has no header of its own. tabs_ is a plain pointer and is cleared by hand,
    // while foldersButton_ is a QPointer and empties itself when the button is deleted.
    if (done) {
        tabs_ = nullptr;
        showHeader(nullptr);
        return;
    }
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    QList<QWidget*> actions;
    // The click reads foldersShown at that moment, so the same button opens the popover and closes
    // it again.
    auto* folders = new ui::GlassPillButton(DupSM::foldersTitle(store_), "folder"_sym, true,
                                            [this] { setShowFolders(!foldersShown()); });
    folders->setAccessibleName(DupSM::foldersTitle(store_));
    folders->setEnabled(!store_.isBusy());
    foldersButton_ = folders;
    // Adding or removing a folder can change the button's title and so rebuild the header while
    // the popover is open. It is tied to the new button here, since the old one goes with the old
    // header.
    if (foldersPopup_)
        foldersPopup_->setAnchor(folders);
    actions << folders;
    if (DupSM::showsRescan(store_))
        actions << rescanPill();
    v->addWidget(new ui::StageHeader(text("nav.duplicates"), subtitle, actions));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    tabs_ = new ui::SegmentedPills(
        {{QVariant(int(DuplicatesStore::Kind::files)), text("duplicates.tab.files")},
         {QVariant(int(DuplicatesStore::Kind::images)), text("duplicates.tab.images")}},
        ui::ValueBinding<QVariant>{[this] { return QVariant(int(store_.kind())); },
                                   [this](const QVariant& v) {
                                       // The pills read their selection from the store and keep
                                       // none of their own. The kind is part of the header's key,
                                       // so switching it can replace these very pills; the queued
                                       // call lets their click finish first, and Qt drops it if
                                       // the view is destroyed in between.
                                       const auto kind = DuplicatesStore::Kind(v.toInt());
                                       QMetaObject::invokeMethod(
                                           this, [this, kind] { store_.setKind(kind); },
                                           Qt::QueuedConnection);
                                   }});
    tabs_->setAccessibleName(text("duplicates.tabs"));
    // The pills share the row equally: the row is as wide as the widest pill, twice.
    int widest = 0;
    for (auto* pill : tabs_->pills())
        widest = std::max(widest, pill->sizeHint().width());
    // Each pill is given the widest one's width plus 4, and the row 8 more. Two pills whose widest
    // hint is 90 give 2 * 94 + 8 = 196, enough for the longer label when the row is split equally.
    tabs_->setMinimumWidth(int(tabs_->pills().size()) * (widest + 4) + 8);
    tabs_->setEnabled(!store_.isBusy());
    row->addWidget(tabs_);
    row->addStretch(1);
    v->addLayout(row);
    showHeader(block);
}

// Both directions can be repeated freely: closing without a popover does nothing, and opening
// while one is visible returns before a second is made.
void DuplicatesView::setShowFolders(bool on) {
    if (!on) {
        if (foldersPopup_)
            foldersPopup_->close();
        return;
    }
    if (foldersShown())
        return;
    auto* popup = new ui::AppPopover(this);
    popup->setAccessibleName(text("duplicates.folders"));
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ui::SurfaceBox(ui::Surface::glassy(12), popup);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    // The panel's callback leaves the panel before the chooser starts. The queued call matters
    // because the chooser runs its own event loop, which would otherwise start inside a click
    // handler of a popover that is just closing.
    inner->addWidget(new DuplicatesFoldersPanel(store_, [this] {
        // The chooser is modal: the popover closes first so it does not hold the input.
        setShowFolders(false);
        QMetaObject::invokeMethod(
            this, [this] { pickFolder(); }, Qt::QueuedConnection);
    }));
    outer->addWidget(surface);
    foldersPopup_ = popup;
    // Without a header there is no button to hang the popover on, so it is placed by hand, 32 from
    // the right edge and 80 down. It is sized first because the sum needs its final width: a view
    // 1000 wide and a popover 320 wide give x = 648.
    if (!foldersButton_) {
        popup->adjustSize();
        popup->move(mapToGlobal(QPoint(width() - popup->width() - 32, 80)));
    }
    popup->popUp(foldersButton_);
}

// Blocks in a nested event loop until the chooser closes. A cancel leaves the store as it was;
// otherwise each chosen folder is added by its own store call.
void DuplicatesView::pickFolder() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(store_.home());
    dialog.setLabelText(QFileDialog::Accept, text("projects.addFolderPrompt"));
    // Several folders can be picked at once in the list view of the dialog.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // cleanPath drops trailing slashes and resolves dot segments, so "/home/a/Pics/" and
    // "/home/a/x/../Pics" both reach the store as "/home/a/Pics".
    for (const QString& folder : dialog.selectedFiles())
        store_.addFolder(QDir::cleanPath(folder));
}

// ---- content ---------------------------------------------------------------------------------

void DuplicatesView::forgetContent() {
    // These pointers do not own their widgets, so nothing is deleted here. With panel_ null,
    // updateResults returns at once until buildResults has made a new set.
    groupList_ = nullptr;
    photoList_ = nullptr;
    panel_ = nullptr;
    notes_ = nullptr;
}

// Builds one of two lists by the store's kind and sets just that list's pointer. updateResults
// relies on this: whichever pointer is set tells it what to refresh. The caller receives the block
// without a parent.
QWidget* DuplicatesView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    QWidget* list = nullptr;
    if (store_.kind() == DuplicatesStore::Kind::images) {
        // The highlighted photo is kept in the view and not in the list, so it survives when the
        // list is built anew.
        photoList_ = new DuplicatesPhotoList(
            store_,
            ui::Binding<std::optional<QString>>{
                [this] { return highlight_; },
                [this](std::optional<QString> h) { highlight_ = std::move(h); }},
            [this](const QString& path) { return actionsFor(pathToBytes(path)); },
            [](const QString& path) { QuickLook::shared().toggle(path); }, thumbnails_);
        list = photoList_;
    } else {
        auto rows = DupSM::fileRows(store_);
        // Which groups are open is the store's knowledge too. The two halves of the binding
        // convert between its std::string set and the list's QString set, both as UTF-8, so an id
        // comes back unchanged from the round trip.
        groupList_ = new ui::CheckGroupList(
            std::move(rows.nodes),
            ui::Binding<QSet<QString>>{[this] {
                                           QSet<QString> ids;
                                           for (const auto& id : store_.expanded())
                                               ids.insert(QString::fromStdString(id));
                                           return ids;
                                       },
                                       [this](QSet<QString> ids) {
                                           std::set<std::string> s;
                                           for (const QString& id : ids)
                                               s.insert(id.toStdString());
                                           store_.setExpanded(std::move(s));
                                       }},
            QString(), ui::CheckListStyle::inline_,
            [this](const ui::CheckNode& node) {
                // The store's answer rebuilds the rows: let the list finish with the click first.
                const QString id = node.id;
                // The id is copied before queuing, because the node is a reference into rows that
                // may have been replaced by the time the call runs.
                QMetaObject::invokeMethod(
                    this,
                    [this, id] {
                        // A row's id is a prefix of two characters and the store's own key: "g#12"
                        // toggles group "12", and "m#/home/a/b.txt" toggles the single file
                        // "/home/a/b.txt". An id with another prefix does nothing.
                        const std::string rest = pathToBytes(id.mid(2));
                        if (id.startsWith(QLatin1String("g#")))
                            store_.toggleGroup(rest);
                        else if (id.startsWith(QLatin1String("m#")))
                            store_.toggle(rest);
                    },
                    Qt::QueuedConnection);
            },
            {}, [this](const ui::CheckNode& node) { return nodeActions(node.id); });
        groupList_->setFill(std::move(rows.fill));
        groupList_->setAccessibleName(text("duplicates.list"));
        list = groupList_;
    }
    panel_ = new DupResultsPanel(list);
    v->addWidget(panel_, 1);
    // The label starts empty; updateResults writes the notes and their accessible name.
    notes_ = new ui::AppLabel(QString(), ui::AppFont::body(), P::textSecondary);
    notes_->setWordWrap(true);
    v->addWidget(notes_);
    v->addStretch(0);
    return block;
}

// Brings the lists up to date without replacing them, so the list widgets themselves stay in place
// when the store changes.
void DuplicatesView::updateResults() {
    if (!panel_)
        return;
    if (groupList_) {
        // The texts of the rows come as they are drawn: the fill goes first, so that no row
        // of the new nodes is ever completed from the old store's places.
        auto rows = DupSM::fileRows(store_);
        groupList_->setFill(std::move(rows.fill));
        groupList_->setNodes(std::move(rows.nodes));
    }
    if (photoList_)
        photoList_->refresh();
    // The panel's hint is computed from the rows, so the layout must be told to ask again after
    // they change.
    panel_->updateGeometry();
    // Nothing in the panel answers while a run works on the copies it shows.
    panel_->setEnabled(store_.phase().kind != DupPhase::applying);
    const QString notes = DupSM::notes(store_).join(u'\n');
    // Setting a text causes a new layout and announces a new name, so equal notes are left alone.
    if (notes_->text() != notes) {
        notes_->setText(notes);
        notes_->setAccessibleName(notes);
    }
}

// Gives the menu of one file, shared by the photo list and the member rows of the groups list. The
// path travels as raw bytes, as the store keys it, and is turned into a QString for the calls that
// need one.
std::vector<ui::CheckNodeMenuAction> DuplicatesView::actionsFor(const std::string& path) const {
    std::vector<ui::CheckNodeMenuAction> actions;
    for (const auto& entry : DupSM::memberMenu(store_, path)) {
        std::function<void()> run;
        const QString p = pathFromBytes(entry.path);  // the file manager is told its exact bytes
        switch (entry.does) {
            case DupSM::MenuEntry::Does::keep:
                // The path is copied into the closure, since the menu entry lives no longer than
                // this loop while the action runs when the user picks it.
                run = [this, path = entry.path] { store_.keep(path); };
                break;
            case DupSM::MenuEntry::Does::quickLook:
                run = [p] { QuickLook::shared().toggle(p); };
                break;
            case DupSM::MenuEntry::Does::reveal:
                run = [p] { showInFileManager(p); };
                break;
        }
        actions.push_back({entry.title, entry.systemImage, std::move(run)});
    }
    return actions;
}

// A group's row gets its own menu, in which each entry opens the file manager. Other rows are
// taken as files, and the path is what follows the two characters of the prefix.
std::vector<ui::CheckNodeMenuAction> DuplicatesView::nodeActions(const QString& nodeId) const {
    if (!nodeId.startsWith(QLatin1String("g#")))
        return actionsFor(pathToBytes(nodeId.mid(2)));
    std::vector<ui::CheckNodeMenuAction> actions;
    for (const auto& entry : DupSM::nodeMenu(store_, nodeId))
        actions.push_back({entry.title, entry.systemImage,
                           [p = pathFromBytes(entry.path)] { showInFileManager(p); }});
    return actions;
}

QWidget* DuplicatesView::buildDone() {
    const auto f = DupSM::doneFigures(store_);
    QList<QWidget*> actions;
    if (onHistory_) {
        auto* history =
            new ui::SecondaryButton(text("history.view"), ui::ButtonSize::large, onHistory_);
        history->setAccessibleName(text("history.view"));
        actions << history;
    }
    // shortPath carries its own copy of the home folder, so the summary can shorten paths without
    // going back to the store.
    return doneSummary(
        {.value = f.value,
         .word = f.word,
         .detail = f.detail,
         .note = f.cloneNote ? std::optional<QString>(text("duplicates.cloneNote")) : std::nullopt,
         .stoppedLine = f.stoppedLine,
         .leftTitle = f.leftTitle,
         .left = f.left,
         .shortPath = [home =
                           store_.home()](const QString& p) { return abbreviateHomePath(p, home); },
         .skipNote = QStringLiteral("duplicates.skipNote"),
         .actions = actions});
}

// ---- footer ----------------------------------------------------------------------------------

void DuplicatesView::rebuildFooter() {
    // Works in two passes: the first switch gathers the texts and figures that decide the look,
    // and the second builds widgets if takeFooter accepts them. A value used in the second pass
    // but missing from the first would stay out of date on screen.
    const DupSM::Footer kind = DupSM::footer(store_);
    // Filled in the results case alone. The second switch runs on the same kind, so it reads these
    // figures just where they were computed.
    DuplicatesStore::SelectionFigures figures;
    QString details;
    switch (kind) {
        case DupSM::Footer::idle:
            details = DupSM::looksInLine(store_);
            break;
        case DupSM::Footer::results: {
            // One walk of the selection per change feeds every figure of the footer.
            figures = store_.selectionFigures();
            const auto offer = DupSM::cloneOffer(store_, figures);
            // The enabled states and the reason are included beside the visible texts: a selection
            // with the same count and size can still differ in whether it may be applied or
            // cloned, and the buttons have to follow.
            details = DupSM::selectionCount(figures) + ui::SizeText::format(figures.bytes) +
                      QString::number(offer.shown) + QString::number(offer.enabled) +
                      offer.reason.value_or(QString()) + QString::number(figures.canApply);
            break;
        }
        case DupSM::Footer::applying:
            details = DupSM::runLabel(store_) + QString::number(DupSM::runProgress(store_));
            break;
        case DupSM::Footer::none:
        case DupSM::Footer::scanning:
            break;
    }
    // The store's phase and failure code are part of the bar's identity along with the footer
    // kind, so two phases that share a footer kind are still told apart.
    if (!takeFooter(
            barPhase(int(kind), QString::number(int(store_.phase().kind)) + store_.phase().failure),
            details))
        return;
    switch (kind) {
        case DupSM::Footer::none:
            clearFooter();
            break;
        case DupSM::Footer::idle: {
            auto* line =
                new ui::AppLabel(DupSM::looksInLine(store_), ui::AppFont::body(), P::textSecondary);
            line->setElide(Qt::ElideMiddle);
            showIdleFooter(line);
            break;
        }
        case DupSM::Footer::scanning:
            showScanningFooter(text("duplicates.scanning"));
            break;
        case DupSM::Footer::results: {
            QList<QWidget*> buttons;
            const auto offer = DupSM::cloneOffer(store_, figures);
            if (offer.shown) {
                auto* keepAll = new ui::SecondaryButton(text("duplicates.keepAll"),
                                                        ui::ButtonSize::large, [this] {
                                                            // Asked again at the click, because the button's
                                                            // enabled state dates from when the footer was
                                                            // built.
                                                            if (store_.canClone())
                                                                ask(DuplicatesStore::Action::clone);
                                                        });
                keepAll->setAccessibleName(text("duplicates.keepAll"));
                keepAll->setEnabled(offer.enabled);
                // A disabled button explains itself: the model's reason replaces the general help,
                // both as tooltip and as the description read aloud.
                const QString why = offer.reason.value_or(text("duplicates.keepAllHelp"));
                keepAll->setToolTip(why);
                keepAll->setAccessibleDescription(why);
                buttons << keepAll;
            }
            buttons << deleteButton(text("duplicates.moveToTrash"), figures.canApply,
                                    [this] { ask(DuplicatesStore::Action::trash); });
            showResultsFooter(DupSM::selectionCount(figures), {ui::SizeText::format(figures.bytes)},
                              buttons);
            break;
        }
        case DupSM::Footer::applying:
            // The label and the progress both went into the details above, so a step forward in
            // the run reaches this bar.
            showRunningFooter(DupSM::runLabel(store_), DupSM::runProgress(store_));
            break;
    }
}

}  // namespace tovra::kit
