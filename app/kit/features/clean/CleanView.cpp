/*
 * Shows the Clean screen as a reflection of the store: its signals and those of the disk space end
 * in refresh(), which compares what is on screen with the current state and rebuilds or updates
 * the parts that differ. The order inside refresh() matters, because switchPhase() may put new,
 * empty slots in place that the summary, content and footer steps then fill. Header, phase areas
 * and content are guarded by keys or remembered values, so a signal that leaves those unchanged
 * keeps their widgets. User actions go the other way, as scan and clean calls on the store.
 */
#include "app/kit/features/clean/CleanView.h"

#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/OutsideRemovals.h"
#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanViewParts.h"
#include "app/kit/features/clean/RollingFigure.h"
#include "app/kit/shared/Refusal.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::kit {

using namespace clean_view;

CleanView::CleanView(CleanStore& store, const QSet<QString>& initiallyExpanded,
                     std::function<void()> onHistory, VolumeFacts volume, QWidget* parent)
    : QWidget(parent), store_(store), onHistory_(std::move(onHistory)), volume_(std::move(volume)) {
    setObjectName(QStringLiteral("CleanView"));
    setAccessibleName(t("nav.clean"));
    // The strings may be category raw values or group ids. The first category found in
    // allCategories order becomes the open one, and the whole set, category names included, goes
    // to the store as expanded groups. An empty set leaves the store's own state untouched.
    if (!initiallyExpanded.isEmpty()) {
        std::optional<Category> open;
        for (Category c : CleanStore::allCategories)
            if (!open && initiallyExpanded.contains(CleanStore::rawValue(c)))
                open = c;
        store_.setOpenCategory(open);
        std::set<std::string> ids;
        for (const QString& s : initiallyExpanded)
            ids.insert(s.toStdString());
        store_.setExpandedGroups(std::move(ids));
    }

    // The backdrop lies outside the layout: lower() keeps it beneath its siblings and
    // resizeEvent() stretches it over the view.
    backdrop_ = new ui::AuroraBackdrop({P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(24);
    headerSlot_ = new QWidget(this);
    new QVBoxLayout(headerSlot_);
    headerSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    phaseArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    // The category tiles carry effects of their own, which Qt does not draw inside a fading
    // parent.
    phaseArea_->setFadeCover(backdrop_->behind());
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    footerArea_->setFadeCover(backdrop_->behind());  // the bar's buttons cast shadows
    outer->addWidget(headerSlot_);
    outer->addWidget(phaseArea_, 1);
    outer->addWidget(footerArea_);

    confirm_ =
        new ui::AppConfirmDialog(this, CSM::confirmContent(store_), [this] { store_.clean(); });

    // Ctrl+R obeys the same condition as the header's scan-again button, results that are not
    // stale, so the key cannot start a second scan while one is running.
    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] {
        if (store_.phase().kind == Kind::results && !CSM::isStale(store_))
            rescan();
    });

    connect(&store_, &CleanStore::changed, this, &CleanView::refresh);
    // The error card reads the engine's disk-full flag.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, &CleanView::refresh);
    // The Trash emptied or files removed elsewhere: what the results offer may not be there.
    connect(&OutsideRemovals::shared(), &OutsideRemovals::changed, this,
            [this] { store_.markOutdated(); });
    // The disk card's free space and last clean, read again after every engine run.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::figuresChanged, this,
            &CleanView::refresh);
    // The signals report only later changes, so the first build has to be asked for here.
    refresh();
}

CleanView::~CleanView() = default;

void CleanView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

// A clean run from a terminal or another window since: the disk card reads the record again.
void CleanView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    EngineDiskSpace::shared().refresh();
}

void CleanView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

bool CleanView::isConfirming() const {
    return confirm_->isPresented();
}

QWidget* CleanView::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

void CleanView::setConfirmClean(bool on) {
    // The content given at construction dates from that moment, so it is computed again from the
    // store before the dialog shows.
    confirm_->setContent(CSM::confirmContent(store_));
    confirm_->setPresented(on);
}

void CleanView::rescan() {
    store_.scan(store_.externalVolume());
}

