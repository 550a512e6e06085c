/*
 * Draws the Smart Scan screen by comparing what the store says now with what was last shown. Store
 * and disk-space signals, and the timers, lead to refresh(), which handles a phase change first,
 * then picks the content and the footer separately. Each area is rebuilt when its shape changes
 * and otherwise updated in place through guarded pointers to the widgets built last. Buttons, the
 * Escape key and the confirmation call back into the store, whose next change signal brings the
 * result to the screen.
 */
#include "app/kit/features/smartscan/SmartScanView.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/smartscan/SmartScanPanels.h"
#include "app/kit/features/smartscan/SmartScanResults.h"
#include "app/kit/features/smartscan/stage/SmartScanStyleView.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/Refusal.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"

namespace tovra::kit {

namespace SSM = SmartScanScreenModel;
namespace P = ui::AppPalette;
using Kind = SmartScanStore::Phase::Kind;

namespace {

QString word(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// How long, in milliseconds, the finished stage stays up before the results replace it.
constexpr int kRevealMs = 1100;

}  // namespace

// The store is held by reference and must outlive the view. shownPhase_ starts as the store's
// phase, so the first refresh sees no phase change: a view made over finished results shows them
// at once, without the reveal delay.
SmartScanView::SmartScanView(SmartScanStore& store,
                             std::function<void(SmartScanStore::Part)> onReview,
                             std::function<void()> onHistory, std::function<void()> onUpdates,
                             std::function<void()> onPrivacy, QWidget* parent)
    : QWidget(parent),
      store_(store),
      onReview_(std::move(onReview)),
      onHistory_(std::move(onHistory)),
      onUpdates_(std::move(onUpdates)),
      onPrivacy_(std::move(onPrivacy)),
      shownPhase_(store.phase()) {
    setObjectName(QStringLiteral("smartScan.view"));
    setAccessibleName(word("nav.smartScan"));
    // The tint is set at construction: one accent for idle, another for every other phase.
    // phaseChanged() follows the same rule when it replaces the backdrop.
    backdrop_ = new ui::AuroraBackdrop(
        {store_.phase().kind == Kind::idle ? P::accentInfo : P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    contentArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    column->addWidget(contentArea_, 1);
    column->addWidget(footerArea_);

    // Accepting the dialog is what starts the clean. The text given here is a first version;
    // setConfirmClean() renews it.
    confirm_ =
        new ui::AppConfirmDialog(this, SSM::confirmContent(store_), [this] { store_.clean(); });

    // One refresh per frame, however many batches of events arrived in between.
    frame_.setSingleShot(true);
    // 16 ms is about one frame at 60 per second.
    frame_.setInterval(16);
    connect(&frame_, &QTimer::timeout, this, [this] { refresh(); });
    // The estimate depends on the time as well as on events, so the stage is redrawn twice a
    // second even when the engine is silent. refresh() runs this timer during the scanning phase
    // alone.
    clock_.setInterval(500);
    connect(&clock_, &QTimer::timeout, this, [this] { refreshStage(); });
    reveal_.setSingleShot(true);
    reveal_.setInterval(kRevealMs);
    // The end of the delay is no change in the store, so no signal follows it and the refresh has
    // to be asked for here.
    connect(&reveal_, &QTimer::timeout, this, [this] {
        revealed_ = true;
        refresh();
    });

    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] {
        // Escape does nothing here outside a scan or a clean.
        const Kind k = store_.phase().kind;
        if (k == Kind::scanning || k == Kind::cleaning)
            store_.stop();
    });

    connect(&store_, &SmartScanStore::changed, this, &SmartScanView::scheduleRefresh);
    // A disk that fills up or recovers changes the notices, the legend and the failure card
    // without any change in the store.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this,
            &SmartScanView::scheduleRefresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::figuresChanged, this,
            &SmartScanView::scheduleRefresh);
    // Builds the first content and footer. shownContent() and shownFooter() dereference optionals,
    // which are empty until this has run.
    refresh();
}

SmartScanView::~SmartScanView() = default;

void SmartScanView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), P::bgWindow.resolve(this));
}

