#include "app/kit/features/projects/ProjectsView.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListView>
#include <QPainter>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtMath>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/projects/ProjectsScreenModel.h"
#include "app/kit/features/projects/ScanFoldersPanel.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace PSM = ProjectsScreen;
namespace P = ui::AppPalette;
using ProjPhase = ProjectsStore::Phase::Kind;

namespace {

QString projViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QWidget* projSlot(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

void projReplaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (widget) {
        layout->addWidget(widget);
        widget->show();
    }
    slot->setVisible(widget != nullptr);
}

QWidget* projCentred(QWidget* inner, int lift = 0, int maxWidth = 0) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, lift);
    if (maxWidth > 0)
        inner->setMaximumWidth(maxWidth);
    v->addStretch(1);
    v->addWidget(inner, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}

QWidget* projColumn(QWidget* inner, int width) {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    inner->setMaximumWidth(width);
    h->addStretch(1);
    h->addWidget(inner, 100);
    h->addStretch(1);
    return holder;
}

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
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    QSize sizeHint() const override {
        int height = 16;
        if (noMatch_->isVisibleTo(this))
            height += noMatch_->sizeHint().height();
        for (const auto& line : list_->lines())
            height += qCeil(ui::CheckGroupList::rowHeight(ui::CheckListStyle::inline_, line.depth,
                                                          line.node->subtitle.has_value()));
        return {list_->sizeHint().width() + 16, height + 8};
    }

  private:
    QWidget* noMatch_;
    ui::CheckGroupList* list_;
};

}  // namespace

ProjectsView::ProjectsView(ProjectsStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("ProjectsView"));
    setAccessibleName(projViewText("nav.projects"));
    backdrop_ = new ui::AuroraBackdrop({P::accentWarning}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = projSlot(this);
    phaseArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    outer->addWidget(headerSlot_);
    outer->addWidget(phaseArea_, 1);
    outer->addWidget(footerArea_);

    confirm_ = new ui::AppConfirmDialog(this, ui::ConfirmDialogContent::empty(),
                                        [this] { store_.remove(); });
    doneNotice_ = new DoneNotice(this, store_.phase().kind == ProjPhase::done);

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] {
        if (PSM::showsRescan(store_))
            store_.scan();
    });
    connect(&store_, &ProjectsStore::changed, this, &ProjectsView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        contentKey_.clear();
        refresh();
    });
    refresh();
}

ProjectsView::~ProjectsView() {
    if (foldersPopup_)
        delete foldersPopup_;
}

void ProjectsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
    // Results grow old without a change of the store: a redraw is when they turn stale.
    if (contentKey() != contentKey_)
        QMetaObject::invokeMethod(this, &ProjectsView::refresh, Qt::QueuedConnection);
}

void ProjectsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

bool ProjectsView::isConfirming() const {
    return confirm_->isPresented();
}

void ProjectsView::cancelConfirm() {
    confirm_->setPresented(false);
}

QWidget* ProjectsView::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

void ProjectsView::askToDelete() {
    if (!store_.canDelete())
        return;
    confirm_->setContent(PSM::confirmContent(store_));
    confirm_->setPresented(true);
}

void ProjectsView::toggleNode(const QString& nodeId) {
    const QString rest = nodeId.mid(2);
    if (nodeId.startsWith(QLatin1String("p#")))
        store_.toggleProject(rest);
    else if (nodeId.startsWith(QLatin1String("a#")))
        store_.toggle(rest);
}

void ProjectsView::refresh() {
    // Raising the done notice leaves the done state at once, which calls back in here.
    if (refreshing_) {
        again_ = true;
        return;
    }
    refreshing_ = true;
    do {
        again_ = false;
        refreshOnce();
    } while (again_);
    refreshing_ = false;
}

void ProjectsView::refreshOnce() {
    doneNotice_->setDone(
        store_.phase().kind == ProjPhase::done, PSM::doneIsClean(store_),
        [this] { return PSM::doneLine(store_); }, [this] { store_.dismissDone(); });
    backdrop_->setEnergy(store_.isBusy() ? 1 : 0);
    rebuildHeader();
    const QString key = contentKey();
    if (key != contentKey_) {
        contentKey_ = key;
        rebuildContent();
    } else {
        updateInPlace();
    }
    rebuildFooter();
}

// ---- header and scan folders -------------------------------------------------------------------

