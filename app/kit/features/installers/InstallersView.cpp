#include "app/kit/features/installers/InstallersView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/installers/InstallersScreenModel.h"
#include "app/kit/platform/QuickLook.h"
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
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace ISM = InstallersScreen;
namespace P = ui::AppPalette;
using InstPhase = InstallersStore::Phase::Kind;

namespace {

QString instViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QWidget* instSlot(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

void instReplaceIn(QWidget* slot, QWidget* widget) {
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

// A widget centred in all the room there is, raised by `lift` points above the middle.
QWidget* instCentred(QWidget* inner, int lift = 0, int maxWidth = 0) {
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

// A column item at most `width` wide, centred; its height follows its width (wrapped text).
QWidget* instColumn(QWidget* inner, int width) {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    inner->setMaximumWidth(width);
    h->addStretch(1);
    h->addWidget(inner, 100);
    h->addStretch(1);
    return holder;
}

// The table's panel: as tall as its rows while they are few, no taller than the room when they
// are many (the rows then scroll inside the table).
class InstallersPanel final : public ui::SurfaceBox {
  public:
    explicit InstallersPanel(ui::FileTable* table)
        : ui::SurfaceBox(ui::Surface::glassy(20)), table_(table) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(8, 8, 8, 8);
        v->addWidget(table);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    QSize sizeHint() const override {
        const qreal rows = qreal(std::max<std::size_t>(table_->rows().size(), 1));
        const int height = 48 + int(rows * (ui::FileTable::rowHeight + ui::FileTable::rowGap));
        return {table_->sizeHint().width() + 16, height + 16};
    }

  private:
    ui::FileTable* table_;
};

}  // namespace

InstallersView::InstallersView(InstallersStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("InstallersView"));
    setAccessibleName(instViewText("nav.installers"));
    backdrop_ = new ui::AuroraBackdrop({P::accentInfo}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = instSlot(this);
    phaseArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    outer->addWidget(headerSlot_);
    outer->addWidget(phaseArea_, 1);
    outer->addWidget(footerArea_);

    confirm_ = new ui::AppConfirmDialog(this, ui::ConfirmDialogContent::empty(),
                                        [this] { store_.remove(); });
    doneNotice_ = new DoneNotice(this, store_.phase().kind == InstPhase::done);

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] {
        if (ISM::showsRescan(store_))
            store_.scan();
    });
    connect(&store_, &InstallersStore::changed, this, &InstallersView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        contentKey_.clear();
        refresh();
    });
    refresh();
}

InstallersView::~InstallersView() = default;

void InstallersView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
    // Results grow old without a change of the store: a redraw is when they turn stale.
    if (contentKey() != contentKey_)
        QMetaObject::invokeMethod(this, &InstallersView::refresh, Qt::QueuedConnection);
}

void InstallersView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

void InstallersView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The badge tints are resolved for light or dark when the rows are made.
    if (event->type() == QEvent::PaletteChange && table_)
        table_->setRows(ISM::rows(store_, ui::AppAppearance::isDark(this)));
}

bool InstallersView::isConfirming() const {
    return confirm_->isPresented();
}

void InstallersView::cancelConfirm() {
    confirm_->setPresented(false);
}

QWidget* InstallersView::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

void InstallersView::askToDelete() {
    if (!store_.canDelete())
        return;
    confirm_->setContent(ISM::confirmContent(store_));
    confirm_->setPresented(true);
}

