/*
 * Turns the health store's state into a screen of four stacked slots: header, stale notice,
 * content and footer bar. Each changed signal from the store runs refresh, which reduces the state
 * to one phase key; each slot compares what it would show with what it last showed and is rebuilt
 * only on a difference. The content area fills a scrolled page in two steps, an empty column first
 * and then panels and cards that later readings update in place. Show, hide and window visibility
 * flow the other way and tell the stores when to watch.
 */
#include "app/kit/features/health/HealthView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/kit/features/health/HealthCardView.h"
#include "app/kit/features/health/HealthCards.h"
#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/health/ProcessPanels.h"
#include "app/kit/features/health/SensorsPanel.h"
#include "app/kit/features/health/VerdictPanel.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/PaintBands.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

namespace HV = ui::AppPalette;
using ui::operator""_sym;
using Tab = HealthStore::Tab;

namespace {
// A page the scroll view sizes by its minimum height, never by a height-for-width guess that
// can squeeze the cards below their own minimum.
class HealthPage : public QWidget {
  public:
    bool hasHeightForWidth() const override { return false; }
};

// A scroll view around a column that is rebuilt in place, so it keeps its scroll position.
QWidget* healthScroll(QPointer<QWidget>& page) {
    // The caller gets two handles: the scroll view, to put on screen, and the column inside it
    // through page, to be filled and refilled later. page is a QPointer, so it turns null once the
    // column is deleted.
    auto* column = new HealthPage;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    page = column;
    return new ui::AppScrollView(16, column);
}
}  // namespace

