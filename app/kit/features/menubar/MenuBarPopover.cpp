#include "app/kit/features/menubar/MenuBarPopover.h"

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
namespace {

Q_LOGGING_CATEGORY(popoverLog, "app.corvane.tovra.menu.popover", QtWarningMsg)

namespace P = ui::AppPalette;
using ui::AppLabel;
using ui::FontWeight;
using ui::MeterLevel;

constexpr int popoverWidth = 340;
constexpr int contentWidth = popoverWidth - 2 * 16;
const char* const graphKey = "menu.graph";
const char* const topSortKey = "menu.topSort";
const char* const showTopKey = "menu.show.top";
const char* const showSpaceKey = "menu.show.space";

std::int64_t capped(std::uint64_t bytes) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(bytes, max));
}

AppLabel* label(const QString& text, double size, FontWeight weight, ui::ColorPair color) {
    return new AppLabel(text, ui::AppFont::system(size, weight), color);
}

// Text changes only when it differs, so that an unchanged reading asks for no new layout.
void setText(QLabel* l, const QString& text) {
    if (l->text() != text)
        l->setText(text);
}

void setShown(QWidget* w, bool shown) {
    if (w->isVisibleTo(w->parentWidget()) != shown)
        w->setVisible(shown);
}

// The badge's level dot.
class Dot : public QWidget {
  public:
    explicit Dot(ui::ColorPair color) : color_(color) { setFixedSize(7, 7); }
    void setColor(ui::ColorPair color) {
        if (color == color_)
            return;
        color_ = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.resolve(this));
        p.drawEllipse(rect());
    }

  private:
    ui::ColorPair color_;
};

// The header's more button: the ellipsis in the secondary text colour of the current look (the
// theme's own picture of it is drawn for light backgrounds and all but vanishes on dark ones),
// opening its menu from a circle.
class MoreButton : public QToolButton {
  public:
    MoreButton() {
        setFixedSize(28, 28);
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::ArrowCursor);
        ui::AppFocusRing::setRadius(this, ui::AppFocusRing::capsule);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A plain button dims while held.
        p.setOpacity(isDown() ? 0.6 : 1.0);
        const qreal side = ui::AppSymbols::sideForPointSize(13);
        ui::AppSymbols::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                              QStringLiteral("ellipsis"), P::textSecondary.resolve(this));
    }
    bool hitButton(const QPoint& pos) const override {
        return ui::AppShape::circle(QRectF(rect())).contains(pos);
    }
};

// What the popover will hold, in outline, while the first reading is on its way: the finding
// row, the four tiles as rings, the rest.
class LoadingShapes : public QWidget {
  public:
    LoadingShapes() { setFixedHeight(64 + 10 + 80 + 10 + 76); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = P::textPrimary.opacity(0.06).resolve(this);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, width(), 64), 16, 16);
        p.drawRoundedRect(QRectF(0, 64 + 10 + 80 + 10, width(), 76), 16, 16);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(P::textPrimary.opacity(0.12).resolve(this), 5));
        const double cell = (width() - 3 * 4) / 4.0;
        for (int i = 0; i < 4; ++i) {
            const QPointF centre(i * (cell + 4) + cell / 2, 64 + 10 + 40);
            p.drawEllipse(centre, 22 - 2.5, 22 - 2.5);
        }
    }
};

QWidget* separator() {
    auto* line = new QWidget;
    line->setFixedWidth(popoverWidth - 2 * 16);
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    line->setAttribute(Qt::WA_StyledBackground, false);
    line->setObjectName(QStringLiteral("separator"));
    return line;
}

}  // namespace

// One reading worked out: which rows it needs and what they say.
struct MenuBarPopover::Reading {
    Rows rows;
    // Header.
    HealthLevel level = HealthLevel::good;
    QString badgeText, badgeName, badgeTip;
    // Finding.
    std::optional<MenuVerdict> verdict;
    // Tiles.
    QString selected;
    std::optional<double> cpu;
    std::optional<QString> cpuHelp, memoryHelp;
    std::optional<double> memory;
    MeterLevel memoryLevel = MeterLevel::fine;
    bool diskFigures = false;
    QString diskValue, diskDetail;
    MeterLevel diskLevel = MeterLevel::fine;
    QString network, networkDetail;
    // Top list.
    bool byMemory = false;
    std::vector<StatusSnapshot::Process> processes;
    // Machine line.
    QString battery, batteryTip, policy, trash;
    bool batteryLow = false;
    QString failure;
    // Why the figures are no longer live.
    QString notLiveHelp;
};

