/*
 * Draws the screen for an UninstallStore and passes the user's actions back to it; the state on
 * show lives in the store, not in the widgets. Each changed() signal leads to refresh(), which
 * goes through header, content and bottom bar in turn. Each of the three compares a text key with
 * the one last shown, so widgets are rebuilt only when the key differs and are otherwise updated
 * in place or left alone. A removal passes through askToRemove(), the confirmation and confirmed()
 * before the store hears of it. Dropped desktop entries reach the store as selections, and only
 * while the list is on show.
 */
#include "app/kit/features/uninstall/UninstallView.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/uninstall/UninstallAppList.h"
#include "app/kit/features/uninstall/UninstallDetails.h"
#include "app/kit/features/uninstall/UninstallPhases.h"
#include "app/kit/features/uninstall/UninstallScreenModel.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/shared/CloseAppAlert.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/Refusal.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace {

using Store = UninstallStore;
namespace USM = UninstallScreen;
namespace P = ui::AppPalette;

QString viewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// The list beside the details: the details' width and the gap by whether the area is narrow.
// Both sides give way down to the narrow widths, so a window narrowed from wide gets there.
struct ListMeasures {
    // Passed to the details as their target width; the list takes the rest of the row.
    int details;
    int spacing;
};
// Takes the width of the whole view and subtracts the side padding twice, because the compact test
// is about the area left for content. The narrow pair needs 260 + 12 + 260 = 532 with the list at
// its minimum, the wide pair 260 + 16 + 340 = 616.
ListMeasures listMeasures(int screenWidth) {
    const int offered = screenWidth - 2 * int(ui::StageLayout::sidePadding);
    return USM::isCompact(offered) ? ListMeasures{260, 12} : ListMeasures{340, 16};
}
// The list's minimum width is the same in both layouts; only the details' width and the gap
// change.
constexpr int kListMinimum = 260;

}  // namespace

const QStringList& UninstallView::installedApps() {
    return UninstallLoading::installedApps();
}

// The store is kept by reference, so it must outlive the view.
UninstallView::UninstallView(UninstallStore& store, QWidget* parent)
    : ui::StageFrame(QStringLiteral("UninstallView"), viewText("nav.uninstall"),
                     {.tints = {P::accentConfirm}}, parent),
      store_(store),
      home_(QDir::homePath()) {
    // Native parts (menus, the search box's editor) are in the app's typeface too.
    setFont(ui::AppFont::body());
    // Qt delivers drag and drop events only to widgets that accept drops; without this the two
    // handlers at the end would never run.
    setAcceptDrops(true);
    placeParts({this, addHeaderSlot(), barArea(), viewText("uninstall.reload"),
                store_.phase().kind == Store::Phase::done});
    // The answer goes straight to the store; the alert is brought in line with the store's
    // question by the sync() call in refresh().
    alert_ = new CloseAppAlert(this, [this](bool quit) { store_.answerClosePrompt(quit); });
    connect(&store_, &Store::changed, this, &UninstallView::refresh);
    // The disk-full flag is not part of contentKey(), so a change of it alone would leave the old
    // card standing. Emptying the shown key forces the rebuild, since contentKey() starts with a
    // number and is never empty.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        shownContent_.clear();  // the failure card's words follow the disk-full flag
        refresh();
    });
    // The store signals only later changes, so the state it already holds has to be drawn once
    // here.
    refresh();
}

UninstallView::~UninstallView() = default;

bool UninstallView::showsRescan() const {
    return store_.phase().kind == Store::Phase::list;
}
void UninstallView::scan() {
    store_.load();
}
void UninstallView::dismissDone() {
    store_.dismissDone();
}
// Relies on confirmPermanent_ having been set by askToRemove() for the question just answered.
void UninstallView::confirmed() {
    store_.remove(confirmPermanent_);
}

// Null unless a list with at least one app is on show. The accessors below follow the same
// pattern, each tied to the content that owns its part. The pointers last only until the next
// rebuild of the content, so callers should fetch them anew and not keep them.
UninstallAppList* UninstallView::appList() const {
    return listPanel_ ? listPanel_->list() : nullptr;
}
ui::CheckGroupList* UninstallView::fileTree() const {
    return details_ ? details_->fileTree() : nullptr;
}
ui::IconOrbit* UninstallView::loadingOrbit() const {
    return loading_ ? loading_->orbit() : nullptr;
}
ui::TrashDrop* UninstallView::removingDrop() const {
    return removing_ ? removing_->drop() : nullptr;
}
ui::StepSegments* UninstallView::removingSteps() const {
    return removing_ ? removing_->steps() : nullptr;
}
QMessageBox* UninstallView::closeAlert() const {
    return alert_->box();
}

