#include "app/kit/features/slim/SlimView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/slim/SlimScreenModel.h"
#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/shared/CloseAppAlert.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/lists/CheckRow.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace P = ui::AppPalette;
namespace SSV = SlimScreen;
using ui::operator""_sym;
using SlimPhase = SlimStore::Phase;
using SlimRow = SlimStore::AppRow;

namespace {

QString slimViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QWidget* slimSlot(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void slimReplace(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a click may still be running inside it), gone later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
}

QWidget* slimCentred(QWidget* content, int maxWidth = 0) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 80);
    if (maxWidth > 0) {
        // A fixed width lets wrapped text take the height it needs.
        content->setFixedWidth(maxWidth);
        if (content->hasHeightForWidth())
            content->setFixedHeight(content->heightForWidth(maxWidth));
    }
    v->addStretch(1);
    v->addWidget(content, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}

QWidget* slimIcon(const QString& path) {
    auto* icon = new AppIconView(path);
    icon->setFixedSize(28, 28);
    return icon;
}

// Rows stacked 2 points apart on a glass panel.
QWidget* slimPanel(const std::vector<QWidget*>& rows) {
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(2);
    for (QWidget* r : rows)
        v->addWidget(r);
    return panel;
}

QWidget* slimLabelInset(QWidget* label, int top) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(4, top, 0, 0);
    l->addWidget(label);
    return box;
}

}  // namespace

SlimView::SlimView(SlimStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("SlimView"));
    setAccessibleName(slimViewText("nav.slim"));
    backdrop_ = new ui::AuroraBackdrop({P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = slimSlot(this);
    contentArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    outer->addWidget(headerSlot_);
    outer->addWidget(contentArea_, 1);
    outer->addWidget(footerArea_);

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] {
        if (SSV::showsRescan(store_))
            store_.scan();
    });
    notice_ = new DoneNotice(this, store_.phase().kind == SlimPhase::done);
    alert_ = new CloseAppAlert(this, [this](bool quit) { store_.answerClosePrompt(quit); });
    connect(&store_, &SlimStore::changed, this, &SlimView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        shownContent_.clear();  // the failure card's words follow the disk-full flag
        refresh();
    });
    refresh();
}

SlimView::~SlimView() = default;

void SlimView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

void SlimView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

ui::CheckRow* SlimView::row(const QString& path) const {
    const auto it = rows_.find(path);
    return it == rows_.end() ? nullptr : it->second;
}

void SlimView::refresh() {
    const auto kind = store_.phase().kind;
    backdrop_->setEnergy(kind == SlimPhase::scanning || kind == SlimPhase::slimming ? 1 : 0);
    rebuildHeader();
    rebuildContent();
    rebuildFooter();
    const auto& prompt = store_.closePrompt();
    alert_->sync(prompt ? std::optional<CloseAppAlert::Texts>(
                              {L::format(QStringLiteral("slim.quitTitle"), prompt->name),
                               slimViewText("slim.quitMessage")})
                        : std::nullopt);
    notice_->setDone(
        kind == SlimPhase::done, SSV::cleanFinish(store_), [this] { return SSV::doneLine(store_); },
        [this] { store_.dismissDone(); });
}

void SlimView::rebuildHeader() {
    const bool shown = store_.phase().kind != SlimPhase::done;
    const auto subtitle = SSV::subtitle(store_);
    const bool rescan = SSV::showsRescan(store_);
    const QString key =
        QString::number(shown) + QString::number(rescan) + subtitle.value_or("\x1f");
    headerSlot_->setVisible(shown);
    if (key == headerKey_)
        return;
    headerKey_ = key;
    QList<QWidget*> actions;
    if (rescan) {
        auto* pill = new ui::GlassPillButton(slimViewText("slim.rescan"), "arrow.clockwise"_sym,
                                             false, [this] { store_.scan(); });
        pill->setAccessibleName(slimViewText("slim.rescan"));
        actions << pill;
    }
    slimReplace(headerSlot_, new ui::StageHeader(slimViewText("nav.slim"), subtitle, actions));
}

