/*
 * Draws the disk screen from the store's state and turns clicks and shortcuts into store commands.
 * A store change runs refresh, which goes through header, breadcrumbs, body and bar in that order.
 * The header, the breadcrumbs and the body each keep a text key of what they last showed and are
 * built again when it differs, so frequent changes during a scan do not replace buttons under the
 * pointer. The constructor makes the slots and phase switches that these steps fill, so they must
 * exist before the first refresh.
 */
#include "app/kit/features/disk/DiskView.h"

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/OutsideRemovals.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/kit/features/disk/DiskList.h"
#include "app/kit/features/disk/DiskViewParts.h"
#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace disk_view;

DiskView::DiskView(DiskStore& store, std::function<void()> onClean, QWidget* parent)
    : QWidget(parent), store_(store), onClean_(std::move(onClean)), home_(QDir::homePath()) {
    setObjectName(QStringLiteral("DiskView"));
    setAccessibleName(diskText("nav.disk"));
    backdrop_ = new ui::AuroraBackdrop({P::accentInfo, P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = slotWidget(this);
    crumbsSlot_ = slotWidget(this);
    // A change of mode or of the Trash phase fades the new body or bar in. The body's cards and
    // treemap carry graphics effects of their own, which Qt does not draw inside a fading
    // parent: the body fades in from under a picture of the backdrop instead.
    bodyPhase_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    bodyPhase_->setFadeCover(backdrop_->behind());
    barPhase_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    auto* headerBlock = new QVBoxLayout;
    headerBlock->setSpacing(8);
    headerBlock->addWidget(headerSlot_);
    headerBlock->addWidget(crumbsSlot_);
    outer->addLayout(headerBlock);
    outer->addWidget(bodyPhase_, 1);
    outer->addWidget(barPhase_);

    // This content is only a first filling: setConfirm sets it again from the current checks each
    // time the dialog is shown.
    confirm_ = new ui::AppConfirmDialog(this, T::confirmContent(store_, home_),
                                        [this] { store_.moveCheckedToTrash(); });

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] { store_.rescan(); });
    auto* upKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), this);
    connect(upKey, &QShortcut::activated, this, [this] {
        if (store_.mode() == Mode::browse)
            back();
    });
    // The shortcut asks only while browsing, with something checked and no Trash move or result
    // under way. It opens the confirmation and moves nothing by itself.
    auto* trashKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace), this);
    connect(trashKey, &QShortcut::activated, this, [this] {
        if (store_.mode() == Mode::browse && !store_.checkedNodes().empty() &&
            store_.trashPhase() == TrashPhase::idle)
            setConfirm(true);
    });

    // The timer only holds the delay here. refresh starts it when a move ends as done or failed.
    dismiss_.setSingleShot(true);
    dismiss_.setInterval(5000);
    connect(&dismiss_, &QTimer::timeout, this, [this] { store_.dismissTrashResult(); });

    connect(&store_, &DiskStore::changed, this, &DiskView::refresh);
    // Another screen's or the command line's removal changes the disk's figures: what it took
    // leaves the lists.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::figuresChanged, this,
            &DiskView::followRemovals);
    connect(&OutsideRemovals::shared(), &OutsideRemovals::changed, this, &DiskView::followRemovals);
    // The store starts after the connections are made, so that a change it reports meanwhile
    // already reaches refresh.
    store_.start();

    // The permission probe touches the file system: off the main thread.
    QPointer<DiskView> self(this);
    // A static rendering gets its answer at once and starts no background work, so no late answer
    // can change the picture.
    if (ui::AppEnvironment::staticRendering(this)) {
        fullDiskAccess_ = false;
    } else {
        DetachedWork::start([self, home = home_] {
            const bool granted = FullDiskAccess::defaultProbe()();
            (void)home;
            // The answer is queued to the application object's thread, because widgets may be
            // touched only there. The application object receives it since this view may be gone
            // by then.
            QMetaObject::invokeMethod(
                qApp,
                [self, granted] {
                    // The view can be destroyed while the probe runs. The pointer is tested here,
                    // on the thread that deletes widgets, so it cannot go stale between the test
                    // and the use.
                    if (self) {
                        // The body's key holds what the answer changes (the partial notice):
                        // a folder on screen is not built again for an answer that shows
                        // nothing new.
                        self->fullDiskAccess_ = granted;
                        self->refresh();
                    }
                },
                Qt::QueuedConnection);
        });
    }
    refresh();
}

DiskView::~DiskView() = default;

// The colour is resolved at each paint, so a change of look needs no stored brush to be updated.
void DiskView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

void DiskView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The backdrop is in no layout, so its size has to follow the view's by hand.
    backdrop_->setGeometry(rect());
}

DiskList* DiskView::list() const {
    return list_;
}

bool DiskView::isConfirming() const {
    return confirm_->isPresented();
}