void ProjectsView::rebuildHeader() {
    const bool done = store_.phase().kind == ProjPhase::done;
    const auto subtitle = PSM::subtitle(store_);
    const QString key = QString::number(done) + QString::number(PSM::showsRescan(store_)) +
                        QString::number(PSM::foldersEnabled(store_)) + PSM::foldersTitle(store_) +
                        u'|' + subtitle.value_or(QStringLiteral("\x01"));
    if (key == headerKey_)
        return;
    headerKey_ = key;
    if (done) {
        projReplaceIn(headerSlot_, nullptr);
        return;
    }
    QList<QWidget*> actions;
    auto* folders = new ui::GlassPillButton(PSM::foldersTitle(store_), "folder"_sym, true,
                                            [this] { setShowFolders(!foldersShown()); });
    folders->setAccessibleName(PSM::foldersTitle(store_));
    folders->setEnabled(PSM::foldersEnabled(store_));
    foldersButton_ = folders;
    if (foldersPopup_)
        foldersPopup_->setAnchor(folders);
    actions << folders;
    if (PSM::showsRescan(store_)) {
        auto* again =
            new ui::GlassPillButton(projViewText("projects.rescan"), "arrow.clockwise"_sym, false,
                                    [this] { store_.scan(); });
        again->setAccessibleName(projViewText("projects.rescan"));
        actions << again;
    }
    projReplaceIn(headerSlot_,
                  new ui::StageHeader(projViewText("nav.projects"), subtitle, actions));
}

void ProjectsView::setShowFolders(bool on) {
    if (!on) {
        if (foldersPopup_)
            foldersPopup_->close();
        return;
    }
    if (foldersShown() || (foldersButton_ && !foldersButton_->isEnabled()))
        return;
    auto* popup = new ui::AppPopover(this);
    popup->setAccessibleName(projViewText("projects.scanFolders"));
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ui::SurfaceBox(ui::Surface::glassy(12), popup);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(new ScanFoldersPanel(store_, [this] {
        // The chooser is modal: the popover steps aside while it runs and comes back after.
        setShowFolders(false);
        QMetaObject::invokeMethod(
            this, [this] { pickFolder(); }, Qt::QueuedConnection);
    }));
    outer->addWidget(surface);
    foldersPopup_ = popup;
    if (!foldersButton_)
        popup->move(mapToGlobal(QPoint(width() - ScanFoldersPanel::kWidth - 32, 80)));
    popup->popUp(foldersButton_);
}

void ProjectsView::pickFolder() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, projViewText("projects.addFolderPrompt"));
    // Several folders can be picked at once in the list views of the dialog.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() == QDialog::Accepted) {
        for (const QString& folder : dialog.selectedFiles())
            store_.addScanFolder(folder);
    }
    // Back to the list, which shows what was added or why a folder was refused; once the
    // header has laid out the button that now carries the new count.
    QMetaObject::invokeMethod(
        this, [this] { setShowFolders(true); }, Qt::QueuedConnection);
}

// ---- content ---------------------------------------------------------------------------------

QString ProjectsView::contentKey() const {
    return QString::number(PSM::phaseKey(store_)) + u'|' +
           QString::number(int(PSM::content(store_))) + u'|' + store_.phase().failure;
}

void ProjectsView::rebuildContent() {
    list_ = nullptr;
    panel_ = nullptr;
    noMatch_ = nullptr;
    toolbarSlot_ = nullptr;
    search_ = nullptr;
    toolbarKey_.clear();
    scanSlot_ = nullptr;
    scanLabel_.clear();
    QWidget* w = nullptr;
    switch (PSM::content(store_)) {
        case PSM::Content::intro:
            w = projCentred(new ui::IntroState("shippingbox"_sym,
                                               projViewText("projects.introTitle"),
                                               projViewText("projects.introDetail")));
            break;
        case PSM::Content::scanning:
            scanSlot_ = projSlot();
            w = projCentred(scanSlot_, 80);
            break;
        case PSM::Content::stale:
            w = new StaleResultsStack(
                [this] { return store_.resultsAge(); }, projViewText("projects.expiredDetail"),
                projViewText("projects.rescan"), [this] { store_.scan(); }, buildResults());
            break;
        case PSM::Content::results:
            w = buildResults();
            break;
        case PSM::Content::empty:
            w = projCentred(new ui::EmptyState(
                projViewText("projects.emptyTitle"), projViewText("projects.emptyMessage"),
                projViewText("projects.editFolders"), [this] { setShowFolders(true); }));
            break;
        case PSM::Content::done:
            w = buildDone();
            break;
        case PSM::Content::failed:
            w = buildFailed();
            break;
    }
    auto* area = new QWidget;
    auto* l = new QVBoxLayout(area);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 1);
    phaseArea_->setPhase(contentKey_, area);
    updateInPlace();
}