QString SlimView::contentKey() const {
    const SSV::Content c = SSV::content(store_);
    QString key = QString::number(int(c));
    switch (c) {
        case SSV::Content::scanning:
            key += SSV::scanningLabel(store_);
            break;
        case SSV::Content::results:
        case SSV::Content::staleResults:
            // The rows' own texts; ticks change in place.
            for (const SlimRow& r : store_.apps())
                key += r.path + u'\x1f' + r.name + QString::number(r.intelBytes) +
                       QString::number(r.running) + r.skipReason.value_or("-");
            break;
        case SSV::Content::failure:
            key += store_.phase().failure;
            break;
        case SSV::Content::done:
            key += QString::number(store_.savedBytes()) + store_.interruption().value_or("-") +
                   QString::number(store_.slimmed().size()) +
                   QString::number(store_.skipped().size());
            break;
        default:
            break;
    }
    return key;
}

void SlimView::rebuildContent() {
    const int phaseKey = SSV::phaseKey(store_.phase());
    if (phaseKey != shownPhaseKey_) {
        shownPhaseKey_ = phaseKey;
        shownContent_.clear();
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        contentSlot_ = slimSlot(holder);
        column->addWidget(contentSlot_);
        list_ = nullptr;
        rows_.clear();
        contentArea_->setPhase(phaseKey, holder);
    }
    const QString key = contentKey();
    if (key != shownContent_) {
        shownContent_ = key;
        list_ = nullptr;
        rows_.clear();
        QWidget* shown = nullptr;
        switch (SSV::content(store_)) {
            case SSV::Content::intro:
                shown = buildIntro();
                break;
            case SSV::Content::scanning: {
                auto* box = new QWidget;
                auto* v = new QVBoxLayout(box);
                v->setContentsMargins(0, 0, 0, 80);
                v->addWidget(
                    tovraLoader(SSV::scanningLabel(store_), ui::LoadingView::Size::regular), 1);
                shown = box;
                break;
            }
            case SSV::Content::results:
                shown = buildResults();
                break;
            case SSV::Content::staleResults:
                shown = new StaleResultsStack(
                    [this] { return store_.resultsAge(); }, slimViewText("slim.expiredDetail"),
                    slimViewText("slim.rescan"), [this] { store_.scan(); }, buildResults());
                break;
            case SSV::Content::empty:
                shown = slimCentred(new ui::EmptyState(
                    slimViewText("slim.emptyTitle"), slimViewText("slim.emptyMessage"),
                    slimViewText("slim.rescan"), [this] { store_.scan(); }));
                break;
            case SSV::Content::done:
                shown = buildDone();
                break;
            case SSV::Content::expired:
                shown = slimCentred(new ui::StaleState(
                    slimViewText("smart.expired"), slimViewText("slim.expiredDetail"),
                    slimViewText("slim.rescan"), [this] { store_.scan(); },
                    new ui::StaleClockMark));
                break;
            case SSV::Content::failure:
                shown = buildFailure();
                break;
        }
        slimReplace(contentSlot_, shown);
    }
    if (list_)
        list_->setEnabled(store_.phase().kind != SlimPhase::slimming);
    for (const auto& [path, r] : rows_) {
        const bool candidate =
            std::any_of(store_.apps().begin(), store_.apps().end(),
                        [&](const SlimRow& a) { return a.path == path && a.canSlim(); });
        if (candidate)
            r->checkbox()->setState(store_.selected().count(path) ? ui::CheckState::on
                                                                  : ui::CheckState::off);
    }
}

QWidget* SlimView::buildIntro() {
    auto* chips = new QWidget;
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new ui::TagChip(slimViewText("slim.fact.silicon"), "cpu"_sym));
    row->addWidget(new ui::TagChip(slimViewText("slim.fact.trash"), "trash"_sym));
    row->addWidget(
        new ui::TagChip(slimViewText("slim.fact.updates"), "arrow.triangle.2.circlepath"_sym));
    row->addStretch(1);
    return new ui::IntroState("scissors"_sym, slimViewText("slim.introTitle"),
                              slimViewText("slim.introDetail"), chips);
}

