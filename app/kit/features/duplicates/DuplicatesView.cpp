#include "app/kit/features/duplicates/DuplicatesView.h"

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
#include "app/kit/features/duplicates/DuplicatesFoldersPanel.h"
#include "app/kit/features/duplicates/DuplicatesPhotoList.h"
#include "app/kit/features/duplicates/DuplicatesScreenModel.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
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

namespace DSM = DuplicatesScreenModel;
namespace P = ui::AppPalette;
using DupPhase = DuplicatesStore::Phase::Kind;

namespace {

QString dupViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

void dupReplaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for the user and for assistive technologies, deleted after the
            // event that replaced it has been handled.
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

QWidget* dupSlot(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

// A widget centred in all the room there is, raised by `lift` points above the middle.
QWidget* dupCentred(QWidget* inner, int lift = 0, int maxWidth = 0) {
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

constexpr int kDupPanelTallest = 8000;

// The results panel: as tall as its list while the list is short, no taller than the room when
// it is long (the list then scrolls inside).
class DupResultsPanel final : public ui::SurfaceBox {
  public:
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
            height = 8;
            for (const auto& line : tree->lines()) {
                height += qCeil(ui::CheckGroupList::rowHeight(
                    ui::CheckListStyle::inline_, line.depth, line.node->subtitle.has_value()));
                if (height > kDupPanelTallest)
                    break;
            }
        }
        return {list_->sizeHint().width() + 16, height + 16};
    }

  private:
    QWidget* list_;
};

// A column item at most `width` wide, centred; its height follows its width (wrapped text).
QWidget* dupCentredColumn(QWidget* inner, int width) {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    inner->setMaximumWidth(width);
    h->addStretch(1);
    h->addWidget(inner, 100);
    h->addStretch(1);
    return holder;
}

}  // namespace

DuplicatesView::DuplicatesView(DuplicatesStore& store, std::function<void()> onHistory,
                               QWidget* parent, Thumbnails* thumbnails)
    : QWidget(parent),
      store_(store),
      onHistory_(std::move(onHistory)),
      thumbnails_(thumbnails ? *thumbnails : Thumbnails::shared()) {
    setObjectName(QStringLiteral("DuplicatesView"));
    setAccessibleName(dupViewText("nav.duplicates"));
    backdrop_ = new ui::AuroraBackdrop({P::accentInfo, P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = dupSlot(this);
    phaseArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    outer->addWidget(headerSlot_);
    outer->addWidget(phaseArea_, 1);
    outer->addWidget(footerArea_);

    confirm_ = new ui::AppConfirmDialog(this, ui::ConfirmDialogContent::empty(), [this] {
        // The action pending when the dialog was shown (the dialog closes before this runs).
        const auto action = asked_;
        pending_.reset();
        asked_.reset();
        if (action)
            store_.apply(*action);
    });
    connect(confirm_, &ui::AppConfirmDialog::presentedChanged, this, [this](bool shown) {
        if (!shown)
            pending_.reset();
    });
    doneNotice_ = new DoneNotice(this, store_.phase().kind == DupPhase::done);
    doneNotice_->keepAbove(footerArea_);

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] {
        if (DSM::showsRescan(store_))
            store_.scan();
    });

    connect(&store_, &DuplicatesStore::changed, this, &DuplicatesView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        contentKey_.clear();
        refresh();
    });
    refresh();
}

DuplicatesView::~DuplicatesView() {
    if (foldersPopup_)
        delete foldersPopup_;
}

void DuplicatesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

void DuplicatesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

QWidget* DuplicatesView::footerBar() const {
    return footerSlot_ && footerSlot_->isVisible() && footerSlot_->layout()->count() > 0
               ? footerSlot_->layout()->itemAt(0)->widget()
               : nullptr;
}

bool DuplicatesView::isConfirming() const {
    return confirm_->isPresented();
}

QWidget* DuplicatesView::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

void DuplicatesView::cancelConfirm() {
    confirm_->setPresented(false);
}

void DuplicatesView::ask(DuplicatesStore::Action action) {
    pending_ = action;
    asked_ = action;
    confirm_->setContent(DSM::confirmContent(store_, action));
    confirm_->setPresented(true);
}