MenuBarPopover::MenuBarPopover(HealthStore& store, MenuBarModel& model, QSettings& settings,
                               const Clock& clock, OpenApp openApp, std::function<void()> quit,
                               std::function<void()> about, QWidget* parent)
    : MenuPopoverWindow(parent),
      store_(store),
      model_(model),
      settings_(settings),
      clock_(clock),
      openApp_(std::move(openApp)),
      quit_(std::move(quit)),
      about_(std::move(about)),
      processIcon_([](std::optional<std::int64_t>) { return std::optional<QIcon>(); }),
      batteryConfPath_(BatteryConf::defaultURL()),
      column_(new QVBoxLayout(this)),
      more_(new QMenu(this)) {
    setAccessibleName(QStringLiteral("Tovra"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    // The window follows its rows' height; every row has the same fixed width.
    column_->setSizeConstraint(QLayout::SetFixedSize);
    column_->setContentsMargins(16, 12, 16, 12);
    column_->setSpacing(12);
    buildMoreMenu();
    column_->addWidget(buildHeader());

    loading_ = new LoadingShapes;
    loading_->setFixedWidth(contentWidth);
    loading_->setAccessibleName(L::text(QStringLiteral("health.reading")));
    column_->addWidget(loading_);
    column_->addWidget(failed_ = buildFailedNotice());

    readings_ = new QWidget;
    readings_->setFixedWidth(contentWidth);
    auto* v = new QVBoxLayout(readings_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    findingHolder_ = new QWidget;
    findingSlot_ = new QVBoxLayout(findingHolder_);
    findingSlot_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(findingHolder_);
    // Shown with its first finding: empty, it would still take a row's gap above the tiles.
    findingHolder_->hide();
    v->addWidget(tilesBox_ = buildTiles());
    v->addWidget(topBox_ = buildTopList());
    v->addWidget(separator());
    v->addWidget(line_ = buildMachineLine());
    card_ = new MenuScanCard(model_, clock_, [this](const QUrl& u) { open(u); });
    card_->setFixedWidth(contentWidth);
    card_->setLayoutGate([this] { return !pressed_; });
    v->addWidget(card_);
    column_->addWidget(readings_);

    auto* openButton = new ui::PlainButton(Qt::Horizontal, [this] { open(TovraLink::open()); });
    openButton->setFixedWidth(contentWidth);
    auto* openFace = new QWidget;
    auto* openRow = new QHBoxLayout(openFace);
    openRow->setContentsMargins(0, 0, 0, 0);
    openRow->setSpacing(3);
    openRow->addStretch(1);
    openRow->addWidget(label(L::text(QStringLiteral("menu.openTovra")), 12, FontWeight::semibold,
                             P::textSecondary));
    openRow->addWidget(new ui::SymbolView(QStringLiteral("arrow.right"), 9, P::textSecondary));
    openRow->addStretch(1);
    openButton->addToFace(openFace, 1);
    openButton->setAccessibleName(L::text(QStringLiteral("menu.openTovra")));
    column_->addWidget(openButton);

    connect(&store_, &HealthStore::changed, this, &MenuBarPopover::storeChanged);
    connect(&model_, &MenuBarModel::changed, this, &MenuBarPopover::refresh);
    // Presses are seen wherever they land in the window, its rows' children included.
    qApp->installEventFilter(this);
    built_ = true;
    refresh();
}

MenuBarPopover::~MenuBarPopover() {
    qApp->removeEventFilter(this);
}

void MenuBarPopover::setProcessIcon(ProcessIcon icon) {
    processIcon_ = std::move(icon);
    refresh();
}

void MenuBarPopover::setFreeSpace(MenuBarReading::FreeSpaceReader reader) {
    freeSpace_ = std::move(reader);
    refresh();
}

void MenuBarPopover::setBatteryConfPath(QString path) {
    batteryConfPath_ = std::move(path);
    refresh();
}

QString MenuBarPopover::machineInfo(const StatusSnapshot& snapshot) {
    QStringList parts;
    if (snapshot.hardware) {
        for (const auto& part : {snapshot.hardware->model, snapshot.hardware->osVersion})
            if (part && !part->empty())
                parts << QString::fromStdString(*part);
    }
    if (snapshot.uptime && !snapshot.uptime->empty())
        parts << L::format(QStringLiteral("menu.uptime"), QString::fromStdString(*snapshot.uptime));
    return parts.join(QStringLiteral(" \u00b7 "));
}

void MenuBarPopover::markOpening() {
    opening_.start();
}

void MenuBarPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!opening_.isValid())
        opening_.start();
    pressed_ = false;
    // Watching first: the not-live mark offers its retry only while no watch is under way.
    store_.setScreenVisible(true);
    // What the app recorded, read again (an announcement may have gone unheard), and the scan
    // card's "an hour ago" worked out for now: both move on while the popover is closed.
    model_.refreshSummary();
    card_->refresh();
    refresh();
    stagger();
}

void MenuBarPopover::hideEvent(QHideEvent* event) {
    // A popover can lose the focus and close within moments of opening; the window test reads
    // this line to know it has to open it again. A hide that the window system sends (a
    // minimise) is no close.
    if (!event->spontaneous())
        qCInfo(popoverLog) << "popover closed";
    store_.setScreenVisible(false);
    pressed_ = false;
    QWidget::hideEvent(event);
}

void MenuBarPopover::stagger() {
    // Each opening, the sections come in one after the other; drawn through an effect, so
    // nothing moves in the layout meanwhile.
    const std::array<QWidget*, 5> sections{findingHolder_, tilesBox_, topBox_, line_, card_};
    for (std::size_t i = 0; i < sections.size(); ++i) {
        delete entrances_[i].data();
        entrances_[i] = ui::StaggeredAppear::attach(sections[i], int(i), 12);
        if (entrances_[i])
            connect(entrances_[i], &ui::StaggeredAppear::entered, this, [this, sections] {
                // Sections hidden in this reading enter when they first show; the visible ones
                // tell when the popover has come to rest (the window test's screenshots wait
                // for this line).
                for (std::size_t k = 0; k < sections.size(); ++k)
                    if (entrances_[k] && !entrances_[k]->hasEntered() && sections[k]->isVisible())
                        return;
                qCInfo(popoverLog) << "popover entered";
            });
    }
}

void MenuBarPopover::paintEvent(QPaintEvent*) {
    // How long a click takes to show: the benchmark reads this line.
    if (opening_.isValid()) {
        qCInfo(popoverLog).noquote() << QStringLiteral("popover first frame %1 ms")
                                            .arg(opening_.nsecsElapsed() / 1e6, 0, 'f', 1);
        opening_.invalidate();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), P::bgWindow.resolve(this));
    p.setPen(P::strokeHairline.resolve(this));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // Separators are drawn here so that they follow the look without a palette of their own.
    const QColor hairline = P::textSecondary.resolve(this);
    for (QWidget* line : findChildren<QWidget*>(QStringLiteral("separator"))) {
        if (!line->isVisibleTo(this))
            continue;
        QColor c = hairline;
        c.setAlphaF(0.35);
        p.fillRect(QRect(line->mapTo(this, QPoint(0, 0)), line->size()), c);
    }
}