QWidget* SlimView::buildResults() {
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(16);
    const auto candidates = store_.candidates();
    if (!candidates.empty()) {
        v->addWidget(slimLabelInset(
            new ui::PanelLabel(slimViewText("slim.canSlim"), qint64(candidates.size())), 0));
        std::vector<QWidget*> rows;
        for (const SlimRow& r : candidates) {
            const QString path = r.path;
            auto* row = new ui::CheckRow(
                r.name, SSV::sizeLine(r), SSV::savesText(r.intelBytes), std::nullopt, std::nullopt,
                store_.isSelected(r) ? ui::CheckState::on : ui::CheckState::off, true, false,
                std::nullopt, SSV::candidateChips(r),
                r.running ? std::optional<QString>(slimViewText("slim.runningHelp")) : std::nullopt,
                [this, path] { store_.toggle(path); }, [] {}, slimIcon(path));
            row->setAccessibleName(r.name);
            rows_[path] = row;
            rows.push_back(row);
        }
        v->addWidget(slimPanel(rows));
    }
    const auto left = store_.leftAlone();
    if (!left.empty()) {
        v->addWidget(slimLabelInset(
            new ui::PanelLabel(slimViewText("slim.leftAloneTitle"), qint64(left.size())), 8));
        std::vector<QWidget*> rows;
        for (const SlimRow& r : left) {
            auto* row = new ui::CheckRow(
                r.name,
                r.appBytes ? std::optional<QString>(ui::SizeText::format(*r.appBytes))
                           : std::nullopt,
                QString(), std::nullopt, std::nullopt, ui::CheckState::off, false, false,
                std::nullopt, {SSV::leftAloneChip(r)}, r.note, [] {}, [] {}, slimIcon(r.path));
            row->setAccessibleName(r.name);
            rows_[r.path] = row;
            rows.push_back(row);
        }
        v->addWidget(slimPanel(rows));
    }
    v->addWidget(new ui::NoticeBox(slimViewText("slim.updatesNote"), ui::NoticeBox::Kind::info));
    v->addStretch(1);
    auto* scroll = new ui::AppScrollView(16, column);
    scroll->setAccessibleName(slimViewText("nav.slim"));
    list_ = scroll;
    return scroll;
}