void DuplicatesView::refresh() {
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

void DuplicatesView::refreshOnce() {
    doneNotice_->setDone(
        store_.phase().kind == DupPhase::done, DSM::doneIsClean(store_),
        [this] { return DSM::doneLine(store_); }, [this] { store_.dismissDone(); });
    backdrop_->setEnergy(store_.isBusy() ? 1 : 0);
    rebuildHeader();
    const QString key = contentKey();
    if (key != contentKey_) {
        contentKey_ = key;
        rebuildContent();
    } else {
        updateResultsInPlace();
    }
    rebuildFooter();
}

// ---- header ----------------------------------------------------------------------------------

void DuplicatesView::rebuildHeader() {
    const bool done = store_.phase().kind == DupPhase::done;
    const auto subtitle = DSM::subtitle(store_);
    const QString key = QString::number(done) + QString::number(store_.isBusy()) +
                        QString::number(DSM::showsRescan(store_)) + subtitle.value_or(QString()) +
                        u'|' + DSM::foldersTitle(store_) + QString::number(int(store_.kind()));
    if (key == headerKey_)
        return;
    headerKey_ = key;
    if (done) {
        tabs_ = nullptr;
        dupReplaceIn(headerSlot_, nullptr);
        return;
    }
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    QList<QWidget*> actions;
    auto* folders = new ui::GlassPillButton(DSM::foldersTitle(store_), "folder"_sym, true,
                                            [this] { setShowFolders(!foldersPopup_); });
    folders->setAccessibleName(DSM::foldersTitle(store_));
    folders->setEnabled(!store_.isBusy());
    foldersButton_ = folders;
    actions << folders;
    if (DSM::showsRescan(store_)) {
        auto* again =
            new ui::GlassPillButton(dupViewText("duplicates.rescan"), "arrow.clockwise"_sym, false,
                                    [this] { store_.scan(); });
        again->setAccessibleName(dupViewText("duplicates.rescan"));
        actions << again;
    }
    v->addWidget(new ui::StageHeader(dupViewText("nav.duplicates"), subtitle, actions));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    tabs_ = new ui::SegmentedPills(
        {{QVariant(int(DuplicatesStore::Kind::files)), dupViewText("duplicates.tab.files")},
         {QVariant(int(DuplicatesStore::Kind::images)), dupViewText("duplicates.tab.images")}},
        ui::ValueBinding<QVariant>{[this] { return QVariant(int(store_.kind())); },
                                   [this](const QVariant& v) {
                                       const auto kind = DuplicatesStore::Kind(v.toInt());
                                       QMetaObject::invokeMethod(
                                           this, [this, kind] { store_.setKind(kind); },
                                           Qt::QueuedConnection);
                                   }});
    tabs_->setAccessibleName(dupViewText("duplicates.tabs"));
    // The pills share the row equally: the row is as wide as the widest pill, twice.
    int widest = 0;
    for (auto* pill : tabs_->pills())
        widest = std::max(widest, pill->sizeHint().width());
    tabs_->setMinimumWidth(int(tabs_->pills().size()) * (widest + 4) + 8);
    tabs_->setEnabled(!store_.isBusy());
    row->addWidget(tabs_);
    row->addStretch(1);
    v->addLayout(row);
    dupReplaceIn(headerSlot_, block);
}

void DuplicatesView::setShowFolders(bool on) {
    if (!on) {
        if (foldersPopup_)
            foldersPopup_->close();
        return;
    }
    if (foldersPopup_)
        return;
    auto* popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAccessibleName(dupViewText("duplicates.folders"));
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ui::SurfaceBox(ui::Surface::glassy(12), popup);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(new DuplicatesFoldersPanel(store_, [this] {
        // The chooser is modal: the popover closes first so it does not hold the input.
        setShowFolders(false);
        QMetaObject::invokeMethod(
            this, [this] { pickFolder(); }, Qt::QueuedConnection);
    }));
    outer->addWidget(surface);
    popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(width() - popup->width() - 32, 80));
    if (foldersButton_) {
        const QWidget* b = foldersButton_;
        at = b->mapToGlobal(QPoint(b->width() - popup->width(), b->height() + 6));
    }
    popup->move(at);
    foldersPopup_ = popup;
    popup->show();
}

void DuplicatesView::pickFolder() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(store_.home());
    dialog.setLabelText(QFileDialog::Accept, dupViewText("projects.addFolderPrompt"));
    // Several folders can be picked at once in the list view of the dialog.
    for (auto* view : dialog.findChildren<QListView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const QString& folder : dialog.selectedFiles())
        store_.addFolder(QDir::cleanPath(folder));
}