bool MenuBarPopover::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* row = qobject_cast<ui::IconValueRow*>(watched);
        if (row && opensContextMenu(key->key(), key->modifiers())) {
            QMenu menu;
            menu.addActions(row->actions());
            menu.exec(row->mapToGlobal(QPoint(0, row->height())));
            return true;
        }
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this)
            pressed_ = true;
    } else if (type == QEvent::MouseButtonRelease && pressed_) {
        // Wherever the release goes (a grab, a menu), the last button up ends the press. The
        // rows move only after the release has been delivered.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            pressed_ = false;
            QTimer::singleShot(0, this, &MenuBarPopover::released);
        }
    }
    return false;
}

bool MenuBarPopover::opensContextMenu(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

void MenuBarPopover::released() {
    if (pressed_)
        return;
    card_->refresh();
    if (pending_)
        refresh();
}

void MenuBarPopover::storeChanged() {
    const auto& snapshot = store_.snapshot();
    // Live readings move the menu-bar text too, but only new ones, and never to no reading.
    if (isVisible() && snapshot && snapshot != shown_)
        model_.update(*snapshot);
    refresh();
}

void MenuBarPopover::showApps() {
    // Without a process monitor on this desktop, the app's own health screen lists them.
    if (!MenuVerdict::openActivityMonitor())
        open(TovraLink::screen(TovraScreen::health));
    else
        close();
}

void MenuBarPopover::open(const QUrl& link) {
    qCInfo(linkLog) << "link" << link << "chosen in the popover";
    close();
    openApp_(link);
}

void MenuBarPopover::refresh() {
    if (!built_)
        return;
    Reading r;
    const auto& snapshot = store_.snapshot();
    if (snapshot) {
        const StatusSnapshot& s = *snapshot;
        r.rows.body = Body::readings;
        // A watch that ended leaves its last reading on screen, marked as not live: the rows stay
        // where the pointer expects them.
        if (store_.stale()) {
            r.rows.notLive = true;
            const QString why = store_.phase().kind == HealthStore::Phase::Kind::failed &&
                                        !store_.phase().message.trimmed().isEmpty()
                                    ? store_.phase().message.trimmed()
                                    : L::text(QStringLiteral("feed.ended"));
            r.notLiveHelp = L::format(QStringLiteral("menu.notLiveHelp"), why);
        }
        if (s.healthScore) {
            const auto score = *s.healthScore;
            r.rows.badge = true;
            r.level = healthLevel(score);
            r.badgeText = HealthFormat::levelText(r.level) + QStringLiteral(" \u00b7 ") +
                          QString::number(score);
            r.badgeName = L::format(QStringLiteral("health.scoreA11y %lld"), score);
            r.badgeTip = machineInfo(s);
        }
        // Free space has its own tile; the row names the first other finding.
        for (const MenuVerdict& v : MenuVerdict::all(s)) {
            if (std::holds_alternative<MenuVerdict::DiskFull>(v.value))
                continue;
            r.verdict = v;
            r.rows.finding = int(v.value.index());
            r.rows.findingDetail = v.detail().has_value();
            break;
        }
        const QString graph = settings_.value(graphKey).toString();
        r.selected =
            graph == QLatin1String("memory") || graph == QLatin1String("network") ? graph : "cpu";
        r.cpu = s.cpu ? s.cpu->usage : std::nullopt;
        if (const auto hot = s.hottest())
            r.cpuHelp = HealthFormat::temp(*hot);
        r.memory = s.memory ? s.memory->usedPercent : std::nullopt;
        r.memoryLevel = MenuSeverity::memory(s);
        if (s.memory && s.memory->swapUsed)
            r.memoryHelp = L::format(QStringLiteral("menu.swap"),
                                     ui::SizeText::format(capped(*s.memory->swapUsed)));
        // The free space every screen shows, and the share of the volume it leaves in use.
        if (const auto space = MenuBarReading::freeSpace(s, freeSpace_)) {
            r.diskFigures = true;
            r.diskLevel = MenuSeverity::disk(space->used(), space->usable());
            r.diskValue = ui::SizeText::format(capped(space->available));
            r.diskDetail =
                r.diskLevel == MeterLevel::fine
                    ? L::format(QStringLiteral("menu.tile.ofTotal"),
                                ui::SizeText::format(capped(space->total)))
                    : L::text(QStringLiteral("menu.verdict.cleanUp")) + QStringLiteral(" \u2192");
        } else {
            r.diskValue = QStringLiteral("\u2014");
        }
        const auto [rx, tx] = s.networkTotals();
        r.network = HealthFormat::rate(rx + tx);
        r.networkDetail = QStringLiteral("\u2193 ") + HealthFormat::rate(rx) +
                          QStringLiteral(" \u00b7 \u2191 ") + HealthFormat::rate(tx);

        if (settings_.value(showTopKey, true).toBool() && s.topProcesses &&
            !s.topProcesses->empty()) {
            r.byMemory = settings_.value(topSortKey).toString() == QLatin1String("memory");
            r.processes = *s.topProcesses;
            std::stable_sort(r.processes.begin(), r.processes.end(),
                             [byMemory = r.byMemory](const auto& a, const auto& b) {
                                 if (byMemory)
                                     return a.memoryBytes.value_or(0) > b.memoryBytes.value_or(0);
                                 // NaN never compares greater
                                 return a.cpu.value_or(0) > b.cpu.value_or(0);
                             });
            if (r.processes.size() > top_.size())
                r.processes.resize(top_.size());
            r.rows.processes = int(r.processes.size());
        }

        const auto batteries = s.presentBatteries();
        const std::uint64_t trash = s.trashSize.value_or(0);
        if (settings_.value(showSpaceKey, true).toBool() && (!batteries.empty() || trash > 0)) {
            r.rows.line = true;
            r.rows.trash = trash > 0;
            if (!batteries.empty()) {
                const auto& b = batteries.front();
                const double percent = b.percent.value_or(0);
                r.rows.battery = true;
                r.rows.bolt = QString::fromStdString(b.status.value_or("")).toLower() == "charging";
                r.battery = L::text(QStringLiteral("health.battery")) + QStringLiteral(" ") +
                            HealthFormat::percent(percent);
                r.batteryLow = MenuSeverity::batteryLow(percent);
                r.batteryTip = QString::fromStdString(b.timeLeft.value_or(""));
                // Read at each reading: the helper may have changed the policy since.
                if (const auto conf = BatteryConf::read(batteryConfPath_)) {
                    if (const auto policy = conf->menuLine()) {
                        r.rows.policy = true;
                        r.policy = QStringLiteral("\u00b7 ") + *policy;
                        r.rows.charge = conf->mode == QLatin1String("maintain") && trash == 0;
                    }
                }
            }
            if (trash > 0)
                r.trash = L::format(
                    QStringLiteral("menu.trash"),
                    ui::SizeText::format(capped(trash)) +
                        (s.trashApprox.value_or(false) ? QStringLiteral("+") : QString()));
        }
    } else if (store_.phase().kind == HealthStore::Phase::Kind::failed) {
        r.rows.body = Body::failed;
        // Why, in the engine's own words: the model's reason first (a missing engine), then
        // the watch's.
        r.failure = model_.hasEngine() ? store_.phase().message : model_.failure().value_or("");
    }

    if (r.rows != rows_ || (r.verdict && !findingRow_)) {
        if (pressed_) {
            // The whole reading waits for the release, which asks again.
            pending_ = true;
            return;
        }
        applyRows(r.rows, r);
    }
    pending_ = false;
    shown_ = snapshot;
    body_ = r.rows.body;
    applyValues(r);
}

void MenuBarPopover::applyRows(const Rows& next, const Reading& r) {
    const bool findingMoves = next.finding != rows_.finding ||
                              next.findingDetail != rows_.findingDetail ||
                              (r.verdict.has_value() != (findingRow_ != nullptr));
    rows_ = next;
    setShown(loading_, next.body == Body::loading);
    setShown(failed_, next.body == Body::failed);
    setShown(readings_, next.body == Body::readings);
    setShown(badge_, next.badge);
    setShown(notLive_, next.notLive);
    if (findingMoves)
        setFinding(r);
    setShown(topBox_, next.processes > 0);
    for (std::size_t i = 0; i < top_.size(); ++i)
        setShown(top_[i], int(i) < next.processes);
    setShown(line_, next.line);
    setShown(batteryBox_, next.battery);
    setShown(bolt_, next.bolt);
    setShown(policy_, next.policy);
    setShown(chargeSpace_, next.charge);
    setShown(charge_, next.charge);
    setShown(lineDot_, next.battery && next.trash);
    setShown(trash_, next.trash);
    setShown(empty_, next.trash);
    if (isVisible())
        adjustSize();
}

void MenuBarPopover::setFinding(const Reading& r) {
    // A new kind of finding is a new row; the same kind with new figures keeps its row.
    if (finding_) {
        finding_->hide();
        finding_->setParent(nullptr);
        finding_->deleteLater();
        finding_ = nullptr;
        findingRow_ = nullptr;
    }
    setShown(findingHolder_, r.verdict.has_value());
    if (!r.verdict)
        return;
    const MenuVerdict& v = *r.verdict;
    finding_ = new ui::PlainButton(Qt::Horizontal, [this] {
        if (findingAction_)
            findingAction_();
    });
    findingRow_ =
        new ui::AlertRow(v.sentence(), v.detail(), MenuSeverity::finding(v), std::nullopt, nullptr);
    // The whole row is the fix, so that the sentence keeps the row's width to itself.
    finding_->addToFace(findingRow_, 1);
    finding_->setFixedWidth(contentWidth);
    findingSlot_->addWidget(finding_);
}

void MenuBarPopover::applyValues(const Reading& r) {
    if (r.rows.notLive) {
        notLive_->setToolTip(r.notLiveHelp);
        // A retry under way waits for its watch to answer or end.
        const bool canRetry = !store_.isWatching();
        notLive_->setEnabled(canRetry);
        notLiveIcon_->setTint(canRetry ? P::textSecondary : P::textTertiary);
        notLiveText_->setColor(canRetry ? P::textSecondary : P::textTertiary);
    }
    if (r.rows.badge) {
        // The level's colour belongs to a live score; a score no longer refreshed is grey.
        static_cast<Dot*>(dot_)->setColor(r.rows.notLive                 ? P::textTertiary
                                          : r.level == HealthLevel::good ? P::accentConfirm
                                          : r.level == HealthLevel::fair ? P::accentWarning
                                                                         : P::accentDanger);
        setText(badgeText_, r.badgeText);
        badgeText_->setColor(r.level == HealthLevel::poor ? P::accentDangerDeep : P::textSecondary);
        badge_->setToolTip(r.badgeTip);
        badge_->setAccessibleName(r.badgeName);
        badgeText_->setAccessibleName(r.badgeName);
    }
    if (r.rows.body == Body::failed) {
        setText(failedReason_, r.failure);
        setShown(failedReason_, !r.failure.isEmpty());
        // The window takes its rows' own heights: the reason's is that of all its lines, so
        // that the retry button below never covers the end of it.
        failedReason_->setFixedHeight(
            r.failure.isEmpty() ? 0 : failedReason_->heightForWidth(contentWidth));
        // Laid out now, not in a later turn: the window is as high as its rows at once.
        failed_->layout()->activate();
        column_->activate();
    }
    if (r.rows.body != Body::readings)
        return;

    if (r.verdict && findingRow_) {
        const MenuVerdict& v = *r.verdict;
        findingRow_->setTexts(v.sentence(), v.detail());
        const auto fix = v.fix();
        if (fix && fix->link)
            findingAction_ = [this, link = *fix->link] { open(link); };
        else if (fix)
            findingAction_ = [this] { showApps(); };
        else
            findingAction_ = nullptr;
        finding_->setEnabled(fix.has_value());
        finding_->setToolTip(fix ? fix->title : QString());
        finding_->setAccessibleName(v.sentence());
    }

    auto& [cpu, memory, disk, network] = tiles_;
    cpu->setReading(HealthFormat::percent(r.cpu), MenuSeverity::cpu(r.cpu), r.cpuHelp);
    cpu->setHistory(store_.cpuHistory());
    cpu->setSelected(r.selected == QLatin1String("cpu"));
    memory->setReading(HealthFormat::percent(r.memory), r.memoryLevel, r.memoryHelp);
    memory->setHistory(store_.memoryHistory());
    memory->setSelected(r.selected == QLatin1String("memory"));
    disk->setReading(
        r.diskValue, r.diskLevel,
        r.diskFigures ? std::optional(L::text(QStringLiteral("menu.clean"))) : std::nullopt);
    disk->setDetail(r.diskDetail);
    disk->setAction(r.diskFigures ? ui::MetricTile::Action([this] { open(TovraLink::clean()); })
                                  : nullptr);
    network->setReading(r.network, MeterLevel::fine, std::nullopt);
    network->setDetail(r.networkDetail);
    network->setSelected(r.selected == QLatin1String("network"));

    setText(topOrder_,
            L::text(r.byMemory ? QStringLiteral("health.memory") : QStringLiteral("health.cpu")));
    for (std::size_t i = 0; i < r.processes.size() && i < top_.size(); ++i) {
        const auto& p = r.processes[i];
        const QString name = p.name ? QString::fromStdString(*p.name) : QStringLiteral("\u2014");
        top_[i]->setAccessibleName(name);
        if (r.byMemory) {
            top_[i]->setContent(processIcon_(p.pid), name,
                                ui::SizeText::format(capped(p.memoryBytes.value_or(0))),
                                std::nullopt);
        } else {
            const double load = p.cpu.value_or(0);
            top_[i]->setContent(processIcon_(p.pid), name, HealthFormat::percent(load),
                                ui::Meter::text(MenuSeverity::process(load)));
        }
    }

    setText(battery_, r.battery);
    battery_->setColor(r.batteryLow ? ui::Meter::text(MeterLevel::critical) : P::textSecondary);
    bolt_->setTint(r.batteryLow ? ui::Meter::text(MeterLevel::critical) : P::textSecondary);
    batteryBox_->setToolTip(r.batteryTip);
    battery_->setToolTip(r.batteryTip);
    setText(policy_, r.policy);
    setText(trash_, r.trash);
}

QWidget* MenuBarPopover::buildHeader() {
    auto* row = new QWidget;
    row->setFixedWidth(contentWidth);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(label(QStringLiteral("Tovra"), 13, FontWeight::bold, P::textPrimary));
    h->addStretch(1);
    // In the header's free space, so that coming and going it moves nothing else.
    notLive_ = new ui::PlainButton(Qt::Horizontal, [this] { retry(); });
    notLive_->face()->setSpacing(3);
    notLiveIcon_ = new ui::SymbolView(QStringLiteral("arrow.clockwise"), 10, P::textSecondary);
    notLive_->addToFace(notLiveIcon_, 0, Qt::AlignVCenter);
    notLiveText_ =
        label(L::text(QStringLiteral("menu.notLive")), 12, FontWeight::semibold, P::textSecondary);
    notLive_->addToFace(notLiveText_, 0, Qt::AlignVCenter);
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
    badgeText_->setTabularDigits(true);
    b->addWidget(badgeText_);
    badge_->hide();
    h->addWidget(badge_);
    auto* more = new MoreButton;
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
    const int tileWidth = (contentWidth - 8) / 2;
    auto& [cpu, memory, disk, network] = tiles_;
    cpu = new ui::MetricTile(L::text(QStringLiteral("health.cpu")), HealthFormat::percent({}), {},
                             ui::ChartMath::ClosedRange{0, 100}, 60, MeterLevel::fine, true,
                             std::nullopt, [this] { pick(QStringLiteral("cpu")); });
    memory = new ui::MetricTile(L::text(QStringLiteral("health.memory")), HealthFormat::percent({}),
                                {}, ui::ChartMath::ClosedRange{0, 100}, 60, MeterLevel::fine, false,
                                std::nullopt, [this] { pick(QStringLiteral("memory")); });
    disk =
        new ui::MetricTile(L::text(QStringLiteral("menu.tile.diskFree")), QStringLiteral("\u2014"),
                           QString(), MeterLevel::fine, false, std::nullopt, nullptr);
    network = new ui::MetricTile(L::text(QStringLiteral("health.network")), QString(), QString(),
                                 MeterLevel::fine, false, std::nullopt,
                                 [this] { pick(QStringLiteral("network")); });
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
        slot->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* show = new QAction(L::text(QStringLiteral("menu.verdict.showApps")), slot);
        connect(show, &QAction::triggered, this, &MenuBarPopover::showApps);
        slot->addAction(show);
        // A Tab stop, so that its menu opens by the keyboard too (the menu key, Shift+F10).
        slot->setFocusPolicy(Qt::TabFocus);
        ui::AppFocusRing::setRadius(slot, 8);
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
    v->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("menu.retry")),
                                         ui::ButtonSize::regular, [this] { store_.retry(); }),
                 0, Qt::AlignHCenter);
    return box;
}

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
    auto* group = new QActionGroup(texts);
    for (MenuBarText choice : allMenuBarTexts) {
        QAction* a = texts->addAction(MenuBarReading::title(choice));
        a->setCheckable(true);
        a->setActionGroup(group);
        connect(a, &QAction::triggered, this, [this, choice] { model_.setChoice(choice); });
    }
    connect(texts, &QMenu::aboutToShow, this, [this, texts] {
        const auto actions = texts->actions();
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setChecked(allMenuBarTexts[i] == model_.choice());
    });
    QMenu* show = more_->addMenu(L::text(QStringLiteral("menu.show")));
    for (const char* key : {showTopKey, showSpaceKey}) {
        QAction* a = show->addAction(L::text(QString::fromLatin1(key)));
        a->setCheckable(true);
        connect(show, &QMenu::aboutToShow, a,
                [this, a, key] { a->setChecked(settings_.value(key, true).toBool()); });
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
