/*
 * Turns the store's state into widgets, in passes that go through `refresh`. A pass settles the
 * done notice first, then remakes the header, the content and the footer from what the subclass
 * answers at that moment. Only the content is spared: it is made anew when `contentKey` differs
 * from the key last shown, and otherwise touched up by `updateInPlace`. Passes are asked for by
 * the subclass, by a change of the disk space and by a repaint that finds the key out of date.
 */
#include "app/kit/shared/PlanListScreen.h"

#include <QKeySequence>
#include <QPainter>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/Refusal.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;
namespace P = ui::AppPalette;

// Builds only the empty frame. The content comes from pure virtual methods, which cannot be called
// before the subclass is constructed, so the first `refresh` is left to the subclass.
PlanListScreen::PlanListScreen(const Frame& frame, QWidget* parent)
    : QWidget(parent), frame_(frame) {
    setObjectName(frame_.objectName);
    setAccessibleName(frame_.title);
    backdrop_ = new ui::AuroraBackdrop(frame_.tints, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = slot(this);
    phaseArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    // The done summary's shelf and the rows carry effects of their own, which Qt does not draw
    // inside a fading parent.
    phaseArea_->setFadeCover(backdrop_->behind());
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    footerArea_->setFadeCover(backdrop_->behind());  // the bar's buttons cast shadows
    outer->addWidget(headerSlot_);
    outer->addWidget(phaseArea_, 1);
    outer->addWidget(footerArea_);

    placeParts({this, headerSlot_, footerArea_, frame_.rescan, frame_.startsDone});
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        // A real key holds separators and is never empty, so clearing the stored one forces a
        // rebuild even when the phase is the same.
        contentKey_.clear();
        refresh();
    });
}

PlanListScreen::~PlanListScreen() = default;

void PlanListScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
    // Results grow old without a change of the store: a redraw is when they turn stale.
    if (contentKey() != contentKey_)
        QMetaObject::invokeMethod(this, &PlanListScreen::refresh, Qt::QueuedConnection);
}

void PlanListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The backdrop is in no layout, as it lies behind all the others, so its size is set by hand.
    backdrop_->setGeometry(rect());
}

void PlanListScreen::refresh() {
    // Raising the done notice leaves the done state at once, which calls back in here.
    if (refreshing_) {
        // A nested call only leaves a mark: the pass under way finishes and the loop runs another,
        // so several nested calls cost one more pass and widgets are not replaced in the middle of
        // a rebuild.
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

void PlanListScreen::refreshOnce() {
    // Comes first because it can end the done state on the spot; the steps below then read the
    // state that is left.
    doneNotice()->setDone(
        isDone(), doneIsClean(), [this] { return doneLine(); }, [this] { dismissDone(); });
    backdrop_->setEnergy(isBusy() ? 1 : 0);
    rebuildHeader();
    const QString key = contentKey();
    if (key != contentKey_) {
        // Stored before the rebuild, which passes it to the phase switch as the name of the new
        // content.
        contentKey_ = key;
        rebuildContent();
    } else {
        updateInPlace();
    }
    rebuildFooter();
}

// ---- content ---------------------------------------------------------------------------------

QString PlanListScreen::contentKey() const {
    // Phase 1 with content 12 gives "1|12|" and phase 11 with content 2 gives "11|2|"; without the
    // separators both would read "112". The failure code makes one failure following another a
    // change too.
    return QString::number(phaseKey()) + u'|' + QString::number(int(content())) + u'|' +
           failureCode();
}

void PlanListScreen::rebuildContent() {
    // Pointers into the old content go before anything new is built. With the label cleared as
    // well, the next scan label that isn't empty counts as new and gets a loader.
    forgetContent();
    scanSlot_ = nullptr;
    scanLabel_.clear();
    QWidget* w = nullptr;
    switch (content()) {
        case ListContent::intro: {
            const Intro i = intro();
            w = centred(new ui::IntroState(i.symbol, i.title, i.detail));
            break;
        }
        case ListContent::scanning:
            scanSlot_ = slot();
            w = centred(scanSlot_, 80);
            break;
        case ListContent::stale:
            // The results are still built, by the same call as when fresh, and handed to the stale
            // stack.
            w = new StaleResultsStack([this] { return resultsAge(); }, frame_.expiredDetail,
                                      frame_.rescan, [this] { scan(); }, buildResults());
            break;
        case ListContent::results:
            w = buildResults();
            break;
        case ListContent::empty: {
            Empty e = empty();
            w = centred(new ui::EmptyState(e.title, e.message, e.action, std::move(e.does)));
            break;
        }
        case ListContent::done:
            w = buildDone();
            break;
        case ListContent::failed:
            w = buildFailed();
            break;
    }
    auto* area = new QWidget;
    auto* l = new QVBoxLayout(area);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 1);
    phaseArea_->setPhase(contentKey_, area);
    // Fills the new content at once: the scan slot, for one, is still empty here.
    updateInPlace();
}

void PlanListScreen::updateInPlace() {
    if (scanSlot_) {
        const QString label = scanLabel();
        // A loader is replaced only when its text changes, so a tick with the same label leaves
        // the one on show running.
        if (label != scanLabel_) {
            scanLabel_ = label;
            auto* loader = tovraLoader(label, ui::LoadingView::Size::regular);
            loader->setAccessibleName(label);
            replaceIn(scanSlot_, loader);
        }
    }
    // Called in every phase, also when `buildResults` has made nothing, so an override must cope
    // with having no results widgets.
    updateResults();
}

QWidget* PlanListScreen::buildFailed() {
    const Failure f = failure();
    // An expired plan can only be replaced by a new scan, so it gets the stale state, worded from
    // the engine's refusal; other failures show their own title and message on a card.
    if (f.expired) {
        const RefusalCopy copy = refusalCopy(f.refusal, frame_.expiredDetail);
        return centred(new ui::StaleState(
            copy.title, copy.detail, frame_.rescan, [this] { scan(); }, new ui::StaleClockMark));
    }
    auto* card =
        new ui::StateCard(ui::StateCard::Kind::error, f.title, f.message,
                          {ui::StateCard::Action(frame_.rescan, true, [this] { scan(); })});
    return centred(card, 0, int(ui::StageLayout::cardWidth));
}

// ---- footer ----------------------------------------------------------------------------------

QString PlanListScreen::barPhase(int kind, const QString& phase) {
    // The bar fades in when the phase or the kind of bar changes (results turn stale in place).
    return QString::number(kind) + u'|' + phase;
}

// ---- layout ----------------------------------------------------------------------------------

QWidget* PlanListScreen::slot(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

QWidget* PlanListScreen::centred(QWidget* inner, int lift, int maxWidth) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    // The margin is taken from the height that the two equal stretches share, so the middle moves
    // up by half of it: a lift of 80 raises the widget by 40.
    v->setContentsMargins(0, 0, 0, lift);
    v->addStretch(1);
    // An aligned item gets its preferred width but the height for the whole width, which cuts
    // wrapped lines; text that wraps is capped in width instead, or centres itself.
    if (maxWidth > 0)
        v->addWidget(new ui::CappedWidth(inner, maxWidth, true));
    else if (inner->hasHeightForWidth())
        v->addWidget(inner);
    else
        v->addWidget(inner, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}

QString PlanListScreen::text(const char* key) {
    return L::text(QString::fromLatin1(key));
}

}  // namespace tovra::kit