// A clean run from a terminal or another window since: the disk card reads the record again.
void SmartScanView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    EngineDiskSpace::shared().refresh();
}

void SmartScanView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The backdrop lies outside the layout, so its size has to follow the window by hand.
    backdrop_->setGeometry(rect());
}

// The content is read from the store again each time, since the selection may have changed after
// the dialog was made.
void SmartScanView::setConfirmClean(bool on) {
    confirm_->setContent(SSM::confirmContent(store_));
    confirm_->setPresented(on);
}

bool SmartScanView::isConfirming() const {
    return confirm_->isPresented();
}

QWidget* SmartScanView::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

// A running timer is left alone. Restarting it on each change would push the refresh back for as
// long as changes came less than 16 ms apart.
void SmartScanView::scheduleRefresh() {
    if (!frame_.isActive())
        frame_.start();
}

void SmartScanView::refreshNow() {
    frame_.stop();
    refresh();
}

// Decides whether results are held back and swaps the backdrop; refresh() calls it once per phase
// difference it notices. From scanning to results the reveal waits 1100 ms, while from cleaning
// back to results they show at once.
void SmartScanView::phaseChanged(SmartScanStore::Phase from, SmartScanStore::Phase to) {
    // A finished scan keeps the stage at full progress a moment before the results come in.
    // A scan short enough to start and end between two frames is never seen scanning.
    const bool scanEnded =
        from.kind == Kind::scanning || from.kind == Kind::idle || from.kind == Kind::failed;
    if (scanEnded && to.kind == Kind::results) {
        revealed_ = false;
        reveal_.start();
    } else {
        // Any other change drops a reveal still pending, as when a new scan starts within the
        // delay.
        revealed_ = true;
        reveal_.stop();
    }
    const bool wasIdle = from.kind == Kind::idle;
    const bool isIdle = to.kind == Kind::idle;
    // Scanning to results keeps the same backdrop; entering or leaving idle replaces it. The new
    // one needs its geometry, since no layout gives it one, and an explicit show(), since a child
    // added to a visible parent stays hidden.
    if (wasIdle != isIdle) {
        auto* next = new ui::AuroraBackdrop({isIdle ? P::accentInfo : P::accentConfirm}, 0, this);
        next->setGeometry(rect());
        next->lower();
        next->show();
        backdrop_->deleteLater();
        backdrop_ = next;
    }
}