void DiskView::setConfirm(bool on) {
    // The confirmation lists what is there now, whatever went since the lists were made.
    if (on)
        store_.forgetGone();
    // This test comes after forgetGone, which may have dropped the last checked item. An empty
    // selection then opens no dialog.
    if (on && store_.checkedNodes().empty())
        return;
    confirm_->setContent(T::confirmContent(store_, home_));
    confirm_->setPresented(on);
}

// forgetGone stands first in the condition so that it runs even with no dialog open. An open
// dialog then gets a fresh list, or closes when nothing checked is left.
void DiskView::followRemovals() {
    if (!store_.forgetGone() || !confirm_->isPresented())
        return;
    if (store_.checkedNodes().empty())
        confirm_->setPresented(false);
    else
        confirm_->setContent(T::confirmContent(store_, home_));
}

// At the folder the browsing started from, going up leaves for the overview; anywhere below it,
// the store moves to the parent.
void DiskView::back() {
    if (store_.root() == store_.base())
        store_.showOverview();
    else
        store_.goUp();
}

void DiskView::setResultDismissDelay(std::chrono::milliseconds delay) {
    dismiss_.setInterval(delay);
    // Only a running wait is started again; starting an idle timer would dismiss a result that is
    // not there.
    if (dismiss_.isActive())
        dismiss_.start();
}

void DiskView::refresh() {
    backdrop_->setEnergy(store_.scanning() || store_.overviewLoading() ? 1 : 0);
    // The wait is touched only when the phase changes. Otherwise each store change during a result
    // would start the five seconds again and the result could stay up indefinitely.
    if (store_.trashPhase() != lastPhase_) {
        lastPhase_ = store_.trashPhase();
        dismiss_.stop();
        if ((lastPhase_ == TrashPhase::done || lastPhase_ == TrashPhase::failed) &&
            !ui::AppEnvironment::staticRendering(this))
            dismiss_.start();
    }
    rebuildHeader();
    rebuildCrumbs();
    const QString key = bodyKey();
    if (key != bodyKey_) {
        bodyKey_ = key;
        rebuildBody();
    }
    // This runs on every refresh, not only after a new body: the browse key leaves out the tree,
    // so changes to it reach the panes here.
    if (store_.mode() == Mode::browse && !store_.scanFailed())
        updateBrowse();
    rebuildBar();
}

// The key joins the mode, the chosen volume's path and each volume's path and free bytes. A volume
// at "/" with 100 bytes free adds "/,100;", so a changed free figure builds a new header and with
// it a new menu.
void DiskView::rebuildHeader() {
    const auto status = T::statusLine(store_);
    // The controls follow the mode and the volumes; a scan's count changes only the line under
    // the title, which is set in place rather than building the header again.
    QString key = QString::number(int(store_.mode()));
    key += store_.volume() ? store_.volume()->path : QString();
    for (const auto& v : store_.volumes())
        key += v.path + u',' + QString::number(v.free) + u';';
    if (key == headerKey_ && header_) {
        header_->setSubtitle(status, false);
        return;
    }
    headerKey_ = key;
    QList<QWidget*> actions;
    if (store_.mode() == Mode::browse) {
        auto* up =
            new ui::GlassIconButton("chevron.up"_sym, diskText("disk.up"), [this] { back(); });
        up->setToolTip(diskText("disk.up"));
        up->setAccessibleName(diskText("disk.up"));
        actions << up;
    }
    const auto& chosen = store_.volume();
    const QString title = chosen ? chosen->name : diskText("disk.volume");
    const QString symbol =
        chosen && !chosen->isInternal ? "externaldrive"_sym : "internaldrive"_sym;
    // The menu's callback outlives this method, so it holds its own copy of the volumes. The copy
    // is replaced with the header when the key changes.
    const auto volumes = store_.volumes();
    auto* picker =
        new ui::GlassPillMenu(title, symbol, diskText("disk.volume"), [this, volumes](QMenu* m) {
            if (volumes.size() <= 1)
                return;
            auto addItem = [this, m](const DiskStore::Volume& v) {
                const QString text =
                    v.name + QStringLiteral(" \u2014 ") +
                    L::format(QStringLiteral("smart.freeOf"), ui::SizeText::format(v.free),
                              ui::SizeText::format(v.total));
                m->addAction(text, this, [this, v] { store_.select(v); });
            };
            m->addSection(diskText("disk.internal"));
            for (const auto& v : volumes)
                if (v.isInternal)
                    addItem(v);
            bool anyExternal = false;
            for (const auto& v : volumes)
                anyExternal = anyExternal || !v.isInternal;
            if (anyExternal) {
                m->addSection(diskText("disk.external"));
                for (const auto& v : volumes)
                    if (!v.isInternal)
                        addItem(v);
            }
        });
    picker->setAccessibleName(diskText("disk.volume"));
    picker->setEnabled(volumes.size() > 1);
    actions << picker;
    auto* rescan = new ui::GlassPillButton(diskText("disk.rescan"), "arrow.clockwise"_sym, false,
                                           [this] { store_.rescan(); });
    rescan->setAccessibleName(diskText("disk.rescan"));
    actions << rescan;
    header_ = new ui::StageHeader(diskText("nav.disk"), status, actions);
    // The old header is hidden now but deleted later, which matters when one of its own buttons
    // set off this rebuild and its click handler is still running.
    diskReplaceIn(headerSlot_, header_);
}