void CleanView::pickExternalVolume() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QString user = qEnvironmentVariable("USER");
    // The first root that exists wins, from the most specific to the least: with USER=ana that is
    // /run/media/ana, then /media/ana, then /media. If none exists the dialog keeps its default
    // directory.
    for (const QString& root : {QStringLiteral("/run/media/") + user,
                                QStringLiteral("/media/") + user, QStringLiteral("/media")}) {
        if (QDir(root).exists()) {
            dialog.setDirectory(root);
            break;
        }
    }
    dialog.setLabelText(QFileDialog::Accept, t("clean.externalChoose"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    store_.scan(dialog.selectedFiles().first());
}

// Brings the whole screen in line with the store. The content takes one of three paths: a changed
// key, or a content_ that switchPhase() has just cleared, rebuilds it; an unchanged scanning list
// only gets new sizes; anything else is updated in place, which keeps the list and its scroll
// position.
void CleanView::refresh() {
    const bool busy =
        store_.phase().kind == Kind::scanning || store_.phase().kind == Kind::cleaning;
    backdrop_->setEnergy(busy ? 1 : 0);
    switchPhase();
    rebuildHeader();
    rebuildSummary();
    const QString key = contentKey();
    if (key != contentKey_ || !content_) {
        contentKey_ = key;
        rebuildContent();
    } else if (CSM::content(store_) == CSM::Content::scanning) {
        updateLiveSizes();
    } else {
        // The open category is not part of contentKey(), so opening another one swaps only the
        // list inside the panel instead of rebuilding the tree.
        if (panel_ && shownOpen_ != store_.openCategory())
            switchOpenCategory();
        updateTreeInPlace();
    }
    rebuildFooter();
}

// Adds an empty widget with a margin-free layout to the column. replaceIn() relies on that layout
// being there.
static QWidget* slotIn(QVBoxLayout* column, int stretch = 0) {
    auto* slot = new QWidget;
    auto* l = new QVBoxLayout(slot);
    l->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot, stretch);
    return slot;
}

// A new phase step brings a new phase area that fades in (results and cleaning share a step, so
// the clean starts over the results in place); a new phase brings a new bar the same way.
void CleanView::switchPhase() {
    const int step = CSM::phaseStep(store_.phase());
    // shownStep_ starts empty, so the first call always builds an area. The pointers into the old
    // area are dropped here because setPhase() replaces it, and the null content_ makes refresh()
    // rebuild even if the content key happens to be the same.
    if (shownStep_ != step) {
        shownStep_ = step;
        auto* area = new QWidget;
        auto* column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(24);
        summarySlot_ = slotIn(column);
        contentSlot_ = slotIn(column, 1);
        content_ = nullptr;
        rows_.clear();
        groupList_ = nullptr;
        liveSizes_.clear();
        headline_ = nullptr;
        shareSlot_ = nullptr;
        phaseArea_->setPhase(step, area);
    }
    if (shownFooterPhase_ != store_.phase()) {
        shownFooterPhase_ = store_.phase();
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        footerSlot_ = slotIn(column);
        footerKind_.reset();  // a new slot: the bar is built afresh in it
        // The key joins the number of the phase kind and the failure text, so two failures with
        // different texts have different keys.
        footerArea_->setPhase(
            QString::number(static_cast<int>(store_.phase().kind)) + u'|' + store_.phase().failure,
            holder);
    }
}

void CleanView::rebuildHeader() {
    std::optional<QString> subtitle = CSM::baseSubtitle(store_);
    if (subtitle && CSM::isStale(store_))
        subtitle = *subtitle + QStringLiteral(" \u00B7 ") +
                   t(store_.isOutdated() ? "clean.outdated" : "smart.expired");
    const Kind kind = store_.phase().kind;
    // 1 is the menu with the external volume choice, 2 the scan-again button, 0 no action. Stale
    // results fall under 0; the stale and expired contents carry a scan-again action of their own.
    const int action = kind == Kind::idle                               ? 1
                       : kind == Kind::results && !CSM::isStale(store_) ? 2
                                                                        : 0;
    // Every change in the store comes here (a path list's arrival too): the header is made
    // anew only when what it shows changed.
    const QString key = QString::number(action) + u'|' + t("nav.clean") + u'|' +
                        (subtitle ? u'+' + *subtitle : QString());
    // An unset headerKey_ lets the first call through. The plus sign before a subtitle keeps an
    // empty one apart from none: the key then ends in "|+" instead of "|".
    if (headerKey_ && *headerKey_ == key)
        return;
    headerKey_ = key;
    QList<QWidget*> actions;
    if (action == 1) {
        // A still picture shows the glyph alone; it opens nothing.
        if (ui::AppEnvironment::staticRendering(this))
            actions << new ui::GlassIconButton(QStringLiteral("ellipsis"), t("clean.more"), {});
        else
            actions << new ui::GlassMenu(
                QStringLiteral("ellipsis"), t("clean.more"), [this](QMenu* menu) {
                    menu->addAction(t("clean.external"), this, [this] { pickExternalVolume(); });
                });
    } else if (action == 2) {
        auto* again = new ui::GlassPillButton(
            t("smart.scanAgain"), QStringLiteral("arrow.clockwise"), false, [this] { rescan(); });
        again->setAccessibleName(t("smart.scanAgain"));
        actions << again;
    }
    replaceIn(headerSlot_, new ui::StageHeader(t("nav.clean"), subtitle, actions));
}