HealthView::HealthView(HealthStore& store, SensorsStore* sensors, std::function<void()> onClean,
                       QWidget* parent)
    : QWidget(parent),
      store_(store),
      sensors_(sensors),
      onClean_(std::move(onClean)),
      lastTab_(store.tab()) {
    // Set before anything else so that a test can replace it right after construction; the
    // footer's button looks it up at each click rather than keeping a copy.
    openActivityMonitor = &MenuVerdict::openActivityMonitor;
    setObjectName(QStringLiteral("HealthView"));
    setAccessibleName(L::text("nav.health"));
    // The tint already follows a reading the store may hold from an earlier visit to the screen;
    // rebuildFooter renews it on each refresh.
    backdrop_ = new ui::AuroraBackdrop({scoreTint(store_.snapshot()), HV::chart4}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = ui::newStageSlot(this);
    staleSlot_ = ui::newStageSlot(this);
    content_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footer_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    outer->addWidget(headerSlot_);
    outer->addWidget(staleSlot_);
    outer->addWidget(content_, 1);
    outer->addWidget(footer_);

    retryKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(retryKey_, &QShortcut::activated, this, [this] {
        // The key acts only where a retry is on offer, on the error card or under the stale
        // notice. Elsewhere it does nothing, because retry stops the running watch and starts
        // another.
        if (phaseKey(store_, sensors_ != nullptr) == 2 || store_.stale())
            store_.retry();
    });
    connect(&store_, &HealthStore::changed, this, &HealthView::refresh);
    // Comes last, since it fills the slots and switches created above. lastTab_ already equals the
    // store's tab, so this first pass leaves the sensors alone; showEvent starts them if their tab
    // is selected.
    refresh();
}

HealthView::~HealthView() {
    // The store outlives the view, and ending the watch below can emit changed (a waiting phase
    // turns idle). Without this disconnect first, refresh would run on a view being torn down.
    disconnect(&store_, nullptr, this, nullptr);
    if (QWindow* handle = window()->windowHandle())
        disconnect(handle, nullptr, this, nullptr);
    // Leaving the screen ends its watches even when the view goes without being hidden first.
    if (!ui::AppEnvironment::staticRendering(this)) {
        store_.setScreenVisible(false);
        if (sensors_)
            sensors_->stop();
    }
}

int HealthView::phaseKey(const HealthStore& store, bool hasSensors) {
    // Failure decides the phase only while there is no reading; idle and waiting both read as
    // loading. After a reading a failed watch keeps the selected tab on screen and is told by the
    // stale notice instead.
    if (!store.snapshot())
        return store.phase().kind == HealthStore::Phase::Kind::failed ? 2 : 0;
    if (store.tab() == Tab::processes)
        return 3;
    // With the sensors tab selected but no sensors store, the result falls through to the
    // overview, so key 4 also promises rebuildContent a non-null sensors_.
    if (store.tab() == Tab::sensors && hasSensors)
        return 4;
    return 1;
}

std::optional<QString> HealthView::hardwareLine(const std::optional<StatusSnapshot>& s) {
    if (!s || !s->hardware)
        return std::nullopt;
    QStringList parts;
    // The memory as the memory card writes the same reading, not the tool's own words for it.
    std::optional<std::string> memory = s->hardware->totalRAM;
    // A missing or zero total keeps the tool's own wording, so the line still names the memory
    // when the memory reading has no usable figure.
    if (s->memory && s->memory->total.value_or(0) > 0)
        memory = HealthFormat::memory(*s->memory->total).toStdString();
    // Missing and empty parts are skipped, so no separator stands alone: with a model and an OS
    // version only, the line is "model · version". With no part left the result is absent, not an
    // empty string.
    for (const auto& v :
         {s->hardware->model, s->hardware->cpuModel, memory, s->hardware->osVersion})
        if (v && !v->empty())
            parts << QString::fromStdString(*v);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00b7 "));
}

ui::ColorPair HealthView::scoreTint(const std::optional<StatusSnapshot>& s) {
    // Without a score the tint is the same colour as the backdrop's second one, so the backdrop
    // shows a single hue until a score arrives.
    if (!s || !s->healthScore)
        return HV::chart4;
    return VerdictPanel::levelColor(healthLevel(*s->healthScore));
}

QString HealthView::staleMessage(const HealthStore& store) {
    // A watch that ended without an error after readings leaves the phase live, and a failure may
    // carry a blank message; both get the general text that the readings ended.
    if (store.phase().kind == HealthStore::Phase::Kind::failed &&
        !store.phase().message.trimmed().isEmpty())
        return store.phase().message;
    return L::text("feed.ended");
}

void HealthView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only what is being redrawn, in bands that keep the fill on this thread.
    const QColor fill = HV::bgWindow.resolve(this);
    const QList<QRect> bands = ui::PaintBands::of(event->region(), devicePixelRatioF());
    // With no bands to draw, the whole exposed rectangle is filled, so the background is painted
    // either way.
    if (bands.isEmpty())
        p.fillRect(event->rect(), fill);
    for (const QRect& band : bands)
        p.fillRect(band, fill);
}

void HealthView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
    // The overview's columns follow the width of the content column.
    gridWidth_ = std::max(0, content_->width() - 32);
    // Cards move only when the column count changes, so dragging the window edge within one range
    // costs no relayout of the grid here. Key 1 also means that a reading exists, which placeCards
    // relies on.
    if (shownKey_ == 1 && grid_ && columnCount(gridWidth_) != shownColumns_)
        placeCards();
}

void HealthView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when the window is minimised or restored;
    // windowVisibilityChanged answers for those. A static rendering must not start any watch.
    if (event->spontaneous() || ui::AppEnvironment::staticRendering(this))
        return;
    watchWindow();
    store_.setScreenVisible(true);
    syncSensors();
}

void HealthView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || ui::AppEnvironment::staticRendering(this))
        return;
    store_.setScreenVisible(false);
    if (sensors_)
        sensors_->stop();
}

void HealthView::syncSensors() {
    // Called on show and on a tab change while visible. The sensors store runs only for its own
    // tab, so leaving that tab stops it even though the screen stays up.
    if (!sensors_)
        return;
    if (store_.tab() == Tab::sensors)
        sensors_->start();
    else
        sensors_->stop();
}

