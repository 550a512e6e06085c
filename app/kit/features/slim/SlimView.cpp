/*
 * Draws the slim store's state and passes the user's actions back to it. Every changed() signal
 * leads to refresh(), which brings header, content, footer, close-app alert and done notice in
 * line with the store. Header, content and footer are each rebuilt only when a key string made
 * from what they show differs from the last one, so newly shown data must also enter its key.
 * Ticks and the list's enabled state are applied in place instead, through rows_ and list_, which
 * point into the content now on screen. The decisions about what to show come from the SlimScreen
 * functions.
 */
#include "app/kit/features/slim/SlimView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/slim/SlimScreenModel.h"
#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/shared/CloseAppAlert.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/Refusal.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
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

QWidget* slimIcon(const QString& path) {
    auto* icon = new AppIconView(path);
    icon->setFixedSize(28, 28);
    return icon;
}

// Rows stacked 2 points apart on a glass panel.
QWidget* slimPanel(const std::vector<QWidget*>& rows) {
    // The layout belongs to the panel, and adding the rows makes the panel their parent, so the
    // caller receives one parentless widget that owns the rest.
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
    // The caller's top margin adds to the column's spacing of 16: the second heading passes 8 and
    // so sits 24 points below the panel before it, while the first passes 0.
    l->setContentsMargins(4, top, 0, 0);
    l->addWidget(label);
    return box;
}

}  // namespace

SlimView::SlimView(SlimStore& store, QWidget* parent)
    : ui::StageFrame(QStringLiteral("SlimView"), slimViewText("nav.slim"),
                     {.tints = {P::accentConfirm}}, parent),
      store_(store) {
    placeParts({this, addHeaderSlot(), barArea(), slimViewText("slim.rescan"),
                store_.phase().kind == SlimPhase::done});
    // The alert has to exist before the refresh() at the end of the constructor, which calls
    // sync() on it without a check.
    alert_ = new CloseAppAlert(this, [this](bool quit) { store_.answerClosePrompt(quit); });
    connect(&store_, &SlimStore::changed, this, &SlimView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        // contentKey() contains the failure code but not the disk-full flag, so the key alone
        // would look unchanged. An empty string never equals a real key, which starts with a
        // digit, and so forces the rebuild.
        shownContent_.clear();  // the failure card's words follow the disk-full flag
        refresh();
    });
    refresh();
}

SlimView::~SlimView() = default;

bool SlimView::showsRescan() const {
    return SSV::showsRescan(store_);
}
void SlimView::scan() {
    store_.scan();
}
void SlimView::stop() {
    store_.stop();
}
void SlimView::dismissDone() {
    store_.dismissDone();
}
void SlimView::confirmed() {
    // slim() checks the selection and the age again, so results that grew too old while the
    // question was open end in the expired phase instead of a run.
    store_.slim();
}

// Returns null for a path that is not on screen. The pointer is good only until rebuildContent()
// next replaces the list, so callers should look it up again and not keep it.
ui::CheckRow* SlimView::row(const QString& path) const {
    const auto it = rows_.find(path);
    return it == rows_.end() ? nullptr : it->second;
}

void SlimView::refresh() {
    const auto kind = store_.phase().kind;
    // Both kinds of run count as busy, the dry run as well as the apply run.
    setBusy(kind == SlimPhase::scanning || kind == SlimPhase::slimming);
    rebuildHeader();
    rebuildContent();
    rebuildFooter();
    const auto& prompt = store_.closePrompt();
    // The alert is synced on each refresh, and without an open question it gets no texts, so it
    // follows the store both when a question appears and when it is gone.
    alert_->sync(prompt ? std::optional<CloseAppAlert::Texts>(
                              {L::format(QStringLiteral("slim.quitTitle"), prompt->name),
                               slimViewText("slim.quitMessage")})
                        : std::nullopt);
    // This runs in the other phases too, with the first argument false, so the notice also learns
    // when the done phase is over.
    doneNotice()->setDone(
        kind == SlimPhase::done, SSV::cleanFinish(store_), [this] { return SSV::doneLine(store_); },
        [this] { store_.dismissDone(); });
}

void SlimView::rebuildHeader() {
    const bool shown = store_.phase().kind != SlimPhase::done;
    const auto subtitle = SSV::subtitle(store_);
    const bool rescan = SSV::showsRescan(store_);
    // A missing subtitle adds a control character, which keeps it apart from an empty one:
    // "11\x1f" against "11". Without that, a change between the two would go unnoticed.
    if (!takeHeaderKey(QString::number(shown) + QString::number(rescan) +
                       subtitle.value_or("\x1f")))
        return;
    if (!shown) {
        showHeader(nullptr);
        return;
    }
    QList<QWidget*> actions;
    if (rescan)
        actions << rescanPill();
    showHeader(new ui::StageHeader(slimViewText("nav.slim"), subtitle, actions));
}

