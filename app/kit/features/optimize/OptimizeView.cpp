/*
 * Draws the store's state as a header, a facts card, a grouped task list and a bottom bar, and
 * sends the user's choices back to the store. The store's changed signal leads to refresh(), which
 * picks the error card or the card-and-list layout and then fills the slots. Keys kept from the
 * last refresh decide what survives: the layout, the list and the bar's phase stay while their
 * keys match, whereas the card and the bar's content are made anew. Row pointers belong to the
 * list now shown and are dropped whenever it is replaced.
 */
#include "app/kit/features/optimize/OptimizeView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/optimize/OptimizeScreenModel.h"
#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/features/optimize/TaskInfoButton.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/lists/TaskRow.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/motion/AppScaleFade.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace P = ui::AppPalette;
namespace OSM = OptimizeScreen;
using ui::operator""_sym;
using TaskPhase = OptimizeStore::Phase;
using Group = OptimizeStore::Group;
using Entry = OptimizeStore::Entry;

namespace {

QString optViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// A group's heading with the same insets for every group.
QWidget* optimizeInset(QWidget* label, bool first) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    // The first heading has 8 above it and later ones 16; with the list's own spacing of 8, a
    // later heading starts 24 below the section before it.
    l->setContentsMargins(12, first ? 8 : 16, 12, 4);
    l->addWidget(label);
    return box;
}

QWidget* optimizeFactLine(const QString& label, const QString& value, bool tabular = false) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* name = new ui::AppLabel(label, ui::AppFont::body(), P::textSecondary, line);
    auto* shown = new ui::AppLabel(
        value, ui::AppFont::withWeight(ui::AppFont::body(), ui::FontWeight::semibold),
        P::textPrimary, line);
    shown->setTabularDigits(tabular);
    shown->setElide(Qt::ElideRight);
    // The value is cut with an ellipsis when the card is too narrow, so the tooltip and the line's
    // accessible name carry it whole.
    shown->setToolTip(value);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->setAccessibleName(label + QStringLiteral(": ") + value);
    h->addWidget(name);
    h->addWidget(shown, 1);
    return line;
}

}  // namespace

OptimizeView::OptimizeView(OptimizeStore& store, MachineFacts machine, QWidget* parent)
    : ui::StageFrame(QStringLiteral("OptimizeView"), optViewText("nav.optimize"),
                     {.tints = {P::accentConfirm, P::accentInfo}, .spacing = 24}, parent),
      store_(store),
      machine_(std::move(machine)) {
    pill_ = new ui::AppScaleFade(new ui::GlassPillButton(optViewText("optimize.checkAgain"),
                                                         "arrow.clockwise"_sym, false,
                                                         [this] { store_.check(); }));
    pill_->content()->setAccessibleName(optViewText("optimize.checkAgain"));
    header_ = new ui::StageHeader(optViewText("nav.optimize"), OSM::headerSubtitle(store_), {pill_},
                                  this);
    setHeader(header_);
    stageMotion_ = new QVariantAnimation(this);
    connect(stageMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Values can also arrive while the animation is stopped, when moveToStage() sets its start
        // and end; only a running animation may fix the bar's height.
        if (stageMotion_->state() == QAbstractAnimation::Running)
            barArea()->setFixedHeight(v.toInt());
    });
    // setFixedHeight() pins both limits, so both are released at the end and the layout sizes the
    // bar by its content again.
    connect(stageMotion_, &QVariantAnimation::finished, this, [this] {
        barArea()->setMinimumHeight(0);
        barArea()->setMaximumHeight(QWIDGETSIZE_MAX);
    });

    auto* checkKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The shortcut stays active while the pill is hidden, so it has to apply the same condition as
    // the pill.
    connect(checkKey, &QShortcut::activated, this, [this] {
        if (OSM::showsCheckAgain(store_.phase()))
            store_.check();
    });
    connect(&store_, &OptimizeStore::changed, this, &OptimizeView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        // -1 equals neither layout key (0 or 1), so refresh() builds the content again even though
        // the phase is the same.
        contentKey_ = -1;  // the error card's words follow the disk-full flag
        refresh();
    });
    // stage_ is still -1 here, so this first fill does not count as a change of stage and moves
    // nothing.
    refresh();
}