void HealthView::watchWindow() {
    // One connection for the life of the view: showEvent comes here at each show, and a second
    // connection would run the check twice. If the native window does not exist yet the flag stays
    // false and the next show tries again.
    if (watchingWindow_)
        return;
    QWindow* handle = window()->windowHandle();
    if (!handle)
        return;
    watchingWindow_ = true;
    connect(handle, &QWindow::visibilityChanged, this, &HealthView::windowVisibilityChanged);
}

// A titled window of the app that is shown and not minimised counts as visible.
void HealthView::windowVisibilityChanged() {
    bool visible = false;
    // Looks through all top-level windows, not just the one that sent the signal: minimising the
    // main window while a titled dialog is still open keeps the watch running. Frameless windows,
    // such as popovers without a title bar, do not count.
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        const bool titled = (w->type() == Qt::Window || w->type() == Qt::Dialog) &&
                            !(w->flags() & Qt::FramelessWindowHint);
        if (titled && w->isVisible() && w->visibility() != QWindow::Minimized &&
            w->visibility() != QWindow::Hidden)
            visible = true;
    }
    store_.setWindowVisible(visible);
}

void HealthView::refresh() {
    // The order below matters: the sensors follow the tab before their panel is built, and
    // shownKey_ is set before rebuildContent, because rebuildPage reads it to choose between the
    // processes and the overview.
    const int key = phaseKey(store_, sensors_ != nullptr);
    if (store_.tab() != lastTab_) {
        lastTab_ = store_.tab();
        if (isVisible() && !ui::AppEnvironment::staticRendering(this))
            syncSensors();
    }
    rebuildHeader(key);
    rebuildStale();
    if (key != shownKey_) {
        shownKey_ = key;
        rebuildContent(key);
    } else if (key == 1 || key == 3) {
        rebuildPage();
    }
    backdrop_->setEnergy(key == 0 ? 1.0 : 0.0);
    rebuildFooter(footerKey(key));
}

void HealthView::rebuildHeader(int key) {
    const auto subtitle = hardwareLine(store_.snapshot());
    // Phase, machine line and tab are what the header depends on. Readings that change none of
    // them leave it alone, so its buttons are not replaced under the pointer with each sample.
    const QString signature = QString::number(key) + u'|' + subtitle.value_or(QString()) + u'|' +
                              QString::number(int(store_.tab()));
    if (signature == shownHeader_)
        return;
    shownHeader_ = signature;
    // The pills are built anew for the picked tab: the keyboard stays on the pill it pressed.
    const QWidget* focus = QApplication::focusWidget();
    // Read before the slot is replaced, as the focused pill goes away with the old header. The
    // ancestor check leaves focus alone when it sits on pills elsewhere.
    const bool onPills = focus != nullptr && focus->property("segmentedPill").toBool() &&
                         headerSlot_->isAncestorOf(focus);
    ui::SegmentedPills* newPills = nullptr;
    QString pickedTitle;
    QList<QWidget*> actions;
    if (key == 1 || key == 3 || key == 4) {
        QList<ui::SegmentedPills::Option> options{
            {int(Tab::overview), L::text("health.tab.overview")},
            {int(Tab::processes), L::text("health.tab.processes")}};
        if (sensors_)
            options.push_back({int(Tab::sensors), L::text("health.tab.sensors")});
        // A pick only sets the store's tab. The changed signal then brings the view to refresh,
        // which builds this header again and swaps the content.
        auto* pills = new ui::SegmentedPills(
            options, {[this] { return QVariant(int(store_.tab())); },
                      [this](const QVariant& v) { store_.setTab(Tab(v.toInt())); }});
        pills->setAccessibleName(L::text("health.tabs"));
        newPills = pills;
        for (const auto& option : options)
            if (option.id == QVariant(int(store_.tab())))
                pickedTitle = option.title;
        auto* capsule = new ui::SurfaceBox(ui::Surface::glassy(ui::AppMetrics::Radius::full));
        auto* l = new QVBoxLayout(capsule);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(pills);
        capsule->setFixedWidth(sensors_ ? 330 : 240);
        actions << capsule;
    } else if (key == 2) {
        auto* retry = new ui::GlassPillButton(L::text("health.retry"), "arrow.clockwise"_sym, false,
                                              [this] { store_.retry(); });
        retry->setAccessibleName(L::text("health.retry"));
        actions << retry;
    }
    ui::replaceInSlot(headerSlot_, new ui::StageHeader(L::text("nav.health"), subtitle, actions));
    if (onPills && newPills != nullptr)
        for (auto* pill : newPills->findChildren<QAbstractButton*>())
            if (pill->text() == pickedTitle)
                pill->setFocus(Qt::TabFocusReason);
}