// ---- content ---------------------------------------------------------------------------------

QString DuplicatesView::contentKey() const {
    return QString::number(DSM::phaseKey(store_)) + u'|' +
           QString::number(int(DSM::content(store_))) + u'|' + store_.phase().failure;
}

void DuplicatesView::rebuildContent() {
    groupList_ = nullptr;
    photoList_ = nullptr;
    panel_ = nullptr;
    notes_ = nullptr;
    scanSlot_ = nullptr;
    scanLabel_.clear();
    QWidget* w = nullptr;
    switch (DSM::content(store_)) {
        case DSM::Content::intro: {
            const bool files = store_.kind() == DuplicatesStore::Kind::files;
            w = dupCentred(new ui::IntroState(
                files ? "square.on.square"_sym : "photo.on.rectangle"_sym,
                dupViewText(files ? "duplicates.introTitle" : "duplicates.introTitleImages"),
                dupViewText(files ? "duplicates.introDetail" : "duplicates.introDetailImages")));
            break;
        }
        case DSM::Content::scanning: {
            scanSlot_ = dupSlot();
            w = dupCentred(scanSlot_, 80);
            break;
        }
        case DSM::Content::stale:
            w = new StaleResultsStack(
                [this] { return store_.resultsAge(); }, dupViewText("duplicates.expiredDetail"),
                dupViewText("duplicates.rescan"), [this] { store_.scan(); }, buildResults());
            break;
        case DSM::Content::results:
            w = buildResults();
            break;
        case DSM::Content::empty:
            w = dupCentred(new ui::EmptyState(
                dupViewText("duplicates.emptyTitle"), dupViewText("duplicates.emptyMessage"),
                dupViewText("duplicates.editFolders"), [this] { setShowFolders(true); }));
            break;
        case DSM::Content::done:
            w = buildDone();
            break;
        case DSM::Content::failed:
            w = buildFailed();
            break;
    }
    auto* area = new QWidget;
    auto* l = new QVBoxLayout(area);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 1);
    phaseArea_->setPhase(contentKey_, area);
    updateResultsInPlace();
}

QWidget* DuplicatesView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    QWidget* list = nullptr;
    if (store_.kind() == DuplicatesStore::Kind::images) {
        photoList_ = new DuplicatesPhotoList(
            store_,
            ui::Binding<std::optional<QString>>{
                [this] { return highlight_; },
                [this](std::optional<QString> h) { highlight_ = std::move(h); }},
            [this](const QString& path) { return actionsFor(path.toStdString()); },
            [](const QString& path) { QuickLook::shared().toggle(path); }, thumbnails_);
        list = photoList_;
    } else {
        auto rows = DSM::fileRows(store_);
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
                QMetaObject::invokeMethod(
                    this,
                    [this, id] {
                        const std::string rest = id.mid(2).toStdString();
                        if (id.startsWith(QLatin1String("g#")))
                            store_.toggleGroup(rest);
                        else if (id.startsWith(QLatin1String("m#")))
                            store_.toggle(rest);
                    },
                    Qt::QueuedConnection);
            },
            {}, [this](const ui::CheckNode& node) { return nodeActions(node.id); });
        groupList_->setFill(std::move(rows.fill));
        groupList_->setAccessibleName(dupViewText("duplicates.list"));
        list = groupList_;
    }
    panel_ = new DupResultsPanel(list);
    v->addWidget(panel_, 1);
    notes_ = new ui::AppLabel(QString(), ui::AppFont::body(), P::textSecondary);
    notes_->setWordWrap(true);
    v->addWidget(notes_);
    v->addStretch(0);
    return block;
}

