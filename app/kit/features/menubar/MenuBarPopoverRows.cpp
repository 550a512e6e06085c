/*
 * Builds the widgets of the menu bar popover and the menu behind its more button. The builders run
 * before there is anything to show: they keep pointers to the changing parts in members, with
 * empty texts, placeholders and hidden marks, so that later updates touch those parts and never
 * the layout code. Clicks take one of three paths: a tile stores a choice in the settings and
 * calls refresh(), a retry goes to the store, and the battery, Trash and settings entries hand a
 * TovraLink to open(). The header hangs more_ on its button, so that menu must exist before
 * buildHeader() runs.
 */
#include "app/kit/features/menubar/MenuBarPopoverParts.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/features/battery/BatteryConf.h"
#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarPopoverParts.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuScanCard.h"
#include "app/kit/features/menubar/MenuSeverity.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/charts/SignalRows.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace menu_popover;

namespace {

// The header's more button: the ellipsis in the secondary text colour of the current look (the
// theme's own picture of it is drawn for light backgrounds and all but vanishes on dark ones),
// opening its menu from a circle.
class MoreButton : public QToolButton {
  public:
    // A fixed square keeps the header's height the same whatever the style would ask for.
    // InstantPopup opens the menu on press, so the button needs no click handler of its own.
    MoreButton() {
        setFixedSize(28, 28);
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::ArrowCursor);
        ui::AppFocusRing::setRadius(this, ui::AppFocusRing::capsule);
    }

  protected:
    // Draws the whole button without calling the base class, so neither the style's frame nor its
    // menu arrow appears. The colour is resolved at each paint, so a change of look needs a
    // repaint and no stored state.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A plain button dims while held.
        p.setOpacity(isDown() ? 0.6 : 1.0);
        const qreal side = ui::AppSymbols::sideForPointSize(13);
        ui::AppSymbols::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                              QStringLiteral("ellipsis"), P::textSecondary.resolve(this));
    }
    // Keeps the corners of the square from opening the menu. In the 28 by 28 button the point (1,
    // 1) lies about 18 from the centre at (14, 14), beyond the radius of 14, so a press there does
    // nothing.
    bool hitButton(const QPoint& pos) const override {
        return ui::AppShape::circle(QRectF(rect())).contains(pos);
    }
};

}  // namespace

QWidget* MenuBarPopover::buildHeader() {
    auto* row = new QWidget;
    row->setFixedWidth(contentWidth);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(label(QStringLiteral("Tovra"), 13, FontWeight::bold, P::textPrimary));
    // Takes all the spare width, which holds everything added after it against the right edge.
    h->addStretch(1);
    // In the header's free space, so that coming and going it moves nothing else.
    notLive_ = new ui::PlainButton(Qt::Horizontal, [this] { retry(); });
    notLive_->face()->setSpacing(3);
    notLiveIcon_ = new ui::SymbolView(QStringLiteral("arrow.clockwise"), 10, P::textSecondary);
    notLive_->addToFace(notLiveIcon_, 0, Qt::AlignVCenter);
    notLiveText_ =
        label(L::text(QStringLiteral("menu.notLive")), 12, FontWeight::semibold, P::textSecondary);
    notLive_->addToFace(notLiveText_, 0, Qt::AlignVCenter);
    // The face shows the state alone; the spoken name adds what a press does.
    notLive_->setAccessibleName(L::text(QStringLiteral("menu.notLive")) + QStringLiteral(", ") +
                                L::text(QStringLiteral("menu.retry")));
    notLive_->hide();
    h->addWidget(notLive_);
    badge_ = new QWidget;
    auto* b = new QHBoxLayout(badge_);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(5);
    b->addWidget(dot_ = new Dot(P::accentConfirm));
    badgeText_ =
        new AppLabel(QString(), ui::AppFont::system(12, FontWeight::semibold), P::textSecondary);
    // Digits of equal width keep the badge from shifting as its number changes.
    badgeText_->setTabularDigits(true);
    b->addWidget(badgeText_);
    badge_->hide();
    h->addWidget(badge_);
    auto* more = new MoreButton;
    // setMenu() does not take ownership: more_ stays the popover's to keep alive while the button
    // can open it.
    more->setMenu(more_);
    more->setAccessibleName(L::text(QStringLiteral("menu.more")));
    h->addWidget(more);
    return row;
}