void HealthView::rebuildStale() {
    const bool stale = store_.stale() && store_.snapshot();
    // The message is compared as well as the flag, so a second failure with another reason renews
    // the banner. Without a stale reading the message is empty, which makes repeated live readings
    // return early.
    const QString message = stale ? staleMessage(store_) : QString();
    if (stale == shownStale_ && message == shownStaleMessage_)
        return;
    shownStale_ = stale;
    shownStaleMessage_ = message;
    if (!stale) {
        ui::replaceInSlot(staleSlot_, nullptr);
        return;
    }
    auto* banner = new ui::StaleResultsBanner(L::text("feed.stale"), message, L::text("feed.retry"),
                                              "arrow.clockwise"_sym, [this] { store_.retry(); });
    banner->setAccessibleName(L::text("feed.stale"));
    ui::replaceInSlot(staleSlot_, banner);
}

void HealthView::rebuildContent(int key) {
    // These point into the content about to be replaced. cards_ and grid_ are plain pointers that
    // would dangle, and a null verdict_ or processes_ tells rebuildPage to build afresh. Zero
    // columns matches no result of columnCount, so the next placeCards lays out the grid in full.
    page_ = nullptr;
    verdict_ = nullptr;
    processes_ = nullptr;
    grid_ = nullptr;
    cards_.clear();
    shownColumns_ = 0;
    QWidget* content = nullptr;
    switch (key) {
        case 0: {
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 80);
            v->addWidget(tovraLoader(L::text("health.reading"), ui::LoadingView::Size::regular), 0,
                         Qt::AlignCenter);
            content = box;
            break;
        }
        case 2: {
            content = ui::centredCard(new ui::StateCard(ui::StateCard::Kind::error,
                                                        L::text("health.failed"),
                                                        L::text("health.failedDetail"), {}));
            break;
        }
        case 4:
            content = new SensorsPanel(*sensors_);
            break;
        // Keys 1 and 3 start as the same empty scrolled column; rebuildPage fills it below.
        default:
            content = healthScroll(page_);
            break;
    }
    // Content the switch does not accept is deleted here. That also clears page_, a QPointer to
    // the column inside it, so the page is not filled.
    if (!content_->setPhase(key, content))
        delete content;
    if (page_)
        rebuildPage();
}

void HealthView::rebuildPage() {
    if (!page_ || !store_.snapshot())
        return;
    const StatusSnapshot& s = *store_.snapshot();
    if (shownKey_ == 3) {
        // The panels keep their widgets from reading to reading and decide for themselves whether
        // to update or rebuild; a new column is made only the first time after a phase change.
        if (processes_) {
            processes_->setSnapshot(s);
            return;
        }
        auto* column = new QWidget;
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 104);
        processes_ = new ProcessPanels(s);
        v->addWidget(processes_);
        v->addStretch(1);
        ui::replaceInSlot(page_, column);
        return;
    }
    if (!verdict_) {
        auto* column = new QWidget;
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 104);
        v->setSpacing(12);
        verdict_ = new VerdictPanel(s, onClean_);
        v->addWidget(verdict_);
        auto* cardsBox = new QWidget;
        grid_ = new QGridLayout(cardsBox);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(12);
        grid_->setVerticalSpacing(12);
        v->addWidget(cardsBox);
        v->addStretch(1);
        ui::replaceInSlot(page_, column);
    } else {
        verdict_->setSnapshot(s);
    }
    placeCards();
}