bool UninstallView::event(QEvent* event) {
    // Still rendering turned on or off changes the header's sort control and the bar's menu:
    // after the change has reached every widget, not while it is being told to them.
    if (event->type() == ui::AppEnvironment::environmentChangeEvent() && !refreshQueued_) {
        // One flag folds several environment changes into a single queued refresh: those that
        // arrive before it runs find the flag set and add nothing.
        refreshQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before refresh(), so a change set off during the refresh can queue
                // another one and is not lost.
                refreshQueued_ = false;
                refresh();
            },
            Qt::QueuedConnection);
    }
    return ui::StageFrame::event(event);
}

// Loads only from the idle phase, so hiding the screen and showing it again keeps the current
// list, removal or results.
void UninstallView::showEvent(QShowEvent* event) {
    ui::StageFrame::showEvent(event);
    if (store_.phase().kind == Store::Phase::idle)
        store_.load();
}

void UninstallView::refresh() {
    const auto kind = store_.phase().kind;
    // Idle counts as busy because it shares the loading view with listing, and showing the screen
    // in that phase starts a load.
    setBusy(kind == Store::Phase::idle || kind == Store::Phase::listing ||
            kind == Store::Phase::preparing || kind == Store::Phase::removing);
    rebuildHeader();
    rebuildContent();
    rebuildFooter();
    const auto& prompt = store_.closePrompt();
    // Synced on every refresh, with no texts when the store has no open question, so a prompt the
    // store has withdrawn is passed on as well as a new one.
    alert_->sync(prompt ? std::optional<CloseAppAlert::Texts>(
                              {L::format(QStringLiteral("uninstall.quitTitle"),
                                         ui::visibleName(prompt->name)),
                               viewText("uninstall.quitMessage")})
                        : std::nullopt);
    // The title is given as a function that reads the store when called, so the removed size is
    // formatted at that moment and not on every refresh.
    doneNotice()->setDone(
        kind == Store::Phase::done, USM::removalWasClean(store_),
        [this] {
            return USM::doneTitle(store_) + QStringLiteral(" \u00B7 ") +
                   ui::SizeText::format(store_.removedBytes());
        },
        [this] { store_.dismissDone(); });
}

// ---- header ----------------------------------------------------------------------------------