void InstallersView::refresh() {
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

void InstallersView::refreshOnce() {
    doneNotice_->setDone(
        store_.phase().kind == InstPhase::done, ISM::doneIsClean(store_),
        [this] { return ISM::doneLine(store_); }, [this] { store_.dismissDone(); });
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

// ---- header ----------------------------------------------------------------------------------

void InstallersView::rebuildHeader() {
    const bool done = store_.phase().kind == InstPhase::done;
    const auto subtitle = ISM::subtitle(store_);
    const QString key = QString::number(done) + QString::number(ISM::showsRescan(store_)) +
                        subtitle.value_or(QStringLiteral("\x01"));
    if (key == headerKey_)
        return;
    headerKey_ = key;
    if (done) {
        instReplaceIn(headerSlot_, nullptr);
        return;
    }
    QList<QWidget*> actions;
    if (ISM::showsRescan(store_)) {
        auto* again =
            new ui::GlassPillButton(instViewText("installers.rescan"), "arrow.clockwise"_sym, false,
                                    [this] { store_.scan(); });
        again->setAccessibleName(instViewText("installers.rescan"));
        actions << again;
    }
    instReplaceIn(headerSlot_,
                  new ui::StageHeader(instViewText("nav.installers"), subtitle, actions));
}

// ---- content ---------------------------------------------------------------------------------

QString InstallersView::contentKey() const {
    return QString::number(ISM::phaseKey(store_)) + u'|' +
           QString::number(int(ISM::content(store_))) + u'|' + store_.phase().failure;
}

void InstallersView::rebuildContent() {
    table_ = nullptr;
    panel_ = nullptr;
    note_ = nullptr;
    scanSlot_ = nullptr;
    scanLabel_.clear();
    QWidget* w = nullptr;
    switch (ISM::content(store_)) {
        case ISM::Content::intro:
            w = instCentred(new ui::IntroState("arrow.down.app"_sym,
                                               instViewText("installers.introTitle"),
                                               instViewText("installers.introDetail")));
            break;
        case ISM::Content::scanning:
            scanSlot_ = instSlot();
            w = instCentred(scanSlot_, 80);
            break;
        case ISM::Content::stale:
            w = new StaleResultsStack(
                [this] { return store_.resultsAge(); }, instViewText("installers.expiredDetail"),
                instViewText("installers.rescan"), [this] { store_.scan(); }, buildResults());
            break;
        case ISM::Content::results:
            w = buildResults();
            break;
        case ISM::Content::empty:
            w = instCentred(new ui::EmptyState(
                instViewText("installers.emptyTitle"), instViewText("installers.emptyMessage"),
                instViewText("installers.rescan"), [this] { store_.scan(); }));
            break;
        case ISM::Content::done:
            w = buildDone();
            break;
        case ISM::Content::failed:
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
    ui::Binding<std::optional<QString>> highlight{
        [this] { return highlight_; }, [this](std::optional<QString> h) { highlight_ = h; }};
    table_ = new ui::FileTable(
        ISM::rows(store_, ui::AppAppearance::isDark(this)), ISM::headers(), selection, sort,
        highlight, instViewText("installers.selectAll"),
        [](const ui::FileTableRow& row) {
            return std::vector<ui::CheckNodeMenuAction>{
                {instViewText("installers.quickLook"), "eye"_sym,
                 [id = row.id] { QuickLook::shared().toggle(id); }},
                {instViewText("projects.showInFinder"), "folder"_sym,
                 [id = row.id] { showInFileManager(id); }}};
        },
        [](const ui::FileTableRow& row) { QuickLook::shared().toggle(row.id); });
    table_->setAccessibleName(instViewText("nav.installers"));
    panel_ = new InstallersPanel(table_);
    v->addWidget(panel_, 1);
    note_ = new ui::AppLabel(instViewText("installers.recentNote"), ui::AppFont::body(),
                             P::textSecondary);
    note_->setWordWrap(true);
    note_->setAccessibleName(note_->text());
    v->addWidget(note_);
    v->addStretch(0);
    return block;
}

void InstallersView::updateInPlace() {
    if (scanSlot_) {
        const QString label = ISM::scanLabel(store_);
        if (label != scanLabel_) {
            scanLabel_ = label;
            auto* loader = tovraLoader(label, ui::LoadingView::Size::regular);
            loader->setAccessibleName(label);
            instReplaceIn(scanSlot_, loader);
        }
    }
    if (!table_)
        return;
    auto rows = ISM::rows(store_, ui::AppAppearance::isDark(this));
    if (rows != table_->rows()) {
        table_->setRows(std::move(rows));
        panel_->updateGeometry();
    } else {
        table_->refresh();
    }
    // Nothing in the table answers while the run works on the files it shows.
    panel_->setEnabled(store_.phase().kind != InstPhase::deleting);
    note_->setVisible(ISM::showsRecentNote(store_));
}

QWidget* InstallersView::buildDone() {
    const auto f = ISM::doneFigures(store_);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (f.stoppedLine) {
        auto* notice = new ui::NoticeBox(*f.stoppedLine, ui::NoticeBox::Kind::warning);
        notice->setAccessibleName(*f.stoppedLine);
        v->addWidget(instColumn(notice, int(ui::StageLayout::noteWidth)));
    }
    if (!f.left.isEmpty()) {
        auto* card = new SkippedCard(
            f.leftTitle, f.left, [this](const QString& p) { return ISM::shortPath(store_, p); },
            std::nullopt);
        v->addWidget(instColumn(card, int(ui::StageLayout::noteWidth)));
    }
    auto* done = new ui::SecondaryButton(instViewText("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { store_.dismissDone(); });
    done->setAccessibleName(instViewText("smart.doneButton"));
    done->setShortcut(QKeySequence(Qt::Key_Return));
    return ui::DoneSummary::valueForm(f.value, f.word, f.detail, content, {done});
}

QWidget* InstallersView::buildFailed() {
    if (ISM::isExpiryCard(store_))
        return instCentred(new ui::StaleState(
            instViewText("smart.expired"), instViewText("installers.expiredDetail"),
            instViewText("installers.rescan"), [this] { store_.scan(); }, new ui::StaleClockMark));
    const auto card = ISM::failureCard(store_, EngineDiskSpace::shared());
    auto* w = new ui::StateCard(ui::StateCard::Kind::error, card.title, card.message,
                                {ui::StateCard::Action(instViewText("installers.rescan"), true,
                                                       [this] { store_.scan(); })});
    return instCentred(w, 0, int(ui::StageLayout::cardWidth));
}

// ---- footer ----------------------------------------------------------------------------------

void InstallersView::rebuildFooter() {
    const ISM::Footer kind = ISM::footer(store_);
    const QString phase = QString::number(int(store_.phase().kind)) + store_.phase().failure;
    QString key = QString::number(int(kind)) + u'|' + phase;
    switch (kind) {
        case ISM::Footer::results:
            key += ISM::selectionCount(store_) + ISM::deleteTitle(store_) +
                   QString::number(store_.canDelete());
            break;
        case ISM::Footer::deleting:
            key += ISM::runLabel(store_) + QString::number(store_.progress());
            break;
        case ISM::Footer::none:
        case ISM::Footer::idle:
        case ISM::Footer::scanning:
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
        footerSlot_ = instSlot();
        column->addWidget(footerSlot_);
        footerArea_->setPhase(barPhase, holder);
    }
    QWidget* leading = nullptr;
    QList<QWidget*> trailing;
    switch (kind) {
        case ISM::Footer::none:
            instReplaceIn(footerSlot_, nullptr);
            return;
        case ISM::Footer::idle: {
            auto* line = new ui::AppLabel(instViewText("installers.looksIn"), ui::AppFont::body(),
                                          P::textSecondary);
            line->setAccessibleName(line->text());
            leading = line;
            auto* scan = new ui::ConfirmButton(instViewText("smart.scan"), false,
                                               ui::ButtonSize::large, [this] { store_.scan(); });
            scan->setAccessibleName(instViewText("smart.scan"));
            scan->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << scan;
            break;
        }
        case ISM::Footer::scanning: {
            leading = new ui::BarLoader(instViewText("installers.scanning"), std::nullopt);
            auto* stop = new ui::SecondaryButton(instViewText("smart.stop"), ui::ButtonSize::large,
                                                 [this] { store_.stop(); });
            stop->setAccessibleName(instViewText("smart.stop"));
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            trailing << stop;
            break;
        }
        case ISM::Footer::results: {
            const QString count = ISM::selectionCount(store_);
            auto* summary =
                new ui::ActionBarSummary(count, {ui::SizeText::format(store_.selectedBytes())});
            summary->setAccessibleName(count);
            leading = summary;
            const QString title = ISM::deleteTitle(store_);
            auto* del = new ui::DangerButton(title, ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                             [this] { askToDelete(); });
            del->setAccessibleName(title);
            del->setEnabled(store_.canDelete());
            del->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << del;
            break;
        }
        case ISM::Footer::deleting: {
            auto* loader = new ui::BarLoader(ISM::runLabel(store_), store_.progress());
            loader->setAccessibleName(ISM::runLabel(store_));
            leading = loader;
            break;
        }
    }
    instReplaceIn(footerSlot_, new ui::BottomActionBar(ui::BottomActionBar::unlimited, false,
                                                       leading, trailing));
}

}  // namespace tovra::kit