void DiskView::rebuildCrumbs() {
    QString key;
    if (store_.mode() == Mode::browse)
        for (const auto& c : store_.crumbs())
            key += c.path + u'|' + c.title + u';';
    // At the start both keys are empty, so the count check lets the first call through to hide the
    // empty slot. In the overview the slot stays empty and this test keeps passing on to that
    // cheap step.
    if (key == crumbsKey_ && crumbsSlot_->layout()->count() > 0)
        return;
    crumbsKey_ = key;
    if (store_.mode() != Mode::browse) {
        diskReplaceIn(crumbsSlot_, nullptr);
        return;
    }
    auto* row = new QWidget;
    row->setAccessibleName(diskText("disk.breadcrumb"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    const auto crumbs = store_.crumbs();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const bool last = i + 1 == crumbs.size();
        if (i > 0) {
            QFont f = ui::AppFont::caption();
            f.setWeight(QFont::DemiBold);
            auto* chevron = new ui::AppLabel(QStringLiteral("\u203A"), f, P::textTertiary);
            chevron->setAccessibleName(QString());
            h->addWidget(chevron);
        }
        QFont f = ui::AppFont::body();
        if (last)
            f.setWeight(QFont::DemiBold);
        // The path is copied into the click handler, as the list of crumbs ends with this method.
        const QString path = crumbs[i].path;
        auto* b = plainButton(crumbs[i].title, f, last ? P::textPrimary : P::textSecondary,
                              [this, path] { store_.open(path); });
        // The last crumb is the end of the trail, so it is bold and cannot be pressed.
        b->setEnabled(!last);
        h->addWidget(b);
    }
    h->addStretch(1);
    diskReplaceIn(crumbsSlot_, row);
}

QString DiskView::bodyKey() const {
    QString key = QString::number(int(store_.mode()));
    if (store_.mode() == Mode::overview) {
        // An unanswered permission probe counts as granted here, so a later yes leaves the key as
        // it was and only a no builds the overview again.
        key += QString::number(store_.overviewFailed()) +
               QString::number(store_.overviewLoading()) +
               QString::number(store_.overviewPartial()) +
               QString::number(fullDiskAccess_.value_or(true));
        // A row without a size is written as -1, which keeps it apart from a row of 0 bytes.
        for (const auto& r : store_.overview())
            key += r.path + QString::number(r.bytes.value_or(-1)) + QString::number(int(r.state)) +
                   QString::number(r.provisional);
        for (const auto& v : store_.volumes())
            key += v.path + QString::number(v.free);
        key += store_.volume() ? store_.volume()->path : QString();
    } else {
        // While browsing, only a failed scan or the partial notice changes the body's structure.
        // The last part is 1 only for a finished partial scan whose probe answered no; an answer
        // still missing does not equal false.
        key +=
            QString::number(store_.scanFailed()) +
            QString::number(store_.scanPartial() && !store_.scanning() && fullDiskAccess_ == false);
    }
    return key;
}

void DiskView::rebuildBody() {
    // The old widgets are deleted only later, so these pointers would still lead to them. The list
    // key goes too, or a new list could pass for one already drawn.
    list_.clear();
    listKey_.reset();
    treemap_.clear();
    // No mode has been shown at first, so the first call always comes through here and makes the
    // body slot that the end of this method needs.
    if (shownMode_ != store_.mode()) {
        // A new mode is a new phase: it fades in, and an overview coming back draws its ring in
        // afresh.
        shownMode_ = store_.mode();
        ring_.clear();
        bodySlot_ = slotWidget(nullptr);
        bodyPhase_->setPhase(static_cast<int>(store_.mode()), bodySlot_);
    }
    QWidget* w = nullptr;
    // The overview is tested before the failed scan, so a failure while browsing does not replace
    // the overview with the error card.
    if (store_.mode() == Mode::overview) {
        w = buildOverview();
    } else if (store_.scanFailed()) {
        w = ui::centredCard(new ui::StateCard(
            ui::StateCard::Kind::error, diskText("disk.failed"), diskText("disk.failedDetail"),
            {ui::StateCard::Action(diskText("disk.rescan"), true, [this] { store_.rescan(); })}));
    } else {
        w = buildBrowse();
    }
    diskReplaceIn(bodySlot_, w);
}
}  // namespace tovra::kit