QWidget* MenuBarPopover::buildTiles() {
    auto* grid = new QWidget;
    grid->setFixedWidth(contentWidth);
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);
    // The 8 taken off is the grid's spacing and must change with it. A content width of 300 would
    // give (300 - 8) / 2 = 146, and 146 + 8 + 146 fills the row; an odd width leaves one pixel
    // over.
    const int tileWidth = (contentWidth - 8) / 2;
    // Names bound by reference, so each assignment below fills the member array itself. The order
    // of the names is the order in tiles_, and with it the place in the grid.
    auto& [cpu, memory, disk, network] = tiles_;
    cpu = new ui::MetricTile(L::text(QStringLiteral("health.cpu")), HealthFormat::percent({}), {},
                             ui::ChartMath::ClosedRange{0, 100}, 60, MeterLevel::fine, true,
                             std::nullopt, [this] { pick(QStringLiteral("cpu")); });
    memory = new ui::MetricTile(L::text(QStringLiteral("health.memory")), HealthFormat::percent({}),
                                {}, ui::ChartMath::ClosedRange{0, 100}, 60, MeterLevel::fine, false,
                                std::nullopt, [this] { pick(QStringLiteral("memory")); });
    // The one tile without a click handler: it offers no graph to pick, and pick() is never called
    // for it.
    disk =
        new ui::MetricTile(L::text(QStringLiteral("menu.tile.diskFree")), QStringLiteral("\u2014"),
                           QString(), MeterLevel::fine, false, std::nullopt, nullptr);
    network = new ui::MetricTile(L::text(QStringLiteral("health.network")), QString(), QString(),
                                 MeterLevel::fine, false, std::nullopt,
                                 [this] { pick(QStringLiteral("network")); });
    // Fills row by row: index 1 (memory) goes to row 0, column 1, and index 2 (disk) to row 1,
    // column 0.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setFixedWidth(tileWidth);
        g->addWidget(tiles_[i], int(i / 2), int(i % 2));
    }
    return grid;
}

void MenuBarPopover::retry() {
    store_.retry();
    // The store says nothing while it still holds a reading; the mark shows the retry at once.
    refresh();
}

// Remembers the graph and, except for the network, uses the same word as the order of the process
// list. Picking memory and then network leaves the graph on network and the stored order on
// memory. Settings are written before refresh() so that the redraw can read the new choice.
void MenuBarPopover::pick(const QString& graph) {
    settings_.setValue(graphKey, graph);
    if (graph != QLatin1String("network"))
        settings_.setValue(topSortKey, graph);
    refresh();
}

QWidget* MenuBarPopover::buildTopList() {
    auto* box = new QWidget;
    box->setFixedWidth(contentWidth);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->addWidget(label(L::text(QStringLiteral("menu.usingMost")), 12, FontWeight::semibold,
                           P::textSecondary));
    title->addStretch(1);
    title->addWidget(topOrder_ = label(L::text(QStringLiteral("health.cpu")), 12,
                                       FontWeight::semibold, P::textSecondary));
    v->addLayout(title);
    v->addSpacing(2);
    // A fixed set of slots: a process that overtakes another changes the slot's words, not
    // the list.
    for (auto& slot : top_) {
        slot = new ui::IconValueRow(std::nullopt, QStringLiteral("gearshape"), QString(), QString(),
                                    std::nullopt);
        // With this policy Qt builds the context menu from the row's own actions, so adding an
        // action to the row is enough. The action is the row's child and goes with it.
        slot->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* show = new QAction(L::text(QStringLiteral("menu.verdict.showApps")), slot);
        connect(show, &QAction::triggered, this, &MenuBarPopover::showApps);
        slot->addAction(show);
        // A Tab stop, so that its menu opens by the keyboard too (the menu key, Shift+F10).
        slot->setFocusPolicy(Qt::TabFocus);
        ui::AppFocusRing::setRadius(slot, 8);
        // The row's events pass through this object's eventFilter() before the row handles them.
        slot->installEventFilter(this);
        v->addWidget(slot);
    }
    return box;
}

QWidget* MenuBarPopover::buildMachineLine() {
    auto* line = new QWidget;
    line->setFixedWidth(contentWidth);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    batteryBox_ = new QWidget;
    auto* b = new QHBoxLayout(batteryBox_);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(3);
    bolt_ = new ui::SymbolView(QStringLiteral("bolt.fill"), 9, P::textSecondary);
    bolt_->setAccessibleName(QStringLiteral("charging"));
    b->addWidget(bolt_);
    b->addWidget(battery_ = label(QString(), 12, FontWeight::medium, P::textSecondary));
    h->addWidget(batteryBox_);
    h->addWidget(policy_ = label(QString(), 12, FontWeight::medium, P::textSecondary), 0);
    // Between the policy and its button only when the button is there; the Trash's own space
    // comes after its text.
    chargeSpace_ = new QWidget;
    chargeSpace_->setMinimumWidth(6);
    // Shares the spare width about equally with the stretch before the Trash button, as both have
    // a factor of 1. While it is hidden the layout gives it nothing, and the stretch takes all the
    // rest.
    chargeSpace_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    h->addWidget(chargeSpace_, 1);
    charge_ = new ui::PlainButton(Qt::Horizontal, [this] { open(TovraLink::batteryChargeFull()); });
    charge_->addToFace(label(L::text(QStringLiteral("battery.chargeFull")), 12,
                             FontWeight::semibold, P::textSecondary));
    charge_->setAccessibleName(L::text(QStringLiteral("battery.chargeFull")));
    h->addWidget(charge_);
    h->addWidget(lineDot_ =
                     label(QStringLiteral("\u00b7"), 12, FontWeight::medium, P::textSecondary));
    h->addWidget(trash_ = label(QString(), 12, FontWeight::medium, P::textSecondary));
    h->addStretch(1);
    empty_ = new ui::PlainButton(Qt::Horizontal, [this] { open(TovraLink::clean()); });
    empty_->addToFace(
        label(L::text(QStringLiteral("menu.empty")), 12, FontWeight::semibold, P::textSecondary));
    empty_->setAccessibleName(L::text(QStringLiteral("menu.empty")));
    h->addWidget(empty_);
    // Every part holds a one-line height, so that parts coming and going leave it alone.
    line->setFixedHeight(std::max(
        {line->sizeHint().height(), charge_->sizeHint().height(), empty_->sizeHint().height()}));
    return line;
}