// Brings the whole screen up to date. It may run at any time: a pending frame is cancelled first,
// because this call covers it.
void SmartScanView::refresh() {
    frame_.stop();
    // This has to come before the content is chosen, because phaseChanged() sets revealed_, which
    // that choice takes in.
    if (!(store_.phase() == shownPhase_)) {
        phaseChanged(shownPhase_, store_.phase());
        shownPhase_ = store_.phase();
    }
    const SSM::Content content = SSM::content(store_, revealed_);
    // The stage's notices and the failure card's wording change the content's shape too.
    QString key = QString::number(int(content));
    // Whatever buildStageLayout() fixes at build time must be in this key, or a change of it would
    // not show. Scanning, not stopped, access unknown and disk not full add 2, 0, 1, 0 and the
    // style's number; the scan's end turns the 2 into a 3 and rebuilds the stage. Unknown access
    // counts as granted, as it does for the notices.
    if (content == SSM::Content::stage)
        key += QString::number(store_.phase().kind) + QString::number(store_.stoppedEarly()) +
               QString::number(store_.fullDiskAccess().value_or(true)) +
               QString::number(EngineDiskSpace::shared().full()) +
               QString::number(int(store_.style()));
    if (content == SSM::Content::failure)
        key += QString::number(EngineDiskSpace::shared().full());
    if (!shownContent_ || key != shownKey_) {
        shownKey_ = key;
        shownContent_ = content;
        // Cleared by hand because a guarded pointer empties itself only when its widget is
        // destroyed, and the outgoing one may still exist. buildContent() then sets the pointer of
        // the new content.
        stage_ = nullptr;
        results_ = nullptr;
        idle_ = nullptr;
        cleaning_ = nullptr;
        // The phase transition plays on a change of phase or reveal, not of a notice.
        const int phaseKey = [&] {
            switch (store_.phase().kind) {
                case Kind::idle:
                    return 0;
                case Kind::scanning:
                    return 2;
                case Kind::results:
                    return 4;
                case Kind::done:
                    return 6;
                case Kind::failed:
                    return 8;
                case Kind::cleaning:
                    return 10;
            }
            return 0;
        }() + (revealed_ ? 1 : 0);
        // A scan started from the keyboard ends with the keyboard on the screen itself, or on
        // the one control there was before the results came, the bar's Delete: it goes to the
        // review instead, where Return opens a part rather than deletes.
        QWidget* focus = QApplication::focusWidget();
        const bool keyboardWaits =
            focus != nullptr && focus->window() == window() &&
            (focus == this || focus->isAncestorOf(this) || footerArea_->isAncestorOf(focus));
        // The focus was read above because replacing widgets can move it. buildContent() runs
        // before setPhase() is entered, so results_ is already set for the check below.
        contentArea_->setPhase(QString::number(phaseKey) + u'|' + key, buildContent(content));
        if (content == SSM::Content::results && results_ && keyboardWaits)
            results_->focusReview();
    } else {
        // Same shape, so the live widget is updated and keeps its state. The done, stale and
        // failure contents have no pointer here and stay as built until the key changes.
        if (results_)
            results_->refresh();
        if (idle_)
            idle_->refresh();
        if (cleaning_)
            cleaning_->refresh();
        refreshStage();
    }
    if (store_.phase().kind == Kind::scanning) {
        // Starting it again on every refresh would restart its 500 ms, and a steady flow of events
        // would keep it from firing.
        if (!clock_.isActive())
            clock_.start();
    } else {
        clock_.stop();
    }

    const SSM::Footer footer = SSM::footer(store_);
    // The footer has its own comparison, so a rebuilt content, such as one with a new notice,
    // leaves the bar and its buttons in place.
    if (shownFooter_ != footer) {
        shownFooter_ = footer;
        bar_ = nullptr;
        footerLoader_ = nullptr;
        footerArea_->setPhase(int(footer), buildFooter(footer));
    } else if (bar_) {
        bar_->refresh();
    }
    // Runs for a new loader as well as a kept one. Scanning and cleaning both use a BarLoader, so
    // the footer decides what moves: the progress while cleaning, the label with the current
    // section while scanning.
    if (auto* loader = qobject_cast<ui::BarLoader*>(footerLoader_.data())) {
        if (footer == SSM::Footer::cleaning) {
            loader->setProgress(store_.cleaningProgress());
        } else {
            loader->setLabel(store_.currentSection().value_or(word("smart.looking")));
        }
    }
}

// Feeds the existing stage new figures without rebuilding it. Does nothing when other content is
// shown, so callers need not check.
void SmartScanView::refreshStage() {
    if (!stage_)
        return;
    const double progress = SSM::estimatedProgress(store_, store_.clock().now());
    stage_->setStage(SSM::stage(store_, progress),
                     SSM::legendItems(store_, onReview_, EngineDiskSpace::shared().full()));
}

// Makes the widget for one content, and for idle, stage, results and cleaning also sets the
// pointer that refresh() uses later. The caller must have cleared the old pointers.
QWidget* SmartScanView::buildContent(SSM::Content content) {
    switch (content) {
        case SSM::Content::idle:
            idle_ = new SmartScanIdle(store_);
            return idle_;
        case SSM::Content::stage:
            return buildStageLayout();
        case SSM::Content::results:
            results_ = new SmartScanResults(store_, onReview_, onUpdates_, onPrivacy_);
            return results_;
        case SSM::Content::cleaning:
            cleaning_ = new SmartScanCleaning(store_);
            return cleaning_;
        case SSM::Content::done:
            return new SmartScanDone(store_, onHistory_);
        case SSM::Content::stale: {
            const RefusalCopy copy = refusalCopy(store_.refusal(), word("clean.expiredDetail"));
            return new ui::StaleState(
                copy.title, copy.detail, word("smart.scanAgain"), [this] { store_.scan(); },
                new ui::StaleClockMark);
        }
        // The card's wording is fixed here, which is why refresh() puts the disk-full flag into
        // this content's key.
        case SSM::Content::failure: {
            auto* box = new QWidget;
            auto* grid = new QGridLayout(box);
            auto* card = new ui::StateCard(
                ui::StateCard::Kind::error, DiskFullCopy::title(word("smart.failed")),
                DiskFullCopy::message(word("smart.failedDetail")),
                {ui::StateCard::Action(word("smart.scanAgain"), false, [this] { store_.scan(); })});
            card->setMaximumWidth(520);
            grid->addWidget(card, 0, 0, Qt::AlignCenter);
            return box;
        }
    }
    return new QWidget;
}