QString SlimView::contentKey() const {
    const SSV::Content c = SSV::content(store_);
    // The key starts with the content's number, so results (2) that turn stale (3) are rebuilt
    // even though their rows are the same.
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
        // Two failures share one content number, so the code is added to tell a failed scan's card
        // from a failed slimming's.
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
    // A new phase gets a new slot from startPhase(). The pointers into the old one are dropped
    // first, and the content key is cleared so that the step below fills the new slot even if the
    // key happens to be the same.
    if (phaseKey != shownPhaseKey_) {
        shownPhaseKey_ = phaseKey;
        shownContent_.clear();
        list_ = nullptr;
        rows_.clear();
        contentSlot_ = startPhase(contentArea(), phaseKey);
    }
    const QString key = contentKey();
    if (key != shownContent_) {
        shownContent_ = key;
        // Both point into the widget that replaceInSlot() is about to replace. buildResults() sets
        // them again; on the other screens they stay empty, which the code after the switch relies
        // on.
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
                // The 80 points kept free at the bottom move the middle of the loader's area up by
                // 40.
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
                // The age goes in as a function because it grows with the clock, without any
                // changed() from the store. The list underneath comes from the same buildResults()
                // as fresh results, so rows_ is filled here too.
                shown = new StaleResultsStack(
                    [this] { return store_.resultsAge(); }, slimViewText("slim.expiredDetail"),
                    slimViewText("slim.rescan"), [this] { store_.scan(); }, buildResults());
                break;
            case SSV::Content::empty:
                shown = ui::stageCentred(new ui::EmptyState(
                    slimViewText("slim.emptyTitle"), slimViewText("slim.emptyMessage"),
                    slimViewText("slim.rescan"), [this] { store_.scan(); }));
                break;
            case SSV::Content::done:
                shown = buildDone();
                break;
            case SSV::Content::expired: {
                // When the engine refused the plan, its reason is available for the words. When
                // the store itself found the results too old there is no refusal, and the general
                // text is passed along for that case.
                const RefusalCopy copy =
                    refusalCopy(store_.refusal(), slimViewText("slim.expiredDetail"));
                shown = ui::stageCentred(new ui::StaleState(
                    copy.title, copy.detail, slimViewText("slim.rescan"), [this] { store_.scan(); },
                    new ui::StaleClockMark));
                break;
            }
            case SSV::Content::failure:
                shown = buildFailure();
                break;
        }
        ui::replaceInSlot(contentSlot_, shown);
    }
    // The list stays visible during the run but takes no clicks, since the plan has already been
    // written from the ticks.
    if (list_)
        list_->setEnabled(store_.phase().kind != SlimPhase::slimming);
    for (const auto& [path, r] : rows_) {
        // Ticks are not part of contentKey(), so a click only sets checkbox states here and the
        // list is not rebuilt. rows_ also holds the apps left alone, and this test keeps them out
        // because they have nothing to tick.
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
    // The equal stretches before and after the chips keep the group centred.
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
            // The click handler runs long after this function has returned, so it captures its own
            // copy of the path; r belongs to the local vector.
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
    // Either section may be missing: a heading and its panel are added only when there are rows
    // for them.
    const auto left = store_.leftAlone();
    if (!left.empty()) {
        v->addWidget(slimLabelInset(
            new ui::PanelLabel(slimViewText("slim.leftAloneTitle"), qint64(left.size())), 8));
        std::vector<QWidget*> rows;
        for (const SlimRow& r : left) {
            // The same row widget with empty callbacks, so clicking does nothing. It shows the
            // app's whole size where known, no savings, the reason as a chip, and the engine's
            // note in the place where a candidate has its running hint.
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
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    v->addStretch(1);
    auto* scroll = new ui::AppScrollView(16, column);
    scroll->setAccessibleName(slimViewText("nav.slim"));
    // Disabling a widget in Qt also disables its children, so this one pointer is enough for
    // rebuildContent() to block all the rows at once.
    list_ = scroll;
    return scroll;
}

QWidget* SlimView::buildDone() {
    QWidget* shelf = nullptr;
    QList<QWidget*> actions;
    // The shelf and the trash button appear only if at least one app was slimmed. After a run that
    // merely skipped apps, the summary has neither.
    if (!store_.slimmed().empty()) {
        std::vector<ui::ShelfItem> items;
        for (const SlimRow& r : store_.slimmed())
            items.push_back(
                {r.path, AppIconView::image(r.path), r.name, SSV::savesText(r.intelBytes)});
        shelf = new ui::GlassShelf(std::move(items), 6);
        auto* trash = new ui::SecondaryButton(
            slimViewText("uninstall.openTrash"), ui::ButtonSize::large,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///"))); });
        trash->setAccessibleName(slimViewText("uninstall.openTrash"));
        actions << trash;
    }
    // The list is taken once and used for both the heading's count and the entries, so the two
    // always agree.
    const auto left = SSV::leftEntries(store_);
    return doneSummary(
        {.value = ui::SizeText::format(store_.savedBytes()),
         .word = slimViewText("slim.savedWord"),
         .detail = SSV::doneDetail(store_),
         .top = shelf,
         .topAlignment = Qt::AlignHCenter,
         .stoppedLine = store_.interruption() ? std::optional<QString>(SSV::stoppedLine(store_))
                                              : std::nullopt,
         .leftTitle = L::format(QStringLiteral("slim.unchanged %lld"), qint64(left.size())),
         .left = left,
         .shortPath = [](const QString& path) { return abbreviateHomePath(path); },
         .skipNote = QStringLiteral("slim.skipNote"),
         .actions = actions});
}

QWidget* SlimView::buildFailure() {
    const QString code = store_.phase().failure;
    // The title and message depend on this object as well as on the code. The constructor's
    // connection to its changed() signal has the card built again when the disk state changes.
    const auto& space = EngineDiskSpace::shared();
    QList<ui::StateCard::Action> actions;
    // Without this action the card has no button, which is meant for failures that another scan
    // cannot cure.
    if (SSV::failureOffersRescan(code))
        actions << ui::StateCard::Action(slimViewText("slim.rescan"), true,
                                         [this] { store_.scan(); });
    auto* card = new ui::StateCard(ui::StateCard::Kind::error, SSV::failureTitle(code, space),
                                   SSV::failureMessage(code, space), actions);
    card->setAccessibleName(SSV::failureTitle(code, space));
    return ui::stageCentred(card, 460);
}

void SlimView::rebuildFooter() {
    const SSV::Footer footer = SSV::footer(store_);
    const auto& phase = store_.phase();
    // Holds what the bar shows beyond its kind. canSlim() is included because it decides whether
    // the button is enabled. Progress is written with six significant digits, so a move from
    // 0.3333331 to 0.3333332 gives the same text and no rebuild.
    QString details = QString::number(int(footer));
    if (footer == SSV::Footer::results)
        details += SSV::slimButtonTitle(store_) + QString::number(store_.selectedBytes()) +
                   QString::number(store_.canSlim());
    else if (footer == SSV::Footer::slimming)
        details += SSV::slimmingLabel(store_) + QString::number(store_.progress());
    // A new bar fades in with a new phase only: results that go stale lose theirs in place.
    if (!takeFooter(QString::number(int(phase.kind)) + phase.failure, details))
        return;
    switch (footer) {
        case SSV::Footer::none:
            clearFooter();
            break;
        case SSV::Footer::idle:
            showIdleFooter(new ui::AppLabel(slimViewText("slim.looksIn"), ui::AppFont::body(),
                                            P::textSecondary));
            break;
        case SSV::Footer::scanning:
            showScanningFooter(slimViewText("slim.checking"));
            break;
        case SSV::Footer::results:
            // The count, the savings and the button's state all derive from selectedApps(), so
            // they cannot disagree within one bar.
            showResultsFooter(
                L::format(QStringLiteral("slim.apps %lld"), qint64(store_.selectedApps().size())),
                {SSV::savesText(store_.selectedBytes())},
                {deleteButton(SSV::slimButtonTitle(store_), store_.canSlim(),
                              [this] { askToSlim(); })});
            break;
        case SSV::Footer::slimming:
            showRunningFooter(SSV::slimmingLabel(store_), store_.progress());
            break;
    }
}

void SlimView::askToSlim() {
    // Checked again at the click, since the button's enabled state dates from the last time the
    // bar was built.
    if (store_.canSlim())
        askToConfirm(SSV::confirmContent(store_));
}

QMessageBox* SlimView::closeAlert() const {
    return alert_->box();
}

}  // namespace tovra::kit