void UninstallView::rebuildHeader() {
    const auto kind = store_.phase().kind;
    const bool controls = kind == Store::Phase::list;
    const bool shown = controls || kind == Store::Phase::failed;
    const bool still = ui::AppEnvironment::staticRendering(this);
    // The key is three digits: "110" for the list with live controls, "111" for the list in still
    // rendering, "100" for a failure, which shows the title alone, and "000" or "001" for phases
    // without a header. Typing in the search box or changing the sort leaves it as it is, so the
    // field being typed in is not replaced.
    if (takeHeaderKey(QString::number(shown) + QString::number(controls) +
                      QString::number(still))) {
        // Both pointers refer to widgets of the header about to be replaced. They are cleared
        // before the early return too, so the code at the end cannot touch a control that has
        // gone.
        search_ = nullptr;
        sortMenu_ = nullptr;
        if (!shown) {
            showHeader(nullptr);
            return;
        }
        QList<QWidget*> actions;
        if (controls) {
            search_ = new ui::SearchField(store_.search(), viewText("uninstall.search"),
                                          viewText("uninstall.clear"));
            search_->setAccessibleName(viewText("uninstall.search"));
            search_->editor()->setAccessibleName(viewText("uninstall.search"));
            search_->setMinimumWidth(140);
            search_->setIdealWidth(220);
            search_->setMaximumWidth(220);
            connect(search_, &ui::SearchField::textEdited, this,
                    [this](const QString& text) { store_.setSearch(text); });
            actions << search_;
            // Still rendering gets a plain label with the current order in place of the menu, and
            // sortMenu_ stays null.
            if (still) {
                auto* sort = new ui::AppLabel(USM::sortTitle(store_.sort()), ui::AppFont::body(),
                                              P::textSecondary);
                sort->setWordWrap(false);
                actions << sort;
            } else {
                sortMenu_ = new ui::GlassPillMenu(
                    USM::sortTitle(store_.sort()), QStringLiteral("line.3.horizontal.decrease"),
                    viewText("uninstall.sortLabel"), [this](QMenu* menu) {
                        // The group makes the entries exclusive, so choosing one order unticks the
                        // former one.
                        auto* group = new QActionGroup(menu);
                        for (Store::Sort s : Store::allSorts()) {
                            QAction* a = menu->addAction(USM::sortTitle(s));
                            a->setCheckable(true);
                            a->setChecked(s == store_.sort());
                            group->addAction(a);
                            connect(a, &QAction::triggered, this, [this, s] { store_.setSort(s); });
                        }
                    });
                // A picker shows its label beside the choice it holds.
                auto* sortBy = new QWidget;
                auto* row = new QHBoxLayout(sortBy);
                row->setContentsMargins(0, 0, 0, 0);
                row->setSpacing(6);
                auto* label = new ui::AppLabel(viewText("uninstall.sortLabel"), ui::AppFont::body(),
                                               P::textSecondary);
                label->setWordWrap(false);
                label->setBuddy(sortMenu_);
                row->addWidget(label);
                row->addWidget(sortMenu_);
                actions << sortBy;
            }
            auto* reload = new ui::GlassPillButton(viewText("uninstall.reload"),
                                                   QStringLiteral("arrow.clockwise"), false,
                                                   [this] { store_.load(); });
            reload->setAccessibleName(viewText("uninstall.reload"));
            actions << reload;
        }
        showHeader(new ui::StageHeader(viewText("nav.uninstall"), std::nullopt, actions));
    }
    // Runs on every refresh, also when the header was kept. After a keystroke the store already
    // holds the same text and the field is left alone; only a search changed elsewhere is written
    // back.
    if (search_ && search_->text() != store_.search())
        search_->setText(store_.search());
    if (sortMenu_) {
        const QString title = USM::sortTitle(store_.sort());
        if (sortMenu_->text() != title) {
            sortMenu_->setText(title);
            // Entries are matched by their title, so the titles of the sort orders must differ
            // from each other. setChecked() does not emit triggered, so this does not call
            // setSort() again.
            for (QAction* a : sortMenu_->menu()->actions())
                a->setChecked(a->text() == title);
        }
    }
}

// ---- content ---------------------------------------------------------------------------------

QString UninstallView::contentKey() const {
    const auto& phase = store_.phase();
    // The loading and the removing views follow their two phases in place.
    QString key = QString::number(USM::phaseKey(phase)) + phase.failure;
    // Only the step between no apps and some apps changes the key. Going from 40 apps to 39 keeps
    // the panels, which refresh themselves.
    if (phase.kind == Store::Phase::list)
        key += store_.apps().empty() ? QStringLiteral("|empty") : QStringLiteral("|apps");
    if (phase.kind == Store::Phase::done)
        // Built once per removal: the results do not change under the user.
        key += QStringLiteral("|%1|%2|%3|%4|%5")
                   .arg(store_.removedInfo().size())
                   .arg(store_.skipped().size())
                   .arg(store_.notReached().size())
                   .arg(store_.interruption().value_or(QStringLiteral("-")))
                   .arg(store_.lastRemovalPermanent());
    return key;
}