// Each card is kept by its kind: a reading with the same cards in the same columns only updates
// them; cards that come or go, or a new column count, move the kept ones to their new cells.
void HealthView::placeCards() {
    // Needs a reading. rebuildPage checks for one, resizeEvent comes only with key 1, and the
    // store never drops a reading once it has it.
    const StatusSnapshot& s = *store_.snapshot();
    const auto models =
        HealthCards::cards(s, store_.cpuHistory(), store_.memoryHistory(), bool(onClean_));
    const int columns = columnCount(gridWidth_);
    // Kinds are compared in order, so the same cards in another order also count as a new layout.
    bool same = columns == shownColumns_ && models.size() == cards_.size();
    for (std::size_t i = 0; same && i < models.size(); ++i)
        same = cards_[i]->kind() == models[i].kind;
    if (same) {
        for (std::size_t i = 0; i < models.size(); ++i)
            cards_[i]->apply(models[i]);
        return;
    }
    // Cards matched by kind are taken out of cards_ as they are found; what remains there
    // afterwards has no model in this reading and is removed.
    std::vector<HealthCardView*> kept;
    for (const HealthCard& model : models) {
        const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const HealthCardView* c) {
            return c->kind() == model.kind;
        });
        if (it != cards_.end()) {
            (*it)->apply(model);
            kept.push_back(*it);
            cards_.erase(it);
        } else {
            kept.push_back(new HealthCardView(model, onClean_));
        }
    }
    for (HealthCardView* gone : cards_) {
        grid_->removeWidget(gone);
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    // Kept cards leave the grid before any is added again, so a card moving up never shares a cell
    // with one not yet moved. For a card just created this does nothing.
    for (HealthCardView* card : kept)
        grid_->removeWidget(card);
    cards_ = std::move(kept);
    // Runs over the larger of the old and new counts: going from three columns to two must reset
    // the third column's stretch to 0, or the empty column would still take a share of the width.
    for (int c = 0; c < std::max(columns, shownColumns_); ++c)
        grid_->setColumnStretch(c, c < columns ? 1 : 0);
    shownColumns_ = columns;
    // Cards fill row by row: the fifth (i = 4) lands in row 1, column 1 with three columns, and in
    // row 2, column 0 with two.
    for (std::size_t i = 0; i < cards_.size(); ++i)
        grid_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
}

void HealthView::rebuildFooter(int key) {
    const auto& s = store_.snapshot();
    QStringList details;
    // The key here is footerKey's, which is 1 for the overview, processes and sensors alike, so
    // the score bar stays put while the tabs change. Without a score the summary has no details.
    if (key == 1 && s && s->healthScore)
        details << QString::number(*s->healthScore) + u' ' +
                       HealthFormat::levelText(healthLevel(*s->healthScore));
    // Done before the early return, so that a new score recolours the backdrop even when the bar
    // itself stays.
    backdrop_->setTints({scoreTint(s), HV::chart4});
    const QString spoken = L::text("health.score") + u' ' + details.join(u' ');
    if (key == shownFooter_) {
        // A new score: the bar's summary changes in place.
        if (summary_) {
            summary_->setDetails(details);
            if (summary_->accessibleName() != spoken)
                summary_->setAccessibleName(spoken);
        }
        return;
    }
    shownFooter_ = key;
    summary_ = nullptr;
    QWidget* bar = nullptr;
    if (key == 0) {
        bar = new ui::BarLoader(L::text("health.reading"), std::nullopt);
    } else if (key == 1) {
        auto* monitor = new ui::SecondaryButton(L::text("health.activityMonitor"),
                                                ui::ButtonSize::large, [this] {
                                                    if (openActivityMonitor)
                                                        openActivityMonitor();
                                                });
        monitor->setAccessibleName(L::text("health.activityMonitor"));
        summary_ = new ui::ActionBarSummary(L::text("health.score"), details);
        summary_->setHoldsWidest(true);
        summary_->setAccessibleName(spoken);
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, summary_, {monitor});
    }
    // A new phase: the bar fades over to its new content.
    footer_->setPhase(key, bar ? bar : new QWidget);
}

}  // namespace tovra::kit