QWidget* SmartScanView::buildStageLayout() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool full = EngineDiskSpace::shared().full();
    // Notices wait until the scan has ended. The access flag is optional, and comparing it with
    // false leaves out the unknown case, so no permission card appears before the engine has
    // answered.
    if (store_.phase().kind == Kind::results &&
        (store_.stoppedEarly() || store_.fullDiskAccess() == false || full)) {
        auto* notices = new QWidget;
        // The 64 is the two side margins of 32, which leaves the cards at most 760 wide.
        notices->setMaximumWidth(760 + 64);
        auto* v = new QVBoxLayout(notices);
        v->setContentsMargins(32, 24, 32, 0);
        v->setSpacing(8);
        if (full)
            v->addWidget(new ui::StateCard(ui::StateCard::Kind::error,
                                           word("engine.diskFull.title"),
                                           word("engine.diskFull.message"), {}));
        if (store_.stoppedEarly())
            v->addWidget(new ui::NoticeBox(word("smart.stopped"), ui::NoticeBox::Kind::info));
        if (store_.fullDiskAccess() == false)
            v->addWidget(new ui::StateCard(
                ui::StateCard::Kind::permission, word("clean.fda"), word("clean.fdaDetail"),
                {ui::StateCard::Action(word("clean.fdaOpen"), false,
                                       [] { FullDiskAccessGuide::shared().open(); })}));
        column->addWidget(notices, 0, Qt::AlignHCenter);
    }
    // Outside scanning the stage is built at full progress, which is what the user sees during the
    // reveal delay.
    const double progress = store_.phase().kind == Kind::scanning
                                ? SSM::estimatedProgress(store_, store_.clock().now())
                                : 1.0;
    stage_ = new SmartScanStyleView(SSM::stage(store_, progress),
                                    SSM::legendItems(store_, onReview_, full));
    stage_->setObjectName(QStringLiteral("smartScan.stage"));
    column->addWidget(stage_, 1);
    return box;
}

// Makes the widget for one footer and sets bar_ or footerLoader_, through which refresh() updates
// it afterwards.
QWidget* SmartScanView::buildFooter(SSM::Footer footer) {
    auto stopButton = [this] {
        auto* stop = new ui::SecondaryButton(word("smart.stop"), ui::ButtonSize::large,
                                             [this] { store_.stop(); });
        stop->setObjectName(QStringLiteral("smartScan.stop"));
        stop->setAccessibleName(word("smart.stop"));
        return stop;
    };
    switch (footer) {
        case SSM::Footer::none: {
            // An empty widget of no height gives the switch something to show while the content
            // takes all the space.
            auto* empty = new QWidget;
            empty->setFixedHeight(0);
            return empty;
        }
        // No progress value is passed, since the scan's bar tells the current section and the
        // stage shows the estimate.
        case SSM::Footer::scanning: {
            auto* loader = new ui::BarLoader(
                store_.currentSection().value_or(word("smart.looking")), std::nullopt);
            footerLoader_ = loader;
            return new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, loader,
                                           {stopButton()});
        }
        case SSM::Footer::results:
            // The bar's button opens the confirmation; nothing is cleaned until that is accepted.
            bar_ = new SmartScanResultsBar(store_, [this] { setConfirmClean(true); });
            return bar_;
        case SSM::Footer::cleaning: {
            auto* loader = new ui::BarLoader(word("smart.cleaning"), store_.cleaningProgress());
            footerLoader_ = loader;
            return new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, loader,
                                           {stopButton()});
        }
    }
    return nullptr;
}

}  // namespace tovra::kit