void DuplicatesView::updateResultsInPlace() {
    if (scanSlot_) {
        const QString label = DSM::scanStatus(store_);
        if (label != scanLabel_) {
            scanLabel_ = label;
            auto* loader = tovraLoader(label, ui::LoadingView::Size::regular);
            loader->setAccessibleName(label);
            dupReplaceIn(scanSlot_, loader);
        }
    }
    if (!panel_)
        return;
    if (groupList_) {
        // The texts of the rows come as they are drawn: the fill goes first, so that no row
        // of the new nodes is ever completed from the old store's places.
        auto rows = DSM::fileRows(store_);
        groupList_->setFill(std::move(rows.fill));
        groupList_->setNodes(std::move(rows.nodes));
        panel_->updateGeometry();
    }
    if (photoList_)
        photoList_->refresh();
    // Nothing in the panel answers while a run works on the copies it shows.
    panel_->setEnabled(store_.phase().kind != DupPhase::applying);
    const QString notes = DSM::notes(store_).join(u'\n');
    if (notes_->text() != notes) {
        notes_->setText(notes);
        notes_->setAccessibleName(notes);
    }
}

std::vector<ui::CheckNodeMenuAction> DuplicatesView::actionsFor(const std::string& path) const {
    std::vector<ui::CheckNodeMenuAction> actions;
    for (const auto& entry : DSM::memberMenu(store_, path)) {
        std::function<void()> run;
        const QString p = QString::fromStdString(entry.path);
        switch (entry.does) {
            case DSM::MenuEntry::Does::keep:
                run = [this, path = entry.path] { store_.keep(path); };
                break;
            case DSM::MenuEntry::Does::quickLook:
                run = [p] { QuickLook::shared().toggle(p); };
                break;
            case DSM::MenuEntry::Does::reveal:
                run = [p] { showInFileManager(p); };
                break;
        }
        actions.push_back({entry.title, entry.systemImage, std::move(run)});
    }
    return actions;
}

std::vector<ui::CheckNodeMenuAction> DuplicatesView::nodeActions(const QString& nodeId) const {
    if (!nodeId.startsWith(QLatin1String("g#")))
        return actionsFor(nodeId.mid(2).toStdString());
    std::vector<ui::CheckNodeMenuAction> actions;
    for (const auto& entry : DSM::nodeMenu(store_, nodeId))
        actions.push_back({entry.title, entry.systemImage,
                           [p = QString::fromStdString(entry.path)] { showInFileManager(p); }});
    return actions;
}