QWidget* SlimView::buildDone() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (!store_.slimmed().empty()) {
        std::vector<ui::ShelfItem> items;
        for (const SlimRow& r : store_.slimmed())
            items.push_back(
                {r.path, AppIconView::image(r.path), r.name, SSV::savesText(r.intelBytes)});
        v->addWidget(new ui::GlassShelf(std::move(items), 6), 0, Qt::AlignHCenter);
    }
    if (store_.interruption()) {
        auto* stopped = new ui::NoticeBox(SSV::stoppedLine(store_), ui::NoticeBox::Kind::warning);
        v->addWidget(new ui::CappedWidth(stopped, 520));
    }
    const auto left = SSV::leftEntries(store_);
    if (!left.isEmpty()) {
        auto* card = new SkippedCard(
            L::format(QStringLiteral("slim.unchanged %lld"), qint64(left.size())), left,
            [](const QString& path) { return abbreviateHomePath(path); },
            QStringLiteral("slim.skipNote"));
        v->addWidget(new ui::CappedWidth(card, 520));
    }
    QList<QWidget*> actions;
    if (!store_.slimmed().empty()) {
        auto* trash = new ui::SecondaryButton(
            slimViewText("uninstall.openTrash"), ui::ButtonSize::large,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///"))); });
        trash->setAccessibleName(slimViewText("uninstall.openTrash"));
        actions << trash;
    }
    auto* done = new ui::SecondaryButton(slimViewText("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { store_.dismissDone(); });
    done->setAccessibleName(slimViewText("smart.doneButton"));
    done->setShortcut(QKeySequence(Qt::Key_Return));
    actions << done;
    return ui::DoneSummary::valueForm(ui::SizeText::format(store_.savedBytes()),
                                      slimViewText("slim.savedWord"), SSV::doneDetail(store_),
                                      content, actions);
}

QWidget* SlimView::buildFailure() {
    const QString code = store_.phase().failure;
    const auto& space = EngineDiskSpace::shared();
    QList<ui::StateCard::Action> actions;
    if (SSV::failureOffersRescan(code))
        actions << ui::StateCard::Action(slimViewText("slim.rescan"), true,
                                         [this] { store_.scan(); });
    auto* card = new ui::StateCard(ui::StateCard::Kind::error, SSV::failureTitle(code, space),
                                   SSV::failureMessage(code, space), actions);
    card->setAccessibleName(SSV::failureTitle(code, space));
    return slimCentred(card, 460);
}

void SlimView::rebuildFooter() {
    const SSV::Footer footer = SSV::footer(store_);
    const auto& phase = store_.phase();
    const QString phaseKey = QString::number(int(phase.kind)) + phase.failure;
    if (phaseKey != shownFooterPhase_) {
        shownFooterPhase_ = phaseKey;
        shownFooter_.clear();
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        footerSlot_ = slimSlot(holder);
        column->addWidget(footerSlot_);
        footerArea_->setPhase(phaseKey, holder);
    }
    QString key = QString::number(int(footer));
    if (footer == SSV::Footer::results)
        key += SSV::slimButtonTitle(store_) + QString::number(store_.selectedBytes()) +
               QString::number(store_.canSlim());
    else if (footer == SSV::Footer::slimming)
        key += SSV::slimmingLabel(store_) + QString::number(store_.progress());
    if (key == shownFooter_)
        return;
    shownFooter_ = key;
    QWidget* shown = nullptr;
    switch (footer) {
        case SSV::Footer::none:
            break;
        case SSV::Footer::idle: {
            auto* looks = new ui::AppLabel(slimViewText("slim.looksIn"), ui::AppFont::body(),
                                           P::textSecondary);
            auto* scan = new ui::ConfirmButton(slimViewText("smart.scan"), false,
                                               ui::ButtonSize::large, [this] { store_.scan(); });
            scan->setAccessibleName(slimViewText("smart.scan"));
            scan->setShortcut(QKeySequence(Qt::Key_Return));
            shown = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, looks, {scan});
            break;
        }
        case SSV::Footer::scanning: {
            auto* stop = new ui::SecondaryButton(slimViewText("smart.stop"), ui::ButtonSize::large,
                                                 [this] { store_.stop(); });
            stop->setAccessibleName(slimViewText("smart.stop"));
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            shown = new ui::BottomActionBar(
                ui::BottomActionBar::unlimited, false,
                new ui::BarLoader(slimViewText("slim.checking"), std::nullopt), {stop});
            break;
        }
        case SSV::Footer::results: {
            auto* summary = new ui::ActionBarSummary(
                L::format(QStringLiteral("slim.apps %lld"), qint64(store_.selectedApps().size())),
                {SSV::savesText(store_.selectedBytes())});
            const QString title = SSV::slimButtonTitle(store_);
            auto* slim = new ui::DangerButton(title, ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                              [this] { askToSlim(); });
            slim->setAccessibleName(title);
            slim->setEnabled(store_.canSlim());
            slim->setShortcut(QKeySequence(Qt::Key_Return));
            shown = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, summary, {slim});
            break;
        }
        case SSV::Footer::slimming:
            shown = new ui::BottomActionBar(
                ui::BottomActionBar::unlimited, false,
                new ui::BarLoader(SSV::slimmingLabel(store_), store_.progress()), {});
            break;
    }
    slimReplace(footerSlot_, shown);
}

void SlimView::askToSlim() {
    if (!store_.canSlim())
        return;
    if (confirm_)
        confirm_->deleteLater();
    confirm_ =
        new ui::AppConfirmDialog(this, SSV::confirmContent(store_), [this] { store_.slim(); });
    confirm_->setPresented(true);
}

bool SlimView::isConfirming() const {
    return confirm_ && confirm_->isPresented();
}

QWidget* SlimView::confirmSheet() const {
    return isConfirming() ? confirm_->sheet() : nullptr;
}

QMessageBox* SlimView::closeAlert() const {
    return alert_->box();
}

}  // namespace tovra::kit