QWidget* ProjectsView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);

    auto* toolbar = new QWidget;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    search_ = new ui::SearchField(store_.search(), projViewText("projects.search"),
                                  projViewText("uninstall.clear"));
    search_->setAccessibleName(projViewText("projects.search"));
    connect(search_, &ui::SearchField::textEdited, this,
            [this](const QString& text) { store_.setSearch(text); });
    row->addWidget(search_, 1);
    toolbarSlot_ = new QWidget;
    auto* extras = new QHBoxLayout(toolbarSlot_);
    extras->setContentsMargins(0, 0, 0, 0);
    extras->setSpacing(12);
    row->addWidget(toolbarSlot_);
    v->addWidget(toolbar);

    noMatch_ =
        new ui::AppLabel(projViewText("projects.noMatch"), ui::AppFont::body(), P::textTertiary);
    noMatch_->setContentsMargins(16, 16, 16, 16);
    noMatch_->setAccessibleName(noMatch_->text());
    list_ = new ui::CheckGroupList(
        PSM::projectNodes(store_),
        ui::Binding<QSet<QString>>{[this] { return PSM::expanded(store_); },
                                   [this](QSet<QString> shown) {
                                       store_.setCollapsedProjects(
                                           PSM::collapsedAfter(store_, shown));
                                   }},
        QString(), ui::CheckListStyle::inline_,
        [this](const ui::CheckNode& node) {
            // The store's answer rebuilds the rows: let the list finish with the click first.
            const QString id = node.id;
            QMetaObject::invokeMethod(
                this, [this, id] { toggleNode(id); }, Qt::QueuedConnection);
        },
        {},
        [this](const ui::CheckNode& node) {
            std::vector<ui::CheckNodeMenuAction> actions;
            for (const auto& entry : PSM::nodeMenu(store_, node.id)) {
                std::function<void()> run;
                if (entry.does == PSM::MenuEntry::Does::skip)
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
    list_->setAccessibleName(projViewText("nav.projects"));
    panel_ = new ProjectsPanel(noMatch_, list_);
    v->addWidget(panel_, 1);
    v->addStretch(0);
    return block;
}

void ProjectsView::updateInPlace() {
    if (scanSlot_) {
        const QString label = PSM::scanLabel(store_);
        if (label != scanLabel_) {
            scanLabel_ = label;
            auto* loader = tovraLoader(label, ui::LoadingView::Size::regular);
            loader->setAccessibleName(label);
            projReplaceIn(scanSlot_, loader);
        }
    }
    if (!list_)
        return;
    if (search_ && search_->text() != store_.search())
        search_->setText(store_.search());
    // The switch and the skipped-projects button, made again only when what they show changes.
    const bool results = store_.phase().kind == ProjPhase::results;
    const QString toolbarKey = QString::number(store_.includeEmpty()) + QString::number(results) +
                               u'|' + QString::number(store_.skippedProjects().size());
    if (toolbarKey != toolbarKey_) {
        toolbarKey_ = toolbarKey;
        auto* extras = toolbarSlot_->layout();
        while (QLayoutItem* item = extras->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const QString showEmpty = projViewText("projects.showEmpty");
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
        toggle->setEnabled(results);
        extras->addWidget(toggle);
        if (!store_.skippedProjects().empty()) {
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
    list_->setNodes(PSM::projectNodes(store_));
    noMatch_->setVisible(PSM::showsNoMatch(store_));
    panel_->updateGeometry();
    // Nothing in the list answers while the run works on the folders it shows.
    panel_->setEnabled(store_.phase().kind != ProjPhase::deleting);
}

QWidget* ProjectsView::buildDone() {
    const auto f = PSM::doneFigures(store_);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto* rebuild = new ui::AppLabel(projViewText("projects.rebuildNote"), ui::AppFont::caption(),
                                     P::textSecondary);
    rebuild->setWordWrap(true);
    rebuild->setAlignment(Qt::AlignHCenter);
    v->addWidget(projColumn(rebuild, int(ui::StageLayout::noteWidth)));
    if (f.stoppedLine) {
        auto* notice = new ui::NoticeBox(*f.stoppedLine, ui::NoticeBox::Kind::warning);
        notice->setAccessibleName(*f.stoppedLine);
        v->addWidget(projColumn(notice, int(ui::StageLayout::noteWidth)));
    }
    if (!f.left.isEmpty()) {
        auto* card = new SkippedCard(
            f.leftTitle, f.left, [this](const QString& p) { return PSM::shortPath(store_, p); },
            std::nullopt);
        v->addWidget(projColumn(card, int(ui::StageLayout::noteWidth)));
    }
    auto* done = new ui::SecondaryButton(projViewText("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { store_.dismissDone(); });
    done->setAccessibleName(projViewText("smart.doneButton"));
    done->setShortcut(QKeySequence(Qt::Key_Return));
    return ui::DoneSummary::valueForm(f.value, f.word, f.detail, content, {done});
}

QWidget* ProjectsView::buildFailed() {
    if (PSM::isExpiryCard(store_))
        return projCentred(new ui::StaleState(
            projViewText("smart.expired"), projViewText("projects.expiredDetail"),
            projViewText("projects.rescan"), [this] { store_.scan(); }, new ui::StaleClockMark));
    const auto card = PSM::failureCard(store_, EngineDiskSpace::shared());
    auto* w = new ui::StateCard(
        ui::StateCard::Kind::error, card.title, card.message,
        {ui::StateCard::Action(projViewText("projects.rescan"), true, [this] { store_.scan(); })});
    return projCentred(w, 0, int(ui::StageLayout::cardWidth));
}

// ---- footer ----------------------------------------------------------------------------------

void ProjectsView::rebuildFooter() {
    const PSM::Footer kind = PSM::footer(store_);
    const QString phase = QString::number(int(store_.phase().kind)) + store_.phase().failure;
    QString key = QString::number(int(kind)) + u'|' + phase;
    switch (kind) {
        case PSM::Footer::idle:
            key += PSM::looksInLine(store_);
            break;
        case PSM::Footer::results:
            key += PSM::selectionCount(store_) + PSM::deleteTitle(store_) +
                   QString::number(store_.canDelete());
            break;
        case PSM::Footer::deleting:
            key += PSM::runLabel(store_) + QString::number(store_.progress());
            break;
        case PSM::Footer::none:
        case PSM::Footer::scanning:
            break;
    }
    if (key == footerKey_)
        return;
    // The bar fades in when the phase or the kind of bar changes (results turn stale in place).
    const QString barPhase = QString::number(int(kind)) + u'|' + phase;
    const bool newPhase = !footerKey_.startsWith(barPhase);
    footerKey_ = key;
    if (newPhase || !footerSlot_) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        footerSlot_ = projSlot();
        column->addWidget(footerSlot_);
        footerArea_->setPhase(barPhase, holder);
    }
    QWidget* leading = nullptr;
    QList<QWidget*> trailing;
    switch (kind) {
        case PSM::Footer::none:
            projReplaceIn(footerSlot_, nullptr);
            return;
        case PSM::Footer::idle: {
            auto* line =
                new ui::AppLabel(PSM::looksInLine(store_), ui::AppFont::body(), P::textSecondary);
            line->setAccessibleName(line->text());
            leading = line;
            auto* scan = new ui::ConfirmButton(projViewText("smart.scan"), false,
                                               ui::ButtonSize::large, [this] { store_.scan(); });
            scan->setAccessibleName(projViewText("smart.scan"));
            scan->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << scan;
            break;
        }
        case PSM::Footer::scanning: {
            leading = new ui::BarLoader(projViewText("projects.scanning"), std::nullopt);
            auto* stop = new ui::SecondaryButton(projViewText("smart.stop"), ui::ButtonSize::large,
                                                 [this] { store_.stop(); });
            stop->setAccessibleName(projViewText("smart.stop"));
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            trailing << stop;
            break;
        }
        case PSM::Footer::results: {
            const QString count = PSM::selectionCount(store_);
            auto* summary =
                new ui::ActionBarSummary(count, {ui::SizeText::format(store_.selectedBytes()),
                                                 projViewText("projects.canRebuild")});
            summary->setAccessibleName(count);
            leading = summary;
            const QString title = PSM::deleteTitle(store_);
            auto* del = new ui::DangerButton(title, ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                             [this] { askToDelete(); });
            del->setAccessibleName(title);
            del->setEnabled(store_.canDelete());
            del->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << del;
            break;
        }
        case PSM::Footer::deleting: {
            auto* loader = new ui::BarLoader(PSM::runLabel(store_), store_.progress());
            loader->setAccessibleName(PSM::runLabel(store_));
            leading = loader;
            break;
        }
    }
    projReplaceIn(footerSlot_, new ui::BottomActionBar(ui::BottomActionBar::unlimited, false,
                                                       leading, trailing));
}

}  // namespace tovra::kit