QWidget* DuplicatesView::buildDone() {
    const auto f = DSM::doneFigures(store_);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (f.cloneNote) {
        auto* note = new ui::AppLabel(dupViewText("duplicates.cloneNote"), ui::AppFont::caption(),
                                      P::textSecondary);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignHCenter);
        v->addWidget(dupCentredColumn(note, int(ui::StageLayout::noteWidth)));
    }
    if (f.stoppedLine) {
        auto* notice = new ui::NoticeBox(*f.stoppedLine, ui::NoticeBox::Kind::warning);
        notice->setAccessibleName(*f.stoppedLine);
        v->addWidget(dupCentredColumn(notice, int(ui::StageLayout::noteWidth)));
    }
    if (!f.left.isEmpty()) {
        auto* card = new SkippedCard(
            f.leftTitle, f.left,
            [home = store_.home()](const QString& p) { return abbreviateHomePath(p, home); },
            QStringLiteral("duplicates.skipNote"));
        v->addWidget(dupCentredColumn(card, int(ui::StageLayout::noteWidth)));
    }
    QList<QWidget*> actions;
    if (onHistory_) {
        auto* history =
            new ui::SecondaryButton(dupViewText("history.view"), ui::ButtonSize::large, onHistory_);
        history->setAccessibleName(dupViewText("history.view"));
        actions << history;
    }
    auto* done = new ui::SecondaryButton(dupViewText("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { store_.dismissDone(); });
    done->setAccessibleName(dupViewText("smart.doneButton"));
    done->setShortcut(QKeySequence(Qt::Key_Return));
    actions << done;
    return ui::DoneSummary::valueForm(f.value, f.word, f.detail, content, actions);
}

QWidget* DuplicatesView::buildFailed() {
    if (DSM::isExpiryCard(store_))
        return dupCentred(new ui::StaleState(
            dupViewText("smart.expired"), dupViewText("duplicates.expiredDetail"),
            dupViewText("duplicates.rescan"), [this] { store_.scan(); }, new ui::StaleClockMark));
    const auto card = DSM::failureCard(store_, EngineDiskSpace::shared());
    auto* w = new ui::StateCard(
        ui::StateCard::Kind::error, card.title, card.message,
        {ui::StateCard::Action(dupViewText("duplicates.rescan"), true, [this] { store_.scan(); })});
    return dupCentred(w, 0, int(ui::StageLayout::cardWidth));
}

// ---- footer ----------------------------------------------------------------------------------

void DuplicatesView::rebuildFooter() {
    const DSM::Footer kind = DSM::footer(store_);
    DuplicatesStore::SelectionFigures figures;
    const QString phase = QString::number(int(store_.phase().kind)) + store_.phase().failure;
    QString key = QString::number(int(kind)) + u'|' + phase;
    switch (kind) {
        case DSM::Footer::idle:
            key += DSM::looksInLine(store_);
            break;
        case DSM::Footer::results: {
            // One walk of the selection per change feeds every figure of the footer.
            figures = store_.selectionFigures();
            const auto offer = DSM::cloneOffer(store_, figures);
            key += DSM::selectionCount(figures) + ui::SizeText::format(figures.bytes) +
                   QString::number(offer.shown) + QString::number(offer.enabled) +
                   offer.reason.value_or(QString()) + QString::number(figures.canApply);
            break;
        }
        case DSM::Footer::applying:
            key += DSM::runLabel(store_) + QString::number(store_.progress());
            break;
        case DSM::Footer::none:
        case DSM::Footer::scanning:
            break;
    }
    if (key == footerKey_)
        return;
    const bool newPhase = !footerKey_.startsWith(QString::number(int(kind)) + u'|' + phase);
    footerKey_ = key;
    if (newPhase || !footerSlot_) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        footerSlot_ = dupSlot();
        column->addWidget(footerSlot_);
        footerArea_->setPhase(phase, holder);
    }
    QWidget* leading = nullptr;
    QList<QWidget*> trailing;
    switch (kind) {
        case DSM::Footer::none:
            dupReplaceIn(footerSlot_, nullptr);
            return;
        case DSM::Footer::idle: {
            auto* line =
                new ui::AppLabel(DSM::looksInLine(store_), ui::AppFont::body(), P::textSecondary);
            line->setElide(Qt::ElideMiddle);
            line->setAccessibleName(line->text());
            leading = line;
            auto* scan = new ui::ConfirmButton(dupViewText("smart.scan"), false,
                                               ui::ButtonSize::large, [this] { store_.scan(); });
            scan->setAccessibleName(dupViewText("smart.scan"));
            scan->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << scan;
            break;
        }
        case DSM::Footer::scanning: {
            leading = new ui::BarLoader(dupViewText("duplicates.scanning"), std::nullopt);
            auto* stop = new ui::SecondaryButton(dupViewText("smart.stop"), ui::ButtonSize::large,
                                                 [this] { store_.stop(); });
            stop->setAccessibleName(dupViewText("smart.stop"));
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            trailing << stop;
            break;
        }
        case DSM::Footer::results: {
            const QString count = DSM::selectionCount(figures);
            auto* summary = new ui::ActionBarSummary(count, {ui::SizeText::format(figures.bytes)});
            summary->setAccessibleName(count);
            leading = summary;
            const auto offer = DSM::cloneOffer(store_, figures);
            if (offer.shown) {
                auto* keepAll = new ui::SecondaryButton(dupViewText("duplicates.keepAll"),
                                                        ui::ButtonSize::large, [this] {
                                                            if (store_.canClone())
                                                                ask(DuplicatesStore::Action::clone);
                                                        });
                keepAll->setAccessibleName(dupViewText("duplicates.keepAll"));
                keepAll->setEnabled(offer.enabled);
                const QString why = offer.reason.value_or(dupViewText("duplicates.keepAllHelp"));
                keepAll->setToolTip(why);
                keepAll->setAccessibleDescription(why);
                trailing << keepAll;
            }
            auto* trash = new ui::DangerButton(dupViewText("duplicates.moveToTrash"),
                                               ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                               [this] { ask(DuplicatesStore::Action::trash); });
            trash->setAccessibleName(dupViewText("duplicates.moveToTrash"));
            trash->setEnabled(figures.canApply);
            trash->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << trash;
            break;
        }
        case DSM::Footer::applying: {
            auto* loader = new ui::BarLoader(DSM::runLabel(store_), store_.progress());
            loader->setAccessibleName(DSM::runLabel(store_));
            leading = loader;
            break;
        }
    }
    dupReplaceIn(footerSlot_,
                 new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, trailing));
}

}  // namespace tovra::kit