// Works in two steps: a new phase key gets a new slot from startPhase(), and a new content key
// fills the current slot. The second can happen without the first, as when a list turns from empty
// to filled.
void UninstallView::rebuildContent() {
    const int phaseKey = USM::phaseKey(store_.phase());
    if (phaseKey != shownPhaseKey_) {
        shownPhaseKey_ = phaseKey;
        // The new slot has nothing in it yet, so the old key must not be able to match below.
        shownContent_.clear();
        contentSlot_ = startPhase(contentArea(), phaseKey);
    }
    const QString key = contentKey();
    if (key != shownContent_) {
        shownContent_ = key;
        // These point into the content about to be replaced. All are cleared first and the branch
        // taken sets only its own, which is what the null tests below and in the accessors depend
        // on.
        listPanel_ = nullptr;
        details_ = nullptr;
        loading_ = nullptr;
        removing_ = nullptr;
        shelf_ = nullptr;
        QWidget* shown = nullptr;
        switch (store_.phase().kind) {
            case Store::Phase::idle:
            case Store::Phase::listing:
                shown = loading_ = new UninstallLoading(store_);
                break;
            case Store::Phase::list:
                shown = store_.apps().empty() ? ui::stageCentred(new ui::EmptyState(
                                                    viewText("uninstall.empty"),
                                                    viewText("uninstall.intro"), std::nullopt, {}))
                                              : buildList();
                break;
            case Store::Phase::preparing:
            case Store::Phase::removing:
                shown = removing_ = new UninstallRemoving(store_);
                break;
            case Store::Phase::done:
                shown = buildDone();
                break;
            case Store::Phase::failed:
                shown = buildFailure();
                break;
        }
        ui::replaceInSlot(contentSlot_, shown);
        // The calls below are for widgets kept from an earlier pass; those just built are left
        // out.
        return;
    }
    if (loading_)
        loading_->update();
    if (removing_)
        removing_->update();
    if (listPanel_)
        listPanel_->refresh();
    if (details_)
        details_->refresh();
}

// Sets listPanel_ and details_ together, so resizeEvent() finds either both or neither.
QWidget* UninstallView::buildList() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    listPanel_ = new UninstallListPanel(
        store_, [](const QString& path) { QuickLook::shared().toggle(path); });
    row->addWidget(listPanel_, 1);
    details_ = new UninstallDetails(store_, home_);
    row->addWidget(details_);
    // Measured from the view's own width, as in resizeEvent(), because the new box has not been
    // laid out yet.
    const ListMeasures m = listMeasures(width());
    row->setSpacing(m.spacing);
    listPanel_->setMinimumWidth(kListMinimum);
    details_->setTargetWidth(m.details);
    return box;
}

void UninstallView::resizeEvent(QResizeEvent* event) {
    ui::StageFrame::resizeEvent(event);
    // Crossing the narrow width lays the list and the details out anew, in place.
    if (!listPanel_ || !details_)
        return;
    const ListMeasures m = listMeasures(width());
    if (auto* row = qobject_cast<QHBoxLayout*>(listPanel_->parentWidget()->layout()))
        row->setSpacing(m.spacing);
    details_->setTargetWidth(m.details);
}