// Stands in for the readings when there are none. The height is a minimum, so a long reason wraps
// within the content width and makes the box taller instead of being cut.
QWidget* MenuBarPopover::buildFailedNotice() {
    auto* box = new QWidget;
    box->setFixedWidth(contentWidth);
    box->setMinimumHeight(80);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(8);
    v->setAlignment(Qt::AlignCenter);
    auto* title = new AppLabel(L::text(QStringLiteral("health.failed")), ui::AppFont::caption(),
                               P::textSecondary);
    title->setAlignment(Qt::AlignHCenter);
    v->addWidget(title);
    failedReason_ = new AppLabel(QString(), ui::AppFont::caption(), P::textTertiary);
    failedReason_->setWordWrap(true);
    failedReason_->setAlignment(Qt::AlignHCenter);
    v->addWidget(failedReason_);
    // Calls the store directly, without the refresh() that the header's retry() adds for the case
    // where a reading is still held.
    v->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("menu.retry")),
                                         ui::ButtonSize::regular, [this] { store_.retry(); }),
                 0, Qt::AlignHCenter);
    return box;
}

// Clears the menu first, so that a second call lists the entries anew and not twice. The about and
// quit callbacks are tested when chosen, because calling an empty std::function throws.
void MenuBarPopover::buildMoreMenu() {
    more_->clear();
    more_->addAction(L::text(QStringLiteral("menu.about")), this, [this] {
        if (about_)
            about_();
    });
    more_->addAction(L::text(QStringLiteral("menu.feedback")), this, [] {
        QDesktopServices::openUrl(TovraLink::feedback(QCoreApplication::applicationVersion()));
    });
    more_->addSeparator();
    QMenu* texts = more_->addMenu(L::text(QStringLiteral("menu.text")));
    // An action group is exclusive by default: ticking one choice unticks the one before.
    auto* group = new QActionGroup(texts);
    for (MenuBarText choice : allMenuBarTexts) {
        QAction* a = texts->addAction(MenuBarReading::title(choice));
        a->setCheckable(true);
        a->setActionGroup(group);
        connect(a, &QAction::triggered, this, [this, choice] { model_.setChoice(choice); });
    }
    // Ticks are set as the submenu opens, since the choice can also change elsewhere. Actions are
    // matched to choices by index, so this submenu may hold nothing but the entries added above,
    // in the order of allMenuBarTexts; a separator would shift the ticks. setChecked() does not
    // emit triggered, so setting a tick does not call setChoice().
    connect(texts, &QMenu::aboutToShow, this, [this, texts] {
        const auto actions = texts->actions();
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setChecked(allMenuBarTexts[i] == model_.choice());
    });
    QMenu* show = more_->addMenu(L::text(QStringLiteral("menu.show")));
    // Each key serves twice, as the name of the setting and as the key of the entry's text.
    for (const char* key : {showTopKey, showSpaceKey}) {
        QAction* a = show->addAction(L::text(QString::fromLatin1(key)));
        a->setCheckable(true);
        // A setting never stored counts as on. The action is the connection's context, so the
        // connection ends when the action is deleted.
        connect(show, &QMenu::aboutToShow, a,
                [this, a, key] { a->setChecked(settings_.value(key, true).toBool()); });
        // Unlike triggered, toggled also fires when code changes the tick. With nothing stored,
        // the first opening turns the entry from off to on, which saves true and refreshes.
        connect(a, &QAction::toggled, this, [this, key](bool on) {
            settings_.setValue(key, on);
            refresh();
        });
    }
    QAction* settings = more_->addAction(L::text(QStringLiteral("menu.settings")), this, [this] {
        open(TovraLink::screen(TovraScreen::settings));
    });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    more_->addSeparator();
    QAction* quit = more_->addAction(L::text(QStringLiteral("menu.quitShort")), this, [this] {
        if (quit_)
            quit_();
    });
    quit->setShortcut(QKeySequence::Quit);
}

}  // namespace tovra::kit