OptimizeView::~OptimizeView() = default;

void OptimizeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and start nothing. The idle test keeps a return to the screen from repeating a
    // check that has already begun or ended.
    if (!event->spontaneous() && store_.phase().kind == TaskPhase::idle)
        store_.check();
}

ui::TaskRow* OptimizeView::row(const std::string& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

void OptimizeView::refresh() {
    const auto kind = store_.phase().kind;
    setBusy(kind == TaskPhase::checking || kind == TaskPhase::running);
    const int stage = OSM::stageNumber(store_.phase());
    const bool stageChanged = stage_ >= 0 && stage != stage_;
    stage_ = stage;
    // Read before rebuildBar() swaps the bar's content, because moveToStage() eases from this old
    // height.
    const int barHeightBefore = barArea()->height();
    rebuildHeader(stageChanged);

    // Only two layouts exist: 1 is the error card, 0 is the facts card beside the list, shared by
    // the phases other than failed. Going from checking to running therefore keeps the layout and
    // refills its slots.
    const int key = kind == TaskPhase::failed ? 1 : 0;
    if (key != contentKey_) {
        contentKey_ = key;
        // The slots and rows live in the content that setPhase() replaces below, so the pointers
        // to them go first. The emptied list key can never equal a built one, which makes
        // rebuildList() fill the new slot instead of only updating statuses.
        shownListKey_.clear();
        rows_.clear();
        cardSlot_ = listSlot_ = nullptr;
        QWidget* content = nullptr;
        if (key == 1) {
            content = new QWidget;
            auto* v = new QVBoxLayout(content);
            // With equal stretches above and below, the 80 at the bottom puts the card's centre 40
            // above the middle of the area.
            v->setContentsMargins(0, 0, 0, 80);
            const QString code = store_.phase().failure;
            auto* card = new ui::StateCard(ui::StateCard::Kind::error, OSM::failureTitle(code),
                                           OSM::failureMessage(code), {});
            // A fixed width lets the wrapped message take the height it needs.
            card->setFixedWidth(int(ui::StageLayout::cardWidth));
            // heightForWidth() is not positive for a widget whose height does not depend on its
            // width; the size hint gives the height then.
            card->setFixedHeight(card->heightForWidth(card->width()) > 0
                                     ? card->heightForWidth(card->width())
                                     : card->sizeHint().height());
            v->addStretch(1);
            v->addWidget(card, 0, Qt::AlignHCenter);
            v->addStretch(1);
        } else {
            content = new QWidget;
            auto* h = new QHBoxLayout(content);
            h->setContentsMargins(0, 0, 0, 16);
            h->setSpacing(16);
            cardSlot_ = ui::newStageSlot();
            cardSlot_->setFixedWidth(int(ui::StageLayout::sideCardWidth));
            // The card scrolls in a window too short for it rather than making the screen
            // taller than the window.
            auto* cardScroll = new ui::AppScrollView(0, cardSlot_);
            cardScroll->setFixedWidth(int(ui::StageLayout::sideCardWidth));
            h->addWidget(cardScroll);
            auto* list = new QWidget;
            auto* lv = new QVBoxLayout(list);
            lv->setContentsMargins(12, 12, 12, 12);
            lv->setSpacing(0);
            listSlot_ = ui::newStageSlot(list);
            lv->addWidget(listSlot_);
            // Takes the spare height, so a short list stays at the top of the panel.
            lv->addStretch(1);
            auto* scroll = new ui::AppScrollView(0, list);
            scroll->setAccessibleName(optViewText("nav.optimize"));
            // The panel fills the height with its list scrolling inside it (a panel that
            // fills by a stretch under its content would leave the list no room).
            auto* panel = new ui::AppGlassScrollPanel(scroll, false, 20);
            panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            h->addWidget(panel, 1);
        }
        contentArea()->setPhase(key, content);
    }
    // Both slots are null while the error card is up, so neither the facts card nor the list is
    // built then.
    if (cardSlot_)
        rebuildCard();
    if (listSlot_)
        rebuildList();
    rebuildBar();
    // Comes after rebuildBar(), since the move takes its target height from the bar as just
    // filled.
    if (stageChanged)
        moveToStage(barHeightBefore);
}

// A new stage moves the whole screen on the results moment: the bottom bar's room eases from
// its old height to the new one, so the task panel above grows or shrinks with it instead of
// jumping. Under Reduce Motion the room changes at once (the bar itself fades in); under still
// rendering, or off screen, nothing moves.
void OptimizeView::moveToStage(int barHeightBefore) {
    // Stopping a move halfway emits no finished signal, so the height limits are released here as
    // well. Without this, an interrupted move followed by one of the early returns below would
    // leave the bar stuck at an in-between height.
    stageMotion_->stop();
    barArea()->setMinimumHeight(0);
    barArea()->setMaximumHeight(QWIDGETSIZE_MAX);
    if (ui::AppEnvironment::staticRendering(this) || ui::AppAppearance::reduceMotion() ||
        !isVisible())
        return;
    ui::AppMotion::animation(ui::AppMotion::Moment::scanResults).applyTo(stageMotion_);
    stageMotion_->setStartValue(barHeightBefore);
    // An area without a layout hints at a height of -1, which the lower bound turns into 0.
    stageMotion_->setEndValue(std::max(barArea()->sizeHint().height(), 0));
    // Holds the bar at its old height before the first step, so the new content does not show at
    // full height for a moment.
    barArea()->setFixedHeight(barHeightBefore);
    stageMotion_->start();
}

void OptimizeView::rebuildHeader(bool stageChanged) {
    header_->setSubtitle(OSM::headerSubtitle(store_), stageChanged);
    // The pill comes and goes with the stage, on the stage's own moment.
    pill_->setShown(OSM::showsCheckAgain(store_.phase()),
                    stageChanged ? ui::AppMotion::animation(ui::AppMotion::Moment::scanResults)
                                 : ui::AppAnimation{});
}

// Builds the whole card again on each refresh that has a card slot, and swaps it in at the end.
// Machine facts are optional: a missing one leaves out its line rather than showing an empty
// value.
void OptimizeView::rebuildCard() {
    auto* card = new ui::SurfaceBox(ui::Surface::glassy(20));
    card->setAccessibleName(optViewText("optimize.system"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(16);
    v->addWidget(new ui::PanelLabel(optViewText("optimize.system"), std::nullopt));
    if (machine_.model) {
        auto* model = new ui::AppLabel(*machine_.model, ui::AppFont::cardTitle(), P::textPrimary);
        model->setWordWrap(true);
        v->addWidget(model);
    }
    auto* facts = new QWidget;
    auto* fv = new QVBoxLayout(facts);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(10);
    if (machine_.processor)
        fv->addWidget(optimizeFactLine(optViewText("optimize.processor"), *machine_.processor));
    if (machine_.systemVersion)
        fv->addWidget(
            optimizeFactLine(optViewText("optimize.systemVersion"), *machine_.systemVersion));
    // Memory has two sources. Until the store has system information, the plain total from the
    // machine facts stands beside a loading caption; afterwards a meter takes the place of both,
    // and the uptime line joins it.
    if (const auto& info = store_.system()) {
        const OSM::Meter memory = OSM::memoryMeter(*info);
        fv->addWidget(new ui::MeterRow(optViewText("optimize.memory"), memory.value,
                                       memory.fraction, memory.tint));
        // The disk meter can be absent even when the system information is there, and its row is
        // then left out.
        if (const auto disk = OSM::diskMeter(*info))
            fv->addWidget(new ui::MeterRow(optViewText("optimize.disk"), disk->value,
                                           disk->fraction, disk->tint));
        fv->addWidget(
            optimizeFactLine(optViewText("optimize.uptime"), OSM::uptimeText(info->uptime), true));
    } else {
        if (machine_.memory)
            fv->addWidget(optimizeFactLine(optViewText("optimize.memory"),
                                           ui::SizeText::format(*machine_.memory)));
        fv->addWidget(new ui::LoadingView(optViewText("optimize.checkingCaption"),
                                          ui::LoadingView::Size::small));
    }
    v->addWidget(facts);
    if (store_.diagnosis().empty()) {
        // An empty diagnosis is worded by phase: while idle or checking the answer is still to
        // come, and later the emptiness is itself the answer.
        const auto kind = store_.phase().kind;
        auto* caption = new ui::AppLabel(kind == TaskPhase::idle || kind == TaskPhase::checking
                                             ? optViewText("optimize.diagLooking")
                                             : optViewText("optimize.diagNone"),
                                         ui::AppFont::body(), P::textTertiary);
        caption->setWordWrap(true);
        v->addWidget(caption);
    }
    for (const auto& line : store_.diagnosis()) {
        auto* box = new ui::NoticeBox(OSM::diagnosisText(line), line.healthy()
                                                                    ? ui::NoticeBox::Kind::success
                                                                    : ui::NoticeBox::Kind::warning);
        // The box shows the screen's wording of the line; the tooltip keeps the line's own text
        // within reach.
        box->setToolTip(QString::fromStdString(line.text));
        v->addWidget(box);
    }
    ui::replaceInSlot(cardSlot_, card);
}

// What the list shows, apart from the rows' statuses: the list is built again only when this
// changes, so a running pass moves its marks without rebuilding the rows.
QString OptimizeView::listKey() const {
    // The phase and the protected mark belong in the key because buildRow() fixes both in a row's
    // button and menu. Left out, a row could still offer to protect a task during a run, or offer
    // the choice already made. showFine_ is here because it swaps rows for chips.
    QStringList parts{QString::number(showFine_), QString::number(int(store_.phase().kind))};
    for (const Entry& e : store_.tasks()) {
        parts << QString::fromStdString(e.id) << OSM::taskTitle(e) << OSM::subtitle(store_, e)
              << QString::number(OSM::dimmed(store_, e)) << QString::number(int(e.group()))
              << QString::number(store_.protectedIds().count(e.id));
        for (const auto& chip : OSM::chips(store_, e))
            parts << chip.text << QString::number(int(chip.kind));
    }
    // The separator keeps neighbouring fields apart: joined without it, "ab" and "c" would give
    // the same key as "a" and "bc", and a real change could go unnoticed.
    return parts.join(QChar(0x1f));
}

void OptimizeView::rebuildList() {
    const QString key = listKey();
    if (key == shownListKey_) {
        // Statuses are not part of the key, so they are set on the existing rows here. Tasks shown
        // as chips or as plain lines have no row and are passed over.
        for (const Entry& e : store_.tasks())
            if (ui::TaskRow* r = row(e.id))
                r->setStatus(OSM::status(store_, e));
        return;
    }
    shownListKey_ = key;
    // Has to come before the sections are built, because buildRow() fills the map again as it
    // goes; clearing it later would lose the new rows.
    rows_.clear();
    auto* list = new QWidget;
    list->setAccessibleName(optViewText("nav.optimize"));
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (store_.tasks().empty()) {
        v->addWidget(optimizeInset(new ui::PanelLabel(optViewText("optimize.checkingList"),
                                                      qint64(OptimizeStore::catalog().size())),
                                   true));
        // Until the store has tasks, the catalog's ids stand in, so the list has its rows from the
        // start. Their click handler does nothing, and they stay out of rows_, so row() returns
        // null for them. The marks are fixed: cache_refresh shows as running and the others as
        // waiting.
        for (const std::string& id : OptimizeStore::catalog()) {
            auto* r = new ui::TaskRow(
                OptimizeTaskText::title(id), std::nullopt,
                id == "cache_refresh" ? ui::TaskStatus::running() : ui::TaskStatus::waiting(), {},
                false, [] {});
            v->addWidget(r);
        }
    } else {
        const auto groups = store_.groups();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            // The index does double duty: 0 gives the first heading its smaller top inset, and
            // each later section has a higher place in the staggered appearance.
            QWidget* section = buildSection(groups[i], i == 0);
            ui::StaggeredAppear::attach(section, int(i), 12);
            v->addWidget(section);
        }
    }
    ui::replaceInSlot(listSlot_, list);
}

// Builds one group in one of three forms: full rows, a heading that folds its rows into chips, or
// single lines of text. Only the full rows are made by buildRow(), so only they can be toggled,
// protected or found through row().
QWidget* OptimizeView::buildSection(Group group, bool first) {
    auto* section = new QWidget;
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    const QString title =
        OSM::composedText(QStringLiteral("optimize.group."), OptimizeStore::rawValue(group));
    section->setAccessibleName(title);
    const auto entries = store_.tasks(group);
    const auto count = qint64(entries.size());
    switch (group) {
        case Group::recommended:
        case Group::attention:
        case Group::notRun:
            v->addWidget(optimizeInset(new ui::PanelLabel(title, count), first));
            for (const Entry& e : entries)
                v->addWidget(buildRow(e));
            break;
        case Group::fine: {
            // Flipping showFine_ changes the list key, so the refresh() that follows builds the
            // list again with rows in place of chips, or the reverse. The store is not involved.
            auto* disclosure = new ui::PanelDisclosure(title, count, showFine_, [this] {
                showFine_ = !showFine_;
                refresh();
            });
            v->addWidget(optimizeInset(disclosure, first));
            if (showFine_) {
                for (const Entry& e : entries)
                    v->addWidget(buildRow(e));
            } else {
                // Folded, the group still names its tasks: each becomes a chip with a checkmark,
                // and its short text moves to the tooltip.
                auto* chips = new QWidget;
                auto* wrap = new ui::WrapLayout(8, chips);
                wrap->setContentsMargins(12, 0, 12, 0);
                for (const Entry& e : entries) {
                    auto* chip = new ui::TagChip(OSM::taskTitle(e), "checkmark"_sym);
                    chip->setToolTip(OSM::shortText(e));
                    wrap->addWidget(chip);
                }
                v->addWidget(chips);
            }
            break;
        }
        case Group::unavailable:
            // Passing no count leaves the number out of this heading, unlike those of the other
            // groups.
            v->addWidget(optimizeInset(new ui::PanelLabel(title, std::nullopt), first));
            for (const Entry& e : entries) {
                const QString whole =
                    OSM::taskTitle(e) + QStringLiteral(" \u00b7 ") + OSM::subtitle(store_, e);
                auto* line = new ui::AppLabel(whole, ui::AppFont::body(), P::textTertiary);
                line->setElide(Qt::ElideRight);
                line->setContentsMargins(12, 0, 12, 4);
                // The line may be cut: its tooltip and its name hold all of it.
                const QString detail = OSM::detailText(e);
                line->setToolTip(detail.isEmpty() ? whole
                                                  : whole + QStringLiteral("\n\n") + detail);
                line->setAccessibleName(whole);
                v->addWidget(line);
            }
            break;
    }
    return section;
}

QWidget* OptimizeView::buildRow(const Entry& e) {
    // Copied because the callbacks below run long after this call, when the entry behind the
    // reference may be gone.
    const std::string id = e.id;
    const bool isProtected = store_.protectedIds().count(id) > 0;
    // Protection cannot be changed during a run; the info button and the context menu both follow
    // this one value.
    const bool canProtect = store_.phase().kind != TaskPhase::running;
    // The action sets the opposite of the state the row was built with, not of the state at the
    // time of the click, so it does what its label says. For a row built unprotected, the label
    // offers never to run the task and the call passes true.
    auto protect = [this, id, isProtected] { store_.setProtected(id, !isProtected); };
    auto* info = new TaskInfoButton(OSM::taskTitle(e), OSM::detailText(e), OSM::notes(store_, e),
                                    isProtected, canProtect, protect);
    auto* r = new ui::TaskRow(
        OSM::taskTitle(e), OSM::subtitle(store_, e), OSM::status(store_, e), OSM::chips(store_, e),
        OSM::dimmed(store_, e), [this, id] { store_.toggle(id); }, info);
    r->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(r, &QWidget::customContextMenuRequested, r,
            [r, isProtected, canProtect, protect](const QPoint& at) {
                QMenu menu(r);
                QAction* action = menu.addAction(TaskInfoButton::protectTitle(isProtected));
                action->setEnabled(canProtect);
                // exec() returns null when the menu is dismissed, which matches no action. The
                // chosen action is queued so that it runs after this handler and its menu are
                // done, since a change of protection can replace the list that holds this row.
                // With the row as context, the call is dropped if the row is deleted first.
                if (menu.exec(r->mapToGlobal(at)) == action)
                    QMetaObject::invokeMethod(r, protect, Qt::QueuedConnection);
            });
    rows_[id] = r;
    return r;
}

void OptimizeView::rebuildBar() {
    const OSM::Bar bar = OSM::bottomBar(store_);
    const QString key = QString::number(int(bar));
    // A new kind of bar starts a phase with a slot of its own; within a kind only the slot's
    // content changes, so progress updates during a run do not start the phase again. barKey_
    // begins empty and a number's text never is, so the first call always sets barSlot_.
    if (key != barKey_) {
        barKey_ = key;
        barSlot_ = startPhase(barArea(), key);
    }
    QWidget* shown = nullptr;
    switch (bar) {
        case OSM::Bar::none:
            break;
        case OSM::Bar::checking:
            shown = new ui::BarLoader(optViewText("optimize.checking"), std::nullopt);
            break;
        case OSM::Bar::running: {
            // Null when no task is current; the loader then shows the general running text with
            // the same progress.
            const Entry* current = store_.currentTask();
            shown = new ui::BarLoader(
                current ? OSM::taskTitle(*current) : optViewText("optimize.running"),
                store_.progress());
            break;
        }
        case OSM::Bar::done: {
            auto* line = new ui::AppLabel(OSM::doneLine(store_.resultCounts()), ui::AppFont::body(),
                                          P::textSecondary);
            line->setAlignment(Qt::AlignCenter);
            line->setContentsMargins(0, 12, 0, 24);
            shown = line;
            break;
        }
        case OSM::Bar::actions: {
            const auto n = qint64(store_.checked().size());
            auto* leading = new QWidget;
            auto* h = new QHBoxLayout(leading);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            // The count appears here and on the run button, while the estimate needs at least one
            // ticked task. With 3 ticked, both say 3 and the estimate follows; with 0, the
            // estimate is an empty string.
            h->addWidget(new ui::ActionBarSummary(
                L::format(QStringLiteral("optimize.tasks %lld"), n),
                {n > 0 ? OSM::estimateText(store_.checkedEstimate()) : QString()}));
            // Warns only when it affects this pick: administrator rights are unavailable and at
            // least one ticked task would be skipped for it. The chip counts those tasks, not the
            // whole pick.
            if (!store_.adminAvailable() && store_.checkedAdminSkipped() > 0) {
                auto* chip = new ui::StatusChip(
                    L::format(QStringLiteral("optimize.adminSkipped %lld"),
                              qint64(store_.checkedAdminSkipped())),
                    ui::StatusChip::Kind::warning, "lock.fill"_sym, ui::StatusChip::Style::tinted);
                chip->setToolTip(optViewText("optimize.note.adminLater"));
                h->addWidget(chip);
            }
            auto* runButton =
                new ui::ConfirmButton(L::format(QStringLiteral("optimize.run %lld"), n), false,
                                      ui::ButtonSize::large, [this] { store_.run(); });
            // Whether a run may start is the store's decision, not worked out here from the number
            // of ticked tasks.
            runButton->setEnabled(store_.canRun());
            runButton->setShortcut(QKeySequence(Qt::Key_Return));
            shown = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading,
                                            {runButton});
            break;
        }
    }
    ui::replaceInSlot(barSlot_, shown);
}

}  // namespace tovra::kit