// Describes the shape of the content, not its figures: sizes and ticks are left out on purpose,
// since a key that changed with them would rebuild the list on every tick. Whatever decides which
// widgets get built has to be in here, or the screen keeps the old ones. For a tree, the last flag
// before the category names goes from 0 to 1 when cleaning starts, which forces one rebuild within
// the same phase area. An unknown disk access counts as granted, so learning that it is granted
// changes nothing.
QString CleanView::contentKey() const {
    QString key = QString::number(static_cast<int>(CSM::content(store_)));
    if (CSM::content(store_) == CSM::Content::tree || CSM::content(store_) == CSM::Content::stale) {
        key += u'|' + QString::number(store_.stoppedEarly()) + QString::number(store_.canUnlock()) +
               QString::number(store_.groups(Category::system).empty()) +
               QString::number(store_.fullDiskAccess().value_or(true)) +
               QString::number(store_.phase().kind == Kind::cleaning);
        for (Category c : store_.visibleCategories())
            key += CleanStore::rawValue(c) + u',';
    }
    // The card's text depends on the disk-full flag, which can change while the error phase stays
    // the same.
    if (CSM::content(store_) == CSM::Content::error)
        key += QString::number(EngineDiskSpace::shared().full());
    if (CSM::content(store_) == CSM::Content::tiles ||
        CSM::content(store_) == CSM::Content::scanning) {
        for (Category c : store_.scanCategories())
            key += CleanStore::rawValue(c);
    }
    return key;
}

// Clears the pointers into the old content first, because replaceIn() deletes those widgets later
// and the builders set only the pointers their own content needs.
void CleanView::rebuildContent() {
    rows_.clear();
    groupList_ = nullptr;
    panel_ = nullptr;
    openList_ = nullptr;
    liveSizes_.clear();
    QWidget* w = nullptr;
    switch (CSM::content(store_)) {
        case CSM::Content::tiles:
            w = new ui::AppScrollView(16, buildTiles());
            break;
        case CSM::Content::scanning:
            w = buildScanningList();
            break;
        case CSM::Content::tree:
            w = new ui::AppScrollView(16, buildTree());
            break;
        case CSM::Content::stale: {
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            const bool outdated = store_.isOutdated();
            // The banner sits outside the scroll view, so it stays in sight while the tree below
            // it scrolls.
            v->addWidget(new ui::StaleResultsBanner(
                t(outdated ? "clean.outdated" : "smart.expired"),
                t(outdated ? "clean.outdatedDetail" : "clean.expiredDetail"), t("smart.scanAgain"),
                QStringLiteral("arrow.clockwise"), [this] { rescan(); }));
            auto* tree = buildTree();
            ui::setStale(tree, true);
            v->addWidget(new ui::AppScrollView(16, tree), 1);
            w = box;
            break;
        }
        case CSM::Content::empty:
            w = new ui::EmptyState(t("smart.nothing"), t("smart.nothingDetail"), std::nullopt, {});
            break;
        case CSM::Content::done:
            w = buildDone();
            break;
        case CSM::Content::expired: {
            const RefusalCopy copy = refusalCopy(store_.refusal(), t("clean.expiredDetail"));
            w = new ui::StaleState(
                copy.title, copy.detail, t("smart.scanAgain"), [this] { rescan(); },
                new ui::StaleClockMark);
            break;
        }
        case CSM::Content::error: {
            const auto text = CSM::errorCard(EngineDiskSpace::shared());
            w = ui::centredCard(new ui::StateCard(
                ui::StateCard::Kind::error, text.title, text.message,
                {ui::StateCard::Action(t("smart.scanAgain"), true, [this] { rescan(); })}));
            break;
        }
    }
    // A null content_ would make the next refresh() build again, so it is set together with the
    // slot's widget.
    content_ = w;
    replaceIn(contentSlot_, w);
}
}  // namespace tovra::kit