// The shelf and the Trash button appear only if something was removed; the summary itself is built
// either way and tells what was left.
QWidget* UninstallView::buildDone() {
    QWidget* shelf = nullptr;
    QList<QWidget*> actions;
    if (!store_.removedInfo().empty()) {
        std::vector<ui::ShelfItem> items;
        // An unknown size is passed as no text, so it does not read as a size of zero.
        for (const Store::App& info : store_.removedInfo())
            items.push_back(
                {info.path, AppIconView::image(info.path), info.name,
                 info.sizeKnown ? std::optional(ui::SizeText::format(info.bytes)) : std::nullopt});
        shelf = shelf_ = new ui::GlassShelf(std::move(items), 5);
        // After a permanent removal there is nothing in the Trash to look for, so the button is
        // left out.
        if (!store_.lastRemovalPermanent()) {
            auto* trash = new ui::SecondaryButton(
                viewText("uninstall.openTrash"), ui::ButtonSize::large,
                [] { QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///"))); });
            trash->setAccessibleName(viewText("uninstall.openTrash"));
            actions << trash;
        }
    }
    // The title's format takes a 64-bit number, hence the cast of the count.
    const QList<SkippedEntry> left = USM::leftEntries(store_);
    return doneSummary(
        {.detail = USM::doneDetail(store_).value_or(QString()),
         .topAlignment = Qt::AlignHCenter,
         .stoppedLine = store_.interruption() ? std::optional<QString>(USM::stoppedLine(store_))
                                              : std::nullopt,
         .leftTitle = L::format(QStringLiteral("uninstall.skippedLine %lld"), qint64(left.size())),
         .left = left,
         .shortPath = [this](const QString& p) { return USM::leftLabel(store_, p, home_); },
         // What was left in place is told before the shelf: in a short window the shelf alone
         // would fill what shows of the results.
         .belowLeft = shelf,
         .actions = actions,
         .headline = USM::doneTitle(store_),
         .checked = !USM::removedNothing(store_)});
}

// A refused plan gets the stale-results card, with words drawn from the engine's reason if it gave
// one. Other failures get an error card, whose title and message may be changed by the disk-space
// state.
QWidget* UninstallView::buildFailure() {
    const QString code = store_.phase().failure;
    if (code == QLatin1String("expired")) {
        const RefusalCopy copy = refusalCopy(store_.refusal(), USM::failureDetail(code));
        return ui::stageCentred(new ui::StaleState(
            copy.title, copy.detail, viewText("uninstall.back"), [this] { store_.dismissDone(); },
            new ui::StaleClockMark));
    }
    const auto& space = EngineDiskSpace::shared();
    const QString title = DiskFullCopy::title(USM::failureTitle(code), space);
    auto* card = new ui::StateCard(
        ui::StateCard::Kind::error, title, DiskFullCopy::message(USM::failureDetail(code), space),
        {ui::StateCard::Action(
            viewText(code == QLatin1String("list") ? "uninstall.tryAgain" : "uninstall.back"), true,
            [this] { store_.dismissDone(); })});
    card->setAccessibleName(title);
    return ui::stageCentred(card, 460);
}

// ---- bottom bar ------------------------------------------------------------------------------

void UninstallView::rebuildFooter() {
    const USM::BottomBar bar = USM::bottomBar(store_);
    const bool still = ui::AppEnvironment::staticRendering(this);
    // Holds what the bar shows, so a refresh that changes none of it keeps the present widgets. A
    // missing progress is written as -1 to tell it apart from a progress of 0.
    const QString details = QString::number(bar.kind) + bar.label + bar.detail +
                            QString::number(bar.progress.value_or(-1)) + QString::number(still);
    // A new bar fades in with a new phase only; new figures of the same phase replace it.
    if (!takeFooter(QString::number(USM::phaseKey(store_.phase())), details))
        return;
    switch (bar.kind) {
        case USM::BottomBar::none:
            clearFooter();
            break;
        case USM::BottomBar::loader: {
            auto* loader = new ui::BarLoader(bar.label, bar.progress);
            loader->setAccessibleName(bar.label);
            showFooter(loader, {});
            break;
        }
        case USM::BottomBar::selection: {
            QList<QWidget*> buttons;
            // Permanent deletion is offered only in this menu, apart from the main button, which
            // asks for the removal that is not permanent.
            if (!still) {
                auto* more =
                    new ui::ActionBarMenu(viewText("uninstall.moreActions"), [this](QMenu* menu) {
                        QAction* forGood = menu->addAction(viewText("uninstall.deletePermanently"));
                        connect(forGood, &QAction::triggered, this, [this] { askToRemove(true); });
                    });
                more->setAccessibleName(viewText("uninstall.moreActions"));
                buttons << more;
            }
            buttons << deleteButton(USM::removeTitle(store_, false), true,
                                    [this] { askToRemove(false); });
            showResultsFooter(bar.label, {bar.detail}, buttons);
            break;
        }
    }
}

// The selection is checked at the moment of the click, so a button or menu entry still on show
// cannot ask about a removal the store would not allow now.
void UninstallView::askToRemove(bool permanent) {
    if (!store_.canRemove())
        return;
    // Stored before the question is put, because confirmed() takes no argument and reads the
    // choice from here.
    confirmPermanent_ = permanent;
    askToConfirm(USM::confirmContent(store_, permanent));
}

// ---- dropped apps ----------------------------------------------------------------------------

void UninstallView::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag with URLs is accepted at this point; the kind of file is checked on the drop. A
    // dragged picture is therefore accepted and then selects nothing.
    if (store_.phase().kind == Store::Phase::list && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void UninstallView::dropEvent(QDropEvent* event) {
    // Checked again because the phase may have changed since the drag entered.
    if (store_.phase().kind != Store::Phase::list) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // An app is known here by its desktop entry, so only such entries select anything.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Only the part after the last dot counts, in any letter case:
        // "org.example.Editor.desktop" passes, and so does "Editor.DESKTOP".
        if (QFileInfo(path).suffix().toLower() != QLatin1String("desktop"))
            continue;
        // Each selection runs from the event loop after the drop has been handled, in the order of
        // the URLs. The path is captured by value because the event is gone by then, and a call
        // still waiting is discarded if the view is destroyed.
        QMetaObject::invokeMethod(
            this, [this, path] { store_.select(path); }, Qt::QueuedConnection);
    }
}

}  // namespace tovra::kit
